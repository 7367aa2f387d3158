/*
 * Turns a JSON object, either a list of set keys or a unit's backup, into settings and applies
 * them to a unit. ReadDesiredFile comes first and fills a TDesired, which ApplyToUnit then takes
 * unchanged. ApplyToUnit loads the unit into c.Current, lays the settings over a copy in
 * c.Required, notes which keys differ and sends the request unless it is just a check. What
 * happened during sending is gathered in a TChangeFacts, from which JudgeChange derives the
 * outcome. JSON text is UTF-8, while settings and unit records hold CP1250, so text is converted
 * on the way in and out.
 */
#include "tools/qbsetup-cli/apply.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "device/change_scripts.h"
#include "util/text.h"

namespace cli {
namespace {

const char* const kSetKeys[] = {"download", "speed", "databits", "parity",  "stopbits", "flow",
                                "ip",       "port",  "mask",     "gateway", "access",   "tcpsetup"};
// The flow-control names of set, by the index of the device's words.
const char* const kFlowSetNames[] = {"none", "rts/cts", "xon/xoff", "heartbeat", "enqack"};

// Backup fields (show --json names) and the set key each one becomes.
const std::pair<const char*, const char*> kBackupFields[] = {{"DownloadMethod", "download"},
                                                             {"Speed", "speed"},
                                                             {"DataBits", "databits"},
                                                             {"Parity", "parity"},
                                                             {"StopBits", "stopbits"},
                                                             {"FlowControl", "flow"},
                                                             {"IpAddress", "ip"},
                                                             {"DataPort", "port"},
                                                             {"SubnetMask", "mask"},
                                                             {"Gateway", "gateway"},
                                                             {"AccessAddress", "access"},
                                                             {"TcpSetup", "tcpsetup"}};
// These keys are left out of a backup unless network changes are allowed; otherwise restoring one
// unit's backup to another would give it the first one's address.
bool IsNetworkIdentity(std::string_view key) {
  return key == "ip" || key == "mask" || key == "gateway";
}

// One field name is enough, and case counts: "Speed" makes the object a backup, "speed" does not.
// In {"Speed": 9600, "port": 9100} the first name decides, and "port" is then skipped as a field
// no backup has.
bool IsBackup(const TJson& object) {
  for (const auto& [name, value] : object.items()) {
    for (const auto& [field, key] : kBackupFields)
      if (name == field) return true;
    if (name == "MacAddress" || name == "Firmware") return true;
  }
  return false;
}

// A value of the file as set would take it on its command line.
bool ValueText(const TJson& v, std::string& text) {
  if (v.is_string()) {
    text = Utf8ToCp1250(v.get<std::string>());
    return true;
  }
  // Whole numbers pass as their digits, so 9600 and "9600" give the same text. 9600.0, true, null,
  // arrays and objects are refused.
  if (v.is_number_integer()) {
    text = v.dump();
    return true;
  }
  return false;
}

// The fields behind a key: two records that show the same value for it can
// still differ in a field that follows it (the virtual terminal follows the
// download method, the access mask the access address).
bool KeyFieldsDiffer(std::string_view key, const TQuillboxParams& a, const TQuillboxParams& b) {
  if (key == "download")
    return a.DownloadMethod != b.DownloadMethod || a.VirtualTerminal != b.VirtualTerminal;
  if (key == "access") return a.AccessAddress != b.AccessAddress || a.AccessMask != b.AccessMask;
  return SetKeyValue(std::string(key), a) != SetKeyValue(std::string(key), b);
}

std::string Plain(const TJson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

// The value of a key in the form set uses, as JSON: numbers stay numbers and texts become UTF-8.
// An unknown key gives null, so KeyFieldsDiffer sees no difference for it.
TJson SetKeyValue(const std::string& key, const TQuillboxParams& p) {
  auto word = [](std::uint8_t i, const auto& words) {
    // An index beyond the word list is shown as its number instead of reading past the end.
    return i < words.size() ? std::string(words[i]) : std::to_string(i);
  };
  if (key == "download") return word(p.DownloadMethod, kDownloadWords);
  if (key == "speed") return p.Speed;
  if (key == "databits") return p.DataBits;
  // A parity of zero becomes an empty text; as a character it would put a NUL into the output.
  if (key == "parity") return p.Parity ? std::string(1, p.Parity) : std::string();
  if (key == "stopbits") return p.StopBits;
  if (key == "flow")
    return p.FlowControl < 5 ? std::string(kFlowSetNames[p.FlowControl])
                             : std::to_string(p.FlowControl);
  if (key == "ip") return Cp1250ToUtf8(p.IpAddress);
  if (key == "port") return p.DataPort;
  if (key == "mask") return Cp1250ToUtf8(p.SubnetMask);
  if (key == "gateway") return Cp1250ToUtf8(p.Gateway);
  if (key == "access") return Cp1250ToUtf8(p.AccessAddress);
  if (key == "tcpsetup") return p.TcpSetup ? "on" : "off";
  return nullptr;
}

// Rewrites each member as key=value and lets ParseSettings check the lot, so a file meets the same
// parser as set's arguments. d is reset first and may be partly filled when false is returned;
// error then starts with the file name.
bool DesiredFromJson(const TJson& object, const std::string& fileName, bool netChanges, TDesired& d,
                     std::string& error) {
  d = TDesired{};
  d.FileName = fileName;
  d.FromBackup = IsBackup(object);
  std::vector<std::string> args;
  for (const auto& [name, value] : object.items()) {
    std::string key, text;
    if (d.FromBackup) {
      for (const auto& [field, k] : kBackupFields)
        if (name == field) key = k;
      // The unit's own fields (firmware, MAC address, its name and the time
      // of the backup), those that follow another and any of a later version.
      if (key.empty()) continue;
    } else {
      // Case is ignored here, so "SPEED" and "speed" in one object both become arguments for the
      // same key.
      key = LowerText(name);
      if (std::none_of(std::begin(kSetKeys), std::end(kSetKeys),
                       [&](const char* k) { return key == k; })) {
        error = fileName + ": unknown key \"" + name + "\" (expected keys of set: download, " +
                "speed, databits, parity, stopbits, flow, ip, port, mask, gateway, access, " +
                "tcpsetup)";
        return false;
      }
    }
    // This runs before the backup exceptions below, so an IpAddress of null fails the file even
    // when network changes are off and the address would be skipped.
    if (!ValueText(value, text)) {
      error = fileName + ": bad value for " + key + ": " + JsonQuote(value) +
              " (expected a text or a whole number)";
      return false;
    }
    if (d.FromBackup) {
      if (IsNetworkIdentity(key) && !netChanges) continue;
      if (key == "download" && SameText(text, "Off")) continue;  // not settable
      if (key == "tcpsetup") text = LowerText(text);
      // A backup holds the device's word for flow control, which is exchanged for set's name at
      // the same index. Both lists must therefore keep the same order. A word that is not found
      // goes on unchanged for ParseSettings to judge.
      if (key == "flow") {
        auto found = std::find_if(kFlowWords.begin(), kFlowWords.end(),
                                  [&](std::string_view w) { return SameText(w, text); });
        if (found != kFlowWords.end()) text = kFlowSetNames[found - kFlowWords.begin()];
      }
    }
    args.push_back(key + "=" + text);
  }
  // A backup can end up here although it has fields, for example one with just an IpAddress while
  // network changes are off.
  if (args.empty()) {
    error = fileName + ": no settings to apply";
    return false;
  }
  std::string why;
  if (!ParseSettings(args, d.Settings, why)) {
    error = fileName + ": " + Cp1250ToUtf8(why);
    return false;
  }
  return true;
}

bool ReadDesiredFile(const std::string& fileName, bool netChanges, TDesired& desired,
                     std::string& error) {
  std::string content, why;
  if (!ReadInputFile(fileName, 1 << 20, content, error)) return false;
  TJson object;
  if (!ParseJsonObject(content, object, why)) {
    error = fileName + ": " + why + " (expected one JSON object)";
    return false;
  }
  return DesiredFromJson(object, fileName, netChanges, desired, error);
}

// The order of the tests matters: each one rules out a case in which the later ones would rest on
// a screen that was not read or belongs to another unit. Where just Why is set, State keeps the
// value TChangeVerdict starts with.
TChangeVerdict JudgeChange(const TChangeFacts& f) {
  TChangeVerdict v;
  auto unseen = [&](const std::string& what) {
    v.State = TOutcome::Unverified;
    v.Why = what;
    if (!f.EngineMessages.empty()) v.Why = f.EngineMessages + " " + v.Why;
    return v;
  };
  if (f.Interrupted)
    return unseen("interrupted during the change: what the unit holds now was not read");
  if (!f.Sent) {
    // Nothing typed: the exchange ended before the unit's prompt, or before
    // its first line was answered and with no line started.
    if (f.Report.DoneCount == 0 && !f.Report.PromptSeen) {
      v.Why = f.EngineMessages.empty() ? "the change could not be sent" : f.EngineMessages;
      return v;
    }
    // Reached when a line was done or the prompt was seen: with DoneCount 0 but PromptSeen true,
    // something may have been typed, so the unit's state counts as unknown.
    return unseen("a change was sent, but what the unit holds after it could not be read");
  }
  // Must come before the NotTaken test, which compares the request with the record of whichever
  // unit answered last. If either MAC is empty, there is nothing to compare and the test is passed
  // over.
  if (!f.MacBefore.empty() && !f.MacAfter.empty() && f.MacBefore != f.MacAfter)
    return unseen("after the change another unit answered at the address (MAC " +
                  Cp1250ToUtf8(f.MacAfter) + ", before " + Cp1250ToUtf8(f.MacBefore) +
                  "): what the changed unit holds was not seen");
  if (!f.NotTaken.empty()) {
    v.Why = Cp1250ToUtf8(FormatNotTaken(f.NotTaken));
    while (!v.Why.empty() && v.Why.back() == '\n') v.Why.pop_back();
    return v;
  }
  v.State = TOutcome::Changed;
  return v;
}

// Loads, requests, compares, sends, judges and reports, in that order. A failed load or a refused
// setting returns before anything is sent.
TUnitResult ApplyToUnit(const TUnit& unit, const TOptions& o, const TDesired& desired) {
  TUnitSession session(unit, o);
  if (!session.Load())
    return FailedResult(unit, o, o.Json ? session.MessageLine() : session.Messages(), session.Code);
  TQuillboxConnection& c = session.Connection();
  // The request starts from what the unit has, not from the window's
  // proposal: only the keys of the file may change anything.
  c.Required = c.Current;
  c.NetChangesEnabled = o.NetChanges;
  // The unit that was loaded, for a result that cannot trust a later screen.
  const std::string desiredMac = c.Current.MacAddress;
  std::string error;
  if (!ApplySettings(desired.Settings, o, c, error))
    return FailedResult(unit, o, Cp1250ToUtf8(error), kExitFailed);

  // Each key once, in the order of its first setting, since the settings may name a key
  // repeatedly.
  std::vector<std::string> keys;
  for (const TSetting& s : desired.Settings)
    if (std::find(keys.begin(), keys.end(), s.Key) == keys.end()) keys.push_back(s.Key);
  // Holds old and new value by key, such as "speed": [9600, 19200]. It has to be built before
  // SendChanges, after which c.Current may show the unit's new state.
  TJson changes = TJson::object();
  for (const std::string& key : keys)
    if (KeyFieldsDiffer(key, c.Current, c.Required))
      changes[key] = TJson::array({SetKeyValue(key, c.Current), SetKeyValue(key, c.Required)});

  bool pending = RequestPending(c) != 0;
  TOutcome state = !pending  ? TOutcome::Unchanged
                   : o.Check ? TOutcome::WouldChange
                             : TOutcome::Changed;
  std::string why;
  bool typed = false;
  if (pending && !o.Check) {
    // The request and the MAC are copied before sending because SendChanges works on c itself, and
    // both are needed afterwards for comparison.
    const TQuillboxParams requested = c.Required;
    TChangeFacts facts;
    facts.MacBefore = c.Current.MacAddress;
    facts.Sent = SendChanges(c, session.Ui());
    facts.Report = c.LastExchange;
    facts.Interrupted = InterruptRequested();
    facts.MacAfter = c.Current.MacAddress;
    if (facts.Sent) facts.NotTaken = KeysNotTaken(desired.Settings, requested, c.Current);
    facts.EngineMessages = o.Json ? session.MessageLine() : session.Messages();
    TChangeVerdict verdict = JudgeChange(facts);
    state = verdict.State;
    why = verdict.Why;
    // Tells a refusal before any change from one that came midway; the exit code below depends on
    // it.
    typed = facts.Sent || c.LastExchange.DoneCount > 0;
    // The JSON error is kept to one line: "a\nb" becomes "a; b". Plain output keeps its line
    // breaks for Indented.
    for (std::size_t at; o.Json && (at = why.find('\n')) != std::string::npos;)
      why.replace(at, 1, "; ");
  }
  bool failed = OutcomeFailed(state);
  // After a change that was not seen, the screen read last may be another
  // unit's or none: the result names no device then.
  bool screenKnown = state != TOutcome::Unverified;

  TUnitResult r;
  r.Outcome = state;
  // The TCP refusal code needs all three: a failure, setup over TCP switched off, and nothing
  // typed. Once something was typed, it is an ordinary failure.
  r.Code = failed ? (c.TcpSetupOff && !typed ? kExitTcpRefused : kExitFailed) : kExitDone;
  if (o.Json) {
    TJson line = ResultObject(unit, state);
    // Written for failures as well, so it shows what was requested, not what the unit now holds.
    line["changes"] = changes;
    if (failed) line["error"] = why.empty() ? OutcomeName(state) : why;
    if (o.Check) line["check"] = true;
    if (screenKnown) {
      SetDevice(line, c);
    } else {
      line["mac"] = Cp1250ToUtf8(desiredMac);
    }
    r.Output = JsonLine(line) + "\n";
  } else {
    r.Output = "== " + unit.Label() + ": " + OutcomeWords(state);
    // With Diff the names are left out here, as the pairs below show them: "- speed=9600", then "+
    // speed=19200".
    if (!o.Diff && !changes.empty()) {
      std::string names;
      for (const auto& [key, value] : changes.items()) names += (names.empty() ? "" : ", ") + key;
      r.Output += " (" + names + ")";
    }
    r.Output += "\n";
    if (o.Diff)
      for (const auto& [key, value] : changes.items())
        r.Output +=
            "- " + key + "=" + Plain(value[0]) + "\n+ " + key + "=" + Plain(value[1]) + "\n";
    if (failed) r.Output += Indented(why.empty() ? OutcomeWords(state) : why);
  }
  return r;
}

}  // namespace cli
