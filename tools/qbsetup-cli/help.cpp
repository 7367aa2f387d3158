// The tool's help in the language of the run, made from its tables
// (tools/qbsetup-cli/commands.h), the settings table and the language data:
// --help, help COMMAND, the usage of a bare start, the form help2man reads
// for the manual page, and the lists the build writes into the completion.
#include <string>
#include <vector>

#include "device/settings_table.h"
#include "fleet/reasons.h"
#include "fleet/unit.h"
#include "lang/text_numbers.h"
#include "tools/qbsetup-cli/cli.h"
#include "tools/qbsetup-cli/commands.h"

namespace cli {
namespace {

using fleet::TextOf;

constexpr std::size_t kColumn = 24;  // where the text beside an option starts
constexpr std::size_t kWidth = 79;   // no line goes beyond
constexpr char kAddress[] = "<qbsetup@tarvon.cz>";

// Letters on screen of UTF-8 text: one for each byte that starts a letter.
std::size_t Shown(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// text wrapped at the words before kWidth, each line after the first
// indented by indent; the first goes after head (padded to indent, or on a
// line of its own when longer). The text's own line breaks stay.
std::string Wrapped(const std::string& text, std::size_t indent, const std::string& head = {}) {
  const std::string pad(indent, ' ');
  std::string out;
  std::string line = head;
  if (!head.empty() && Shown(head) + 2 > indent) {
    out += head + "\n";
    line = pad;
  } else {
    line.resize(line.size() + indent - Shown(head), ' ');
  }
  std::size_t lineStart = line.size();  // where the words of this line begin
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string word = text.substr(at, end - at);
    if (line.size() > lineStart && Shown(line) + 1 + Shown(word) > kWidth) {
      out += line + "\n";
      line = pad;
      lineStart = line.size();
    }
    if (!word.empty()) line += (line.size() > lineStart ? " " : "") + word;
    if (end < text.size() && text[end] == '\n') {
      out += line + "\n";
      line = pad;
      lineStart = line.size();
    }
    at = end + 1;
  }
  if (line.size() > lineStart || out.empty()) out += line + "\n";
  return out;
}

std::string Heading(int n) { return TextOf(n) + "\n"; }

std::string Paragraph(const std::string& text) { return Wrapped(text, 2); }

std::string Synopsis(const TCliCommand& c) { return "qbsetup-cli " + std::string(c.Synopsis); }

std::string OptionHead(const TCliOption& o) {
  std::string head = "  ";
  if (!o.Short.empty()) head += std::string(o.Short) + ", ";
  head += std::string(o.Name);
  if (!o.Value.empty()) head += " " + std::string(o.Value);
  return head;
}

std::string OptionsHelp(std::string_view command, bool general) {
  std::string out;
  for (const TCliOption& o : CliOptions()) {
    if (o.Hidden) continue;
    // A command's help: the options of that command, then those of every
    // command; the whole help: every option once.
    if (!command.empty() && (o.For.empty() != general || !OptionFor(o, command))) continue;
    out += Wrapped(TextOf(o.Help), kColumn, OptionHead(o));
  }
  return out;
}

std::string KeysHelp() {
  std::string out;
  for (const TSettingRow* row : SettableRows()) {
    std::string text = TextOf(row->HelpText);
    if (!row->Numbers.empty()) text += ": " + fleet::NumberList(*row);
    out += Wrapped(text, kColumn, "  " + std::string(row->Key) + "=" + SettingHelpValues(*row));
  }
  return out;
}

std::string ExamplesHelp(std::span<const TCliExample> examples) {
  std::string out;
  for (const TCliExample& e : examples)
    out += "  " + std::string(e.Line) + "\n" + Wrapped(TextOf(e.Help), 6);
  return out;
}

std::string UsageLines() {
  std::string out;
  bool first = true;
  for (const TCliCommand& c : CliCommands()) {
    if (c.Name != "show" && c.Name != "discover" && c.Name != "help") continue;
    out += (first ? TextOf(kTextHelpUsage) + " " : "  " + TextOf(kTextHelpUsageOr) + "  ") +
           (c.Name == "show" ? std::string("qbsetup-cli (--tcp HOST[:PORT] | --serial PORT | "
                                           "--hosts FILE) [OPTION]... COMMAND [ARG]...")
                             : Synopsis(c)) +
           "\n";
    first = false;
  }
  return out;
}

std::string CommandList() {
  std::string out;
  for (const TCliCommand& c : CliCommands()) {
    const std::string synopsis(c.Synopsis);
    // The command and its arguments, without the link and the options.
    std::string head = synopsis.substr(synopsis.find(std::string(c.Name)));
    if (const std::size_t options = head.find(" [OPTION]..."); options != std::string::npos)
      head.erase(options, 12);
    out += Wrapped(TextOf(c.Summary), kColumn, "  " + head);
  }
  return out;
}

// The sections after the options, shared by --help and the manual page;
// forMan marks the two sections help2man knows by no heading of its own.
std::string ClosingSections(bool forMan) {
  std::string out;
  out += "\n" + Heading(kTextHelpOutput) + Paragraph(TextOf(kTextHelpOutputBody, {QB_SCHEMA_DIR}));
  out += "\n" + Heading(kTextHelpReasons);
  for (const fleet::TReasonRow& row : fleet::Reasons())
    out += Wrapped(TextOf(row.Meaning), kColumn, "  " + std::string(row.Code));
  out += "\n" + Heading(kTextHelpSerialPorts) + Paragraph(TextOf(kTextHelpSerialRights)) + "\n" +
         Paragraph(TextOf(kTextHelpSerialSetupMode));
  out += "\n" + (forMan ? "*Exit status*\n" : Heading(kTextHelpExitStatus));
  const char* const codes[] = {"0", "1", "2", "3", "4", "128+N", "141"};
  for (int i = 0; i < 7; ++i)
    out += Wrapped(TextOf(kTextHelpFirstExit + i), 9, std::string("  ") + codes[i]);
  out += "\n" + Heading(kTextHelpEnvironment);
  const char* const variables[] = {"LANGUAGE", "LC_ALL, LC_MESSAGES, LANG", "XDG_CONFIG_HOME",
                                   "XDG_STATE_HOME"};
  for (int i = 0; i < 4; ++i)
    out +=
        Wrapped(TextOf(kTextHelpFirstEnvironment + i), kColumn, std::string("  ") + variables[i]);
  out += "\n" + Heading(kTextHelpFiles) + Paragraph(TextOf(kTextHelpFilesBody, {QB_SCHEMA_DIR}));
  out += "\n" + Heading(kTextHelpExamples);
  for (const TCliCommand& c : CliCommands())
    if (c.Name != "help") out += ExamplesHelp(c.Examples.first(1));
  out += "\n" + (forMan ? "*See also*\n" : Heading(kTextHelpSeeAlso)) +
         Paragraph(TextOf(kTextHelpSeeAlsoBody, {QB_SCHEMA_DIR}));
  // At the start of its line, where help2man finds the address.
  out += "\n" + Wrapped(TextOf(kTextHelpReportBugs, {kAddress}), 0);
  return out;
}

std::string FullHelp(bool forMan) {
  return UsageLines() + "\n" + Paragraph(TextOf(kTextHelpIntro)) + "\n" +
         Heading(kTextHelpCommands) + CommandList() + "\n" + Heading(kTextHelpKeys) + KeysHelp() +
         "\n" + Heading(kTextHelpOptions) + OptionsHelp({}, true) + ClosingSections(forMan);
}

}  // namespace

std::string UsageText() { return FullHelp(false); }

std::string ManHelpText() { return FullHelp(true); }

std::string CommandHelpText(std::string_view name) {
  const TCliCommand* c = FindCliCommand(name);
  if (!c) return UsageText();
  if (c->Name == "help") return UsageText();
  std::string out =
      TextOf(kTextHelpUsage) + " " + Synopsis(*c) + "\n\n" + Paragraph(TextOf(c->Help)) + "\n";
  if (c->Keys) out += Heading(kTextHelpKeys) + KeysHelp() + "\n";
  const std::string own = OptionsHelp(c->Name, false);
  if (!own.empty())
    out += TextOf(kTextHelpCommandOptions, {std::string(c->Name)}) + "\n" + own + "\n";
  out += Heading(kTextHelpGeneralOptions) + OptionsHelp(c->Name, true) + "\n" +
         Heading(kTextHelpExamples) + ExamplesHelp(c->Examples);
  return out;
}

std::string ShortUsageText() {
  return UsageLines() + "\n" + Heading(kTextHelpCommands) + CommandList() + "\n" +
         TextOf(kTextHelpTry) + "\n";
}

std::string KeyListText() {
  std::string out;
  for (const TSettingRow* row : SettableRows()) {
    out += row->Key;
    for (const TSettingChoice& c : row->Choices) (out += ' ') += c.Word;
    for (std::uint32_t n : row->Numbers) out += ' ' + std::to_string(n);
    out += '\n';
  }
  return out;
}

std::string OptionListText() {
  std::string out;
  for (const TCliOption& o : CliOptions()) {
    if (o.Hidden) continue;
    static const char* const kinds[] = {"-",    "text",  "words",  "file",  "folder",
                                        "port", "hosts", "states", "report"};
    out += std::string(o.Name) + "\t" + kinds[static_cast<int>(o.Kind)] + "\t" +
           (o.Words.empty() ? std::string("-") : std::string(o.Words)) + "\t";
    bool first = true;
    for (const TCliCommand& c : CliCommands())
      if (OptionFor(o, c.Name)) {
        out += (first ? "" : " ") + std::string(c.Name);
        first = false;
      }
    out += "\n";
  }
  return out;
}

std::string CommandListText() {
  std::string out;
  for (const TCliCommand& c : CliCommands()) out += std::string(c.Name) + "\n";
  return out;
}

}  // namespace cli
