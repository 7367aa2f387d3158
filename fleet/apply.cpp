#include "fleet/apply.h"

#include <algorithm>
#include <chrono>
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

// The row of a field a backup holds and a change can set, and which half
// of a port pair the name is (0 the whole field, 1 low, 2 high).
const TSettingRow* RestoreRow(std::string_view name, int& half) {
  for (const TSettingRow& row : SettingRows()) {
    if (row.Command.empty()) continue;
    half = 0;
    if (row.Kind == TSettingKind::PortPair) {
      const std::string base(row.JsonName);
      if (name == base + "Low") half = 1;
      if (name == base + "High") half = 2;
      if (half) return &row;
    } else if (row.JsonName == name) {
      return &row;
    }
  }
  return nullptr;
}

// The fields of a backup, exactly. A value is typed into the unit's menu,
// so each must be one the menu takes (an address of four parts, a word of
// the device's, a number); anything else refuses the file.
bool BackupFields(const TJson& object, const std::string& fileName, bool netChanges, TDesired& d,
                  std::string& error) {
  std::map<const TSettingRow*, std::pair<std::string, std::string>> pairs;
  for (const auto& [name, value] : object.items()) {
    int half = 0;
    const TSettingRow* row = RestoreRow(name, half);
    if (!row || value.is_null()) continue;
    if (row->Group == TSettingGroup::Network && !netChanges) continue;
    std::string text;
    if (!SettingValueText(value, text)) {
      error = TextOf(kTextBadFileValue, {fileName, name, JsonQuote(value)});
      return false;
    }
    if (half) {
      (half == 1 ? pairs[row].first : pairs[row].second) = text;
      continue;
    }
    std::string why;
    const bool address = row->Kind == TSettingKind::Address;
    if ((address && !CheckSettingValue(*row, text, why)) ||
        !TakeSettingValue(*row, text, d.Fields)) {
      error = TextOf(kTextBadFileValueExpected,
                     {fileName, name, JsonQuote(value), ExpectedText(*row, text)});
      return false;
    }
    d.Given.Add(row->Field);
  }
  for (const auto& [row, halves] : pairs) {
    // A pair is one command: both halves, or nothing.
    if (halves.first.empty() || halves.second.empty() ||
        !TakeSettingValue(*row, halves.first + "." + halves.second, d.Fields)) {
      error = TextOf(kTextBadPortPair, {fileName, std::string(row->JsonName)});
      return false;
    }
    d.Given.Add(row->Field);
  }
  return true;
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
        error = TextOf(kTextUnknownFileKey, {fileName, OutsideText(name)}) + KeySuggestion(key) +
                " " + TextOf(kTextExpectedSetKeys, {SetKeyList()});
        return false;
      }
      if (!SettingValueText(value, text)) {
        error = TextOf(kTextBadFileValue, {fileName, key, JsonQuote(value)});
        return false;
      }
      args.push_back(key + "=" + text);
    }
  }
  if (d.FromBackup && !BackupFields(object, fileName, netChanges, d, error)) return false;
  if (args.empty() && d.Given.Empty()) {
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

namespace {

// What the engine's findings say of why a change did not end as asked.
TReason ReasonOf(const TChangeResult& change) {
  using V = TChangeVerdict;
  if (change.OtherUnit || change.IdentityUnknown) return TReason::OtherUnit;
  switch (change.Verdict) {
    case V::Verified:
      return change.FilterLockout ? TReason::LockedOut : TReason::None;
    case V::Unchanged:
      return TReason::None;
    case V::NotTaken:
      return change.ExchangeFailed ? TReason::LostLine : TReason::RefusedValue;
    case V::Failed:
      return change.ExchangeFailed ? TReason::LostLine : TReason::RefusedValue;
    case V::Unverified:
      if (change.ReadFailed) return TReason::NoReturn;
      if (!change.Unseen.empty()) return TReason::NotShown;
      return change.ExchangeFailed && change.ReadAfterFailure ? TReason::NotRestarted
                                                              : TReason::LostLine;
  }
  return TReason::None;
}

}  // namespace

TUnitVerdict JudgeChange(const TChangeResult& change, bool interrupted, const std::string& why) {
  TUnitVerdict v;
  v.Reason = ReasonOf(change);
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
    v.Reason = TReason::Interrupted;
    v.Why = (why.empty() ? "" : why + "\n") + TextOf(kTextInterruptedChange);
    return v;
  }
  if (interrupted && v.State == TOutcome::Failed && change.ExchangeFailed)
    v.Reason = TReason::Interrupted;
  if (v.State != TOutcome::Changed && v.State != TOutcome::Unchanged)
    v.Why = why.empty() ? OutcomeName(v.State) : why;
  return v;
}

