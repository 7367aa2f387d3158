#pragma once
// A page of labels (qbsetup-cli --labels FILE.html, or the label view that
// ends an HTML report) as python3's html.parser reads it: a page whose tags
// do not nest is a failure, else what a printer would show of each label.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

inline constexpr const char* kLabelPageReader = R"PY(
import sys
from html.parser import HTMLParser
VOID = {"meta", "br", "link", "img", "input", "hr"}
class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.labels, self.label, self.text, self.lang = [], [], None, None, ""
        self.views = 0
    def handle_starttag(self, tag, attrs):
        if tag in VOID:
            return
        self.open.append(tag)
        a = dict(attrs)
        if tag == "html":
            self.lang = a.get("lang", "")
        elif tag == "section" and a.get("class") == "labels-view":
            self.views += 1
        elif tag == "div" and a.get("class") == "label":
            self.label = [a.get("data-row", "")]
        elif tag in ("p", "dt", "dd") and self.label is not None:
            self.text = ""
    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1] != tag:
            sys.exit("</%s> closes %s at line %d" % (tag, self.open[-1:] or "nothing",
                                                    self.getpos()[0]))
        self.open.pop()
        if tag in ("p", "dt", "dd") and self.label is not None and self.text is not None:
            self.label.append(self.text)
            self.text = None
        elif tag == "div" and self.label is not None:
            self.labels.append(self.label)
            self.label = None
    def handle_data(self, data):
        if self.text is not None:
            self.text += data
page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
page.close()
if page.open:
    sys.exit("not closed: %s" % page.open)
print("lang=%s views=%d" % (page.lang, page.views))
# A label: its MAC address, then each field as name=value.
for label in page.labels:
    mac, fields = label[1], label[2:]
    print(mac + "".join("|%s=%s" % (fields[i], fields[i + 1]) for i in range(0, len(fields) - 1, 2)))
)PY";

// The first line "lang=... views=N", then a line per label:
// "MAC|name=value|...".
inline std::vector<std::string> LabelPageLines(const std::string& file) {
  const TRun run = RunProgram("python3", {"-c", kLabelPageReader, file});
  EXPECT_EQ(run.code, 0) << file << " is no well-formed page: " << run.err << run.out;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
