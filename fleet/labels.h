#pragma once
// The label sheet of provision and backup (--labels FILE.csv): one row per
// unit with what goes on its label, for a label printer's software to
// print from: its MAC address, IP address, firmware, the main settings and
// the time. A row holds only what the unit's own screen showed at the end
// of a run that left it as asked (changed or unchanged): no label is made
// for a unit whose values are not known. The same rows make the label view
// (--labels FILE.html, and the HTML report of such a run): a label per
// unit, ready to print, in the language of the run.
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "fleet/json.h"

namespace fleet {

class TLabelSheet {
 public:
  // The header row: mac,ip,mask,gateway,port,speed,databits,parity,
  // stopbits,flow,firmware,unit,time.
  static std::string Header();

  // Checks that FILE (.csv, or .html for the label page) can be written and
  // takes over the rows of a sheet that is there already (a run that goes
  // on where one stopped), unless it is no sheet of this tool: then it is
  // refused, never overwritten. False with a message.
  bool Open(const std::string& file, std::string& error);

  // The row of a result line (docs/result.schema.json) when the unit ended
  // changed or unchanged with its screen known; a unit on the sheet before
  // (by its MAC address) gets its row replaced. False when the line gives
  // no label.
  bool Add(const std::string& resultLine, std::time_t when);

  // Replaces the file with the header and every row (or the label page),
  // safely: never half a sheet. False with a message.
  bool Write(std::string& error) const;

  // The label view: a section with a label per row, in the order the units
  // came; empty without a row.
  std::string View() const;
  // The label page: the view alone on a page of its own.
  std::string Page() const;

  std::size_t Rows() const { return rows_.size(); }

 private:
  std::string file_;
  bool html_ = false;
  std::vector<std::string> order_;           // MAC addresses in the order they came
  std::map<std::string, std::string> rows_;  // MAC address -> its row, without line end
};

}  // namespace fleet