namespace {

// What a change of one unit came to, for its result.
struct TApplyOutcome {
  TOutcome State = TOutcome::Unchanged;
  TReason Reason = TReason::None;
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
  out.Reason = verdict.Reason;
  out.Why = verdict.Why;
  out.WhyLine = JudgeChange(change, interrupted, oneLine).Why;
  if (!change.LogError.empty()) {
    const std::string note = TextOf(kTextNotRecorded, {MarkupText(change.LogError)});
    out.Warning += (out.Warning.empty() ? "" : "\n") + note;
    out.WarningLine += (out.WarningLine.empty() ? "" : "; ") + note;
  }
  // A filter that keeps this computer out from now on was taken: said
  // with the change, not as a failure.
  if (change.FilterLockout && out.State == TOutcome::Changed) {
    out.Warning = text;
    out.WarningLine = oneLine;
  }
  out.Typed = change.LinesTyped > 0;
  // A restart the unit was asked for and did not make.
  if (OutcomeFailed(out.State) && c.LastExchange.RestartMissed != TRestartMiss::None &&
      out.Reason != TReason::Interrupted)
    out.Reason = TReason::NotRestarted;
  // The unit said after the load that it takes no administration over TCP.
  if (c.TcpSetupOff && !out.Typed && OutcomeFailed(out.State)) out.Reason = TReason::TcpSetupOff;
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
  if (!finished) {
    out.Warning = TextOf(kTextNotRestarted, {told});
    out.Reason = TReason::NotRestarted;
  } else if (!told.empty()) {
    out.Warning = told;
  }
  out.WarningLine = OneLine(out.Warning);
}

TUnitResult ApplyResult(const TUnit& unit, const TOptions& o, const TQuillboxConnection& c,
                        const TJson& changes, const TApplyOutcome& out,
                        const std::string& loadedMac) {
  const bool failed = OutcomeFailed(out.State);
  TUnitResult r;
  r.Outcome = out.State;
  r.Reason = out.Reason;
  r.Code = failed ? (c.TcpSetupOff && !out.Typed ? kExitTcpRefused : kExitFailed) : kExitDone;
  // A unit that can no longer be reached from here ends the run of it
  // with 1, unless that was asked for.
  if (out.Reason == TReason::LockedOut && !o.AllowLockout) r.Code = kExitFailed;
  TJson line = ResultObject(unit, out.State, out.Reason);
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

namespace {

// The values of the fields of the record that the request changes, by the
// names of show --json and a backup: name, [now, asked].
TJson FieldChangesOf(const TQuillboxConnection& c) {
  const std::vector<TSettingJson> now = SettingsJson(c.Current, TFieldSet::All());
  const std::vector<TSettingJson> asked = SettingsJson(c.Required, TFieldSet::All());
  TJson changes = TJson::object();
  for (std::size_t i = 0; i < now.size() && i < asked.size(); ++i)
    if (now[i].Value != asked[i].Value)
      changes[now[i].Name] = TJson::array({TJson::parse(now[i].Value, nullptr, false),
                                           TJson::parse(asked[i].Value, nullptr, false)});
  return changes;
}

// A backup's fields into the request as the unit showed them. Those this
// unit cannot take (a flow control its firmware does not offer) are left
// as they are and returned.
std::vector<TParamField> RequestBackupFields(const TDesired& d, TQuillboxConnection& c) {
  std::vector<TParamField> left;
  for (TParamField f : ComparedFields()) {
    if (!d.Given.Has(f)) continue;
    const TSettingRow& row = SettingRow(f);
    if (const TSettingChoice* held = SettingChoiceHeld(row, d.Fields);
        held && !Offers(c, held->Needs)) {
      left.push_back(f);
      continue;
    }
    CopySetting(row, d.Fields, c.Required);
  }
  return left;
}

// The fields of the backup that could not be asked for and in which the
// unit differs from it: "flow: the backup holds ..., which this unit does
// not offer (it shows none)"; empty when it matches.
std::string NotRestorable(const std::vector<TParamField>& left, const TDesired& d,
                          const TQuillboxParams& shown) {
  std::string text;
  for (TParamField f : left)
    if (FieldText(shown, f) != FieldText(d.Fields, f))
      text += (text.empty() ? "" : "; ") +
              TextOf(kTextNotRestorableField, {FieldKey(f), Cp1250ToUtf8(FieldText(d.Fields, f)),
                                               Cp1250ToUtf8(FieldText(shown, f))});
  return text.empty() ? text : TextOf(kTextNotRestorable, {text});
}

}  // namespace

TUnitResult ApplyToUnit(const TUnit& unit, const TOptions& o, const TDesired& common,
                        const TRestore* restore, TUnitMoves* moves) {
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
          unit, o, TOutcome::Skipped, TReason::NoBackup,
          TextOf(kTextNoBackupFor, {Cp1250ToUtf8(c.Current.MacAddress.substr(0, 40))}), kExitDone);
      r.Code = kExitDone;
      return r;
    }
    desired = DesiredForUnit(found->second, unit);
  } else {
    desired = DesiredForUnit(common, unit);
  }
  return ApplyToLoadedUnit(session, unit, o, desired, moves);
}

