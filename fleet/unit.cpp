/*
 * Turns KEY=VALUE arguments into checked changes of a connection's required parameters, words the
 * messages around them, and formats a unit's settings as a table or JSON. A setting goes through
 * ParseSettings, which needs no connection, and then through ApplySettings, which checks it again
 * with the link and the device known and writes it to c.Required. For output, Rows builds one list
 * that FormatTable and FormatJson filter. Two encodings meet here: CliText gives Windows-1250 and
 * TextOf gives UTF-8, so texts are converted where they cross. The process-wide atomics at the top
 * record the first stop request and the first output failure, and WriteOutput consults both.
 */
#include "fleet/unit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "device/change_scripts.h"
#include "device/exchange.h"
#include "device/settings_table.h"
#include "lang/lang.h"
#include "util/address.h"
#include "util/file_replace.h"
#include "util/text.h"

namespace fleet {
namespace {

// The first request to stop (a signal's number), or 0.
std::atomic<int> gStop{0};
// The errno of the first write to standard output that failed, or 0.
std::atomic<int> gOutputFailure{0};
// A run that ends gently: the first request only winds it down.
std::atomic<bool> gGentle{false};
// Holds the request that wound a gentle run down. It is not cleared here, so the next request
// finds it taken and goes on to gStop.
std::atomic<int> gWindDown{0};
// The pipe a wait can watch for a request (-1 until asked for).
std::atomic<int> gNoticeRead{-1}, gNoticeWrite{-1};

// Does nothing until StopNoticeFd has made the pipe; that function calls this again for a request
// that came earlier. The write's result may be ignored because the pipe does not block: if it is
// full, the write fails at once and the bytes already in it keep it readable.
void NoticeStop() {
  if (int fd = gNoticeWrite.load(); fd >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
}

bool IsKnownKey(std::string_view key) { return SettingByKey(key) != nullptr; }

}  // namespace

// The result begins with a space because it is appended straight to a finished message.
std::string KeySuggestion(std::string_view key) {
  std::vector<std::string> keys;
  for (const TSettingRow* row : SettableRows()) keys.emplace_back(row->Key);
  const std::string near = NearestWord(key, keys);
  return near.empty() ? std::string() : " " + TextOf(kTextDidYouMean, {near});
}

namespace {

std::string BadValue(const TSetting& s, const std::string& expected) {
  return TextOf(kTextBadValue, {s.Key, OutsideText(s.Value), expected});
}

// Json is written out by FormatJson as it stands, so a text has to be converted to UTF-8 and
// quoted before it is stored here.
struct TRow {
  std::string Name;
  std::string Text;    // for the table (Windows-1250)
  std::string Json;    // the JSON value
  bool Alias = false;  // a record's name, kept beside the key for older readers
};

// The three words serve both as the table's text and as JSON literals, which is why Rows passes
// the same result twice. An offer that is not known gives null, not false.
std::string Capability(TOffer support) {
  return support == TOffer::Offered ? "true" : support == TOffer::NotOffered ? "false" : "null";
}

// The show object's members: every field by the key of set (or its own
// name, for one that follows another), in words set takes, then the same
// fields by the record's names as the first versions wrote them.
std::vector<TRow> Rows(const TQuillboxConnection& c, const TChangeResult* change) {
  std::vector<TRow> rows;
  const TQuillboxParams& p = c.Current;
  // A field the unit's screen never showed is unknown: null, never 0.
  auto add = [&](const TSettingRow& row, std::string name, std::string shown, std::string json,
                 bool alias) {
    if (c.CurrentShown.Has(row.Field))
      rows.push_back({std::move(name), std::move(shown), std::move(json), alias});
    else
      rows.push_back({std::move(name), CliText(kTextUnknownValue), "null", alias});
  };
  for (const TSettingRow& row : SettingRows()) {
    const std::string name(SettingShowKey(row));
    // Numbers and ports go into the JSON bare; every other kind is a Windows-1250 text that has to
    // be converted and quoted.
    if (row.Kind == TSettingKind::Number || row.Kind == TSettingKind::Port) {
      add(row, name, std::to_string(row.Get(p)), std::to_string(row.Get(p)), false);
    } else {
      const std::string text = SettingKeyText(row, p);
      add(row, name, text, JsonQuoted(Cp1250ToUtf8(text)), false);
    }
  }
  rows.push_back(
      {"heartbeat-support", Capability(c.HeartBeatSupport), Capability(c.HeartBeatSupport)});
  rows.push_back({"enqack-support", Capability(c.EnqAckSupport), Capability(c.EnqAckSupport)});
  // Marks where the key rows end, before the aliases are added, so that the other unit's rows can
  // be put between the two groups below.
  const std::size_t keyRows = rows.size();
  // The order within the braces matters: they are evaluated left to right, so m.Value is compared
  // with "null" before it is moved into the row.
  for (TSettingJson& m : SettingsJson(c.Current, c.CurrentShown))
    rows.push_back({std::move(m.Name), m.Value == "null" ? CliText(kTextUnknownValue) : m.Text,
                    std::move(m.Value), true});
  for (auto [name, offer] : {std::pair{"HeartBeatSupport", c.HeartBeatSupport},
                             std::pair{"EnqAckSupport", c.EnqAckSupport}}) {
    // The aliases carry OfferNumber's number, where the key rows above carry true, false or null
    // for the same offer.
    const std::string number = std::to_string(OfferNumber(offer));
    rows.push_back({name, number, number, true});
  }
  // Another unit answered after the restart: the identity check's other
  // half, beside this unit's MAC address above, by both names.
  if (change && change->OtherUnit) {
    rows.insert(
        rows.begin() + static_cast<std::ptrdiff_t>(keyRows),
        {{"other-unit-address", change->OtherHost, JsonQuoted(Cp1250ToUtf8(change->OtherHost))},
         {"other-unit-mac", change->ShownMac, JsonQuoted(Cp1250ToUtf8(change->ShownMac))}});
    rows.push_back(
        {"OtherUnitAddress", change->OtherHost, JsonQuoted(Cp1250ToUtf8(change->OtherHost)), true});
    rows.push_back({"OtherUnitMacAddress", change->ShownMac,
                    JsonQuoted(Cp1250ToUtf8(change->ShownMac)), true});
  }
  return rows;
}

}  // namespace

// What CheckSettingValue leaves in expected is not used; the message takes its words from
// ExpectedText, in the language of the run. On success error is left alone.
bool CheckValue(const TSetting& s, std::string& error) {
  const TSettingRow* row = SettingByKey(s.Key);
  if (!row) {
    error = TextOf(kTextUnknownKey, {OutsideText(s.Key)});
    return false;
  }
  std::string expected;
  if (CheckSettingValue(*row, s.Value, expected)) return true;
  error = BadValue(s, ExpectedText(*row, s.Value));
  return false;
}

bool ClosedBeforePrompt(const TExchangeReport& load) {
  return load.State == TEngineState::Failed && load.ClosedBeforePrompt;
}

// The load must have failed without a prompt and also have ended outside the four listed states. A
// port that could not be opened or a send that failed says nothing about the unit's mode.
bool SilentOverCable(const TExchangeReport& load) {
  const TEngineState state = load.State;
  return load.Result == TExchangeResult::Failed && !load.PromptSeen &&
         state != TEngineState::Done && state != TEngineState::Connecting &&
         state != TEngineState::SendFailed && state != TEngineState::Failed;
}

// Any model other than 1 gets the plastic model's steps. The result is message markup with an icon
// suffix, still in CliText's encoding, not a plain UTF-8 text.
std::string SetupModeHint(int model) {
  return CliText(model == 1 ? kTextNotInSetupModeMetal : kTextNotInSetupModePlastic) + "|I:I";
}

bool ResetBeforePrompt(const TExchangeReport& load) {
  return load.State == TEngineState::Failed && load.ResetBeforePrompt;
}

std::string ResetMessage() { return CliText(kTextResetBeforePrompt) + "|I:X"; }

std::string CliText(int n) {
  std::string t = LangText(n);
  return t == "???" ? "[" + std::to_string(n) + "]" : t;
}

std::string TextOf(int n, const std::vector<std::string>& params) {
  std::string text = Cp1250ToUtf8(CliText(n));
  std::replace(text.begin(), text.end(), '\r', '\n');
  std::size_t from = 0;
  // The search resumes behind the inserted parameter, so a star inside it survives: "* and *" with
  // "x*" and "y" gives "x* and y". Parameters beyond the last star are dropped, and stars beyond
  // the last parameter stay.
  for (const std::string& p : params) {
    const std::size_t star = text.find('*', from);
    if (star == std::string::npos) break;
    text.replace(star, 1, p);
    from = star + p.size();
  }
  return text;
}

// The kinds are matched by NotPlainFileKind's exact English words. A kind that is not in the list,
// or one reworded there, comes out as a device.
std::string NotPlainKind(const std::string& path) {
  const std::string kind = NotPlainFileKind(path);
  if (kind.empty()) return kind;
  const std::pair<const char*, int> kinds[] = {{"a symbolic link", kTextKindLink},
                                               {"a folder", kTextKindFolder},
                                               {"a named pipe", kTextKindPipe},
                                               {"a socket", kTextKindSocket}};
  for (const auto& [english, text] : kinds)
    if (kind == english) return TextOf(text);
  return TextOf(kTextKindDevice);
}

std::string SystemReason(int error) {
  switch (error) {
    case ENOENT:
      return TextOf(kTextNoSuchFile);
    case EACCES:
    case EPERM:
      return TextOf(kTextPermissionDenied);
    case ENOSPC:
      return TextOf(kTextNoSpace);
    case EROFS:
      return TextOf(kTextReadOnlyFs);
    case EISDIR:
      return TextOf(kTextIsFolderWhy);
    case ENOTDIR:
      return TextOf(kTextNotFolderWhy);
    default:
      return std::error_code(error, std::generic_category()).message();
  }
}

// HostSpellingProblem's own text serves just as a yes or no. Every problem of a host that is not
// empty is worded as a numeric spelling, so a new kind of problem there needs a text here.
std::string HostProblem(std::string_view host) {
  if (HostSpellingProblem(host).empty()) return {};
  return TextOf(host.empty() ? kTextEmptyHost : kTextNumericSpelling);
}

std::string MarkupText(const std::string& markup) { return Cp1250ToUtf8(LangMessage(markup)); }

int PluralForm(long n) { return n == 1 ? 0 : n >= 2 && n <= 4 ? 1 : 2; }

// The three forms must have consecutive text numbers starting at one. For n = 3 the text is one +
// 1; for 0 or 22 it is one + 2.
std::string CountedText(long n, int one) {
  return TextOf(one + PluralForm(n), {std::to_string(n)});
}

// high must not be negative, since it is cast to unsigned: -1 would become 4294967295. low is
// compared after the cast back to int.
bool ParseInt(std::string_view text, int low, int high, int& out) {
  auto n = ParseDecimal(text, static_cast<std::uint32_t>(high));
  if (!n || static_cast<int>(*n) < low) return false;
  out = static_cast<int>(*n);
  return true;
}

bool IsSetKey(std::string_view key) { return IsKnownKey(key); }

std::string ExpectedText(const TSettingRow& row, std::string_view value) {
  if (!row.Choices.empty()) {
    std::string out;
    // Joins the words as a sentence would: three choices read "A, B or C", two read "A or B", and
    // one stands alone.
    for (std::size_t i = 0; i < row.Choices.size(); ++i)
      out += std::string(i == 0                        ? ""
                         : i + 1 == row.Choices.size() ? " " + TextOf(kTextOr) + " "
                                                       : ", ") +
             std::string(row.Choices[i].Word);
    return out;
  }
  const std::string range = std::to_string(row.Low) + ".." + std::to_string(row.High);
  switch (row.Kind) {
    case TSettingKind::Number:
    case TSettingKind::Port:
      // A list of numbers takes precedence over the range. With neither a list nor a range wider
      // than one value, the code falls through to the text for a key that takes nothing.
      if (!row.Numbers.empty()) return TextOf(kTextExpectedOneOf, {NumberList(row)});
      if (row.Low < row.High)
        return TextOf(
            row.Kind == TSettingKind::Port ? kTextExpectedPortNumber : kTextExpectedNumber,
            {range});
      break;
    case TSettingKind::Address:
      // A refused value that IsIPv4 accepts and that has all three dots is a complete address, so
      // the message names the leading zeros instead of explaining the dotted form.
      return TextOf(IsIPv4(value) && std::count(value.begin(), value.end(), '.') == 3
                        ? kTextExpectedAddressNoZeros
                        : kTextExpectedAddress);
    default:
      break;
  }
  return TextOf(kTextTakesNothing, {std::string(row.Key)});
}

std::string NumberList(const TSettingRow& row) {
  std::string list;
  for (std::uint32_t n : row.Numbers) list += (list.empty() ? "" : ", ") + std::to_string(n);
  return list;
}

// Accepted settings are appended as the loop goes, so after false the vector still holds those
// before the bad argument. The check for a repeated key also covers entries the caller had put
// there.
bool ParseSettings(const std::vector<std::string>& args, std::vector<TSetting>& settings,
                   std::string& error) {
  for (const std::string& a : args) {
    // The first "=" splits, so a value may contain more of them. The key is lowered and the value
    // kept as typed: "Speed=9600" becomes speed and 9600.
    std::size_t eq = a.find('=');
    if (eq == std::string::npos) {
      error = TextOf(kTextExpectedKeyValue, {OutsideText(a)});
      return false;
    }
    TSetting s{LowerText(a.substr(0, eq)), a.substr(eq + 1)};
    if (!IsKnownKey(s.Key)) {
      error = TextOf(kTextUnknownKeyIn, {OutsideText(a.substr(0, eq)), OutsideText(a)}) +
              KeySuggestion(s.Key);
      return false;
    }
    if (!CheckValue(s, error)) return false;
    // Which of two values was meant cannot be told.
    if (std::any_of(settings.begin(), settings.end(),
                    [&](const TSetting& earlier) { return earlier.Key == s.Key; })) {
      error = TextOf(kTextSetKeyTwice, {s.Key, Cp1250ToUtf8(a)});
      return false;
    }
    settings.push_back(s);
  }
  return true;
}

std::string LocalAddressTowards(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    return "";
  std::string local;
  // A datagram socket's connect only picks the route: nothing is sent.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Once connected, the socket has the local address the kernel chose for that route, and
  // getsockname reads it. A failure of any step leaves local empty and still reaches the close and
  // freeaddrinfo below.
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    char text[INET_ADDRSTRLEN] = {};
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0 &&
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
      local = text;
  }
  if (fd >= 0) close(fd);
  freeaddrinfo(found);
  return local;
}

std::string AccessGuardText(const std::string& value, const std::vector<std::string>& locals) {
  std::string text = TextOf(kTextAccessGuard, {value, value});
  std::vector<std::string> outside;
  // Leaves out empty addresses, repeats, and the one the filter would let in. If nothing remains,
  // the message has no part about being kept out.
  for (const std::string& l : locals)
    if (!l.empty() && l != value && std::find(outside.begin(), outside.end(), l) == outside.end())
      outside.push_back(l);
  std::string from;
  // Names at most five addresses: seven give the first five and ", ...". The singular or plural
  // below goes by locals before repeats were dropped, so ten entries with one shared address still
  // take the plural.
  for (std::size_t i = 0; i < outside.size() && i < 5; ++i) from += (i ? ", " : "") + outside[i];
  if (outside.size() > 5) from += ", ...";
  if (!outside.empty())
    text +=
        "; " +
        TextOf(locals.size() == 1 ? kTextReachesTheUnitFrom : kTextReachesTheUnitsFrom, {from}) +
        ", " + TextOf(kTextFilterKeepsOut);
  return text + "; " + TextOf(kTextGiveYes);
}

bool FilterNeedsYes(const TSetting& s, const TOptions& o, bool serialMode) {
  return s.Key == "access" && !serialMode && !o.Yes && s.Value != "0.0.0.0";
}

// Settings are written to c.Required one after another. A refusal does not undo the earlier ones,
// so after false c.Required may be half changed and must not be sent.
bool ApplySettings(const std::vector<TSetting>& settings, const TOptions& o, TQuillboxConnection& c,
                   std::string& error) {
  TQuillboxParams& r = c.Required;
  for (const TSetting& s : settings) {
    const std::string& v = s.Value;
    const TSettingRow* row = SettingByKey(s.Key);
    if (!row) continue;  // refused by ParseSettings
    // Null when the value is not one of the row's choices, as for a key that has none, so both
    // uses below test it first.
    const TSettingChoice* choice = SettingChoice(*row, v);
    if (row->Group == TSettingGroup::Network && !c.SerialMode && !o.NetChanges) {
      error = TextOf(kTextNeedsNetChanges, {s.Key, OutsideText(v)});
      return false;
    }
    if (choice && !Offers(c, choice->Needs)) {
      error = TextOf(kTextBadValueWhy, {s.Key, OutsideText(v), TextOf(kTextNotOffered)});
      return false;
    }
    switch (row->Field) {
      case TParamField::AccessAddress:
        // An IP filter is stored at once and keeps out every later session
        // from another address: like switching TCP setup off, it is asked
        // for in so many words.
        if (FilterNeedsYes(s, o, c.SerialMode)) {
          // Without o.Tcp the local address is passed as empty, and AccessGuardText then leaves
          // out where the unit is reached from.
          error = AccessGuardText(v, {o.Tcp ? LocalAddressTowards(o.Host, o.Port) : ""});
          return false;
        }
        break;
      case TParamField::TcpSetup:
        if (choice && choice->Value == 0 && !c.SerialMode && !o.Yes) {
          error = TextOf(kTextTcpSetupOffGuard);
          return false;
        }
        break;
      default:
        break;
    }
    // Only a value the row's check takes is written, by the row's kind, and
    // the fields that follow it with it; anything else is refused by name
    // rather than dropped.
    std::string expected;
    if (!CheckSettingValue(*row, v, expected)) {
      error = BadValue(s, ExpectedText(*row, v));
      return false;
    }
    if (!WriteSettingValue(*row, v, r)) {
      error = TextOf(kTextCannotWrite, {Cp1250ToUtf8(v), s.Key});
      return false;
    }
  }
  return true;
}

std::string FieldKey(TParamField field) { return std::string(SettingRow(field).Key); }

// Several fields can share a key: an access address and an access mask that both differ give
// "access" once.
std::string FieldKeyNames(const std::vector<TParamField>& fields) {
  std::vector<std::string> keys;
  for (TParamField f : fields)
    if (std::find(keys.begin(), keys.end(), FieldKey(f)) == keys.end()) keys.push_back(FieldKey(f));
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ", ") + k;
  return out;
}

