#pragma once
// The one seam between the device exchange engine and whatever shows it.
//
// Every conversation with the device (RunExchange, device/exchange.h) runs a
// worker thread while the user is shown a progress window, and ends with at
// most one message. The engine knows nothing of windows: it calls the four
// operations below, on the thread that called RunExchange. The window
// program implements them with its progress window and message dialog; the
// command-line tool with plain text on standard error (TConsoleExchangeUi,
// device/console_ui.h). The engine itself exists once.
//
// Texts are Windows-1250 bytes throughout, as everywhere in the program.
#include <cstdint>
#include <string>
#include <string_view>

// Which button closed a message and the state of its choices; laid out like
// the message dialog's result.
struct TExchangeAnswer {
  std::uint8_t Button = 0;  // from 1; 0 closed without a button
  std::uint8_t Checks = 0;  // bit n: check box n ticked
  std::uint8_t Radio = 0;   // selected radio button from 1; 0 none
};

// The running exchange as its progress window sees it. Every member may be
// called from the user-interface thread while the worker runs.
class TExchangeWork {
 public:
  virtual ~TExchangeWork() = default;
  // Resumes the worker thread (created suspended). Called exactly once: by
  // RunProgress, or, when RunProgress returned without calling it (its
  // window was closed before it was shown), by the engine itself, which then
  // waits for the end. A second call is a fault the engine asserts; a build
  // without assertions ignores it.
  virtual void Start() = 0;
  // Waits up to timeoutMs (0: just looks) for the worker to end; true once
  // it has ended. The worker's end also wakes a waiter at once.
  virtual bool WaitFinished(int timeoutMs) = 0;
  // The progress text the worker set since the last call, or empty when it
  // set none. Inline markup of the message dialog (<B>, <C...>, entities);
  // CR separates lines; a first line "I:" + name asks for that icon.
  virtual std::string TakePendingText() = 0;
  // The Cancel button: asks the worker to stop at its next pass. The engine
  // leaves Cancel disabled, so a window need not offer it.
  virtual void RequestStop() = 0;
};

class TExchangeUi {
 public:
  virtual ~TExchangeUi() = default;

  // Shows the progress window modally while the worker runs: calls
  // work.Start() once the window is shown (never earlier: see the rule in
  // device/connection.h) and never twice, then shows every text from
  // TakePendingText (polling it about every 100 ms is what the window does),
  // and returns only after WaitFinished has said true, or without having
  // started the work when its window was closed before it was shown.
  // iconList holds one packed image name per line ("Buy": the image
  // 32x32_BUY). The engine passes no initial text: the worker's first
  // pending text is the one to show.
  virtual void RunProgress(TExchangeWork& work, std::string_view iconList) = 0;

  // Shows a message in the markup of the message dialog ("|T:", "|I:",
  // "|*:" parameters, "¦" line breaks as LangMessage expects them) and
  // returns how it was closed. An empty markup shows nothing.
  virtual TExchangeAnswer ShowMessage(const std::string& markup) = 0;

  // Language text number n (LangText of the language layer). Lets the engine
  // build its messages without linking the language layer, and lets tests
  // see which texts were chosen.
  virtual std::string Text(int n) = 0;

  // After the progress window has gone: give the focus back to the owner.
  virtual void RestoreFocus() {}
};
