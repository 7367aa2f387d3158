#include "lang/lang_files.h"

#include "lang/lang.h"

#include <filesystem>

bool LangFileKnown(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

std::vector<std::string> LangFileLines(const std::string&) { return {}; }

void LangCompileCheck(bool updateAvailability) {
  if (updateAvailability) LangUpdateAvailability();
}
