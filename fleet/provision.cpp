/*
 * Sets up units as their serial adapters are plugged in. The thread that calls Run watches the
 * folder, queues new port names, starts a thread per unit and writes each result as it ends. A
 * unit's thread loads the unit, claims its MAC address, gets its values from the plan, applies
 * them and records the outcome. The plan takes an address from the unit's row or the pool, checked
 * beforehand against the record of addresses given, so that record has to be opened first.
 * Finished threads wake the watching one through an eventfd.
 */
#include "fleet/provision.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "device/discovery.h"
#include "fleet/hosts.h"
#include "fleet/port_watch.h"
#include "util/file_replace.h"
#include "util/output_text.h"
#include "util/startup.h"
#include "util/text.h"

namespace fleet {
namespace {

// Outside text in a message: printable ASCII, cut short.
std::string Quoted(std::string_view text) {
  std::string out;
  // Works on bytes, not letters: a two-byte UTF-8 letter becomes two question marks, and a text of
  // 61 bytes loses its last one and gets the dots.
  for (char c : text.substr(0, 60)) out += c >= 0x20 && c < 0x7f ? c : '?';
  if (text.size() > 60) out += "...";
  return "\"" + out + "\"";
}

// Gives an empty text both for a missing key and for one with an empty value; the callers here
// take either as no value given.
std::string SettingValue(const std::vector<TSetting>& settings, std::string_view key) {
  for (const TSetting& s : settings)
    if (s.Key == key) return s.Value;
  return "";
}

// The port's own name: the adapter's name in /dev/serial/by-id.
std::string AdapterName(const TUnit& unit) {
  const std::size_t slash = unit.Host.rfind('/');
  return slash == std::string::npos ? unit.Host : unit.Host.substr(slash + 1);
}

}  // namespace

// Which unit got which address is the user's own record.
std::string DefaultPoolStateFile() { return UserStateFolder() + "pool.json"; }

// Six pairs of hex digits make 17 characters with separators at indexes 2, 5, 8, 11 and 14, where
// i % 3 is 2. Thus 00-1a-2b-3c-4d-5e becomes 00:1A:2B:3C:4D:5E. The result is used as a map key
// and compared as text, so all spellings of an address must end up the same. On failure mac is
// left as it was.
bool CanonicalMac(std::string_view text, std::string& mac) {
  if (text.size() != 17) return false;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i % 3 == 2) {
      if (c != ':' && c != '-') return false;
      out += ':';
    } else {
      if (HexDigit(c) < 0) return false;
      out += static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
    }
  }
  mac = out;
  return true;
}

// The addresses keep the order in which they are written, and Pick later hands out the first free
// one. On failure the list may hold the addresses read so far, so it must not be used then.
bool ParsePool(std::string_view text, std::vector<std::string>& addresses, std::string& error) {
  addresses.clear();
  std::set<std::uint32_t> seen;
  for (const std::string& part : SplitAt(text, ',')) {
    const std::string item(Trim(part));
    std::vector<std::uint32_t> some;
    std::string why;
    if (!ParseNetwork(item, some, why)) {
      error = TextOf(kTextBadPoolItem, {Quoted(item), MarkupText(why)});
      return false;
    }
    for (std::uint32_t a : some) {
      // The set spans all items, so an address repeated through two overlapping networks is
      // refused as well as one written twice.
      if (!seen.insert(a).second) {
        error = TextOf(kTextPoolTwice, {DottedAddress(a)});
        return false;
      }
      TSetting probe{"ip", DottedAddress(a)};
      if (!CheckValue(probe, why) || (a >> 24) == 0 || (a >> 24) >= 224 || (a >> 24) == 127) {
        error = TextOf(kTextPoolNoUnitAddress, {DottedAddress(a)});
        return false;
      }
      addresses.push_back(DottedAddress(a));
    }
    // Tested after each item rather than each address, so the list may pass the limit while one
    // item is added; exactly 65536 addresses are accepted.
    if (addresses.size() > 65536) {
      error = TextOf(kTextPoolTooLarge);
      return false;
    }
  }
  if (addresses.empty()) {
    error = TextOf(kTextPoolEmpty);
    return false;
  }
  return true;
}