TUnitResult ApplyToLoadedUnit(TUnitSession& session, const TUnit& unit, const TOptions& o,
                              const TDesired& desired, TUnitMoves* moves) {
  TQuillboxConnection& c = session.Connection();
  // The request starts from what the unit has, not from the window's
  // proposal: only the keys of the file may change anything.
  c.Required = c.Current;
  c.NetChangesEnabled = c.SerialMode || o.NetChanges;
  // The unit that was loaded, for a result that cannot trust a later screen.
  const std::string loadedMac = c.Current.MacAddress;
  std::string error;
  // A backup is put back field by field, exactly; the unit's own values of
  // the hosts file then win, as keys of set.
  std::vector<TParamField> left;
  if (desired.FromBackup) left = RequestBackupFields(desired, c);
  if (!ApplySettings(desired.FromBackup ? unit.Settings : desired.Settings, o, c, error))
    return FailedResult(unit, o, TReason::NotOffered, error, kExitFailed);

  const TJson changes = desired.FromBackup ? FieldChangesOf(c) : ChangesOf(desired, c);
  const bool pending = RequestPending(c) != TDifference::None;
  TApplyOutcome out;
  out.State = !pending ? TOutcome::Unchanged : o.Check ? TOutcome::WouldChange : TOutcome::Changed;
  if (pending && !o.Check && moves && !moves->Wait(unit, c.Required.IpAddress, error)) {
    out.State = TOutcome::Failed;
    out.Reason = TReason::AddressTaken;
    out.Why = out.WhyLine = error;
    return ApplyResult(unit, o, c, changes, out, loadedMac);
  }
  if (pending && !o.Check) SendChange(session, out);
  if (c.SerialMode && !o.Check && !o.NoReboot &&
      (out.State == TOutcome::Changed || out.State == TOutcome::Unchanged))
    FinishOverCable(session, out);
  // A field of the backup that could not be asked for and differs: the
  // unit is not as backed up, and the result says so.
  const bool seen = out.ScreenKnown && out.State != TOutcome::Failed;
  if (const std::string why = NotRestorable(left, desired, c.Current); !why.empty() && seen) {
    out.State = TOutcome::Unverified;
    out.Reason = TReason::NotRestorable;
    out.Why = (out.Why.empty() ? "" : out.Why + "\n") + why;
    out.WhyLine = (out.WhyLine.empty() ? "" : out.WhyLine + "; ") + why;
  }
  return ApplyResult(unit, o, c, changes, out, loadedMac);
}

