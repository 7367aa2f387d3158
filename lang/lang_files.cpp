/*
 * Looks up language files as standalone files or module table entries, and hands over the lines of
 * one.
 */
#include "lang/lang_files.h"

#include <filesystem>

#include "lang/lang.h"
#include "resources/modules.h"

bool LangFileKnown(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(BesideProgram(name), ec) || FindModule(name) >= 0;
}

std::vector<std::string> LangFileLines(const std::string& name) { return TakeModuleLines(name); }
