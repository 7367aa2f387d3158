#pragma once
// The unit's settings, one row each: where the record keeps it, how the
// menu shows it and which command sets it, the values it takes, how a
// screen value is read and a command value written, its group, the key by
// which the command-line tool, its JSON files and the Ansible modules name
// it, and the texts that name its values in the window.
//
// The menu parser, the change script, the change check, the checks and the
// formatting of qbsetup-cli's keys and the key list of its --help all work
// from these rows; the bash completion and the Ansible modules are held to
// them by a test (tests/cli/settings_lists_test.cpp). A new setting is a new
// row (and a field of the record), its texts in the language data, and the
// simulator's own screen line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/quillbox_params.h"

// How a value is held and shown.
enum class TSettingKind : std::uint8_t {
  Text,      // any text (the header line, the MAC address); shown only
  Words,     // one of the device's words; the record holds its index
  Number,    // decimal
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

// One value a key of the command-line tool takes, and what the record then
// holds (the index of a word, a number, a letter's code).
struct TSettingChoice {
  std::string_view Word;
  std::uint32_t Value;
  // The value in words where the row's window texts have none for it
  // (parity's mark and space are the same in every language).
  std::string_view Name = {};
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
  // The name of show --json and of a backup file; a port pair is two
  // entries, Name + "Low" and Name + "High".
  std::string_view JsonName = {};
  // The key of set and apply, or for a field without a key of its own the
  // key it follows ("download" for the virtual terminal) or the name the
  // results use for it ("x-ports", "mac").
  std::string_view Key = {};
  bool Settable = false;  // Key is a key of set (false: it follows another, or none sets it)
  // What set takes, by Kind: one of Choices (in the order they are
  // offered); else for a number one of Numbers, or one in Low ... High (a
  // port always the latter); an address in the one spelling of
  // util/address.h. A row of another kind, or a number without either,
  // takes nothing (CheckSettingValue).
  std::span<const TSettingChoice> Choices = {};
  std::span<const std::uint32_t> Numbers = {};
  std::uint32_t Low = 0, High = 0;
  std::string_view Help = {};  // --help's description of the key
  // Position in the change script (FieldsToSend); 0: never sent.
  int ScriptStep = 0;
  // The window: the label naming the row and the texts of its values
  // (0: none).
  std::string_view WindowLabel = {};
  int Texts[4] = {};
};

// Every field of the record, in the order of the menu screen (the header
// line first).
std::span<const TSettingRow> SettingRows();
const TSettingRow& SettingRow(TParamField field);
// The row of a key of set (lower case); null for any other word.
const TSettingRow* SettingByKey(std::string_view key);
// The rows set takes, in menu order.
std::span<const TSettingRow* const> SettableRows();

// The two records hold another value for the row's field.
bool SettingDiffers(const TSettingRow& row, const TQuillboxParams& a, const TQuillboxParams& b);
// The value as the menu shows it: the device's words (the number beyond
// them), decimal numbers, addresses dotted, a pair as "low.high".
std::string SettingMenuText(const TSettingRow& row, const TQuillboxParams& p);
// Reads a value of the menu screen into p; false (p unchanged) when it does
// not parse.
bool TakeSettingValue(const TSettingRow& row, std::string_view value, TQuillboxParams& p);
// The value as the row's command writes it.
std::string SettingCommandValue(const TSettingRow& row, const TQuillboxParams& p);

// The value in the words of the tool's key: the choice that names it, else
// the device's word, else "?" for a value that no word names; numbers and
// addresses as the menu shows them.
std::string SettingKeyText(const TSettingRow& row, const TQuillboxParams& p);
// Which of the row's choices word is (without case); null for none.
const TSettingChoice* SettingChoice(const TSettingRow& row, std::string_view word);
// The values a key takes for a message: "RAW or RepBuf", "one of 300, 600",
// "a port number 0..65535", "a dotted IPv4 address".
std::string SettingExpected(const TSettingRow& row);
// Whether set can write value into the row's command: true, or false with
// what the row takes (plain ASCII, "one of 300, 600", "a dotted IPv4
// address without leading zeros", or why it takes nothing).
bool CheckSettingValue(const TSettingRow& row, std::string_view value, std::string& expected);
// The values for --help after "key=": "RAW|RepBuf", "N", "A.B.C.D".
std::string SettingHelpValues(const TSettingRow& row);

// One member of the record as show --json writes it (and the change log).
struct TSettingJson {
  std::string Name;   // the row's JSON name; a port pair as two, ...Low and ...High
  std::string Value;  // JSON: numbers as numbers, words and texts as strings (UTF-8), null
  std::string Text;   // the value as the menu shows it (Windows-1250); empty for null
};
// Every field in menu order; a field not in shown (the unit's screen never
// showed it) is null: unknown, never 0.
std::vector<TSettingJson> SettingsJson(const TQuillboxParams& p, const TFieldSet& shown);
