#include "device/console_ui.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "lang/text_numbers.h"
#include "util/output_text.h"
#include "util/text.h"

namespace {

// The value of the first field with key letter (without case), to the next
// "|" or the end; nothing when absent.
bool FieldValue(std::string_view markup, char key, std::string& value) {
  // The bound keeps i + 2 inside the text. In "|T:Hello|I:!" key T matches at 0, the value starts
  // at 3 and ends before the bar at 8. An empty value still counts as found.
  for (std::size_t i = 0; i + 2 < markup.size(); ++i) {
    if (markup[i] != '|' || markup[i + 2] != ':') continue;
    if (UpperChar(static_cast<unsigned char>(markup[i + 1])) !=
        UpperChar(static_cast<unsigned char>(key)))
      continue;
    std::size_t from = i + 3;
    std::size_t to = markup.find('|', from);
    value = std::string(markup.substr(from, to == std::string_view::npos ? to : to - from));
    return true;
  }
  return false;
}

std::string WithTextField(std::string_view markup) {
  std::string m(markup);
  // Text before the first field becomes the T field: "Hello|I:!" turns into "|T:Hello|I:!". Markup
  // starting with "T:" only needs the bar added below.
  if (!m.starts_with("T:") && m.find("|T:") == std::string::npos) m = "|T:" + m;
  if (!m.starts_with("|")) m = "|" + m;
  return m;
}

std::string StripTags(std::string_view text) {
  std::string out;
  std::size_t lineEnd = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The end of the current line is looked up once per line; a tag has to close before it, or its
    // "<" stays as text.
    if (i >= lineEnd) {
      lineEnd = text.find('\r', i);
      if (lineEnd == std::string_view::npos) lineEnd = text.size();
    }
    // The search for ">" starts at i + 2, so "<b>" is removed but a lone "<>" is kept.
    if (text[i] == '<' && i + 2 < lineEnd) {
      std::size_t close = text.find('>', i + 2);
      if (close != std::string_view::npos && close < lineEnd) {
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string Visible(std::string_view text) {
  std::string s = StripTags(text);
  for (char& c : s)
    if (c == '^') c = ' ';
  // Decoded last, so that a character coming out of an entity is not taken for a tag or a caret.
  DecodeEntities(s);
  return s;
}

// The exchanges running under a console UI now, for StopRunning.
std::mutex gRunningMutex;
// Not owned; each entry is removed before its RunProgress returns.
std::vector<TExchangeWork*> gRunning;

}  // namespace

std::string MarkupPlainText(std::string_view markup) {
  std::string value;
  FieldValue(WithTextField(markup), 'T', value);
  return Visible(value);
}

char MarkupIconCode(std::string_view markup) {
  std::string icons;
  if (!FieldValue(WithTextField(markup), 'I', icons)) return 0;
  icons = UpperText(icons);
  for (const std::string& entry : SplitLines(icons)) {
    if (entry.empty()) continue;
    // The first entry with a known letter decides: "!" gives '!', while one beginning "!-" gives 0
    // and later entries are not looked at.
    if (std::string_view("I?!XH").find(entry[0]) != std::string_view::npos)
      return entry.size() > 1 && entry[1] == '-' ? 0 : entry[0];
  }
  return 0;
}

std::string InlinePlainText(std::string_view text) {
  std::string_view t = text;
  if (t.starts_with("I:")) {
    std::size_t cr = t.find('\r');
    // Without a CR the whole text is the icon line, and nothing remains to show.
    t = cr == std::string_view::npos ? std::string_view() : t.substr(cr + 1);
  }
  return Visible(t);
}

TConsoleExchangeUi::TConsoleExchangeUi(TextFunction text, MessageFunction message, std::FILE* out)
    : text_(std::move(text)), message_(std::move(message)), out_(out) {}

void TConsoleExchangeUi::Print(std::string_view cp1250) {
  std::string utf8 = Cp1250ToUtf8(cp1250);
  std::replace(utf8.begin(), utf8.end(), '\r', '\n');
  // A message may carry what the unit showed (its MAC address, another
  // unit's answer).
  std::string lines = ControlsVisible(TrimEnd(utf8, "\n"));
  if (lines.empty()) return;
  if (LocaleOutput) lines = ForOutput(lines);
  std::fprintf(out_, "%s\n", lines.c_str());
  std::fflush(out_);
}

void TConsoleExchangeUi::StopRunning() {
  std::lock_guard lock(gRunningMutex);
  // The lock is held during the calls, so no RunProgress can unlist its work and return while it
  // is being used here.
  for (TExchangeWork* work : gRunning) work->RequestStop();
}

void TConsoleExchangeUi::RunProgress(TExchangeWork& work, std::string_view) {
  {
    std::lock_guard lock(gRunningMutex);
    gRunning.push_back(&work);
  }
  // Off the list before the work can go away, also when this returns early.
  struct TUnlist {
    TExchangeWork* work;
    ~TUnlist() {
      std::lock_guard lock(gRunningMutex);
      gRunning.erase(std::find(gRunning.begin(), gRunning.end(), work));
    }
  } unlist{&work};
  // An interrupt that came before the work was on the list is seen here.
  bool stopAsked = Interrupted && Interrupted();
  if (stopAsked) work.RequestStop();
  work.Start();
  for (;;) {
    bool finished = work.WaitFinished(100);
    if (!stopAsked && Interrupted && Interrupted()) {
      work.RequestStop();
      stopAsked = true;
    }
    // Taken after finished was read, so the last text is still printed before the loop ends.
    std::string text = work.TakePendingText();
    if (!text.empty() && ShowProgress) Print(InlinePlainText(message_(text)));
    if (finished) return;
  }
}

TExchangeAnswer TConsoleExchangeUi::ShowMessage(const std::string& markup) {
  TExchangeAnswer answer;
  if (markup.empty() || (Interrupted && Interrupted())) return answer;
  std::string m = message_(markup);
  LastMessage = MarkupPlainText(m);
  AllMessages += LastMessage + "\r";
  LastIcon = MarkupIconCode(m);
  PlainMessages += (PlainMessages.empty() ? "" : "\n") + LastMessage;
  std::string shown = LastMessage;
  static const char kCodes[] = "I?!XH";
  for (int i = 0; i < 5; ++i)
    if (LastIcon == kCodes[i]) shown = text_(kTextFirstIconTitle + i) + ": " + shown;
  Print(shown);
  answer.Button = 1;
  return answer;
}
