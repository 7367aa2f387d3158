/*
 * Registers four qbpack commands: two that print a file's checksum and two that turn a text into
 * its scrambled form and back. Each table entry pairs the help strings with a lambda that checks
 * the argument count, does the work, prints one line and returns 0. Failures leave early with the
 * result of NeedArgs or Fail, before anything reaches standard output.
 */
#include <cstdio>
#include <iostream>
#include <optional>

#include "tools/qbpack/commands.h"
#include "util/checksum.h"
#include "util/file_replace.h"
#include "util/text.h"

namespace {

// The count must match exactly, so surplus arguments are refused too. The 0 for a match lets
// callers test and return the code in one if statement.
int NeedArgs(const std::vector<std::string>& args, std::size_t n, const char* usage) {
  if (args.size() == n) return 0;
  std::cerr << "qbpack: usage: qbpack " << usage << "\n";
  return 2;
}

}  // namespace

void AddUtilCommands(std::vector<QbpackCommand>& table) {
  table.push_back({"crc32", "FILE", "CRC-32 of a file, 8 hexadecimal digits",
                   [](const std::vector<std::string>& args) {
                     if (int rc = NeedArgs(args, 1, "crc32 FILE")) return rc;
                     // The test below asks whether there is a value, not whether it is empty.
                     const std::optional<std::string> bytes = ReadFileContent(args[0]);
                     if (!bytes) return Fail("cannot read " + args[0]);
                     std::cout << Crc32Hex(*bytes) << "\n";
                     return 0;
                   }});
  table.push_back({"crc16", "FILE", "CRC-16 of a file, 4 hexadecimal digits",
                   [](const std::vector<std::string>& args) {
                     if (int rc = NeedArgs(args, 1, "crc16 FILE")) return rc;
                     const std::optional<std::string> bytes = ReadFileContent(args[0]);
                     if (!bytes) return Fail("cannot read " + args[0]);
                     char out[8];
                     // The padding keeps leading zeros: 0x2F prints as 002F, which with its
                     // terminator fits the 8 bytes.
                     std::snprintf(out, sizeof out, "%04X", Crc16(*bytes));
                     std::cout << out << "\n";
                     return 0;
                   }});
  table.push_back({"scramble", "TEXT", "the scrambled form of a text",
                   [](const std::vector<std::string>& args) {
                     if (int rc = NeedArgs(args, 1, "scramble TEXT")) return rc;
                     // Scrambling works on the CP1250 bytes; unscramble converts back in the
                     // reverse order.
                     std::cout << Scramble(Utf8ToCp1250(args[0])) << "\n";
                     return 0;
                   }});
  table.push_back({"unscramble", "FORM", "the clear text of a scrambled form",
                   [](const std::vector<std::string>& args) {
                     if (int rc = NeedArgs(args, 1, "unscramble FORM")) return rc;
                     std::string clear;
                     if (!Unscramble(args[0], clear))
                       return Fail(
                           "\"" + args[0] +
                           "\" is not a scrambled form (damaged or made by other software)");
                     std::cout << Cp1250ToUtf8(clear) << "\n";
                     return 0;
                   }});
}