namespace {

std::string OwnIp(const TUnit& unit) {
  std::string ip;
  for (const TSetting& s : unit.Settings)
    if (s.Key == "ip") ip = s.Value;
  return ip;
}

std::string IpOf(const std::vector<TSetting>& settings) {
  std::string ip;
  for (const TSetting& s : settings)
    if (s.Key == "ip") ip = s.Value;
  return ip;
}

// The address each unit would take (targets; empty: none) and where it
// comes from (sources, for the message). Refused (exit 2 before any change)
// when one address would go to two units, or a unit would move onto the
// address of another listed unit that does not leave it before: that one
// must be listed earlier and move away itself; the later then waits for it.
bool CheckTargets(const std::vector<TUnit>& units, const std::vector<std::string>& targets,
                  const std::vector<std::string>& sources, TUnitMoves& moves, std::string& error) {
  std::map<std::string, std::size_t> owner;  // ip -> the unit that gets it
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (targets[i].empty()) continue;
    auto [at, fresh] = owner.emplace(targets[i], i);
    if (!fresh) {
      const std::size_t first = at->second;
      error = TextOf(kTextIpToBoth, {targets[i], units[first].Label(), sources[first],
                                     units[i].Label(), sources[i]});
      return false;
    }
  }
  auto moves_away = [&](std::size_t j) {
    return !targets[j].empty() && targets[j] != units[j].Host;
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!moves_away(i)) continue;
    for (std::size_t j = 0; j < units.size(); ++j) {
      if (j == i || units[j].Serial || units[j].Host != targets[i]) continue;
      if (j < i && moves_away(j)) {
        moves.Add(units[i].Label(), units[j].Label(), targets[i]);
        continue;
      }
      error = TextOf(moves_away(j) ? kTextIpOfLaterMover : kTextIpOfKeeper,
                     {targets[i], units[i].Label(), sources[i], units[j].Label()});
      return false;
    }
  }
  return true;
}

