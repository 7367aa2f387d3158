#pragma once
// TWTP: the small modal window shown while a worker thread talks to the
// device: an icon, a few lines of formatted text that the worker updates,
// the busy bar and a Cancel button. It closes itself when the worker ends,
// and never closes before: the caller may free the worker once the window
// has returned.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/exchange_ui.h"
#include "ui/kit/worm_bar.h"
#include "ui/platform/forms.h"
#include "ui/platform/menus.h"
#include "ui/platform/stdctrls.h"

class TWTP : public TForm {
 public:
  QB_CLASS(TWTP, TForm)
  // work: the worker (not owned; null for a window that only shows texts).
  // iconList: packed image names, one a line ("Buy": 32x32_BUY).
  TWTP(TComponent* owner, TExchangeWork* work, const std::string& initialText,
       const std::string& iconList);
  ~TWTP() override;

  TImage* WTP_Img_Txt;
  TImage* WTP_Img_Ico;
  TPanel* WTP_Pnl_Prg0;
  TPanel* WTP_Pnl_Prg1;
  TImage* WTP_Img_Prg;
  TButton* WTP_Btn_Cancel;
  TTimer* WTP_Tim;

  // A new text for the window, from any thread; the timer shows the latest.
  void SetPendingText(std::string text);
  void WTP_TimTimer(TComponent* sender);
  void WTP_Btn_CancelClick(TComponent* sender);

  bool Cancelled() const { return cancelled_; }
  // What the window shows (tests and the gallery).
  int IconIndex() const { return icon_index_; }
  int DrawnIconIndex() const { return drawn_icon_; }
  const std::vector<std::string>& IconNames() const { return icons_; }
  int TextY() const { return text_y_; }
  const std::string& ShownText() const { return shown_text_; }
  TLumWormBar* WormBar() const { return worm_.get(); }
  TExchangeWork* Work() const { return work_; }

  // The window's offset: how far the user moved progress windows so far.
  static TPoint& Offset();

 private:
  friend void RunProgress(TWTP& window);
  bool WorkFinished();
  void WidenFor(const std::string& text);
  static constexpr int kTextLeft = 60, kTextRightMargin = 16;
  TExchangeWork* work_;
  std::vector<std::string> icons_;
  int drawn_icon_ = -1;
  int icon_index_ = 0;
  bool cancelled_ = false;
  bool started_ = false;
  bool finished_ = false;
  int text_y_ = 0;
  std::string shown_text_;
  std::mutex pending_mutex_;
  std::string pending_;
  std::unique_ptr<TLumWormBar> worm_;
};

// How the progress window is translated: the language layer's LangTranslate,
// which sits above this kit, so the program hands it in at start-up. Until
// then the window keeps its design captions.
void SetProgressWindowTranslator(std::function<void(TComponent*)> translate);

// Shows the window modally, starts the worker once the window is shown, and
// returns when the worker has ended; the window frees itself when it
// closes, so do not touch it after.
void RunProgress(TWTP& window);

// The window side of the exchange seam: the progress window and the message
// dialog.
class TWindowExchangeUi : public TExchangeUi {
 public:
  // owner: the window the progress window is centred on (null: the active
  // form, or the screen).
  explicit TWindowExchangeUi(TCustomForm* owner = nullptr) : owner_(owner) {}
  void RunProgress(TExchangeWork& work, std::string_view iconList) override;
  TExchangeAnswer ShowMessage(const std::string& markup) override;
  std::string Text(int n) override;
  void RestoreFocus() override;

 private:
  TCustomForm* owner_;
};
