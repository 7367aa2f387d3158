#pragma once
// The program's settings-file class: an INI file held in memory with typed
// reads that never fail and typed writes that fix how each kind of value is
// spelled in the file.
//
// Every Get takes the variable to fill and a default; a missing or unusable
// value gives the default. Callers pass the variable's current value as the
// default, so a missing key leaves the variable as it was. No operation
// throws.
//
// Value forms in the file:
//   flag    "Yes" / "No"; read from the first word: 1 TRUE T YES are true,
//           0 FALSE F NO NONE NOT are false (without case), else the default
//   number  decimal; read also as hexadecimal after "$" or "0x"; outside the
//           limits gives the default
//   text    trimmed; an empty value counts as missing
//   folder  text with a trailing "/" added when longer than one character
//   point   "X:512,Y:384"
//   choice  one word of a word table, read without case
//   secret  the scrambled form of util/checksum.h; a value typed in clear by
//           hand is written as "!" followed by the text
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/mem_ini_file.h"
#include "util/geometry.h"

class TLumIniFile : public TMemIniFile {
 public:
  // An empty name means the application name; a name without extension gets
  // ".ini"; a name without folder lives in the per-user settings folder.
  // The file is loaded at once; a missing file gives an empty object.
  explicit TLumIniFile(std::string_view fileName);

  // The full path a name stands for, by the rules above.
  static std::string ResolveFileName(std::string_view fileName);

  // Mode 1 writes the whole file, mode 0 writes nothing. False when the file
  // could not be written (the old file then stays as it was); nothing is
  // reported. The owner destroys the object afterwards.
  bool Close(int mode);

  void GetBool(bool& value, std::string_view section, bool defaultValue,
               std::string_view key) const;
  void GetByte(std::uint8_t& value, std::string_view section, std::uint8_t defaultValue,
               std::uint8_t maximum, std::uint8_t minimum, std::string_view key) const;
  void GetInt(std::int32_t& value, std::string_view section, std::int32_t defaultValue,
              std::int32_t maximum, std::int32_t minimum, std::string_view key) const;
  void GetStr(std::string& value, std::string_view section, std::string_view defaultValue,
              std::string_view key) const;
  void GetFolder(std::string& value, std::string_view section, std::string_view defaultValue,
                 std::string_view key) const;
  // "X:" and "Y:" in any order and case, separated by "|" when the text holds
  // one, otherwise by ","; a coordinate missing or not a number keeps the
  // default's.
  void GetPoint(TPoint& value, std::string_view section, TPoint defaultValue,
                std::string_view key) const;
  // The index of the word among words[0 .. highest], compared without case;
  // the default index when the word is not among them.
  void GetEnum(std::uint8_t& index, std::span<const std::string_view> words, int highest,
               std::string_view section, std::uint8_t defaultIndex, std::string_view key) const;
  // True and the clear text when the stored form unscrambles. A stored form
  // beginning with "!" gives the text behind it and false; anything else an
  // empty text and false. The default is a stored (scrambled) form.
  bool GetSecret(std::string& value, std::string_view section, std::string_view defaultStored,
                 std::string_view key) const;

  void PutBool(bool value, std::string_view section, std::string_view key);
  void PutInt(std::int32_t value, std::string_view section, std::string_view key);
  // Trimmed; an empty result is written only with keepEmpty, otherwise the
  // key is removed.
  void PutStr(std::string_view value, std::string_view section, bool keepEmpty,
              std::string_view key);
  // Note the order: key before section. An index outside the table writes
  // nothing.
  void PutEnum(int index, std::span<const std::string_view> words, std::string_view key,
               std::string_view section);
  void PutPoint(TPoint value, std::string_view section, std::string_view key);
  // Writes a new scrambled form only when the clear text differs from the
  // one stored, so an unchanged secret keeps its stored text (every
  // scrambling of the same text differs).
  void PutSecret(std::string_view clear, std::string_view section, std::string_view key);
};

// Number as the settings file reads it: optional sign, then decimal digits,
// or hexadecimal digits after "$" or "0x", within low ... high. Nothing for
// anything else.
std::optional<std::int64_t> ParseIniNumber(std::string_view text, std::int64_t low,
                                           std::int64_t high);
