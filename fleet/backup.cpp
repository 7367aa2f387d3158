#include "fleet/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "util/file_replace.h"
#include "util/text.h"

namespace fleet {
bool BackupFileName(std::string_view mac, std::string& name) {
  // Six pairs and five separators, nothing else: no dots, no slashes.
  if (mac.size() != 17) return false;
  std::string out;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    char c = mac[i];
    if (i % 3 == 2) {
      if (c != ':' && c != '-') return false;
      out += '-';
    } else {
      if (HexDigit(c) < 0) return false;
      out += static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
    }
  }
  name = out + ".json";
  return true;
}

bool PrepareBackupDir(const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (std::filesystem::is_directory(dir)) {
    // Found out now, not after every unit has been loaded for nothing.
    if (access(dir.c_str(), W_OK | X_OK) == 0) return true;
    error = TextOf(kTextCannotBeWritten, {dir, SystemReason(errno)});
    return false;
  }
  error = dir + ": " + (ec ? SystemReason(ec.value()) : TextOf(kTextNotAFolder));
  return false;
}

std::string BackupContent(const TJson& show, const TUnit& unit, std::time_t when) {
  // "port" is the unit's data port, as set names it: where the unit was
  // reached is host and service-port, as a result line says it (a serial
  // unit by its port).
  TJson file = show;
  const TJson where = UnitObject(unit);
  file["host"] = where["host"];
  file["service-port"] = where["port"];
  file["time"] = IsoUtcTime(when);
  return file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

TUnitResult BackupUnit(const TUnit& unit, const TOptions& o, TBackupTarget& target) {
  TUnitSession session(unit, o);
  if (!session.Load()) return LoadFailedResult(unit, o, session);
  const TQuillboxConnection& c = session.Connection();
  std::string name;
  if (!BackupFileName(c.Current.MacAddress, name))
    return FailedResult(
        unit, o, TReason::NoMenu,
        TextOf(kTextNoUsableMac, {Cp1250ToUtf8(c.Current.MacAddress.substr(0, 40))}), kExitFailed);
  // The file is claimed and written when the result is printed, in the
  // order of the hosts file: of two units that show one MAC address, the
  // first listed keeps the file, whichever answered first.
  TUnitResult r;
  r.Outcome = TOutcome::Unchanged;
  r.Code = kExitDone;
  TJson line = ResultObject(unit, TOutcome::Unchanged);
  line["changes"] = TJson::object();
  SetDevice(line, c);
  std::string content = BackupContent(ShowObject(c), unit, std::time(nullptr));
  std::string mac = Cp1250ToUtf8(c.Current.MacAddress);
  r.Complete = [unit, &o, &target, name, line, content, mac](TUnitResult& done) mutable {
    {
      std::lock_guard g(target.Lock);
      auto [at, fresh] = target.Saved.emplace(name, unit.Label());
      if (!fresh) {
        done = FailedResult(unit, o, TReason::SameMac, TextOf(kTextSameMacAs, {at->second, name}),
                            kExitFailed);
        return;
      }
    }
    std::string path = target.Dir + (target.Dir.ends_with("/") ? "" : "/") + name;
    // A link in the folder would lead the file somewhere else.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      done = FailedResult(unit, o, TReason::FileError, TextOf(kTextNotAPlainFile, {path}),
                          kExitFailed);
      return;
    }
    if (!ReplaceFileContent(path, content)) {
      done = FailedResult(unit, o, TReason::FileError,
                          TextOf(kTextCannotBeWritten, {path, SystemReason(errno)}), kExitFailed);
      return;
    }
    line["file"] = path;
    line["MacAddress"] = mac;
    done.Line = JsonLine(line);
    done.Output =
        o.Json ? done.Line + "\n" : "== " + unit.Label() + ": " + TextOf(kTextSaved, {path}) + "\n";
  };
  return r;
}

}  // namespace fleet
