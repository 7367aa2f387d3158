#include "device/change_log.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "device/change_check.h"
#include "device/connection.h"
#include "device/settings_table.h"
#include "lang/text_numbers.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

struct TLogSetup {
  std::mutex Lock;
  bool Started = false;
  std::string Command, Path;
};

TLogSetup& Setup() {
  static TLogSetup setup;
  return setup;
}

// The login name of the real user (who ran the program; under sudo that is
// root, and the one who called sudo is named beside it).
std::string UserName() {
  const uid_t uid = getuid();
  char buffer[4096];
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string Quoted(std::string_view cp1250) { return JsonQuoted(Cp1250ToUtf8(cp1250)); }

std::string Fields(const TQuillboxParams& p, const TFieldSet& shown) {
  std::string out = "{";
  for (const TSettingJson& m : SettingsJson(p, shown))
    out += (out.size() > 1 ? ", " : "") + JsonQuoted(m.Name) + ": " + m.Value;
  return out + "}";
}

// The settable fields in which requested differs from before.
std::string RequestedFields(const TChangeRecord& r) {
  TFieldSet differ;
  for (TParamField f : ComparedFields())
    if (FieldText(r.Before, f) != FieldText(r.Requested, f)) differ.Add(f);
  std::string out = "{";
  for (const TSettingJson& m : SettingsJson(r.Requested, differ))
    if (m.Value != "null")
      out += (out.size() > 1 ? ", " : "") + JsonQuoted(m.Name) + ": " + m.Value;
  return out + "}";
}

bool WriteAll(int fd, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

std::string StateOf(const TChangeResult& r) {
  switch (r.Verdict) {
    case TChangeVerdict::Verified:
      return "changed";
    case TChangeVerdict::Unchanged:
      return "unchanged";
    case TChangeVerdict::Unverified:
      return "unverified";
    case TChangeVerdict::NotTaken:
      return "failed";
    case TChangeVerdict::Failed:
      // A line went out and no screen was read after it: what the unit
      // holds was not seen.
      return r.LinesTyped > 0 && !r.ReadAfterFailure ? "unverified" : "failed";
  }
  return "failed";
}

std::string Append(TChangeRecord r) {
  std::string path;
  {
    std::lock_guard lock(Setup().Lock);
    if (!Setup().Started) return "";
    path = Setup().Path;
    r.Command = Setup().Command;
  }
  std::string error;
  return AppendChangeRecord(r, path, error) ? "" : error;
}

}  // namespace

void StartChangeLog(std::string command, std::string path) {
  if (path.empty()) path = ChangeLogPath();
  std::lock_guard lock(Setup().Lock);
  Setup().Started = true;
  Setup().Command = std::move(command);
  Setup().Path = std::move(path);
}

void StopChangeLog() {
  std::lock_guard lock(Setup().Lock);
  Setup().Started = false;
}

bool ChangeLogStarted() {
  std::lock_guard lock(Setup().Lock);
  return Setup().Started;
}

std::string ChangeLogPath() { return StateFolder() + "changes.jsonl"; }

std::string ChangeLogLine(const TChangeRecord& r) {
  std::string line =
      "{\"time\": " + JsonQuoted(r.Time.empty() ? IsoUtcTime(std::time(nullptr)) : r.Time);
  line += ", \"user\": " + JsonQuoted(UserName());
  if (const char* sudo = std::getenv("SUDO_USER"); sudo && *sudo)
    line += ", \"sudo_user\": " + JsonQuoted(sudo);
  line += ", \"hostname\": " + JsonQuoted(HostName());
  line += ", \"address\": " + Quoted(r.Address);
  line += ", \"port\": " + (r.Port > 0 ? std::to_string(r.Port) : std::string("null"));
  line += ", \"mac\": " + (r.Mac.empty() ? std::string("null") : Quoted(r.Mac));
  line += ", \"command\": " + JsonQuoted(r.Command);
  line += ", \"action\": " + JsonQuoted(r.Action);
  line += ", \"state\": " + JsonQuoted(r.State);
  line += ", \"requested\": " + RequestedFields(r);
  line += ", \"before\": " + Fields(r.Before, r.BeforeShown);
  line += ", \"after\": " + (r.AfterKnown ? Fields(r.After, r.AfterShown) : std::string("null"));
  return line + "}";
}

namespace {

// A message for the language data, "N|*:path<CR>why" (lang/lang.h's
// LangMessage), the path and the system's reason in Windows-1250.
std::string LogProblem(int text, const std::string& path, const std::string& why = {}) {
  std::string params = Utf8ToCp1250(path) + (why.empty() ? "" : "\r" + Utf8ToCp1250(why));
  std::replace(params.begin(), params.end(), '|', '?');  // the markup's own separator
  return std::to_string(text) + "|*:" + params;
}

}  // namespace

bool AppendChangeRecord(const TChangeRecord& record, const std::string& path, std::string& error) {
  const std::string line = ChangeLogLine(record) + "\n";
  // The threads of one run (apply to many units) take turns; other programs
  // wait for the lock of the file.
  static std::mutex appending;
  std::lock_guard lock(appending);
  // O_NOFOLLOW: a link planted at the path is refused; O_NONBLOCK: a FIFO
  // there does not hold the run up, and is refused below.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = LogProblem(kTextChangeLogCannotOpen, path, std::strerror(errno));
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    error = LogProblem(kTextChangeLogNotAFile, path);
  } else if (flock(fd, LOCK_EX) != 0 || !WriteAll(fd, line) || fdatasync(fd) != 0) {
    error = LogProblem(kTextChangeLogCannotWrite, path, std::strerror(errno));
    ok = false;
  }
  close(fd);
  return ok;
}

TChangeRecord ChangeRecordOf(const TQuillboxConnection& c, const TChangeResult& result,
                             const std::string& address, const TFieldSet& beforeShown) {
  TChangeRecord r;
  r.Address = address;
  r.Port = c.SerialMode ? 0 : c.ServicePort();
  r.Mac = result.ExpectedMac.empty() ? result.Before.MacAddress : result.ExpectedMac;
  r.Before = result.Before;
  r.BeforeShown = beforeShown;
  r.Requested = result.Requested;
  r.State = StateOf(result);
  // Another unit, none read, or no MAC address after a restart: the last
  // screen is not known to be this unit's; a failure whose unit was not
  // read again leaves the last screen from before the change.
  r.AfterKnown = !(result.OtherUnit || result.ReadFailed || result.IdentityUnknown) &&
                 (result.Verdict != TChangeVerdict::Failed || result.ReadAfterFailure);
  if (r.AfterKnown) {
    r.After = c.Current;
    r.AfterShown = c.CurrentShown;
  }
  return r;
}

std::string RecordChange(const TQuillboxConnection& c, const TChangeResult& result,
                         const std::string& address, const TFieldSet& beforeShown) {
  if (result.LinesTyped == 0 || !ChangeLogStarted()) return "";
  return Append(ChangeRecordOf(c, result, address, beforeShown));
}

std::string RecordFactoryDefaults(const TQuillboxConnection& c, const TQuillboxParams& before,
                                  const TFieldSet& beforeShown) {
  if (!ChangeLogStarted()) return "";
  TChangeRecord r;
  r.Address = c.Address();
  r.Port = c.SerialMode ? 0 : c.ServicePort();
  r.Mac = before.MacAddress;
  r.Before = before;
  r.BeforeShown = beforeShown;
  r.Requested = before;
  r.Action = "factory-defaults";
  r.State = "unverified";
  return Append(r);
}