bool ParseUnitRows(std::string_view text, const std::string& fileName, TUnitRows& rows,
                   std::string& error) {
  rows = TUnitRows{};
  rows.FileName = fileName;
  // A UTF-8 byte order mark would stick to the first header cell, and a mac column in first place
  // would not be recognized.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> columns;
  char separator = ',';
  std::map<std::string, std::string> macAt, ipAt;  // -> where first given
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = Trim(lines[k]);
    // Blank and comment lines are counted too, so the number in a message is the one an editor
    // shows.
    const std::string where = fileName + ":" + std::to_string(k + 1);
    if (line.empty() || line.starts_with("#")) continue;
    if (columns.empty()) {
      // A spreadsheet of a locale that writes decimal commas separates its
      // cells by ";".
      if (line.find(';') != std::string_view::npos && line.find(',') == std::string_view::npos)
        separator = ';';
      // The separator found in the header holds for the rows below it: after "mac;ip;speed" a
      // comma in a row is part of a cell. Names are lowered so that "MAC" and "Ip" match the keys.
      for (const std::string& cell : CsvCells(line, separator)) columns.push_back(LowerText(cell));
      if (std::count(columns.begin(), columns.end(), "mac") != 1) {
        error = TextOf(kTextRowsHeader, {where});
        return false;
      }
      for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c] != "mac" && !IsSetKey(columns[c])) {
          error = TextOf(kTextRowsColumn, {where, Quoted(columns[c])});
          return false;
        }
        if (std::count(columns.begin(), columns.end(), columns[c]) > 1) {
          error = TextOf(kTextRowsColumnTwice, {where, columns[c]});
          return false;
        }
      }
      continue;
    }
    const std::vector<std::string> cells = CsvCells(line, separator);
    // A row with more cells than the header is refused, but a shorter one is accepted and simply
    // gives no value for the columns it does not reach.
    if (cells.size() > columns.size()) {
      error = TextOf(kTextCsvCells,
                     {where, std::to_string(cells.size()), std::to_string(columns.size())});
      return false;
    }
    std::string mac;
    std::vector<std::string> args;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (columns[c] == "mac") {
        if (!CanonicalMac(cells[c], mac)) {
          error = TextOf(kTextBadMac, {where, Quoted(cells[c])});
          return false;
        }
      } else if (!cells[c].empty()) {
        // An empty cell is left out instead of becoming a setting with an empty value.
        args.push_back(columns[c] + "=" + Utf8ToCp1250(cells[c]));
      }
    }
    // Reached by a row too short to get to the mac column; an empty mac cell has already been
    // refused by CanonicalMac.
    if (mac.empty()) {
      error = TextOf(kTextRowNoMac, {where});
      return false;
    }
    std::vector<TSetting> settings;
    std::string why;
    if (!ParseSettings(args, settings, why)) {
      error = where + ": " + why;
      return false;
    }
    // emplace leaves an earlier entry in place, so on a repeat at->second still names the line
    // where the address was first given.
    if (auto [at, fresh] = macAt.emplace(mac, where); !fresh) {
      error = TextOf(kTextMacRowBefore, {where, mac, at->second});
      return false;
    }
    if (const std::string ip = SettingValue(settings, "ip"); !ip.empty()) {
      if (auto [at, fresh] = ipAt.emplace(ip, where); !fresh) {
        error = TextOf(kTextIpGivenBefore, {where, ip, at->second});
        return false;
      }
    }
    rows.ByMac[mac] = std::move(settings);
  }
  if (columns.empty()) {
    error = TextOf(kTextRowsNoHeader, {fileName});
    return false;
  }
  return true;
}

bool ReadUnitRows(const std::string& fileName, TUnitRows& rows, std::string& error) {
  std::string content;
  if (!ReadInputFile(fileName, kMaxHostsFileSize, content, error)) return false;
  return ParseUnitRows(content, fileName, rows, error);
}

TPoolState::~TPoolState() {
  if (lockFd_ >= 0) ::close(lockFd_);  // the lock goes with it
}

bool TPoolState::Open(const std::string& file, std::string& error) {
  file_ = file;
  // A lock of its own beside the record: the record is replaced by a
  // rename, which a lock on it would not outlive.
  const std::string lock = file + ".lock";
  lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    error = "--state " + file + ": " + lock + ": " + SystemReason(errno);
    return false;
  }
  // With LOCK_NB a second run gets its message at once instead of waiting for the first to end.
  // The lock file itself stays behind afterwards; what counts is the lock held on it, which the
  // open descriptor keeps until the object is destroyed.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    error = TextOf(kTextStateInUse, {file});
    return false;
  }
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) return true;  // a pool not used yet
  // lstat does not follow links, so a symbolic link is refused here even when it leads to a plain
  // file.
  if (!S_ISREG(st.st_mode)) {
    error = TextOf(kTextStateNotPlain, {file});
    return false;
  }
  const std::optional<std::string> content = ReadFileContent(file);
  if (!content) {
    error = "--state " + file + ": " + SystemReason(errno);
    return false;
  }
  std::string why;
  if (!Parse(*content, why)) {
    error = "--state " + file + ": " + why;
    return false;
  }
  return true;
}

