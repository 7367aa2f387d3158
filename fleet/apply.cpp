#include "fleet/apply.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "device/change_scripts.h"
#include "device/settings_table.h"
#include "fleet/backup.h"
#include "util/text.h"

namespace fleet {
namespace {

// A backup, a show --json object or a result line holds what a unit showed:
// its fields by the keys of set and by the record's names (the only names
// of the first versions), and the unit's own fields. A desired configuration
// holds keys of set alone.
const TSettingRow* AliasRow(std::string_view name) {
  for (const TSettingRow& row : SettingRows())
    if ((row.Settable || row.Group == TSettingGroup::Unit) && row.JsonName == name) return &row;
  return nullptr;
}

bool IsShown(const TJson& object) {
  for (const auto& [name, value] : object.items()) {
    if (AliasRow(name) || name == "host" || name == "time" || name == "service-port") return true;
    for (const TSettingRow& row : SettingRows())
      if (!row.Settable && SettingShowKey(row) == name) return true;
  }
  return false;
}

std::string SetKeyList() {
  std::string keys;
  for (const TSettingRow* row : SettableRows())
    keys += (keys.empty() ? "" : ", ") + std::string(row->Key);
  return keys;
}

// The fields behind a key: two records that show the same value for it can
// still differ in a field that follows it (the virtual terminal follows the
// download method, the access mask the access address).
bool KeyFieldsDiffer(std::string_view key, const TQuillboxParams& a, const TQuillboxParams& b) {
  for (const TSettingRow& row : SettingRows())
    if (row.Key == key && SettingDiffers(row, a, b)) return true;
  return false;
}

std::string Plain(const TJson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

TJson SetKeyValue(const std::string& key, const TQuillboxParams& p) {
  const TSettingRow* row = SettingByKey(key);
  if (!row) return nullptr;
  if (row->Kind == TSettingKind::Number || row->Kind == TSettingKind::Port) return row->Get(p);
  return Cp1250ToUtf8(SettingKeyText(*row, p));
}

namespace {

// What a unit showed for a field, in the words set takes; false when there
// is nothing to set (not shown, or a value set cannot ask for, such as a
// flash buffer that is Off).
bool ShownSetting(const TSettingRow& row, const TJson& value, std::string& text) {
  if (value.is_null() || !SettingValueText(value, text)) return false;
  if (row.Kind != TSettingKind::Words) return true;
  if (const TSettingChoice* choice = SettingChoice(row, text)) {
    text = choice->Word;
    return true;
  }
  // The device's own word, as the record's names hold it.
  TQuillboxParams shown;
  if (!TakeSettingValue(row, text, shown)) return true;  // refused by the check below
  text = SettingKeyText(row, shown);
  return SettingChoice(row, text) != nullptr;
}

// The settings of what a unit showed: each settable field by its key, or by
// the record's name where the key is absent. Where "host" stands beside
// "port" without "service-port" (a backup or result line of the first
// versions), "port" is where the unit was reached, not its data port.
bool ShownSettings(const TJson& object, const std::string& fileName, bool netChanges,
                   std::vector<std::string>& args, std::string& error) {
  const bool portIsService = object.contains("host") && !object.contains("service-port");
  for (const TSettingRow* row : SettableRows()) {
    const std::string key(row->Key);
    auto found = object.find(key);
    if (found == object.end() || (key == "port" && portIsService))
      found = object.find(std::string(row->JsonName));
    if (found == object.end()) continue;
    if (row->Group == TSettingGroup::Network && !netChanges) continue;
    std::string text;
    if (!found->is_null() && !found->is_string() && !found->is_number_integer()) {
      error = TextOf(kTextBadFileValue, {fileName, key, JsonQuote(*found)});
      return false;
    }
    if (ShownSetting(*row, *found, text)) args.push_back(key + "=" + text);
  }
  return true;
}

}  // namespace

bool DesiredFromJson(const TJson& object, const std::string& fileName, bool netChanges, TDesired& d,
                     std::string& error, bool allowEmpty) {
  d = TDesired{};
  d.FileName = fileName;
  d.FromBackup = IsShown(object);
  std::vector<std::string> args;
  if (d.FromBackup) {
    if (!ShownSettings(object, fileName, netChanges, args, error)) return false;
  } else {
    for (const auto& [name, value] : object.items()) {
      const std::string key = LowerText(name);
      std::string text;
      if (!SettingByKey(key)) {
        error = TextOf(kTextUnknownFileKey, {fileName, name}) + KeySuggestion(key) + " " +
                TextOf(kTextExpectedSetKeys, {SetKeyList()});
        return false;
      }
      if (!SettingValueText(value, text)) {
        error = TextOf(kTextBadFileValue, {fileName, key, JsonQuote(value)});
        return false;
      }
      args.push_back(key + "=" + text);
    }
  }
  if (args.empty()) {
    if (allowEmpty) return true;
    error = TextOf(kTextNoSettings, {fileName});
    return false;
  }
  std::string why;
  if (!ParseSettings(args, d.Settings, why)) {
    error = fileName + ": " + why;
    return false;
  }
  return true;
}

bool ReadDesiredFile(const std::string& fileName, bool netChanges, TDesired& desired,
                     std::string& error, bool allowEmpty) {
  std::string content, why;
  if (!ReadInputFile(fileName, 1 << 20, content, error)) return false;
  TJson object;
  if (!ParseJsonObject(content, object, why)) {
    error = TextOf(kTextExpectedOneObject, {fileName, why});
    return false;
  }
  return DesiredFromJson(object, fileName, netChanges, desired, error, allowEmpty);
}

TDesired DesiredForUnit(const TDesired& common, const TUnit& unit) {
  if (unit.Settings.empty()) return common;
  TDesired d = common;
  d.Settings.clear();
  for (const TSetting& s : common.Settings)
    if (std::none_of(unit.Settings.begin(), unit.Settings.end(),
                     [&](const TSetting& own) { return own.Key == s.Key; }))
      d.Settings.push_back(s);
  d.Settings.insert(d.Settings.end(), unit.Settings.begin(), unit.Settings.end());
  return d;
}

bool ReadRestoreDir(const std::string& dir, bool netChanges, TRestore& restore,
                    std::string& error) {
  restore = TRestore{};
  restore.Dir = dir;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    std::string mac = name.size() > 5 ? name.substr(0, name.size() - 5) : "";
    std::string canonical;
    // Only the files backup names (by a MAC address) are backups.
    if (!name.ends_with(".json") || !BackupFileName(mac, canonical) || canonical != name) continue;
    TDesired d;
    if (!ReadDesiredFile(entry.path().string(), netChanges, d, error)) return false;
    restore.ByFile.emplace(name, std::move(d));
  }
  if (ec) {
    error = dir + ": " + SystemReason(ec.value());
    return false;
  }
  if (restore.ByFile.empty()) {
    error = TextOf(kTextNoBackups, {dir});
    return false;
  }
  return true;
}

TUnitVerdict JudgeChange(const TChangeResult& change, bool interrupted, const std::string& why) {
  TUnitVerdict v;
  switch (change.Verdict) {
    case TChangeVerdict::Verified:
      v.State = TOutcome::Changed;
      break;
    case TChangeVerdict::Unchanged:
      v.State = TOutcome::Unchanged;
      break;
    case TChangeVerdict::NotTaken:
    case TChangeVerdict::Failed:
      v.State = TOutcome::Failed;
      break;
    case TChangeVerdict::Unverified:
      v.State = TOutcome::Unverified;
      break;
  }
  // An interrupt caught after a line was typed, before the unit's screen
  // could be read again, leaves what the unit holds unseen.
  if (interrupted && change.Verdict == TChangeVerdict::Failed && change.LinesTyped > 0 &&
      !change.ReadAfterFailure) {
    v.State = TOutcome::Unverified;
    v.Why = (why.empty() ? "" : why + "\n") + TextOf(kTextInterruptedChange);
    return v;
  }
  if (v.State != TOutcome::Changed && v.State != TOutcome::Unchanged)
    v.Why = why.empty() ? OutcomeName(v.State) : why;
  return v;
}

namespace {

// What a change of one unit came to, for its result.
struct TApplyOutcome {
  TOutcome State = TOutcome::Unchanged;
  std::string Why, Warning;          // for people
  std::string WhyLine, WarningLine;  // the same on one line, for the result line
  bool Typed = false;
  // After a change whose unit was not seen again (another unit answered, or
  // none could be read), the screen read last is not this unit's: the result
  // names no device then.
  bool ScreenKnown = true;
};

// The values of the keys given that differ from the unit's: key, [now, asked].
TJson ChangesOf(const TDesired& desired, const TQuillboxConnection& c) {
  std::vector<std::string> keys;
  for (const TSetting& s : desired.Settings)
    if (std::find(keys.begin(), keys.end(), s.Key) == keys.end()) keys.push_back(s.Key);
  TJson changes = TJson::object();
  for (const std::string& key : keys)
    if (KeyFieldsDiffer(key, c.Current, c.Required))
      changes[key] = TJson::array({SetKeyValue(key, c.Current), SetKeyValue(key, c.Required)});
  return changes;
}

// Sends the change and judges it by the unit's screen.
void SendChange(TUnitSession& session, TApplyOutcome& out) {
  TQuillboxConnection& c = session.Connection();
  const TChangeResult change = SendAndCheckChanges(c, session.Ui(), FieldKeyNames);
  // The outcome goes with the unit's other messages.
  session.Ui().ShowMessage(change.Message);
  // The why for people (the messages' own lines, then the details) and the
  // same on one line for the result line (details joined by "; ").
  const std::string details(TrimEnd(FormatChangeDetails(change, c.Current), "\n"));
  auto withDetails = [&](const std::string& shown, bool oneLine) {
    std::string messages(TrimEnd(shown, "\n"));
    std::string d = details;
    for (std::size_t at; oneLine && (at = d.find('\n')) != std::string::npos;)
      d.replace(at, 1, "; ");
    if (!d.empty()) messages += (messages.empty() ? "" : oneLine ? "; " : "\n") + d;
    return messages;
  };
  const std::string text = withDetails(session.Messages(), false);
  const std::string oneLine = withDetails(session.MessageLine(), true);
  const bool interrupted = session.StopAsked();
  TUnitVerdict verdict = JudgeChange(change, interrupted, text);
  out.State = verdict.State;
  out.Why = verdict.Why;
  out.WhyLine = JudgeChange(change, interrupted, oneLine).Why;
  // A filter that keeps this computer out from now on was taken: said
  // with the change, not as a failure.
  if (change.FilterLockout && out.State == TOutcome::Changed) {
    out.Warning = text;
    out.WarningLine = oneLine;
  }
  out.Typed = change.LinesTyped > 0;
  out.ScreenKnown = !(change.OtherUnit || change.ReadFailed || change.IdentityUnknown);
}

// Over the cable the unit is in its setup mode: it is finished as set
// finishes it (the plastic model restarted, the metal one switched back by
// hand), also when it needed no change.
void FinishOverCable(TUnitSession& session, TApplyOutcome& out) {
  std::string before = session.Messages();
  bool finished = FinishSerial(session.Connection(), session.ConsoleUi(), false);
  std::string told = session.Messages().substr(std::min(before.size(), session.Messages().size()));
  while (!told.empty() && told.front() == '\n') told.erase(0, 1);
  if (!finished)
    out.Warning = TextOf(kTextNotRestarted, {told});
  else if (!told.empty())
    out.Warning = told;
  out.WarningLine = OneLine(out.Warning);
}

TUnitResult ApplyResult(const TUnit& unit, const TOptions& o, const TQuillboxConnection& c,
                        const TJson& changes, const TApplyOutcome& out,
                        const std::string& loadedMac) {
  const bool failed = OutcomeFailed(out.State);
  TUnitResult r;
  r.Outcome = out.State;
  r.Code = failed ? (c.TcpSetupOff && !out.Typed ? kExitTcpRefused : kExitFailed) : kExitDone;
  TJson line = ResultObject(unit, out.State);
  line["changes"] = changes;
  if (failed)
    line["error"] = !out.WhyLine.empty() ? OneLine(out.WhyLine)
                    : out.Why.empty()    ? OutcomeName(out.State)
                                         : OneLine(out.Why);
  if (o.Check) line["check"] = true;
  if (!out.WarningLine.empty()) line["warning"] = OneLine(out.WarningLine);
  if (out.ScreenKnown) {
    SetDevice(line, c);
  } else {
    line["mac"] = Cp1250ToUtf8(loadedMac);
  }
  r.Line = JsonLine(line);
  if (o.Json) {
    r.Output = r.Line + "\n";
    return r;
  }
  r.Output = "== " + unit.Label() + ": " + OutcomeWords(out.State);
  if (!o.Diff && !changes.empty()) {
    std::string names;
    for (const auto& [key, value] : changes.items()) names += (names.empty() ? "" : ", ") + key;
    r.Output += " (" + names + ")";
  }
  r.Output += "\n";
  if (o.Diff)
    for (const auto& [key, value] : changes.items())
      r.Output += "- " + key + "=" + Plain(value[0]) + "\n+ " + key + "=" + Plain(value[1]) + "\n";
  if (failed) r.Output += Indented(out.Why.empty() ? OutcomeWords(out.State) : out.Why);
  if (!out.Warning.empty()) r.Output += Indented(out.Warning);
  return r;
}

}  // namespace

TUnitResult ApplyToUnit(const TUnit& unit, const TOptions& o, const TDesired& common,
                        const TRestore* restore) {
  TUnitSession session(unit, o);
  if (!session.Load()) return LoadFailedResult(unit, o, session);
  TQuillboxConnection& c = session.Connection();
  TDesired desired;
  if (restore) {
    std::string name;
    auto found = BackupFileName(c.Current.MacAddress, name) ? restore->ByFile.find(name)
                                                            : restore->ByFile.end();
    if (found == restore->ByFile.end()) {
      TUnitResult r = StateResult(
          unit, o, TOutcome::Skipped,
          TextOf(kTextNoBackupFor, {Cp1250ToUtf8(c.Current.MacAddress.substr(0, 40))}), kExitDone);
      r.Code = kExitDone;
      return r;
    }
    desired = DesiredForUnit(found->second, unit);
  } else {
    desired = DesiredForUnit(common, unit);
  }
  return ApplyToLoadedUnit(session, unit, o, desired);
}

TUnitResult ApplyToLoadedUnit(TUnitSession& session, const TUnit& unit, const TOptions& o,
                              const TDesired& desired) {
  TQuillboxConnection& c = session.Connection();
  // The request starts from what the unit has, not from the window's
  // proposal: only the keys of the file may change anything.
  c.Required = c.Current;
  c.NetChangesEnabled = c.SerialMode || o.NetChanges;
  // The unit that was loaded, for a result that cannot trust a later screen.
  const std::string loadedMac = c.Current.MacAddress;
  std::string error;
  if (!ApplySettings(desired.Settings, o, c, error))
    return FailedResult(unit, o, error, kExitFailed);

  const TJson changes = ChangesOf(desired, c);
  const bool pending = RequestPending(c) != 0;
  TApplyOutcome out;
  out.State = !pending ? TOutcome::Unchanged : o.Check ? TOutcome::WouldChange : TOutcome::Changed;
  if (pending && !o.Check) SendChange(session, out);
  if (c.SerialMode && !o.Check && !o.NoReboot &&
      (out.State == TOutcome::Changed || out.State == TOutcome::Unchanged))
    FinishOverCable(session, out);
  return ApplyResult(unit, o, c, changes, out, loadedMac);
}

namespace {

// The ip each unit would get: its own, or the common one. Refused (exit 2
// before any contact) when one address would go to more than one unit.
bool CheckAddresses(const std::vector<TUnit>& units, const TDesired& common,
                    const std::string& fileName, std::string& error) {
  std::string commonIp;
  for (const TSetting& s : common.Settings)
    if (s.Key == "ip") commonIp = s.Value;
  auto ownIp = [](const TUnit& unit) {
    std::string ip;
    for (const TSetting& s : unit.Settings)
      if (s.Key == "ip") ip = s.Value;
    return ip;
  };
  std::size_t takingCommon = 0;
  for (const TUnit& unit : units)
    if (!commonIp.empty() && ownIp(unit).empty()) ++takingCommon;
  if (takingCommon > 1) {
    error = TextOf(kTextIpToEveryUnit, {fileName, commonIp, std::to_string(takingCommon)});
    return false;
  }
  std::map<std::string, std::string> owner;  // ip -> the unit that gets it
  for (const TUnit& unit : units) {
    std::string ip = ownIp(unit).empty() ? commonIp : ownIp(unit);
    if (ip.empty()) continue;
    auto [at, fresh] = owner.emplace(ip, unit.Label());
    if (!fresh) {
      error = TextOf(kTextIpTwice, {ip, at->second, unit.Label()});
      return false;
    }
  }
  return true;
}

// The checks that depend only on the link, for one unit's settings: network
// keys without --net-changes, an IP filter or TCP setup off without --yes.
bool CheckSettings(const std::vector<TSetting>& settings, const TOptions& o,
                   const std::vector<TUnit>& units, const std::string& where, std::string& error) {
  // Over the cable the network identity and the filter are set as a matter
  // of course: the guards of a TCP link hold for the units reached over TCP.
  const bool serialOnly =
      o.Serial || std::all_of(units.begin(), units.end(), [](const TUnit& u) { return u.Serial; });
  for (const TSetting& s : settings)
    if (FilterNeedsYes(s, o, serialOnly)) {
      std::vector<std::string> locals;
      for (const TUnit& unit : units)
        if (!unit.Serial) locals.push_back(LocalAddressTowards(unit.Host, unit.Port));
      error = where + ": " + AccessGuardText(s.Value, locals);
      return false;
    }
  TQuillboxConnection probe;
  probe.SerialMode = serialOnly;
  std::string why;
  if (!ApplySettings(settings, o, probe, why)) {
    error = where + ": " + why;
    return false;
  }
  return true;
}

}  // namespace

// Each unit's values and the common file are checked together: an address
// given twice is refused before any unit is contacted.
bool ReadApplyInput(const TOptions& o, const std::vector<TUnit>& units, bool perUnit,
                    TApplyInput& in, std::string& error) {
  std::error_code ec;
  in.Restoring = o.Arguments[0] != "-" && std::filesystem::is_directory(o.Arguments[0], ec);
  if (in.Restoring) {
    if (!ReadRestoreDir(o.Arguments[0], o.NetChanges, in.Restore, error)) return false;
    // Each backup holds its own unit's address: two files of one address
    // would put it on two units.
    std::map<std::string, std::string> owner;
    for (const auto& [file, d] : in.Restore.ByFile) {
      for (const TSetting& s : d.Settings)
        if (s.Key == "ip") {
          auto [at, fresh] = owner.emplace(s.Value, file);
          if (!fresh) {
            error = TextOf(kTextIpInTwoBackups, {o.Arguments[0], at->second, file, s.Value});
            return false;
          }
        }
      if (!CheckSettings(d.Settings, o, units, d.FileName, error)) return false;
    }
  } else {
    if (!ReadDesiredFile(o.Arguments[0], o.NetChanges, in.Desired, error, perUnit)) return false;
    if (!CheckAddresses(units, in.Desired, o.Arguments[0], error)) return false;
    if (!CheckSettings(in.Desired.Settings, o, units, o.Arguments[0], error)) return false;
  }
  for (const TUnit& unit : units)
    if (!unit.Settings.empty() &&
        !CheckSettings(unit.Settings, o, {unit}, o.HostsFile + " (" + unit.Label() + ")", error))
      return false;
  return true;
}

}  // namespace fleet
