#include "util/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "util/checksum.h"
#include "util/text.h"

namespace {

struct StartupValues {
  std::string programFolder;
  std::string programBaseName;
  std::string appName;
  std::string title;
  std::string productName;
  std::string paramList;
};

StartupValues& Values() {
  static StartupValues values;
  return values;
}

// The /proc link wins because argv[0] may be a bare name found through PATH; the fallback resolves
// it against the current folder.
std::string ExecutablePath(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  if (argv0 && *argv0) return std::filesystem::absolute(argv0, ec).string();
  return {};
}

// An empty folder becomes "/", so the result is never empty.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

void UtilStartup(int argc, char** argv) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  BuildBitReversalTable();

  auto& v = Values();
  const std::filesystem::path exe(ExecutablePath(argc > 0 ? argv[0] : nullptr));
  v.programFolder = WithSlash(exe.parent_path().string());
  v.programBaseName = exe.stem().string();
  v.appName = v.programBaseName;
  v.paramList.clear();
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && *argv[i]) {
      v.paramList += argv[i];
      // Ending each argument with a carriage return keeps blanks inside it intact: -a and "b c"
      // give "-a\rb c\r". Empty arguments are dropped.
      v.paramList += '\r';
    }
  }
}

const std::string& ProgramFolder() { return Values().programFolder; }
void SetProgramFolder(std::string folder) { Values().programFolder = WithSlash(std::move(folder)); }
const std::string& ProgramBaseName() { return Values().programBaseName; }
const std::string& AppName() { return Values().appName; }
void SetAppName(std::string name) { Values().appName = std::move(name); }
const std::string& AppTitle() { return Values().title; }
void SetAppTitle(std::string title) { Values().title = std::move(title); }
const std::string& ProductName() { return Values().productName; }
void SetProductName(std::string name) { Values().productName = std::move(name); }
const std::string& ParamList() { return Values().paramList; }
void SetParamList(std::string list) { Values().paramList = std::move(list); }

bool ParamPresent(std::string_view name) { return TokenIndex(name, ParamList(), "\r") > 0; }

std::string ShortMonthName(int month) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (month < 1 || month > 12) return {};
  return kMonths[month - 1];
}

std::string UserConfigFolder() {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, as is an empty one.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  std::string folder = WithSlash(base) + "QBSetup/";
  std::error_code ec;
  // A failure is not reported; the path is returned even when the folder could not be created.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

namespace {

// The program folder when the program is used where it lies (writable, and
// no system program folder); empty otherwise.
std::string PortableFolder() {
  const std::string& folder = ProgramFolder();
  if (!folder.empty() && !IsSystemProgramFolder(folder) && access(folder.c_str(), W_OK) == 0)
    return folder;
  return {};
}

}  // namespace

std::string StateFolder() {
  if (std::string folder = PortableFolder(); !folder.empty()) return folder;
  return UserStateFolder();
}

std::string UserStateFolder() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/state";
  } else {
    base = "/tmp";
  }
  std::string state = WithSlash(base) + "qbsetup/";
  std::error_code ec;
  std::filesystem::create_directories(state, ec);
  // What is recorded of the user's units (who changed what, which unit got
  // which address) is the user's own business.
  if (!ec) std::filesystem::permissions(state, std::filesystem::perms::owner_all, ec);
  return state;
}

// Expects a closing slash: "/opt/" matches, "/opt" does not.
bool IsSystemProgramFolder(std::string_view folder) {
  // /usr and /opt hold installed, shared programs whose data belongs to each
  // user; root may write there, but a settings file or log beside the
  // installed program would be left behind by the package manager.
  for (std::string_view root : {"/usr/", "/opt/", "/bin/", "/sbin/"})
    if (folder.starts_with(root)) return true;
  return false;
}

std::string DataFolder() {
  if (std::string folder = PortableFolder(); !folder.empty()) return folder;
  return UserConfigFolder();
}