bool TPoolState::Parse(std::string_view text, std::string& error) {
  entries_.clear();
  // A blank file counts as a pool not used yet, the same as no file.
  if (Trim(text).empty()) return true;
  TJson object;
  if (!ParseJsonObject(text, object, error)) return false;
  auto units = object.find("units");
  if (units == object.end() || !units->is_array()) {
    error = TextOf(kTextStateNotRecord);
    return false;
  }
  std::set<std::string> macs, ips;
  for (const TJson& u : *units) {
    TEntry e;
    // A missing key or a value that is no string leaves the field empty. For the adapter, state
    // and time that is accepted; an entry without a MAC address fails below.
    auto take = [&](const char* key, std::string& out) {
      auto v = u.is_object() ? u.find(key) : u.end();
      if (u.is_object() && v != u.end() && v->is_string()) out = v->get<std::string>();
    };
    take("mac", e.Mac);
    take("ip", e.Ip);
    take("adapter", e.Adapter);
    take("state", e.State);
    take("time", e.Time);
    std::string mac;
    if (!CanonicalMac(e.Mac, mac) || !macs.insert(mac).second) {
      error = TextOf(kTextStateNoMac, {Quoted(JsonLine(u))});
      return false;
    }
    // AddressOf, Finish and Give compare MAC addresses as text, so the canonical spelling is what
    // must be stored.
    e.Mac = mac;
    // Entries without an address are not compared with each other; two with the same address would
    // leave it unclear who holds it.
    if (!e.Ip.empty() && !ips.insert(e.Ip).second) {
      error = TextOf(kTextStateIpTwice, {e.Ip});
      return false;
    }
    entries_.push_back(std::move(e));
  }
  return true;
}

std::string TPoolState::AddressOf(const std::string& mac) const {
  std::lock_guard g(lock_);
  for (const TEntry& e : entries_)
    if (e.Mac == mac) return e.Ip;
  return "";
}

// The comparison is by text, so an address has to be spelled as it was recorded. An empty answer
// means that nobody holds it, which Pick reads as free.
std::string TPoolState::HolderOf(const std::string& ip) const {
  std::lock_guard g(lock_);
  for (const TEntry& e : entries_)
    if (e.Ip == ip) return e.Mac;
  return "";
}

bool TPoolState::Give(const std::string& mac, const std::string& ip, const std::string& adapter,
                      std::string& error) {
  std::lock_guard g(lock_);
  for (const TEntry& e : entries_)
    if (e.Ip == ip && e.Mac != mac) {
      error = TextOf(kTextIpGivenTo, {ip, e.Mac, file_});
      return false;
    }
  auto at =
      std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.Mac == mac; });
  if (at == entries_.end()) at = entries_.insert(entries_.end(), TEntry{mac, "", "", "", ""});
  at->Ip = ip;
  at->Adapter = adapter;
  at->State = "taken";
  at->Time = IsoUtcTime(std::time(nullptr));
  return Save(error);
}

// A MAC address that is not on record is no failure: a unit whose row gives no ip was never
// entered, and there is nothing to update.
bool TPoolState::Finish(const std::string& mac, const std::string& state, std::string& error) {
  std::lock_guard g(lock_);
  for (TEntry& e : entries_)
    if (e.Mac == mac) {
      e.State = state;
      e.Time = IsoUtcTime(std::time(nullptr));
      return Save(error);
    }
  return true;
}

// Give and Finish call this with lock_ held, so the entries cannot change while they are written
// out. Without a file name the record lives in memory alone and saving succeeds.
bool TPoolState::Save(std::string& error) {
  if (file_.empty()) return true;
  TJson units = TJson::array();
  for (const TEntry& e : entries_)
    units.push_back(TJson{{"mac", e.Mac},
                          {"ip", e.Ip},
                          {"adapter", e.Adapter},
                          {"state", e.State},
                          {"time", e.Time}});
  TJson object = TJson::object();
  object["units"] = units;
  // The replace handler turns bytes that are not valid UTF-8, possible in an adapter's file name,
  // into the replacement character; the default handler would throw.
  const std::string content =
      object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (ReplaceFileContent(file_, content)) return true;
  error = TextOf(kTextStateCannotWrite, {file_, SystemReason(errno)});
  return false;
}