// The ip each unit would get from FILE and its own values: its own, or the
// common one, which may go to one unit only.
bool CheckAddresses(const std::vector<TUnit>& units, const TDesired& common,
                    const std::string& fileName, TUnitMoves& moves, std::string& error) {
  const std::string commonIp = IpOf(common.Settings);
  std::size_t takingCommon = 0;
  for (const TUnit& unit : units)
    if (!commonIp.empty() && OwnIp(unit).empty()) ++takingCommon;
  if (takingCommon > 1) {
    error = TextOf(kTextIpToEveryUnit, {fileName, commonIp, std::to_string(takingCommon)});
    return false;
  }
  std::vector<std::string> targets, sources;
  for (const TUnit& unit : units) {
    const bool own = !OwnIp(unit).empty();
    targets.push_back(own ? OwnIp(unit) : commonIp);
    sources.push_back(own ? TextOf(kTextItsOwnValues) : fileName);
  }
  return CheckTargets(units, targets, sources, moves, error);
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

namespace {

std::string AccessOf(const std::vector<TSetting>& settings) {
  std::string access;
  for (const TSetting& s : settings)
    if (s.Key == "access") access = s.Value;
  return access;
}

// Every IP filter the run would turn on over TCP, for every unit, before
// --yes is asked for: the refusal names each unit whose filter would keep
// this computer out, with the address this computer reaches it from.
bool CheckFilters(const TOptions& o, const std::vector<TUnit>& units, const TApplyInput& in,
                  std::string& error) {
  if (o.Yes || o.Serial) return true;
  std::vector<std::string> backups;  // a restore: which unit takes which is not known yet
  for (const auto& [file, d] : in.Restore.ByFile)
    if (const std::string a = AccessOf(d.Settings); !a.empty() && a != "0.0.0.0")
      backups.push_back(a);
  std::string first, keptOut;
  int kept = 0;
  for (const TUnit& unit : units) {
    std::vector<std::string> filters;
    const std::string own = AccessOf(unit.Settings);
    if (!own.empty())
      filters.push_back(own);
    else if (in.Restoring)
      filters = backups;
    else
      filters.push_back(AccessOf(in.Desired.Settings));
    for (const std::string& filter : filters) {
      if (filter.empty() || filter == "0.0.0.0") continue;
      const std::string local = LocalAddressTowards(unit.Host, unit.Port);
      if (first.empty()) first = filter;
      if (local.empty() || local == filter) continue;
      ++kept;
      if (kept <= 10)
        keptOut +=
            (keptOut.empty() ? "" : ", ") + TextOf(kTextKeptOutUnit, {unit.Label(), filter, local});
      break;
    }
  }
  if (first.empty()) return true;
  if (kept == 0) {
    error = AccessGuardText(first, {});
    return false;
  }
  error = TextOf(kTextFilterKeepsOutOne + PluralForm(kept),
                 {std::to_string(kept), keptOut + (kept > 10 ? ", ..." : "")});
  return false;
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
  } else {
    if (!ReadDesiredFile(o.Arguments[0], o.NetChanges, in.Desired, error, perUnit)) return false;
  }
  return CheckApplyInput(o, units, in, error);
}

bool CheckApplyInput(const TOptions& o, const std::vector<TUnit>& units, TApplyInput& in,
                     std::string& error) {
  if (in.Restoring) {
    if (!CheckFilters(o, units, in, error)) return false;
    // Each backup holds its own unit's address: two files of one address
    // would put it on two units.
    std::map<std::string, std::string> owner;
    for (const auto& [file, d] : in.Restore.ByFile) {
      for (const TSetting& s : d.Settings)
        if (s.Key == "ip") {
          auto [at, fresh] = owner.emplace(s.Value, file);
          if (!fresh) {
            error = TextOf(kTextIpInTwoBackups, {in.Restore.Dir, at->second, file, s.Value});
            return false;
          }
        }
      if (!CheckSettings(d.Settings, o, units, d.FileName, error)) return false;
    }
    // Which backup a unit takes is known only once its MAC address is read;
    // the units' own addresses alone are checked now.
    in.AddressesByMac = !owner.empty();
    if (!in.AddressesByMac) {
      std::vector<std::string> targets, sources;
      for (const TUnit& unit : units) {
        targets.push_back(OwnIp(unit));
        sources.push_back(TextOf(kTextItsOwnValues));
      }
      if (!CheckTargets(units, targets, sources, in.Moves, error)) return false;
    }
  } else {
    if (!CheckFilters(o, units, in, error)) return false;
    if (!CheckAddresses(units, in.Desired, in.Desired.FileName, in.Moves, error)) return false;
    if (!CheckSettings(in.Desired.Settings, o, units, in.Desired.FileName, error)) return false;
  }
  for (const TUnit& unit : units)
    if (!unit.Settings.empty() &&
        !CheckSettings(unit.Settings, o, {unit}, o.HostsFile + " (" + unit.Label() + ")", error))
      return false;
  return true;
}

void TUnitMoves::Add(const std::string& taker, const std::string& leaver,
                     const std::string& address) {
  std::lock_guard g(lock_);
  takes_[taker] = {leaver, address};
}

bool TUnitMoves::Wait(const TUnit& unit, const std::string& address, std::string& error) {
  std::unique_lock g(lock_);
  const auto take = takes_.find(unit.Label());
  if (take == takes_.end() || take->second.second != address) return true;
  const std::string& leaver = take->second.first;
  // The unit that leaves is listed before this one, so it has begun, and it
  // waits for nobody later: the wait ends.
  while (!states_.count(leaver)) {
    if (InterruptRequested()) {
      error = TextOf(kTextNotMovedInterrupted, {address, leaver});
      return false;
    }
    ended_.wait_for(g, std::chrono::milliseconds(100));
  }
  if (states_[leaver] == TOutcome::Changed) return true;
  error = TextOf(kTextNotMovedLeaver, {address, leaver, OutcomeWords(states_[leaver])});
  return false;
}

void TUnitMoves::Done(const TUnit& unit, TOutcome state) {
  {
    std::lock_guard g(lock_);
    states_[unit.Label()] = state;
  }
  ended_.notify_all();
}

bool CheckRestoreAddresses(const TOptions& o, const std::vector<TUnit>& units, TApplyInput& in,
                           std::string& error) {
  // Read only: each unit's MAC address, as the restore will find it.
  TFleetIo io;
  io.Out = nullptr;
  io.Json = true;
  const TFleetSummary read = RunFleet(
      units, o.Parallel, [&](const TUnit& unit) { return ShowUnit(unit, o); }, io);
  if (InterruptRequested()) {
    error = TextOf(kTextInterruptedReadingMacs);
    return false;
  }
  std::vector<std::string> targets, sources;
  for (std::size_t i = 0; i < units.size(); ++i) {
    TJson line;
    std::string why, name;
    std::string ip = OwnIp(units[i]), source = TextOf(kTextItsOwnValues);
    if (ip.empty() && i < read.Lines.size() && ParseJsonObject(read.Lines[i], line, why) &&
        line["mac"].is_string() && BackupFileName(line["mac"].get<std::string>(), name)) {
      if (auto found = in.Restore.ByFile.find(name); found != in.Restore.ByFile.end()) {
        ip = IpOf(found->second.Settings);
        source = TextOf(kTextItShowsSo, {line["mac"].get<std::string>(), name});
      }
    }
    targets.push_back(ip);
    sources.push_back(source);
  }
  return CheckTargets(units, targets, sources, in.Moves, error);
}

}  // namespace fleet
