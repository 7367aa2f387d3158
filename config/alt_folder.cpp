/*
 * Swaps the program folder at start-up, and has to run before anything is derived from
 * ProgramFolder(), such as the instance id or the language folder.
 */
#include "config/alt_folder.h"

#include <filesystem>

#include "settings/lum_ini_file.h"
#include "util/startup.h"

void RedirectProgramFolder() {
  const std::string& base = ProgramBaseName();
  if (base.size() != 3 || base == "QOR") return;
  std::string folder;
  {
    TLumIniFile alt(ProgramFolder() + "Alt.ini");
    alt.GetFolder(folder, "ALT", "", "AppPath");
    alt.Close(0);
  }
  std::error_code ec;
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) SetProgramFolder(folder);
}
