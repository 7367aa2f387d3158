#pragma once
// The report of a run as one self-contained HTML page that an administrator
// can attach to a ticket: the run (what, when it started, by whom, where,
// the choices that shaped it), a row per unit with its state, reason,
// changes and error, from the units' result lines, and at its end when the
// run ended and the counts of each state. One writer for the tool's
// --report FILE.html and the Units window's export. The page is made of
// pieces, each a function of its own, so that it can be written as the run
// goes (the head, then each row, the foot at the end: every piece in
// between leaves a whole page) and another view of the same units is
// another piece.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace fleet {

struct TReportRun {
  std::string What;  // the action and what it set: "apply desired.json"
  std::time_t Started = 0, Ended = 0;
  std::string User, Computer;      // empty: this process's user and host name
  std::vector<std::string> Notes;  // the run's choices ("canary: 2", "failure limit: 5")
};

// Text for HTML: & < > " ' as entities; the rest as it is (UTF-8).
std::string HtmlEscape(std::string_view text);

// The page's pieces: the head (up to the table of units, open), one unit's
// row from its JSON result line, what closes the table while rows may
// still follow, and the foot that closes it for good (when the run ended,
// the counts of each state over lines).
std::string HtmlHead(const TReportRun& run);
std::string HtmlUnitRow(const std::string& line);
std::string HtmlRowsEnd();
std::string HtmlFoot(const TReportRun& run, const std::vector<std::string>& lines);
// The whole page at once.
std::string ReportHtml(const TReportRun& run, const std::vector<std::string>& lines);

}  // namespace fleet