// The virtual terminal and the access mask share their key with another field, so a word before
// the value tells them apart. The result is Windows-1250, hence the conversion of TextOf's UTF-8;
// FormatChangeDetails converts the whole back.
std::string FieldKeyText(TParamField field, const TQuillboxParams& p) {
  using F = TParamField;
  if (field == F::VirtualTerminal)
    return Utf8ToCp1250(TextOf(kTextVirtualTerminal)) + " " + FieldText(p, field);
  if (field == F::AccessMask)
    return Utf8ToCp1250(TextOf(kTextMaskWord)) + " " + FieldText(p, field);
  return SettingKeyText(SettingRow(field), p);
}

std::string FormatChangeDetails(const TChangeResult& r, const TQuillboxParams& shown) {
  std::string out;
  for (TParamField f : r.Differ)
    out += TextOf(kTextRequestedShows, {FieldKey(f), Cp1250ToUtf8(FieldKeyText(f, r.Requested)),
                                        Cp1250ToUtf8(FieldKeyText(f, shown))}) +
           "\n";
  for (TParamField f : r.Unseen)
    out += TextOf(kTextRequestedUnseen, {FieldKey(f), Cp1250ToUtf8(FieldKeyText(f, r.Requested))}) +
           "\n";
  return ControlsVisible(out);
}

