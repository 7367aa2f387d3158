/*
 * Converts in two steps, with UTF-8 as the middle form both ways.
 */
#include "ui/platform/qt_text.h"

#include "util/text.h"

QString ToQt(std::string_view cp1250) { return QString::fromStdString(Cp1250ToUtf8(cp1250)); }

std::string FromQt(const QString& text) { return Utf8ToCp1250(text.toStdString()); }
