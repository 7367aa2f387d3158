#pragma once
// The one place where program text (Windows-1250 bytes in std::string) meets
// Qt's Unicode strings. Nothing else in the program converts text.
#include <QString>
#include <string>
#include <string_view>

QString ToQt(std::string_view cp1250);
std::string FromQt(const QString& text);  // unrepresentable characters become "?"