// Checks everything that can be known before a unit is plugged in, so that a mistake in the input
// ends the run before any unit is changed. The state must already be opened, or the addresses it
// records are not seen here.
bool ReadProvisionInput(const TOptions& o, const TPoolState* state, TProvisionInput& in,
                        std::string& error) {
  in = TProvisionInput{};
  in.HaveRows = !o.UnitsFile.empty();
  in.HavePool = !o.Pool.empty();
  if (o.Arguments.empty() && !in.HaveRows && !in.HavePool) {
    error = TextOf(kTextProvisionNothing);
    return false;
  }
  if (!o.Arguments.empty()) {
    if (!ReadDesiredFile(o.Arguments[0], o.NetChanges, in.Common, error,
                         in.HaveRows || in.HavePool))
      return false;
    // The common values go to each unit, so an ip among them would give many units one address. It
    // has to come from a row or from the pool.
    if (const std::string ip = SettingValue(in.Common.Settings, "ip"); !ip.empty()) {
      error = TextOf(kTextIpToEveryPlugged, {o.Arguments[0], ip});
      return false;
    }
  }
  if (in.HaveRows && !ReadUnitRows(o.UnitsFile, in.Rows, error)) return false;
  if (in.HavePool && !ParsePool(o.Pool, in.Pool, error)) return false;
  // The gateway is a router's address, the rows' addresses are their units'.
  if (const std::string gw = SettingValue(in.Common.Settings, "gateway"); !gw.empty())
    in.Reserved.insert(gw);
  for (const auto& [mac, settings] : in.Rows.ByMac) {
    const std::string ip = SettingValue(settings, "ip");
    if (ip.empty()) continue;
    in.Reserved.insert(ip);
    // Give would refuse such a row too, but only once its unit was plugged in; here the conflict
    // is found before the run starts.
    const std::string holder = state ? state->HolderOf(ip) : "";
    if (!holder.empty() && holder != mac) {
      error = TextOf(kTextRowIpGivenTo, {o.UnitsFile, ip, mac, holder, state->File()});
      return false;
    }
  }
  if (in.HavePool) {
    // Free means neither reserved nor on record. A pool of four with the gateway, one row's
    // address and two recorded ones in it counts 0 and is refused.
    std::size_t free = 0;
    for (const std::string& ip : in.Pool)
      if (!in.Reserved.count(ip) && (!state || state->HolderOf(ip).empty())) ++free;
    if (free == 0) {
      error = TextOf(kTextPoolNoneFree, {o.Pool}) +
              (state && !state->File().empty() ? " " + TextOf(kTextGivenRecordedIn, {state->File()})
                                               : std::string());
      return false;
    }
  }
  return true;
}

// A row comes first, then the pool, and a unit that neither covers is skipped when there are rows;
// with common values alone it gets just those. A row without an ip does not fall back on the pool.
// False means either a failure, with error filled, or a unit to pass over, with skipped filled,
// and ProvisionUnit tells them apart by error being empty.
bool TProvisionPlan::Pick(const std::string& mac, const std::string& adapter, TDesired& desired,
                          std::string& skipped, std::string& error) {
  // Held from the search for a free address until Give has recorded it; otherwise two unit threads
  // could choose the same one.
  std::lock_guard g(lock_);
  TUnit own;
  if (auto row = in_.Rows.ByMac.find(mac); row != in_.Rows.ByMac.end()) {
    own.Settings = row->second;
    const std::string ip = SettingValue(own.Settings, "ip");
    // Recorded too, so that no pool of a later run gives it to another unit.
    if (!ip.empty() && state_ && !state_->Give(mac, ip, adapter, error)) return false;
  } else if (in_.HavePool) {
    // A unit on record gets its earlier address again, so plugging it in twice does not use up
    // two. The search below runs only when there is none.
    std::string ip = state_ ? state_->AddressOf(mac) : "";
    for (std::size_t i = 0; ip.empty() && i < in_.Pool.size(); ++i)
      if (!in_.Reserved.count(in_.Pool[i]) && (!state_ || state_->HolderOf(in_.Pool[i]).empty()))
        ip = in_.Pool[i];
    if (ip.empty()) {
      error = TextOf(kTextPoolExhausted) + (state_ && !state_->File().empty()
                                                ? " " + TextOf(kTextSeeFile, {state_->File()})
                                                : std::string());
      return false;
    }
    if (state_ && !state_->Give(mac, ip, adapter, error)) return false;
    own.Settings.push_back({"ip", ip});
  } else if (in_.HaveRows) {
    skipped = TextOf(kTextNoRowFor, {mac, in_.Rows.FileName});
    return false;
  }
  desired = DesiredForUnit(in_.Common, own);
  return true;
}

