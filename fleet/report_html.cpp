#include "fleet/report_html.h"

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fleet/fleet.h"
#include "fleet/json.h"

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
    "td.changes{font-family:monospace}";

std::string Cell(const char* tag, std::string_view text, std::string_view cls = {}) {
  std::string out = std::string("<") + tag;
  if (!cls.empty()) out += " class=\"" + HtmlEscape(cls) + "\"";
  return out + ">" + HtmlEscape(text) + "</" + tag + ">";
}

std::string Plain(const TJson& v) {
  if (v.is_null()) return "";
  return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string Member(const TJson& line, const char* name) {
  auto at = line.find(name);
  return at == line.end() ? "" : Plain(*at);
}

std::string TimeText(std::time_t when) {
  if (when == 0) return "";
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
  return text;
}

std::string OwnUser() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  return std::to_string(getuid());
}

std::string OwnComputer() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

TJson Parsed(const std::string& text) {
  TJson line;
  std::string why;
  if (!ParseJsonObject(text, line, why)) return TJson::object();
  return line;
}

}  // namespace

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
      default:
        // Control characters of a unit's screen have no place in a page.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' ? '?' : c;
    }
  return out;
}

std::string HtmlHead(const TReportRun& run) {
  const std::string title = "Quillbox units: " + run.What;
  auto row = [](const char* name, const std::string& value) {
    return "<tr>" + Cell("th", name) + Cell("td", value) + "</tr>\n";
  };
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      HtmlEscape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
      HtmlEscape(title) + "</h1>\n";
  out += "<h2>Run</h2>\n<table class=\"run\">\n";
  out += row("Action", run.What);
  out += row("Started", TimeText(run.Started));
  out += row("User", run.User.empty() ? OwnUser() : run.User);
  out += row("Computer", run.Computer.empty() ? OwnComputer() : run.Computer);
  for (const std::string& note : run.Notes) out += row("Choice", note);
  out += "</table>\n";
  return out + "<h2>Units</h2>\n<table class=\"units\">\n<thead><tr>" + Cell("th", "Host") +
         Cell("th", "Port") + Cell("th", "MAC") + Cell("th", "Firmware") + Cell("th", "State") +
         Cell("th", "Reason") + Cell("th", "Changes") + Cell("th", "Error") +
         "</tr></thead>\n<tbody>\n";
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
  std::string changesCell = HtmlEscape(changes);
  for (std::size_t at; (at = changesCell.find('\n')) != std::string::npos;)
    changesCell.replace(at, 1, "<br>");
  return "<tr class=\"" + HtmlEscape(state) + "\">" + Cell("td", Member(line, "host")) +
         Cell("td", Member(line, "port")) + Cell("td", Member(line, "mac")) +
         Cell("td", Member(line, "firmware")) + Cell("td", state, "state") +
         Cell("td", Member(line, "reason"), "reason") + "<td class=\"changes\">" + changesCell +
         "</td>" + Cell("td", error, "error") + "</tr>\n";
}

std::string HtmlRowsEnd() { return "</tbody>\n</table>\n</body>\n</html>\n"; }

std::string HtmlFoot(const TReportRun& run, const std::vector<std::string>& lines) {
  int counts[kOutcomeCount] = {};
  for (const std::string& text : lines) {
    TOutcome state;
    if (ParseOutcome(Member(Parsed(text), "state"), state)) ++counts[static_cast<int>(state)];
  }
  std::string states;
  for (TOutcome s :
       {TOutcome::Changed, TOutcome::Unchanged, TOutcome::WouldChange, TOutcome::Failed,
        TOutcome::Unverified, TOutcome::Skipped, TOutcome::NotContacted})
    states += (states.empty() ? "" : ", ") + std::to_string(counts[static_cast<int>(s)]) + " " +
              OutcomeWords(s);
  auto row = [](const char* name, const std::string& value) {
    return "<tr>" + Cell("th", name) + Cell("td", value) + "</tr>\n";
  };
  return "</tbody>\n</table>\n<h2>Summary</h2>\n<table class=\"run\">\n" +
         row("Ended", TimeText(run.Ended)) +
         row("Units", std::to_string(lines.size()) + ": " + states) +
         "</table>\n</body>\n</html>\n";
}

std::string ReportHtml(const TReportRun& run, const std::vector<std::string>& lines) {
  std::string page = HtmlHead(run);
  for (const std::string& line : lines) page += HtmlUnitRow(line);
  return page + HtmlFoot(run, lines);
}

}  // namespace fleet