std::string FormatTable(const TQuillboxConnection& c, const TChangeResult* change) {
  std::vector<TRow> rows = Rows(c, change);
  // The aliases go before the width is measured, so their names do not widen the column. With a
  // longest name of 17 characters, "speed" is followed by 17 + 2 - 5 = 14 spaces.
  std::erase_if(rows, [](const TRow& r) { return r.Alias; });
  std::size_t width = 0;
  for (const TRow& r : rows) width = std::max(width, r.Name.size());
  std::string out;
  for (const TRow& r : rows)
    out += r.Name + std::string(width + 2 - r.Name.size(), ' ') + r.Text + "\n";
  // The texts are the unit's own (its MAC address, its firmware).
  return ControlsVisible(out);
}

std::string FormatJson(const TQuillboxConnection& c, const TChangeResult* change,
                       TShowNames names) {
  std::string out = "{";
  // The comma depends on whether a row has been written, not on its position, because the first
  // rows may be skipped: with Aliases, all the key rows are.
  bool first = true;
  for (const TRow& r : Rows(c, change)) {
    if ((names == TShowNames::Keys && r.Alias) || (names == TShowNames::Aliases && !r.Alias))
      continue;
    out += first ? "" : ", ";
    out += "\"" + r.Name + "\": " + r.Json;
    first = false;
  }
  return out + "}\n";
}

