#pragma once
// The console side of the exchange seam: progress texts and messages as
// plain text on a stream (standard error for the command-line tool), markup
// tags removed, entities decoded, line breaks kept, converted to UTF-8.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "device/exchange_ui.h"

// The visible text of a message markup (its T field, or the part before the
// first field) with the inline tags removed and entities decoded; CR becomes
// a line break. Windows-1250 in and out. The markup is taken as it is after
// LangMessage (parameters filled, "¦" already CR).
std::string MarkupPlainText(std::string_view markup);
// The code letter of the first built-in icon of the markup's I field
// ('I', '?', '!', 'X', 'H'), or 0 when it has none.
char MarkupIconCode(std::string_view markup);
// The same for an inline text (a progress text): tags removed, entities
// decoded, a first "I:" icon line dropped.
std::string InlinePlainText(std::string_view text);

class TConsoleExchangeUi : public TExchangeUi {
 public:
  using TextFunction = std::function<std::string(int)>;
  using MessageFunction = std::function<std::string(std::string_view)>;

  // text: LangText; message: LangMessage. out: where everything goes.
  TConsoleExchangeUi(TextFunction text, MessageFunction message, std::FILE* out = stderr);

  void RunProgress(TExchangeWork& work, std::string_view iconList) override;
  TExchangeAnswer ShowMessage(const std::string& markup) override;
  std::string Text(int n) override { return text_(n); }

  // Off: progress texts are not printed (messages still are).
  bool ShowProgress = true;
  // On: written in the locale's character set (util/output_text.h), for a
  // terminal or a pipe; off: UTF-8, for what collects the text as data.
  bool LocaleOutput = false;
  // When set and true, the user has interrupted the tool: a running exchange
  // is asked to stop, and what it would have told is not shown.
  std::function<bool()> Interrupted;
  // Asks every exchange that a console UI of this process runs now to stop
  // at once (Interrupted is looked at only between waits of 100 ms). Safe
  // from any thread: the tool's signal thread calls it.
  static void StopRunning();
  // The last message shown, as plain text (Windows-1250), for the caller;
  // and every message shown, one after another, each ended by CR.
  std::string LastMessage;
  std::string AllMessages;
  char LastIcon = 0;
  // Every message shown, as plain text without its icon's title ("error: "),
  // one after another with a line break between: what a result line quotes.
  std::string PlainMessages;

 private:
  void Print(std::string_view cp1250);
  TextFunction text_;
  MessageFunction message_;
  std::FILE* out_;
};
