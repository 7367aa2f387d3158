#pragma once
// An INI text file held in memory. This is the small base class the settings
// file builds on; the file format of the program depends on exactly these
// rules:
// - The whole file is read when the object is created; a missing or
//   unreadable file gives an empty object.
// - Every line is trimmed; empty lines and lines beginning with ";" are
//   dropped; "[name]" starts a section (name trimmed); lines before the first
//   section are dropped. In a line with "=" the key is the text before the
//   first "=" and the value the text behind it, both trimmed. Lines without
//   "=" are kept as they are but hold no key.
// - Section names and keys compare without case (Windows-1250 case pairs);
//   a section that appears twice is one section.
// - Writing a key replaces its line in place or appends "key=value" at the
//   end of its section; a new section goes to the end of the file.
// - The saved form is, for each section in order, "[name]", its lines and one
//   empty line, every line ending in CR LF.
// Text is 8-bit (Windows-1250) throughout; nothing is converted.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TMemIniFile {
 public:
  explicit TMemIniFile(std::string fileName);
  virtual ~TMemIniFile() = default;
  TMemIniFile(const TMemIniFile&) = delete;
  TMemIniFile& operator=(const TMemIniFile&) = delete;
  TMemIniFile(TMemIniFile&&) = default;
  TMemIniFile& operator=(TMemIniFile&&) = default;

  const std::string& FileName() const { return fileName_; }

  // The value of the key, nothing when the section or key is missing.
  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> SectionNames() const;

  // Replaces the content by that of text in the file format.
  void SetText(std::string_view text);
  // The whole content in the saved form.
  std::string Text() const;

  // Writes the saved form to the file without ever leaving a half-written
  // file behind: the new content goes to a temporary file in the same folder,
  // is flushed to disk and then renamed over the old file. False on any
  // failure, and then the old file is exactly as it was. A file that exists
  // but may not be written is left alone, as are folders without write
  // permission.
  bool UpdateFile() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;  // "key=value" or a line without "="
  };

  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  Section& AddSection(std::string_view name);
  // Index of the line holding the key, -1 when none.
  static int FindKey(const Section& section, std::string_view key);

  std::string fileName_;
  std::vector<Section> sections_;
  // The position in sections_ of each section by its upper-cased name: a
  // file of many sections would otherwise take a look at every one for
  // each, and a start quadratic in them.
  std::unordered_map<std::string, std::size_t> byName_;
};
