#pragma once
// The report of a run as one self-contained HTML page that an administrator
// can attach to a ticket: the run (what, when, by whom, where, the counts of
// each state) and a row per unit with its state, reason, changes and error,
// from the units' result lines. One writer for the tool's --report FILE.html
// and the Units window's export. The page is built of sections, each a
// function of its own, so that another view of the same units is another
// section.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace fleet {

struct TReportRun {
  std::string What;  // the action and what it set: "apply desired.json"
  std::time_t Started = 0, Ended = 0;
  std::string User, Computer;      // empty: this process's user and host name
  std::vector<std::string> Notes;  // the run's choices ("canary 2", "failure limit 5")
};

// Text for HTML: & < > " ' as entities; the rest as it is (UTF-8).
std::string HtmlEscape(std::string_view text);

// The sections and the page. lines: each unit's JSON result line (its
// state, reason, changes and error).
std::string HtmlRunSection(const TReportRun& run, const std::vector<std::string>& lines);
std::string HtmlUnitsSection(const std::vector<std::string>& lines);
std::string ReportHtml(const TReportRun& run, const std::vector<std::string>& lines);

}  // namespace fleet
