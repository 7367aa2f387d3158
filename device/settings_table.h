#pragma once
// The unit's settings, one row each: where the record keeps it, how the
// menu shows it and which command sets it, the values it takes, how a
// screen value is read and a command value written, its group, the key by
// which the command-line tool, its JSON files and the Ansible modules name
// it, and the texts that name its values in the window.
//
// The menu parser, the change script (its order, where each command goes
// over each link, what each line sets), the change check, the checks, the
// writes and the formatting of qbsetup-cli's keys, the key list of its
// --help and the rows of the settings window all work from these rows; the
// bash completion, the Ansible modules, the window's language keys and the
// simulator's state file are held to them by tests, which name a row left
// out. A new setting is a new row (and a field of the record), its texts in
// the language data, and the simulator's own screen line and command.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/quillbox_params.h"

// How a value is held and shown; every check, read and write of a value
// goes by it.
enum class TSettingKind : std::uint8_t {
  Text,      // any text (the header line, the MAC address); shown only
  Words,     // one of the device's words; the record holds its index
  Number,    // decimal, one of the row's choices or numbers or in its range
  Port,      // decimal 0 ... 65535
  Letter,    // one letter (parity)
  Address,   // dotted IPv4 address
  PortPair,  // "low.high", two ports
};

enum class TSettingGroup : std::uint8_t {
  Unit,     // what the unit is (firmware, MAC address): shown, never set
  Serial,   // the data input and its download: one command line, never cuts the link
  Network,  // the network identity: over TCP its change may cut the link
  Access,   // who may reach the unit and how: over TCP it may lock this computer out
};

// Where a row's command goes in the change script over one link.
enum class TScriptPlace : std::uint8_t {
  Never,         // not sent over this link
  SettingsLine,  // on the one line of the data input's settings, a TAB after each command
  OwnLine,       // on a line of its own
  Restarting,    // on a line of its own that ends with the restart
};

// Where the settings window shows a row.
enum class TWindowPlace : std::uint8_t {
  Unplaced,     // no place given: a fault, named by the window's test
  General,      // the unit itself and its download
  SerialInput,  // the data input
  Network,      // the network identity and the data port
  Access,       // who may reach the unit
  Filter,       // the IP filter's address, below the filter's two boxes
  Follows,      // shown by the row whose key it follows
  NotOffered,   // never asked for by the window (the port pairs, which a change clears)
};

// One value a key of the command-line tool takes, and what the record then
// holds (the index of a word, a number, a letter's code).
struct TSettingChoice {
  std::string_view Word;
  std::uint32_t Value;
  // The value in words where the row's window texts have none for it
  // (parity's mark and space are the same in every language).
  std::string_view Name = {};
  // Set refuses the value where the firmware was seen not to offer it.
  TFirmwareNeed Needs = TFirmwareNeed::Nothing;
};

struct TSettingRow {
  TParamField Field = TParamField::Firmware;
  TSettingGroup Group = TSettingGroup::Unit;
  TSettingKind Kind = TSettingKind::Text;
  std::string_view Label = {};    // the start of its menu line (menu_label)
  std::string_view Command = {};  // the menu command that sets it; empty: none
  // Words: the device's words by value. Flow control's command counts its
  // words from 1 (CommandBase).
  std::span<const std::string_view> Words = {};
  std::uint32_t CommandBase = 0;
  // The record's field: text fields by member, the others as a number (a
  // letter as its code, a port pair as low << 16 | high).
  std::string TQuillboxParams::*TextField = nullptr;
  std::uint32_t (*Get)(const TQuillboxParams&) = nullptr;
  void (*Set)(TQuillboxParams&, std::uint32_t) = nullptr;
  // The most the record's field holds: a screen value above it is not read
  // (it would be cut to another number).
  std::uint32_t StoredMax = 0;
  // After a write by key (WriteSettingValue): makes the fields that follow
  // this one follow it (the virtual terminal the download method).
  void (*Follow)(TQuillboxParams&) = nullptr;
  // The name of show --json and of a backup file; a port pair is two
  // entries, Name + "Low" and Name + "High".
  std::string_view JsonName = {};
  // The key of set and apply, or for a field without a key of its own the
  // key it follows ("download" for the virtual terminal) or the name the
  // results use for it ("x-ports", "mac").
  std::string_view Key = {};
  // The name of show --json when it is not Key: a field that follows
  // another's key has a name of its own there ("virtual-terminal").
  std::string_view ShowKey = {};
  bool Settable = false;  // Key is a key of set (false: it follows another, or none sets it)
  // What set takes, by Kind: one of Choices (in the order they are
  // offered); else for a number one of Numbers, or one in Low ... High (a
  // port always the latter); an address in the one spelling of
  // util/address.h. A row of another kind, or a number without either,
  // takes nothing (CheckSettingValue).
  std::span<const TSettingChoice> Choices = {};
  std::span<const std::uint32_t> Numbers = {};
  std::uint32_t Low = 0, High = 0;
  int HelpText = 0;  // the text of --help that describes the key
  // The change script. Rows with a command are sent in the order of their
  // steps, one row a step (ScriptOrderFaults); over each link the command
  // goes where the row's place says. Over TCP a row ClearedWith another is
  // cleared together with it, the later of the two first, before either is
  // set again (unless to 0.0.0.0): a mask and a gateway that do not fit
  // together, or a filter half changed, would cut the link.
  int ScriptStep = 0;
  TScriptPlace OverCable = TScriptPlace::Never;
  TScriptPlace OverTcp = TScriptPlace::Never;
  std::optional<TParamField> ClearedWith = {};
  // Over TCP the unit answers at the row's new value after the restart.
  bool MovesLink = false;
  // A line broken off after it went out is taken as having set the value
  // (the engine's guess of how far a change got); false: only the unit's
  // screen tells (TCP setup, the port pairs).
  bool TakenWhenCut = true;
  // The window: the label naming the row (its controls are named after
  // it), where it stands, and its texts (0: none). The window offers a
  // row's choices in a list, its numbers in a list that is typed into, and
  // an address, a port or a number in an edit. A Words row's texts name its
  // values by value (0: the device's word), and a second set as long names
  // what a request that changes the value does; a Letter row's name its
  // choices in order (else the choice's Name); an edit's first text says
  // that a value typed is none the row takes.
  std::string_view WindowLabel = {};
  TWindowPlace Window = TWindowPlace::Unplaced;
  int Texts[4] = {};
  // The value a typical unit's screen shows (SampleUnit).
  std::string_view Sample = {};
};

