#include "settings/mem_ini_file.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "util/file_replace.h"
#include "util/text.h"

namespace {

// Gives an empty view both for a line without "=" and for one that starts with "=", so FindKey has
// to test for "=" itself.
std::string_view KeyOf(std::string_view line) {
  const auto eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view{} : line.substr(0, eq);
}

}  // namespace

TMemIniFile::TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  if (const std::optional<std::string> content = ReadFileContent(fileName_)) SetText(*content);
}

void TMemIniFile::SetText(std::string_view text) {
  sections_.clear();
  byName_.clear();
  Section* current = nullptr;
  for (const std::string& raw : SplitLines(text)) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) current = &AddSection(name);
      continue;
    }
    if (!current) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      current->lines.emplace_back(line);
    } else {
      std::string normal(Trim(line.substr(0, eq)));
      normal += '=';
      normal += Trim(line.substr(eq + 1));
      current->lines.push_back(std::move(normal));
    }
  }
}

std::string TMemIniFile::Text() const {
  std::string out;
  for (const auto& section : sections_) {
    out += '[';
    out += section.name;
    out += "]\r\n";
    for (const auto& line : section.lines) {
      out += line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  const auto found = byName_.find(UpperText(name));
  return found == byName_.end() ? nullptr : &sections_[found->second];
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  const auto found = byName_.find(UpperText(name));
  return found == byName_.end() ? nullptr : &sections_[found->second];
}

TMemIniFile::Section& TMemIniFile::AddSection(std::string_view name) {
  byName_.emplace(UpperText(name), sections_.size());
  sections_.push_back(Section{std::string(name), {}});
  return sections_.back();
}

int TMemIniFile::FindKey(const Section& section, std::string_view key) {
  for (std::size_t i = 0; i < section.lines.size(); ++i) {
    const auto eq = section.lines[i].find('=');
    // Without the test for "=", a line that holds no key would be compared as if its key were
    // empty.
    if (eq != std::string::npos && SameText(KeyOf(section.lines[i]), key))
      return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> TMemIniFile::ReadValue(std::string_view section,
                                                  std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  const int i = FindKey(*s, key);
  if (i < 0) return std::nullopt;
  const std::string& line = s->lines[static_cast<std::size_t>(i)];
  // FindKey returns only lines that contain "=", so find cannot fail here. A line "key=" gives an
  // empty string, which callers can tell from the nullopt of a missing key.
  return line.substr(line.find('=') + 1);
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  auto value = ReadValue(section, key);
  return value ? *value : std::string(defaultValue);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  Section* s = FindSection(section);
  if (!s) s = &AddSection(section);
  std::string line(key);
  line += '=';
  line += value;
  // A line break inside a value would start new lines (or sections) of the
  // file when it is read back; keep every value on its own line.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  const int i = FindKey(*s, key);
  if (i >= 0)
    s->lines[static_cast<std::size_t>(i)] = std::move(line);
  else
    s->lines.push_back(std::move(line));
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (!s) return;
  const int i = FindKey(*s, key);
  // The section stays in the list even when its last line goes, so Text still writes its header.
  if (i >= 0) s->lines.erase(s->lines.begin() + i);
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return ReadValue(section, key).has_value();
}

std::vector<std::string> TMemIniFile::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& section : sections_) names.push_back(section.name);
  return names;
}

bool TMemIniFile::UpdateFile() const { return ReplaceFileContent(fileName_, Text()); }
