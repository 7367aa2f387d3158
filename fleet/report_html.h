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
#include <utility>
#include <vector>

namespace fleet {

struct TOptions;

struct TReportRun {
  std::string What;  // the action and what it set: "apply desired.json"
  std::time_t Started = 0, Ended = 0;
  std::string User, Computer;      // empty: this process's user and host name
  std::vector<std::string> Notes;  // the run's choices ("canary: 2", "failure limit: 5")
  bool Labels = false;             // the foot adds the label view of the units done
};

// Text for HTML: & < > " ' as entities; the rest as it is (UTF-8).
std::string HtmlEscape(std::string_view text);

// The choices of a run that shape it, as the page names them in the
// language of the run: a check, the canary units, the failure limit, the
// network changes, the hosts file.
std::vector<std::string> ReportNotes(const TOptions& o);

// Every text of the page is in the language of the run, and its lang
// attribute says which; the states and reasons stay the codes of the
// result lines, with their words beside them.

// The page's pieces: the head (up to the table of units, open), one unit's
// row from its JSON result line, what closes the table while rows may
// still follow, and the foot that closes it for good (the summary: when
// the run ended, the counts of each state over lines; with run.Labels the
// label view of the units done, each label timed at the run's end; the
// page's end).
std::string HtmlHead(const TReportRun& run);
// The pieces other views of the same run share: the page up to its
// heading (title; head is more of the page's head, whole elements), the
// table of the run, and the page's end.
std::string HtmlPageStart(const std::string& title, const std::string& head = {});
std::string HtmlRunTable(const TReportRun& run);
std::string HtmlPageEnd();
// One label of the label view (fleet/labels.h): a box of a label's size with
// the unit's MAC address large and fields (name, value; those without a
// value left out) below it; data is kept in its data-row attribute (the
// sheet's row, read back when a run goes on).
std::string HtmlLabel(std::string_view data, std::string_view mac,
                      const std::vector<std::pair<std::string, std::string>>& fields);
std::string HtmlUnitRow(const std::string& line);
std::string HtmlRowsEnd();
std::string HtmlSummary(const TReportRun& run, const std::vector<std::string>& lines);
std::string HtmlFoot(const TReportRun& run, const std::vector<std::string>& lines);
// The whole page at once.
std::string ReportHtml(const TReportRun& run, const std::vector<std::string>& lines);

}  // namespace fleet
