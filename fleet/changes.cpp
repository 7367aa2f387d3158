/*
 * Prints the log of changes, a text file with one JSON object per line, filtered by time and by
 * unit. CheckLogOptions has to pass before RunLog, which turns the time limits into full
 * timestamps without looking at whether that worked. RunLog then reads the file line by line:
 * Matches decides whether a record is wanted, and the record goes out as JSON or in the form
 * Readable gives it. Records go to standard output; notes, complaints and the final count go to
 * standard error, so redirected output holds records alone.
 */
#include "fleet/changes.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fleet/fleet.h"
#include "fleet/json.h"
#include "fleet/unit.h"
#include "lang/text_numbers.h"
#include "util/number.h"
#include "util/output_text.h"
#include "util/text.h"

namespace fleet {
namespace {

// A line for people on standard error, in the locale's character set.
void Say(const std::string& utf8) {
  const std::string shown = ForOutput(utf8);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
}

// A MAC address as the unit shows it or as backup names its file, for
// comparison: upper case, ":" between the parts.
std::string MacKey(std::string text) {
  // Both spellings meet here: "00-20-4a-8c-11-05" becomes "00:20:4A:8C:11:05". Nothing is
  // validated, so other text merely fails to match.
  for (char& c : text)
    c = c == '-' ? ':' : static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return text;
}

// Strings lose their JSON quotes and null becomes "-"; numbers, booleans and nested values appear
// as JSON writes them.
std::string Text(const TJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "-";
  return v.dump();
}

// Both limits are inclusive, and an empty one sets no limit. The times are compared as text, which
// gives time order only because LogTimeBound builds the fixed-width form YYYY-MM-DDTHH:MM:SSZ and
// the records use it too. A record without a time drops out as soon as since is set.
bool Matches(const TJson& record, const TOptions& o, const std::string& since,
             const std::string& until) {
  const std::string time = record.value("time", "");
  if (!since.empty() && time < since) return false;
  if (!until.empty() && time > until) return false;
  if (o.LogUnit.empty()) return true;
  const TJson& address = record["address"];
  const TJson& mac = record["mac"];
  return (address.is_string() && SameText(address.get<std::string>(), o.LogUnit)) ||
         (mac.is_string() && MacKey(mac.get<std::string>()) == MacKey(o.LogUnit));
}

// The record for people: a heading line, the command, and each field that
// went from one value to another.
std::string Readable(const TJson& r) {
  std::string unit = Text(r["address"]);
  // The port is added only when it is a number; otherwise the address stands alone.
  if (r["port"].is_number()) unit += ":" + r["port"].dump();
  std::string who = Text(r["user"]);
  if (r.contains("sudo_user")) who += " (" + TextOf(kTextSudoFrom, {Text(r["sudo_user"])}) + ")";
  who += "@" + Text(r["hostname"]);
  std::string out = Text(r["time"]) + "  " + Text(r["state"]) + "  " + unit + "  " +
                    Text(r["mac"]) + "  " + who + "\n  " + Text(r["command"]) + "\n";
  const TJson& before = r["before"];
  const TJson& after = r["after"];
  if (r.value("action", "") == "factory-defaults") {
    out += "  " + TextOf(kTextLogFactoryDefaults) + "\n";
    return out;
  }
  if (!before.is_object()) return out;
  // Only fields present on both sides with different values are listed, so a field that before
  // lacks is passed over.
  if (after.is_object()) {
    for (const auto& [name, value] : after.items())
      if (before.contains(name) && before[name] != value)
        out += "  " + name + ": " + Text(before[name]) + " -> " + Text(value) + "\n";
    // Once the unit's new state is known, what was requested is not printed, even if no field
    // differs.
    return out;
  }
  // What the unit holds after it was not seen: what was asked.
  if (r["requested"].is_object())
    for (const auto& [name, value] : r["requested"].items())
      out += "  " + name + ": " + Text(before.value(name, TJson())) + " -> " + Text(value) + " (" +
             TextOf(kTextAskedNotSeen) + ")\n";
  return out;
}

}  // namespace

// With end, the parts left out are filled with their highest values: "2024-05-01" becomes
// 2024-05-01T23:59:59Z, and "2024-05-01 08:30" becomes 2024-05-01T08:30:59Z. Without it they
// become zero. The time is taken as UTC whether or not Z is given. On false, bound is left
// untouched.
bool LogTimeBound(const std::string& text, bool end, std::string& bound) {
  // YYYY-MM-DD, then optionally [T ]HH:MM[:SS], then optionally Z.
  std::string t = text;
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  // The length test makes a text that ends too early fail instead of being parsed with fewer
  // digits.
  auto digits = [&](std::size_t at, std::size_t n, int low, int high) {
    return t.size() >= at + n &&
           ParseNumber(std::string_view(t).substr(at, n), low, high).has_value();
  };
  if (!(digits(0, 4, 1970, 9999) && t.size() >= 10 && t[4] == '-' && digits(5, 2, 1, 12) &&
        t[7] == '-' && digits(8, 2, 1, 31)))
    return false;
  std::string date = t.substr(0, 10), hh = end ? "23" : "00", mm = end ? "59" : "00",
              ss = end ? "59" : "00";
  // Without its Z the text has 10, 16 or 19 characters; "2024-05-01T08:30:" has 17 and is refused.
  if (t.size() > 10) {
    if ((t[10] != 'T' && t[10] != ' ') || !digits(11, 2, 0, 23) || t.size() < 16 || t[13] != ':' ||
        !digits(14, 2, 0, 59))
      return false;
    hh = t.substr(11, 2);
    mm = t.substr(14, 2);
    if (t.size() > 16) {
      if (t.size() != 19 || t[16] != ':' || !digits(17, 2, 0, 60)) return false;
      ss = t.substr(17, 2);
    }
  }
  bound = date + "T" + hh + ":" + mm + ":" + ss + "Z";
  return true;
}

bool CheckLogOptions(const TOptions& o, std::string& error) {
  // Only the first option found in this order is named in the message.
  const char* given = o.Tcp                  ? "--tcp"
                      : o.Serial             ? "--serial"
                      : !o.HostsFile.empty() ? "--hosts"
                      : o.NetChanges         ? "--net-changes"
                      : o.Yes                ? "--yes"
                      : o.AsGuide            ? "--as-guide"
                      : o.NoReboot           ? "--no-reboot"
                                             : nullptr;
  if (given) {
    error = TextOf(kTextNotWithLog, {given});
    return false;
  }
  if (!o.Arguments.empty()) {
    error = TextOf(kTextLogNoArguments, {o.Arguments[0]});
    return false;
  }
  std::string bound;
  // Only validity matters here, so the bound is thrown away; RunLog computes its own, with end set
  // for --until.
  for (const auto& [name, value] : {std::pair{"--since", &o.LogSince}, {"--until", &o.LogUntil}})
    if (!value->empty() && !LogTimeBound(*value, false, bound)) {
      error = TextOf(kTextBadValue, {name, *value, TextOf(kTextExpectedUtcTime)});
      return false;
    }
  return true;
}

int RunLog(const TOptions& o, const std::string& path) {
  std::string since, until;
  if (!o.LogSince.empty()) LogTimeBound(o.LogSince, false, since);
  if (!o.LogUntil.empty()) LogTimeBound(o.LogUntil, true, until);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (!o.Quiet) Say("qbsetup-cli: " + TextOf(kTextNoChangeRecorded, {path}) + "\n");
    return kExitDone;
  }
  std::string line, error;
  int number = 0, shown = 0;
  while (std::getline(in, line)) {
    // Blank lines count too, so the number in a complaint is the line's real place in the file.
    ++number;
    if (Trim(line).empty()) continue;
    TJson record;
    if (!ParseJsonObject(line, record, error)) {
      Say("qbsetup-cli: " +
          TextOf(kTextNotALogRecord, {path + ":" + std::to_string(number), error}) + "\n");
      // One unreadable line is reported and skipped; the records after it are still shown and the
      // exit code stays the same.
      continue;
    }
    if (!Matches(record, o, since, until)) continue;
    ++shown;
    // The records as kept are data (UTF-8); for people, the locale's set.
    const std::string text = o.Json ? ControlsVisible(line + "\n", TTabs::Shown)
                                    : ForOutput(ControlsVisible(Readable(record), TTabs::Shown));
    std::fputs(text.c_str(), stdout);
  }
  // Flushed before the count is written, so that on a shared terminal the count follows the
  // records.
  std::fflush(stdout);
  if (!o.Quiet)
    Say("qbsetup-cli: " +
        TextOf(kTextRecordsOfOne + PluralForm(shown), {std::to_string(shown), path}) + "\n");
  return kExitDone;
}

}  // namespace fleet
