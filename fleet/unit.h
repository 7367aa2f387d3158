#pragma once
// One unit's settings as every command names them, shared by the commands
// of one unit and of many: the keys of set, their checks and the guards on
// the link, the formats of a unit's settings and of a change's result, and
// the texts the engine shows.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "device/change_check.h"
#include "device/connection.h"
#include "device/console_ui.h"
#include "device/settings_table.h"
#include "fleet/options.h"
#include "lang/text_numbers.h"

namespace fleet {

// The address this computer reaches host from (the local address of a link
// to it), as the routes choose it, without sending anything; empty when the
// host cannot be resolved or reached.
std::string LocalAddressTowards(const std::string& host, int port);
// An access key that turns an IP filter on over TCP needs --yes.
bool FilterNeedsYes(const TSetting& s, const TOptions& o, bool serialMode);
// The refusal of such a change without --yes; locals are the addresses this
// computer reaches the units from, those the filter would keep out named.
std::string AccessGuardText(const std::string& value, const std::vector<std::string>& locals);

// Whole decimal number low..high, nothing else. False leaves out alone.
bool ParseInt(std::string_view text, int low, int high, int& out);
// A key of set (lower case): download, speed, ..., tcpsetup.
bool IsSetKey(std::string_view key);
// " (did you mean speed?)" for a word near a key of set; else empty.
std::string KeySuggestion(std::string_view key);
// What a key takes, for the message that refuses value: "RAW or RepBuf",
// "one of 300, 600, ...", "a port number 0..65535", "a dotted IPv4 address
// without leading zeros" (CheckSettingValue's rule, in the language of the
// run); and the numbers of a key that takes some, "300, 600, ...".
std::string ExpectedText(const TSettingRow& row, std::string_view value);
std::string NumberList(const TSettingRow& row);

// Checks one value against what the device offers for its key (the lists of
// the settings window: the ten speeds, 7 or 8 data bits, parity N O E M S, 1
// or 2 stop bits, the flow names, ports 0..65535, dotted IPv4 addresses
// without leading zeros), by the row's kind (CheckSettingValue). The key
// must be known and lower case. False with a message that names the key and
// the value.
bool CheckValue(const TSetting& s, std::string& error);

// Checks KEY=VALUE arguments without applying them: unknown keys and values
// that can never be right are refused here, before any connection.
bool ParseSettings(const std::vector<std::string>& args, std::vector<TSetting>& settings,
                   std::string& error);

// Applies the settings to c.Required (already derived from Current). Values
// that depend on the device or the link (flow-control options it lacks,
// network changes over TCP without --net-changes, switching TCP setup off
// over TCP without --yes) are refused here.
bool ApplySettings(const std::vector<TSetting>& settings, const TOptions& options,
                   TQuillboxConnection& c, std::string& error);

// The key of set a field belongs to ("speed"; "download" for the virtual
// terminal; "access" for the access mask); the port pairs, which no key
// sets, by the menu's words ("x-ports", "y-ports").
std::string FieldKey(TParamField field);
// The keys of fields, each once, joined by ", ".
std::string FieldKeyNames(const std::vector<TParamField>& fields);
// A field's value in the words set takes.
std::string FieldKeyText(TParamField field, const TQuillboxParams& p);
// After a change: one line for every field of the result's Differ and
// Unseen, with the value requested and the one in shown (the connection's
// Current): "speed: requested 19200, the device shows 9600", "speed:
// requested 19200, not shown by the device: unverified". UTF-8.
std::string FormatChangeDetails(const TChangeResult& r, const TQuillboxParams& shown);

// The settings for people: one aligned "key  value" line per field, by the
// keys of set and in their words. After a change where another unit
// answered (change->OtherUnit), that unit's address and MAC address follow.
std::string FormatTable(const TQuillboxConnection& c, const TChangeResult* change = nullptr);
// Which names of the fields show --json writes: the keys of set (and the
// names of the fields that follow another's key, heartbeat-support and
// enqack-support), the record's names the first versions wrote (kept as
// aliases: the Ansible facts and stored backups read them), or both.
enum class TShowNames { All, Keys, Aliases };
// One JSON object: the keys in the words of set, numbers as numbers, texts
// as UTF-8, null for what the unit's screen did not show (and, as above,
// other-unit-address and other-unit-mac); then the aliases, in the device's
// words (docs/show.schema.json).
std::string FormatJson(const TQuillboxConnection& c, const TChangeResult* change = nullptr,
                       TShowNames names = TShowNames::All);

// Language text n of the chosen language; the number when the data lack it.
std::string CliText(int n);
// The same as UTF-8, each "*" of it replaced by the next of params (UTF-8;
// a "*" inside a parameter stays), line breaks as "\n": every message of the
// tool in the language of the run is made here.
std::string TextOf(int n, const std::vector<std::string>& params = {});
// Why a file operation failed, for a message: the usual reasons in the
// language of the run, any other in the system's words.
std::string SystemReason(int error);
// What path is when it is no plain file (util/file_replace.h's
// NotPlainFileKind, in words of the language of the run: "a symbolic link",
// "a named pipe" ...); empty for a plain file or none.
std::string NotPlainKind(const std::string& path);
// Why a host cannot be connected to (util/address.h's HostSpellingProblem,
// in the language of the run); empty when it can be.
std::string HostProblem(std::string_view host);
// A message the engine gives as the language data's markup, "N|*:params"
// (a network ParseNetwork refused, why the change log took no record), in
// UTF-8.
std::string MarkupText(const std::string& markup);
// A count in words: text one for 1, the text after it for 2 to 4, the next
// for any other number (the three forms Czech and Slovak take), its "*" the
// number.
std::string CountedText(long n, int one);
// Which of those three forms n takes: 0, 1 or 2, added to the first's number.
int PluralForm(long n);
// A TCP load that ended because the unit closed the session before its
// prompt: it refuses administration over TCP (TCP/IP setup Off, or an IP
// filter that keeps this computer out). The engine's message says so, the
// unit's own words deciding the reason and quoted.
bool ClosedBeforePrompt(const TExchangeReport& load);
// A load over the serial cable that never saw the unit's prompt (no answer,
// not a port that failed to open): a unit that is not in its setup mode
// stays silent on its cable.
bool SilentOverCable(const TExchangeReport& load);
// The message that says so, with the steps into the setup mode of the model
// (0 plastic, 1 metal).
std::string SetupModeHint(int model);
// A TCP load that ended because the connection was reset before the prompt:
// no refusal, and ResetMessage says so.
bool ResetBeforePrompt(const TExchangeReport& load);
std::string ResetMessage();

// A stop of the whole run: the tool asks for it when SIGINT, SIGTERM or
// SIGHUP comes (why: the signal). Only the first request counts: true for
// it, false for any later one.
bool RequestStop(int why);
// The first request's why, or 0.
int StopReason();
// A stop was asked for: no unit is contacted any more.
bool InterruptRequested();
// A write to standard output failed: its reader went away (EPIPE) or it
// takes no more (a full disk). From then on nothing more is written there
// and no unit is started; those under way end as they would and their
// results still go to the report. Only the first failure counts.
void NoteOutputFailure(int error);
// The errno of that failure; 0 while there is none.
int OutputFailure();
// Notes EPIPE when standard output is a pipe or terminal whose reader has
// gone, without writing anything to it.
void NoteOutputReaderGone();
// Writes bytes to f, standard output or error, whole, unless f cannot take
// them: a write to standard output that fails is noted (NoteOutputFailure)
// and nothing is written there after it. A reader that does not read (a
// paused pager) holds the write only until a stop is asked for
// (InterruptRequested); what is left is then dropped. False when not
// everything was written.
bool WriteOutput(std::FILE* f, std::string_view bytes);
// A run that ends gently (provision): the first request only winds it down
// (WindDownRequested: no new unit is taken, those in progress go on to
// their end) and returns false; the next one stops as any first request
// does. Set before the signals are watched.
void SetGentleStop(bool on);
bool WindDownRequested();
// Readable once a wind-down or a stop has been asked for: a wait watches it
// beside its other descriptors. Never read empty by the caller.
int StopNoticeFd();

// The finish of a change over the serial cable: restart the plastic model
// (force: any model) back into its normal mode; tell how to switch the metal
// model (or a unit that came back in setup mode) back by hand.
bool FinishSerial(TQuillboxConnection& c, TConsoleExchangeUi& ui, bool force);

}  // namespace fleet
