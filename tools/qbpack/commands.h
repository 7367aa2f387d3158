#pragma once
// The command table of qbpack. Each group of commands lives in a source file
// of its own and adds its entries to the table through a function declared
// here.
#include <functional>
#include <string>
#include <vector>

struct QbpackCommand {
  std::string name;
  std::string usage;  // arguments after the name, for the help text
  std::string help;   // one line
  // Gets the arguments after the command name; returns the exit code.
  std::function<int(const std::vector<std::string>& args)> run;
};

void AddUtilCommands(std::vector<QbpackCommand>& table);
void AddResourceCommands(std::vector<QbpackCommand>& table);

// Helpers shared by the groups.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
int Fail(const std::string& message);  // prints "qbpack: message" and returns 1