// ByHand counts as success too: what remains is a step for the person at the unit, and the message
// tells it.
bool FinishSerial(TQuillboxConnection& c, TConsoleExchangeUi& ui, bool force) {
  switch (FinishOverCable(c, ui, force)) {
    case TCableFinish::Failed:
      return false;
    case TCableFinish::Restarted:
      ui.ShowMessage(CliText(kTextRebooted) + std::string(kRestartedOverCableIcons));
      return true;
    case TCableFinish::ByHand:
      ui.ShowMessage(CliText(kTextSwitchBackByHand) + "|I:!");
      return true;
  }
  return false;
}

// In a gentle run, a first signal 2 sets gWindDown and returns false, a second sets gStop and
// returns true, and a third returns false.
bool RequestStop(int why) {
  int none = 0;
  if (gGentle.load() && gWindDown.compare_exchange_strong(none, why)) {
    NoticeStop();
    return false;
  }
  // A failed exchange has put gWindDown's value into none. Without this reset the next exchange
  // would expect that value in gStop instead of 0 and the stop would be lost.
  none = 0;
  const bool first = gStop.compare_exchange_strong(none, why);
  if (first) NoticeStop();
  return first;
}

void SetGentleStop(bool on) { gGentle = on; }

bool WindDownRequested() { return gWindDown.load() != 0 || gStop.load() != 0; }

