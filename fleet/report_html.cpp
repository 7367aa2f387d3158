/*
 * Turns a run's JSON result lines into one HTML page that carries its own style sheet. ReportHtml
 * builds it in one go; the same page can be written in steps, with HtmlHead first, HtmlUnitRow for
 * each line, and HtmlFoot last. HtmlHead leaves the units' table open and HtmlSummary, called by
 * HtmlFoot, closes it, so the order is fixed. Values from the lines are escaped once, as they are
 * put into markup, and pieces that are already markup must not be escaped again.
 */
#include "fleet/report_html.h"

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fleet/fleet.h"
#include "fleet/json.h"
#include "fleet/labels.h"
#include "fleet/options.h"
#include "fleet/reasons.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"

namespace fleet {
namespace {

// Inline, so that the page needs nothing beside itself.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111}"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}"
    "table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:.25em .5em;"
    "text-align:left;vertical-align:top}th{background:#eee}"
    "table.run th{width:9em}"
    "tr.failed td.state,tr.unverified td.state,tr.not-contacted td.state{color:#a00;"
    "font-weight:bold}tr.changed td.state{color:#060}tr.skipped td.state{color:#555}"
    "td.changes{font-family:monospace}span.words{color:#444}"
    // The labels: boxes of a label's size side by side, none cut by a page's
    // end, the label view of a report on a page of its own.
    "div.labels{display:flex;flex-wrap:wrap;gap:4mm}"
    "div.label{border:1px solid #000;padding:2mm 3mm;width:64mm;font-size:9pt;"
    "break-inside:avoid;page-break-inside:avoid}"
    "div.label p.mac{font:bold 12pt monospace;margin:0 0 1mm}"
    "div.label dl{display:grid;grid-template-columns:auto 1fr;gap:0 2mm;margin:0}"
    "div.label dd{margin:0;font-family:monospace}"
    "@media print{body{margin:0}section.labels-view{break-before:page}}";

// The tag is written as it is and must be a plain element name; text and class are escaped.
// Content that holds markup of its own, such as line breaks, can't go through here.
std::string Cell(const char* tag, std::string_view text, std::string_view cls = {}) {
  std::string out = std::string("<") + tag;
  if (!cls.empty()) out += " class=\"" + HtmlEscape(cls) + "\"";
  return out + ">" + HtmlEscape(text) + "</" + tag + ">";
}

// A string loses its JSON quotes, while other values keep their JSON form: "9999" and 9999 both
// give 9999. Null gives an empty text, so Member's callers see no difference between a null member
// and an absent one.
std::string Plain(const TJson& v) {
  if (v.is_null()) return "";
  return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string Member(const TJson& line, const char* name) {
  auto at = line.find(name);
  return at == line.end() ? "" : Plain(*at);
}

std::string TimeText(std::time_t when) {
  // Zero stands for a time that was not set and gives an empty cell instead of 1970.
  if (when == 0) return "";
  std::tm tm{};
  localtime_r(&when, &tm);
  // The format needs 25 characters for a four-digit year, as in "2024-05-01 12:00:00 +0200", and
  // the closing null.
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
  return text;
}

std::string OwnUser() {
  // getpwuid may reuse its storage at the next call, so the name is copied out at once. A user
  // without an entry is shown by number, such as "1000".
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  return std::to_string(getuid());
}

std::string OwnComputer() {
  char name[256] = {};
  // A name that is cut to fit may come without a closing null; the last byte, zeroed above and
  // kept out of the call, ends it.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The language of the run as a page names it (BCP 47): Czech is "cs".
std::string PageLanguage() {
  const std::string& code = LangCurrentCode();
  if (code == "cz") return "cs";
  return code.empty() ? "en" : code;
}

// A state or a reason as the result lines have it, with its words in the
// language of the run beside it: the code for a program reading the page,
// the words for a person.
std::string CodeAndWords(const std::string& code, const std::string& words) {
  // The result is markup, already escaped. The words are left out when there are none or when they
  // only repeat the code.
  if (code.empty() || words.empty() || words == code) return HtmlEscape(code);
  return HtmlEscape(code) + " <span class=\"words\">(" + HtmlEscape(words) + ")</span>";
}

std::string StateCell(const std::string& state) {
  TOutcome outcome;
  // An unknown state is shown as its bare code; outcome is read only after ParseOutcome has filled
  // it.
  return CodeAndWords(state, ParseOutcome(state, outcome) ? OutcomeWords(outcome) : "");
}

std::string ReasonCell(const std::string& reason) {
  const TReasonRow* row = FindReason(reason);
  return CodeAndWords(reason, row ? TextOf(row->Words) : "");
}

// A line that can't be parsed becomes an empty object, so it yields a row of empty cells instead
// of stopping the report.
TJson Parsed(const std::string& text) {
  TJson line;
  std::string why;
  if (!ParseJsonObject(text, line, why)) return TJson::object();
  return line;
}

}  // namespace

// Serves element text and quoted attribute values alike. Each input character is looked at once,
// so the "&" of an entity just written is not escaped again.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // The cast matters where char is signed: bytes of UTF-8 from 0x80 up would be negative,
      // hence below 0x20, and become "?".
      default:
        // Control characters of a unit's screen have no place in a page.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' ? '?' : c;
    }
  return out;
}

// The notes are plain text; HtmlRunTable escapes those it finds in run.Notes, one row each. A
// Canary of 0 gives no note.
std::vector<std::string> ReportNotes(const TOptions& o) {
  std::vector<std::string> notes;
  if (o.Check) notes.push_back(TextOf(kTextNoteCheck));
  if (o.Canary) notes.push_back(TextOf(kTextNoteCanary, {std::to_string(o.Canary)}));
  if (!o.MaxFail.empty()) notes.push_back(TextOf(kTextNoteMaxFail, {o.MaxFail}));
  if (o.NetChanges) notes.push_back(TextOf(kTextNoteNetChanges));
  if (!o.HostsFile.empty()) notes.push_back(TextOf(kTextNoteHosts, {o.HostsFile}));
  return notes;
}

// The title is escaped but head goes in as markup, so its caller must escape any values in it. The
// body stays open until HtmlPageEnd.
std::string HtmlPageStart(const std::string& title, const std::string& head) {
  return "<!DOCTYPE html>\n<html lang=\"" + PageLanguage() +
         "\">\n<head>\n<meta charset=\"utf-8\">\n" + head + "<title>" + HtmlEscape(title) +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + HtmlEscape(title) +
         "</h1>\n";
}

std::string HtmlPageEnd() { return "</body>\n</html>\n"; }

std::string HtmlLabel(std::string_view data, std::string_view mac,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "<div class=\"label\" data-row=\"" + HtmlEscape(data) + "\">\n" +
                    Cell("p", mac, "mac") + "\n<dl>\n";
  // A field without a value loses its name as well, so that names and values stay paired in the
  // label's two-column grid.
  for (const auto& [name, value] : fields)
    if (!value.empty()) out += Cell("dt", name) + Cell("dd", value) + "\n";
  return out + "</dl>\n</div>\n";
}

std::string HtmlRunTable(const TReportRun& run) {
  auto row = [](int name, const std::string& value) {
    return "<tr>" + Cell("th", TextOf(name)) + Cell("td", value) + "</tr>\n";
  };
  std::string out = "<h2>" + HtmlEscape(TextOf(kTextHtmlRun)) + "</h2>\n<table class=\"run\">\n";
  out += row(kTextHtmlAction, run.What);
  out += row(kTextHtmlStarted, TimeText(run.Started));
  // An empty User or Computer is filled in from the process that writes the page.
  out += row(kTextHtmlUser, run.User.empty() ? OwnUser() : run.User);
  out += row(kTextHtmlComputer, run.Computer.empty() ? OwnComputer() : run.Computer);
  for (const std::string& note : run.Notes) out += row(kTextHtmlChoice, note);
  return out + "</table>\n";
}

std::string HtmlHead(const TReportRun& run) {
  std::string out = HtmlPageStart(TextOf(kTextHtmlTitle, {run.What})) + HtmlRunTable(run);
  out +=
      "<h2>" + HtmlEscape(TextOf(kTextHtmlUnits)) + "</h2>\n<table class=\"units\">\n<thead><tr>";
  // These eight headings must keep the order of the cells in HtmlUnitRow.
  for (int heading : {kTextHtmlHost, kTextHtmlPort, kTextHtmlMac, kTextHtmlFirmware, kTextHtmlState,
                      kTextHtmlReason, kTextHtmlChanges, kTextHtmlError})
    out += Cell("th", TextOf(heading));
  return out + "</tr></thead>\n<tbody>\n";
}

std::string HtmlUnitRow(const std::string& text) {
  const TJson line = Parsed(text);
  const std::string state = Member(line, "state");
  std::string changes;
  if (auto c = line.find("changes"); c != line.end() && c->is_object())
    for (const auto& [key, pair] : c->items())
      if (pair.is_array() && pair.size() == 2)
        changes += (changes.empty() ? "" : "\n") + key + ": " + Plain(pair[0]) + " \u2192 " +
                   Plain(pair[1]);
  std::string error = Member(line, "error");
  if (const std::string warning = Member(line, "warning"); !warning.empty())
    error += (error.empty() ? "" : "\n") + warning;
  // Escaping comes before the line breaks go in; the other way round the "<br>" would be escaped
  // and shown as text. The loop ends because each pass removes one newline and adds none.
  std::string changesCell = HtmlEscape(changes);
  for (std::size_t at; (at = changesCell.find('\n')) != std::string::npos;)
    changesCell.replace(at, 1, "<br>");
  // The state is also the row's class, which the style sheet uses to colour the state cell.
  return "<tr class=\"" + HtmlEscape(state) + "\">" + Cell("td", Member(line, "host")) +
         Cell("td", Member(line, "port")) + Cell("td", Member(line, "mac")) +
         Cell("td", Member(line, "firmware")) + "<td class=\"state\">" + StateCell(state) +
         "</td><td class=\"reason\">" + ReasonCell(Member(line, "reason")) +
         "</td><td class=\"changes\">" + changesCell + "</td>" + Cell("td", error, "error") +
         "</tr>\n";
}

// Ends the page without a summary. It closes the table itself, so it takes the place of HtmlFoot
// and is not used along with it.
std::string HtmlRowsEnd() { return "</tbody>\n</table>\n" + HtmlPageEnd(); }

std::string HtmlSummary(const TReportRun& run, const std::vector<std::string>& lines) {
  int counts[kOutcomeCount] = {};
  for (const std::string& text : lines) {
    TOutcome state;
    // A line whose state is unknown is counted in no state but still in lines.size(), so the total
    // below can be larger than the sum of the states. The total counts lines: a unit with two
    // lines counts twice.
    if (ParseOutcome(Member(Parsed(text), "state"), state)) ++counts[static_cast<int>(state)];
  }
  std::string states;
  for (TOutcome s :
       {TOutcome::Changed, TOutcome::Unchanged, TOutcome::WouldChange, TOutcome::Failed,
        TOutcome::Unverified, TOutcome::Skipped, TOutcome::NotContacted})
    states += (states.empty() ? "" : ", ") + std::to_string(counts[static_cast<int>(s)]) + " " +
              OutcomeWords(s);
  auto row = [](int name, const std::string& value) {
    return "<tr>" + Cell("th", TextOf(name)) + Cell("td", value) + "</tr>\n";
  };
  return "</tbody>\n</table>\n<h2>" + HtmlEscape(TextOf(kTextHtmlSummary)) +
         "</h2>\n<table class=\"run\">\n" + row(kTextHtmlEnded, TimeText(run.Ended)) +
         row(kTextHtmlUnits, std::to_string(lines.size()) + ": " + states) + "</table>\n";
}

// Needs the same lines that were written as rows, since the counts and the labels are worked out
// from them afresh. The labels follow the summary, after the units' table is closed.
std::string HtmlFoot(const TReportRun& run, const std::vector<std::string>& lines) {
  std::string labels;
  if (run.Labels) {
    TLabelSheet sheet;
    for (const std::string& line : lines) sheet.Add(line, run.Ended);
    labels = sheet.View();
  }
  return HtmlSummary(run, lines) + labels + HtmlPageEnd();
}

std::string ReportHtml(const TReportRun& run, const std::vector<std::string>& lines) {
  std::string page = HtmlHead(run);
  for (const std::string& line : lines) page += HtmlUnitRow(line);
  return page + HtmlFoot(run, lines);
}

}  // namespace fleet
