/*
 * Entry point of qbpack, plus the two helpers that the command groups share. main builds one table
 * from the groups' Add functions, then looks up the first argument by exact name and returns that
 * command's own exit code. A missing or unknown command gives 2, and the help text is printed from
 * the same table.
 */
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tools/qbpack/commands.h"
#include "util/startup.h"

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Fail(const std::string& message) {
  std::cerr << "qbpack: " << message << "\n";
  return 1;
}

static void PrintHelp(const std::vector<QbpackCommand>& table, std::ostream& out) {
  out << "Usage: qbpack COMMAND [ARGUMENTS]\n\n"
         "Resource and diagnostics tool of QBSetup. Text arguments are UTF-8.\n\n"
         "Commands:\n";
  for (const auto& c : table) {
    std::string head = "  " + c.name + (c.usage.empty() ? "" : " " + c.usage);
    out << head;
    // Descriptions start at column 34: "  list FILE" has 11 characters and gets 23 blanks, while a
    // head of 34 or more moves the description to the next line.
    if (head.size() < 34)
      out << std::string(34 - head.size(), ' ');
    else
      out << "\n" << std::string(34, ' ');
    out << c.help << "\n";
  }
}

int main(int argc, char** argv) {
  UtilStartup(argc, argv);
  std::vector<QbpackCommand> table;
  AddUtilCommands(table);
  AddResourceCommands(table);

  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" ||
      std::string(argv[1]) == "help") {
    PrintHelp(table, argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : table)
    if (c.name == name) return c.run(args);
  std::cerr << "qbpack: unknown command \"" << name << "\"; see qbpack --help\n";
  return 2;
}