int StopNoticeFd() {
  static std::once_flag made;
  std::call_once(made, [] {
    int fds[2];
    // The write end is stored before the check for an earlier request below. A request that comes
    // in between either finds the pipe or is found by that check; with the order reversed it could
    // be missed. If pipe2 fails the result stays -1, which poll ignores.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      gNoticeWrite = fds[1];
      gNoticeRead = fds[0];
    }
  });
  // A request made before the pipe existed is told at once.
  if (WindDownRequested()) NoticeStop();
  return gNoticeRead.load();
}

int StopReason() { return gStop.load(); }

bool InterruptRequested() { return gStop.load() != 0; }

// An error of 0 is stored as EIO, because 0 in gOutputFailure means that nothing has failed.
void NoteOutputFailure(int error) {
  int none = 0;
  gOutputFailure.compare_exchange_strong(none, error ? error : EIO);
}

int OutputFailure() { return gOutputFailure.load(); }

void NoteOutputReaderGone() {
  // A timeout of 0 makes poll return at once, and it reports POLLERR and POLLHUP without being
  // asked for them.
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP))) NoteOutputFailure(EPIPE);
}

bool WriteOutput(std::FILE* f, std::string_view bytes) {
  if (!f) return false;
  const int fd = fileno(f);
  const bool standardOutput = fd == STDOUT_FILENO;
  if (standardOutput && OutputFailure()) return false;
  // A stream of the caller's own (in memory) cannot block.
  if (fd < 0) return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The loop below writes to the descriptor past the stream's buffer, so what is still buffered
  // must go out first or the output would come out of order.
  if (std::fflush(f) != 0) {
    if (standardOutput) NoteOutputFailure(errno);
    return false;
  }
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    // The wait is cut into 100 ms so that a stop request is noticed while the reader is stalled.
    // The stop is looked at just when the descriptor is not ready: a reader that keeps reading
    // still gets everything.
    const int ready = poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0 && InterruptRequested()) return false;
    if (ready <= 0) continue;
    // At most what a pipe takes at once, so that a write that poll said
    // could go never waits.
    const ssize_t n = write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      if (standardOutput) NoteOutputFailure(errno);
      return false;
    }
    // A write may take less than it was offered, so the loop goes on with the rest. With a
    // PIPE_BUF of 4096 and full writes, 10000 bytes go as 4096, 4096 and 1808.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return bytes.empty();
}

}  // namespace fleet