std::string AnnounceText(const TUnit& unit, const TUnitResult& r) {
  TJson line;
  std::string why;
  ParseJsonObject(r.Line, line, why);
  auto text = [&](const TJson& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
  std::string out = AdapterName(unit) + ": " + OutcomeWords(r.Outcome);
  const std::string mac = text(line.value("mac", TJson()));
  const TJson device = line.value("device", TJson());
  const std::string ip = device.is_object() ? text(device.value("ip", TJson())) : std::string();
  if (r.Outcome == TOutcome::Changed || r.Outcome == TOutcome::Unchanged) {
    out += ", " + mac + (ip.empty() ? "" : " " + TextOf(kTextAnnounceAt, {ip}));
  } else {
    std::string error = text(line.value("error", TJson()));
    if (error.empty()) error = text(line.value("reason", TJson()));
    // 97 bytes and three dots keep the text at 100; one of exactly 100 bytes is left whole.
    if (error.size() > 100) error = error.substr(0, 97) + "...";
    if (!mac.empty()) out += ", " + mac;
    if (!error.empty()) out += " (" + error + ")";
  }
  return ControlsVisible(out + "; " + TextOf(kTextUnplugIt), TTabs::Shown);
}

namespace {

// The MAC address a result line names, canonical; empty when none.
std::string ResultMac(const std::string& text) {
  TJson line;
  std::string why, mac;
  if (!ParseJsonObject(text, line, why)) return "";
  const TJson v = line.value("mac", TJson());
  return v.is_string() && CanonicalMac(v.get<std::string>(), mac) ? mac : "";
}

}  // namespace

bool ProvisionFailed(const TFleetSummary& s) {
  // The last row of each unit counts: one unplugged in the middle and done
  // when plugged in again is done.
  std::map<std::string, TOutcome> last;
  bool failed = false;
  for (std::size_t i = 0; i < s.Lines.size() && i < s.States.size(); ++i) {
    const std::string mac = ResultMac(s.Lines[i]);
    // A result without a MAC address cannot be matched with a later try, so its failure stands.
    // With one, a failed row followed by a changed row for the same unit counts as done.
    if (mac.empty())
      failed = failed || OutcomeFailed(s.States[i]);
    else
      last[mac] = s.States[i];
  }
  for (const auto& [mac, state] : last) failed = failed || OutcomeFailed(state);
  return failed;
}

namespace {

// One unit in progress and what was seen of its adapter meanwhile.
struct TJob {
  TUnit Unit;
  std::string Name;               // its entry in the watched folder
  // Lets StartWaiting notice that two names in the folder lead to one port.
  dev_t Device = 0;               // the port it leads to
  // Atomic because the watching thread sets it while the unit's own thread reads it. Again needs
  // no such care, as the watching thread alone uses it.
  std::atomic<bool> Gone{false};  // the adapter was pulled out
  bool Again = false;             // ... and plugged in again
  // Has to be joined before the job is destroyed, as Ended does: destroying a joinable std::thread
  // ends the program.
  std::thread Thread;
  std::optional<TUnitResult> Result;  // under the run's lock
};

// The units in progress on their MAC addresses: two units that show one MAC
// at once would get one address.
class TMacsInProgress {
 public:
  // On false, other names the adapter that holds the MAC address, and End must not be called,
  // since it would drop that adapter's claim.
  bool Begin(const std::string& mac, const std::string& adapter, std::string& other) {
    std::lock_guard g(lock_);
    auto [at, fresh] = macs_.emplace(mac, adapter);
    if (!fresh) other = at->second;
    return fresh;
  }
  void End(const std::string& mac) {
    std::lock_guard g(lock_);
    macs_.erase(mac);
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::string> macs_;
};

// A failed unit whose adapter was pulled out says so, and why it ended as
// it did: with a line typed, what it holds now was not seen.
void MarkUnplugged(TUnitResult& r, const TUnit& unit, const TOptions& o) {
  const std::string why = r.Outcome == TOutcome::Unverified ? TextOf(kTextUnpluggedDuring)
                                                            : TextOf(kTextUnpluggedBefore);
  TJson line;
  std::string ignored;
  if (!ParseJsonObject(r.Line, line, ignored)) return;
  line["error"] = why;
  line["reason"] = std::string(ReasonCode(TReason::Unplugged));
  r.Reason = TReason::Unplugged;
  r.Line = JsonLine(line);
  // Line and Output are both renewed so that they give the same reason. The outcome is left as it
  // was.
  r.Output = o.Json ? r.Line + "\n"
                    : "== " + unit.Label() + ": " + OutcomeWords(r.Outcome) + "\n" + Indented(why);
}

// Runs on the unit's own thread. The job is read through a reference and must stay alive until the
// return, which holds because Ended removes a job only after its result is stored.
TUnitResult ProvisionUnit(const TJob& job, const TOptions& o, TProvisionPlan& plan,
                          TPoolState* state, TMacsInProgress& macs) {
  const TUnit& unit = job.Unit;
  auto gone = [&job] { return job.Gone.load(); };
  TUnitSession session(unit, o);
  // Gives the session the same test of the pulled-out flag that is used below to explain a
  // failure.
  session.AlsoStopWhen(gone);
  if (!session.Load()) {
    TUnitResult r = LoadFailedResult(unit, o, session);
    if (gone()) MarkUnplugged(r, unit, o);
    return r;
  }
  std::string mac;
  // The MAC address is the key to the row, the pool's record and the claim in macs, so without a
  // usable one nothing is applied.
  if (!CanonicalMac(session.Connection().Current.MacAddress, mac))
    return FailedResult(
        unit, o, TReason::NoMenu,
        TextOf(kTextNoUsableMacToTell,
               {Cp1250ToUtf8(session.Connection().Current.MacAddress.substr(0, 40))}),
        kExitFailed);
  std::string other;
  // Claimed before Pick, since the record would give both units the same address for the same MAC.
  if (!macs.Begin(mac, AdapterName(unit), other))
    return FailedResult(unit, o, TReason::SameMac, TextOf(kTextMacInProgress, {mac, other}),
                        kExitFailed);
  // Gives the claim back on each way out, an exception included. It is made only after Begin
  // succeeded, so a refused unit does not release the other's claim, and it ends after Finish, so
  // the MAC stays claimed until the outcome is recorded.
  struct TEnd {
    TMacsInProgress& Macs;
    std::string Mac;
    ~TEnd() { Macs.End(Mac); }
  } end{macs, mac};
  TDesired desired;
  std::string skipped, error;
  if (!plan.Pick(mac, AdapterName(unit), desired, skipped, error)) {
    if (!error.empty()) {
      // The pool ran dry, or its record could not be written.
      const TReason why =
          error.starts_with(TextOf(kTextPoolExhausted)) ? TReason::PoolEmpty : TReason::FileError;
      TUnitResult r = FailedResult(unit, o, why, error, kExitFailed);
      return r;
    }
    // A unit without a row is passed over on purpose, so it carries the exit code of a run that
    // went well.
    TUnitResult r = StateResult(unit, o, TOutcome::Skipped, TReason::NoRow,
                                TextOf(kTextSkippedWhy, {skipped}), kExitDone);
    r.Code = kExitDone;
    return r;
  }
  TUnitResult r = ApplyToLoadedUnit(session, unit, o, desired);
  // A unit that was already finished when its adapter was pulled out keeps its good result; only a
  // failure is explained by the unplugging.
  if (gone() && OutcomeFailed(r.Outcome)) MarkUnplugged(r, unit, o);
  // A record that cannot be saved does not turn the unit's result into a failure; it becomes a
  // warning. In the JSON form the output is built anew from the changed line, otherwise the
  // warning is added below the text.
  if (state && !state->Finish(mac, OutcomeName(r.Outcome), error)) {
    // The address stays recorded as taken; only how the unit ended is not.
    TJson line;
    std::string ignored;
    if (ParseJsonObject(r.Line, line, ignored)) {
      line["warning"] = error;
      r.Line = JsonLine(line);
      r.Output += o.Json ? "" : Indented(error);
      if (o.Json) r.Output = r.Line + "\n";
    }
  }
  return r;
}

// One provision run: the calling thread watches the folder and writes each
// result as it ends; each unit runs on a thread of its own.
class TProvisionRun {
 public:
  // Keeps references to the options, the watch and the io, so these must outlive the run.
  TProvisionRun(const TOptions& o, const TProvisionInput& in, TPoolState* state, TPortWatch& watch,
                const TProvisionIo& io)
      : o_(o), plan_(in, state), state_(state), watch_(watch), io_(io) {
    form_.Json = io.Json;
  }

  TFleetSummary Run() {
    ended_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without Present the ports already there are named in a note and not taken. They are not
    // reported as new later either, so such an adapter has to be pulled out and plugged in again.
    if (o_.Present) {
      for (const std::string& name : watch_.Present()) Appeared(name);
    } else if (const std::vector<std::string> there = watch_.Present(); !there.empty()) {
      std::string names;
      for (const std::string& name : there) names += (names.empty() ? "" : ", ") + name;
      const long count = static_cast<long>(there.size());
      // The plural form is added to the text's number, so the forms must follow one another from
      // kTextLeftAloneOne.
      Note(TextOf(kTextLeftAloneOne + PluralForm(count), {std::to_string(count), names}));
    }
    int stopFd = StopNoticeFd();
    for (;;) {
      // Comes first in each round because a unit that ended, or a name that appeared, in the round
      // before may allow another start. The loop ends only when nothing runs and nothing more may
      // be taken, so running units are waited for after a stop.
      StartWaiting();
      if (jobs_.empty() && !CanTake()) break;
      // poll passes over a negative descriptor and reports no events for it, which is how stopFd
      // drops out after its first notice.
      pollfd fds[3] = {{watch_.Fd(), POLLIN, 0}, {ended_, POLLIN, 0}, {stopFd, POLLIN, 0}};
      const int r = poll(fds, 3, -1);
      // After EINTR the revents are still the zeros set above, so the tests below do nothing and
      // the loop goes round again.
      if (r < 0 && errno != EINTR) break;
      if (fds[2].revents) {
        // Seen once: the notice stays readable, so it is no longer watched.
        stopFd = -1;
        if (!InterruptRequested())
          Note(jobs_.empty()       ? TextOf(kTextStopping)
               : jobs_.size() == 1 ? TextOf(kTextStoppingAfterOne)
                                   : TextOf(kTextStoppingAfter, {std::to_string(jobs_.size())}));
      }
      if (fds[0].revents) Watched();
      if (fds[1].revents) Ended();
    }
    if (ended_ >= 0) ::close(ended_);
    return summary_;
  }

 private:
  // --once N: the units that may still be needed are taken; one that did
  // not end as asked leaves room for another (or for itself, plugged in
  // again).
  bool CanTake() const {
    // Nobody sees the results any more (or they cannot be written): a unit
    // taken now would be changed without its result seen.
    return !WindDownRequested() && !OutputFailure() &&
           (o_.Once == 0 || done_.size() + jobs_.size() < static_cast<std::size_t>(o_.Once));
  }

  // Text for people on the error stream, in the locale's set when asked.
  void Say(const std::string& text) {
    const std::string shown = io_.LocaleOutput ? ForOutput(text) : text;
    std::fwrite(shown.data(), 1, shown.size(), io_.Err);
    std::fflush(io_.Err);
  }

  void Note(const std::string& text) {
    if (io_.Notes) Say("qbsetup-cli: " + ControlsVisible(text, TTabs::Shown) + "\n");
    std::fflush(io_.Err);
  }

  void Appeared(const std::string& name) {
    if (!CanTake()) {
      Note(WindDownRequested() ? TextOf(kTextNotTakenEnding, {name})
           : OutputFailure()   ? TextOf(kTextNotTakenOutput, {name})
                               : TextOf(kTextNotTakenDone, {name, std::to_string(o_.Once)}));
      return;
    }
    // The name's earlier unit is still in progress. Jobs are keyed by name, so the new arrival is
    // only marked here and Ended queues it once that job is gone.
    if (auto job = jobs_.find(name); job != jobs_.end()) {
      job->second->Again = true;
      return;
    }
    if (std::find(waiting_.begin(), waiting_.end(), name) == waiting_.end())
      waiting_.push_back(name);
  }

  void Watched() {
    const TPortWatch::TChanges changes = watch_.Take();
    // The names that went are handled before those that appeared. A name made anew is in both
    // lists: its job is first marked as gone and then as plugged in again. The other way round,
    // the second mark would be cleared and a waiting name erased.
    for (const std::string& name : changes.Gone) {
      std::erase(waiting_, name);
      if (auto job = jobs_.find(name); job != jobs_.end()) {
        // Stays set when the adapter comes back, because the session in progress was cut off all
        // the same.
        job->second->Gone = true;
        job->second->Again = false;
      }
    }
    for (const std::string& name : changes.Appeared) Appeared(name);
  }

  // Starts the units waiting, as many as --parallel lets run at once.
  void StartWaiting() {
    if (io_.Out == stdout) NoteOutputReaderGone();
    // CanTake is asked again for each name since it counts the jobs just started: with Once 3 and
    // Parallel 8, three units start and a fourth does not. A Parallel of 0 counts as 1.
    while (!waiting_.empty() && CanTake() &&
           jobs_.size() < static_cast<std::size_t>(std::max(o_.Parallel, 1))) {
      const std::string name = waiting_.front();
      waiting_.pop_front();
      const std::string path = watch_.Dir() + "/" + name;
      struct stat st {};
      // stat follows the link to the device behind it. The adapter may have been pulled out while
      // its name waited, so a missing one gets a note and the queue goes on.
      const bool found = ::stat(path.c_str(), &st) == 0;
      if (!found || !S_ISCHR(st.st_mode)) {
        Note(TextOf(found ? kTextNoSerialPortDevice : kTextNoSerialPortNowhere, {name}));
        continue;
      }
      bool busy = false;
      // Two names can lead to the same device, and two sessions typing on one port would mix up
      // each other's screens.
      for (const auto& [other, job] : jobs_)
        if (job->Device == st.st_rdev) {
          Note(TextOf(kTextPortInProgress, {name, other}));
          busy = true;
        }
      if (busy) continue;
      auto job = std::make_unique<TJob>();
      job->Name = name;
      job->Device = st.st_rdev;
      job->Unit.Host = path;
      job->Unit.Serial = true;
      job->Unit.Model = o_.Model;
      TJob* raw = job.get();
      // The job enters the map before its thread starts, so Ended can find it however soon the
      // unit ends. Moving the unique_ptr does not move the job, so raw stays valid.
      jobs_.emplace(name, std::move(job));
      raw->Thread = std::thread([this, raw] {
        TUnitResult r;
        // An exception that left the thread's function would end the whole program and the other
        // units with it; here it becomes the failed result of this unit.
        try {
          r = InterruptRequested()
                  ? StateResult(raw->Unit, form_, TOutcome::NotContacted, TReason::Interrupted,
                                TextOf(kTextNotContactedInterrupted), kExitFailed)
                  : ProvisionUnit(*raw, o_, plan_, state_, macs_);
        } catch (const std::exception& e) {
          r = FailedResult(raw->Unit, form_, TReason::Internal,
                           TextOf(kTextInternalError, {e.what()}), kExitFailed);
        }
        {
          std::lock_guard g(lock_);
          raw->Result = std::move(r);
        }
        // Written after the result is stored, so the watching thread, once woken, finds it there.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(ended_, &one, sizeof one);
      });
    }
    if (!CanTake() && !waiting_.empty()) {
      // CanTake is false here, so Appeared only writes its note and returns; it does not add to
      // waiting_ while this loop walks it.
      for (const std::string& name : waiting_) Appeared(name);  // says why not
      waiting_.clear();
    }
  }

  // The results of the units that ended, written and announced.
  void Ended() {
    // Reading sets the eventfd back to zero. Several units may have ended since the last read, so
    // the count is not relied on and the jobs themselves are searched for results.
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(ended_, &count, sizeof count);
    std::vector<std::unique_ptr<TJob>> ended;
    {
      // The finished jobs are moved out under the lock and written after it is released, so slow
      // output does not hold up the threads storing their results.
      std::lock_guard g(lock_);
      for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->second->Result) {
          ended.push_back(std::move(it->second));
          it = jobs_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (std::unique_ptr<TJob>& job : ended) {
      job->Thread.join();
      const TUnitResult& r = *job->Result;
      if (io_.Out) {
        std::string shown = ControlsVisible(r.Output, TTabs::Shown);
        if (io_.LocaleOutput && !io_.Json) shown = ForOutput(shown);
        WriteOutput(io_.Out, shown);
      }
      Say("qbsetup-cli: " + AnnounceText(job->Unit, r) + (io_.Bell ? "\a" : "") + "\n");
      // Looked at before this unit is added, so the code kept is that of the first unit to end,
      // not of the first plugged in.
      if (summary_.States.empty()) summary_.FirstCode = r.Code;
      summary_.Add(r.Outcome, job->Unit.Label());
      summary_.Lines.push_back(r.Line);
      if (io_.Result) io_.Result(job->Unit, r);
      // Counted by MAC address, so a unit done twice counts once. With Once 3, two done and one
      // running make 3 and nothing more is taken; if that one fails, the sum falls to 2 and
      // another may come.
      if (const std::string mac = ResultMac(r.Line);
          !mac.empty() && (r.Outcome == TOutcome::Changed || r.Outcome == TOutcome::Unchanged))
        done_.insert(mac);
      // The job has left jobs_ by now, so Appeared queues the name instead of marking it, and
      // done_ already includes this unit when the limit is tested.
      if (job->Again) Appeared(job->Name);
    }
  }

  const TOptions& o_;
  TProvisionPlan plan_;
  TPoolState* state_;
  TPortWatch& watch_;
  const TProvisionIo& io_;
  TOptions form_;  // the form of the results made here
  TMacsInProgress macs_;
  std::mutex lock_;  // the jobs' results
  // Keyed by the name in the folder. Only the watching thread adds or removes entries; a unit's
  // thread reaches its own job through a pointer.
  std::map<std::string, std::unique_ptr<TJob>> jobs_;
  std::deque<std::string> waiting_;
  std::set<std::string> done_;  // the MAC addresses of the units that ended as asked
  int ended_ = -1;              // readable when a unit has ended
  TFleetSummary summary_;
};

}  // namespace

// The watch must have been started by the caller; the run only polls it and takes its changes.
TFleetSummary RunProvision(const TOptions& o, const TProvisionInput& in, TPoolState* state,
                           TPortWatch& watch, const TProvisionIo& io) {
  return TProvisionRun(o, in, state, watch, io).Run();
}

}  // namespace fleet
