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

#include "device/change_scripts.h"
#include "device/exchange.h"
#include "device/settings_table.h"
#include "lang/lang.h"
#include "util/text.h"

namespace fleet {
namespace {

// The first request to stop (a signal's number), or 0.
std::atomic<int> gStop{0};
// The errno of the first write to standard output that failed, or 0.
std::atomic<int> gOutputFailure{0};
// A run that ends gently: the first request only winds it down.
std::atomic<bool> gGentle{false};
std::atomic<int> gWindDown{0};
// The pipe a wait can watch for a request (-1 until asked for).
std::atomic<int> gNoticeRead{-1}, gNoticeWrite{-1};

void NoticeStop() {
  if (int fd = gNoticeWrite.load(); fd >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
}

bool IsKnownKey(std::string_view key) { return SettingByKey(key) != nullptr; }

std::string BadValue(const TSetting& s, std::string_view expected) {
  return "bad value for " + s.Key + ": " + QuotedText(s.Value) + " (expected " +
         std::string(expected) + ")";
}

struct TRow {
  std::string Name;
  std::string Text;  // for the table (Windows-1250)
  std::string Json;  // the JSON value
};

std::vector<TRow> Rows(const TQuillboxConnection& c, const TChangeResult* change) {
  std::vector<TRow> rows;
  // A field the unit's screen never showed is unknown: null, never 0.
  for (TSettingJson& m : SettingsJson(c.Current, c.CurrentShown))
    rows.push_back({std::move(m.Name), m.Value == "null" ? CliText(kTextUnknownValue) : m.Text,
                    std::move(m.Value)});
  rows.push_back(
      {"HeartBeatSupport", std::to_string(c.HeartBeatSupport), std::to_string(c.HeartBeatSupport)});
  rows.push_back(
      {"EnqAckSupport", std::to_string(c.EnqAckSupport), std::to_string(c.EnqAckSupport)});
  // Another unit answered after the restart: the identity check's other
  // half, beside this unit's MAC address above.
  if (change && change->OtherUnit) {
    rows.push_back(
        {"OtherUnitAddress", change->OtherHost, JsonQuoted(Cp1250ToUtf8(change->OtherHost))});
    rows.push_back(
        {"OtherUnitMacAddress", change->ShownMac, JsonQuoted(Cp1250ToUtf8(change->ShownMac))});
  }
  return rows;
}

}  // namespace

bool CheckValue(const TSetting& s, std::string& error) {
  const TSettingRow* row = SettingByKey(s.Key);
  if (!row) {
    error = "unknown key " + QuotedText(s.Key);
    return false;
  }
  std::string expected;
  if (CheckSettingValue(*row, s.Value, expected)) return true;
  error = BadValue(s, expected);
  return false;
}

bool ClosedBeforePrompt(const TExchangeReport& load) {
  return load.State == static_cast<std::uint8_t>(TEngineState::Failed) && load.ClosedBeforePrompt;
}

bool ResetBeforePrompt(const TExchangeReport& load) {
  return load.State == static_cast<std::uint8_t>(TEngineState::Failed) && load.ResetBeforePrompt;
}

std::string ResetMessage() {
  return "The connection was reset before the unit showed its prompt (by the unit or by "
         "something on the way): no refusal of administration, but no load either.|I:X";
}

std::string CliText(int n) {
  std::string t = LangText(n);
  return t == "???" ? "[" + std::to_string(n) + "]" : t;
}

bool ParseInt(std::string_view text, int low, int high, int& out) {
  auto n = ParseDecimal(text, static_cast<std::uint32_t>(high));
  if (!n || static_cast<int>(*n) < low) return false;
  out = static_cast<int>(*n);
  return true;
}

bool IsSetKey(std::string_view key) { return IsKnownKey(key); }

bool ParseSettings(const std::vector<std::string>& args, std::vector<TSetting>& settings,
                   std::string& error) {
  for (const std::string& a : args) {
    std::size_t eq = a.find('=');
    if (eq == std::string::npos) {
      error = "expected KEY=VALUE: " + QuotedText(a);
      return false;
    }
    TSetting s{LowerText(a.substr(0, eq)), a.substr(eq + 1)};
    if (!IsKnownKey(s.Key)) {
      error = "unknown key " + QuotedText(a.substr(0, eq)) + " in " + QuotedText(a);
      return false;
    }
    if (!CheckValue(s, error)) return false;
    // Which of two values was meant cannot be told.
    if (std::any_of(settings.begin(), settings.end(),
                    [&](const TSetting& earlier) { return earlier.Key == s.Key; })) {
      error = "the key " + s.Key + " is given twice (\"" + a + "\")";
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
  std::string text =
      "access=" + value + " over TCP turns the unit's IP filter on: it then admits only " + value;
  std::vector<std::string> outside;
  for (const std::string& l : locals)
    if (!l.empty() && l != value && std::find(outside.begin(), outside.end(), l) == outside.end())
      outside.push_back(l);
  for (std::size_t i = 0; i < outside.size() && i < 5; ++i)
    text += (i ? ", "
               : std::string(locals.size() == 1 ? "; this computer reaches the unit from "
                                                : "; this computer reaches the units from ")) +
            outside[i];
  if (outside.size() > 5) text += ", ...";
  if (!outside.empty()) text += ", which the filter would keep out";
  return text + "; give --yes";
}

bool FilterNeedsYes(const TSetting& s, const TOptions& o, bool serialMode) {
  return s.Key == "access" && !serialMode && !o.Yes && s.Value != "0.0.0.0";
}

bool ApplySettings(const std::vector<TSetting>& settings, const TOptions& o, TQuillboxConnection& c,
                   std::string& error) {
  TQuillboxParams& r = c.Required;
  for (const TSetting& s : settings) {
    const std::string& v = s.Value;
    const TSettingRow* row = SettingByKey(s.Key);
    if (!row) continue;  // refused by ParseSettings
    const TSettingChoice* choice = SettingChoice(*row, v);
    if (row->Group == TSettingGroup::Network && !c.SerialMode && !o.NetChanges) {
      error = "changing " + s.Key + " (" + QuotedText(v) + ") over TCP needs --net-changes";
      return false;
    }
    switch (row->Field) {
      case TParamField::FlowControl:
        if (choice && ((choice->Value == 3 && c.HeartBeatSupport == -1) ||
                       (choice->Value == 4 && c.EnqAckSupport == -1))) {
          error = "bad value for flow: " + QuotedText(v) + " (the device does not offer it)";
          return false;
        }
        break;
      case TParamField::AccessAddress:
        // An IP filter is stored at once and keeps out every later session
        // from another address: like switching TCP setup off, it is asked
        // for in so many words.
        if (FilterNeedsYes(s, o, c.SerialMode)) {
          error = AccessGuardText(v, {o.Tcp ? LocalAddressTowards(o.Host, o.Port) : ""});
          return false;
        }
        break;
      case TParamField::TcpSetup:
        if (choice && choice->Value == 0 && !c.SerialMode && !o.Yes) {
          error = "tcpsetup=off over TCP ends remote administration of the device; give --yes";
          return false;
        }
        break;
      default:
        break;
    }
    // Only a value the row's check took is written (CheckValue); anything
    // else is refused by name rather than dropped.
    int n = 0;
    std::string expected;
    if (!CheckSettingValue(*row, v, expected)) {
      error = "bad value for " + s.Key + ": \"" + v + "\" (expected " + expected + ")";
      return false;
    }
    if (row->TextField && row->Kind == TSettingKind::Address) {
      r.*row->TextField = v;
    } else if (choice) {
      row->Set(r, choice->Value);
    } else if (!row->TextField && ParseInt(v, 0, 0x7fffffff, n)) {
      row->Set(r, static_cast<std::uint32_t>(n));
    } else {
      error = "cannot write \"" + v + "\" for " + s.Key + " into a command";
      return false;
    }
    // The fields that follow another move with it.
    if (row->Field == TParamField::DownloadMethod) r.SetDownloadMethod(r.DownloadMethod);
    if (row->Field == TParamField::AccessAddress) r.SetAccessAddress(r.AccessAddress);
  }
  return true;
}

std::string FieldKey(TParamField field) { return std::string(SettingRow(field).Key); }

std::string FieldKeyNames(const std::vector<TParamField>& fields) {
  std::vector<std::string> keys;
  for (TParamField f : fields)
    if (std::find(keys.begin(), keys.end(), FieldKey(f)) == keys.end()) keys.push_back(FieldKey(f));
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ", ") + k;
  return out;
}

std::string FieldKeyText(TParamField field, const TQuillboxParams& p) {
  using F = TParamField;
  if (field == F::VirtualTerminal) return "virtual terminal " + FieldText(p, field);
  if (field == F::AccessMask) return "mask " + FieldText(p, field);
  return SettingKeyText(SettingRow(field), p);
}

std::string FormatChangeDetails(const TChangeResult& r, const TQuillboxParams& shown) {
  std::string out;
  for (TParamField f : r.Differ)
    out += FieldKey(f) + ": requested " + FieldKeyText(f, r.Requested) + ", the device shows " +
           FieldKeyText(f, shown) + "\n";
  for (TParamField f : r.Unseen)
    out += FieldKey(f) + ": requested " + FieldKeyText(f, r.Requested) +
           ", not shown by the device: unverified\n";
  return ControlsVisible(out);
}

std::string FormatTable(const TQuillboxConnection& c, const TChangeResult* change) {
  std::vector<TRow> rows = Rows(c, change);
  std::size_t width = 0;
  for (const TRow& r : rows) width = std::max(width, r.Name.size());
  std::string out;
  for (const TRow& r : rows)
    out += r.Name + std::string(width + 2 - r.Name.size(), ' ') + r.Text + "\n";
  // The texts are the unit's own (its MAC address, its firmware).
  return ControlsVisible(out);
}

std::string FormatJson(const TQuillboxConnection& c, const TChangeResult* change) {
  std::string out = "{";
  bool first = true;
  for (const TRow& r : Rows(c, change)) {
    out += first ? "" : ", ";
    out += "\"" + r.Name + "\": " + r.Json;
    first = false;
  }
  return out + "}\n";
}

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

bool RequestStop(int why) {
  int none = 0;
  if (gGentle.load() && gWindDown.compare_exchange_strong(none, why)) {
    NoticeStop();
    return false;
  }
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

void NoteOutputFailure(int error) {
  int none = 0;
  gOutputFailure.compare_exchange_strong(none, error ? error : EIO);
}

int OutputFailure() { return gOutputFailure.load(); }

void NoteOutputReaderGone() {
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
  if (std::fflush(f) != 0) {
    if (standardOutput) NoteOutputFailure(errno);
    return false;
  }
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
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
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return bytes.empty();
}

}  // namespace fleet