// Every field of the record, in the order of the menu screen (the header
// line first).
std::span<const TSettingRow> SettingRows();
const TSettingRow& SettingRow(TParamField field);
// The row of a key of set (lower case); null for any other word.
const TSettingRow* SettingByKey(std::string_view key);
// The rows set takes, in menu order.
std::span<const TSettingRow* const> SettableRows();

// The row's name in show --json and its table, the same as the key of set
// for every field set takes: Key, or ShowKey for a field that follows
// another.
std::string_view SettingShowKey(const TSettingRow& row);

// The two records hold another value for the row's field; CopySetting
// makes to hold from's.
bool SettingDiffers(const TSettingRow& row, const TQuillboxParams& a, const TQuillboxParams& b);
void CopySetting(const TSettingRow& row, const TQuillboxParams& from, TQuillboxParams& to);

// The value as the menu shows it: the device's words (the number beyond
// them), decimal numbers, addresses dotted, a pair as "low.high".
std::string SettingMenuText(const TSettingRow& row, const TQuillboxParams& p);
// Reads a value of the menu screen into p, by the row's kind; false (p
// unchanged) when it does not parse or the record cannot hold it.
bool TakeSettingValue(const TSettingRow& row, std::string_view value, TQuillboxParams& p);
// The value as the row's command writes it.
std::string SettingCommandValue(const TSettingRow& row, const TQuillboxParams& p);

// The value in the words of the tool's key: the choice that names it, else
// the device's word, else "?" for a value that no word names; numbers and
// addresses as the menu shows them.
std::string SettingKeyText(const TSettingRow& row, const TQuillboxParams& p);
// The choice whose value the record holds; null for none.
const TSettingChoice* SettingChoiceHeld(const TSettingRow& row, const TQuillboxParams& p);
// Which of the row's choices word is (without case); null for none.
const TSettingChoice* SettingChoice(const TSettingRow& row, std::string_view word);
// The values a key takes for a message: "RAW or RepBuf", "one of 300, 600",
// "a port number 0..65535", "a dotted IPv4 address".
std::string SettingExpected(const TSettingRow& row);
// Whether set can write value into the row's command: true, or false with
// what the row takes (plain ASCII, "one of 300, 600", "a dotted IPv4
// address without leading zeros", or why it takes nothing).
bool CheckSettingValue(const TSettingRow& row, std::string_view value, std::string& expected);
// Writes a value set takes (CheckSettingValue) into p by the row's kind: a
// choice's value, a number, an address as given; then the fields that
// follow the row. False, p unchanged, for a value the check refuses.
bool WriteSettingValue(const TSettingRow& row, std::string_view value, TQuillboxParams& p);
// The values for --help after "key=": "RAW|RepBuf", "N", "A.B.C.D".
std::string SettingHelpValues(const TSettingRow& row);

// What is wrong with the change script's order in rows, one line a fault
// naming the rows: a row with a command and no step or no place over the
// cable, two rows of one step, a step without a command, a pair cleared
// together that is not each other's.
std::vector<std::string> ScriptOrderFaults(std::span<const TSettingRow> rows);
// The rows with a command in the order of the change script.
std::span<const TSettingRow* const> ScriptRows();

// A unit as a typical screen shows it, every field from its row's Sample:
// the one sample record of the gallery and the tests.
TQuillboxParams SampleUnit();

// One member of the record as show --json writes it (and the change log).
struct TSettingJson {
  std::string Name;   // the row's JSON name; a port pair as two, ...Low and ...High
  std::string Value;  // JSON: numbers as numbers, words and texts as strings (UTF-8), null
  std::string Text;   // the value as the menu shows it (Windows-1250); empty for null
};
// Every field in menu order; a field not in shown (the unit's screen never
// showed it) is null: unknown, never 0.
std::vector<TSettingJson> SettingsJson(const TQuillboxParams& p, const TFieldSet& shown);
