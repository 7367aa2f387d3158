#include "ui/kit/progress_window.h"

#include <algorithm>

#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "ui/kit/images.h"
#include "ui/kit/markup_text.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/placement.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

// The names of a list, one a line; empty lines name nothing.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names = SplitLines(list);
  std::erase(names, std::string());
  return names;
}

void FillPicture(TImage* image, TColor colour) {
  TBitmap& pic = image->Picture();
  pic.SetPixelFormat(TPixelFormat::Bit24);
  pic.SetDevicePixelRatio(ScreenPixelRatio(image));  // sharp text on any screen
  // An unchanged size keeps the bitmap; the fill below covers all of it, so whatever was drawn
  // before is erased.
  if (pic.Width() != image->Width() || pic.Height() != image->Height())
    pic.SetSize(image->Width(), image->Height());
  TCanvas& c = pic.Canvas();
  c.Brush.Style = TBrushStyle::Solid;
  c.Brush.Color = colour;
  c.FillRect(Rect(0, 0, pic.Width(), pic.Height()));
}

std::function<void(TComponent*)>& Translator() {
  static std::function<void(TComponent*)> translate;
  return translate;
}

}  // namespace

void SetProgressWindowTranslator(std::function<void(TComponent*)> translate) {
  Translator() = std::move(translate);
}

// The one offset shared by all progress windows. It is static because the close handler set by
// ShowFormAt writes through a pointer to it.
TPoint& TWTP::Offset() {
  static TPoint offset{0, 0};
  return offset;
}

TWTP::TWTP(TComponent* owner, TExchangeWork* work, const std::string& initialText,
           const std::string& iconList)
    : TForm(owner), work_(work) {
  SetName("WTP");
  SetBorderStyle(TFormBorderStyle::Dialog);
  SetBorderIcons(biSystemMenu);
  SetFormStyle(TFormStyle::StayOnTop);
  SetColor(clBtnFace);
  Font().SetName("MS Sans Serif");
  Font().SetSize(8);
  SetClientSize(300, 102);

  WTP_Img_Txt = new TImage(this);
  WTP_Img_Txt->SetName("WTP_Img_Txt");
  WTP_Img_Txt->SetParent(this);
  WTP_Img_Txt->SetBounds(0, 0, 300, 102);
  WTP_Img_Txt->SetAutoSize(true);
  WTP_Img_Txt->SetTransparent(true);
  WTP_Img_Ico = new TImage(this);
  WTP_Img_Ico->SetName("WTP_Img_Ico");
  WTP_Img_Ico->SetParent(this);
  WTP_Img_Ico->SetBounds(0, 0, 300, 102);
  WTP_Img_Ico->SetAutoSize(true);
  WTP_Img_Ico->SetTransparent(true);
  FillPicture(WTP_Img_Txt, clBtnFace);
  FillPicture(WTP_Img_Ico, clFuchsia);

  WTP_Pnl_Prg0 = new TPanel(this);
  WTP_Pnl_Prg0->SetName("WTP_Pnl_Prg0");
  WTP_Pnl_Prg0->SetParent(this);
  WTP_Pnl_Prg0->SetBounds(15, 70, 179, 19);
  WTP_Pnl_Prg0->SetBevelOuter(TBevelCut::Lowered);
  WTP_Pnl_Prg0->SetCaption("");
  WTP_Pnl_Prg0->SetAnchors(akLeft | akBottom);
  WTP_Pnl_Prg1 = new TPanel(this);
  WTP_Pnl_Prg1->SetName("WTP_Pnl_Prg1");
  WTP_Pnl_Prg1->SetParent(WTP_Pnl_Prg0);
  WTP_Pnl_Prg1->SetBounds(2, 2, 174, 14);
  WTP_Pnl_Prg1->SetBevelOuter(TBevelCut::None);
  WTP_Pnl_Prg1->SetCaption("");
  WTP_Img_Prg = new TImage(this);
  WTP_Img_Prg->SetName("WTP_Img_Prg");
  WTP_Img_Prg->SetParent(WTP_Pnl_Prg1);
  WTP_Img_Prg->SetBounds(0, 0, 174, 14);
  WTP_Img_Prg->SetAccessibleRole(TAccessibleRole::ProgressBar);

  WTP_Btn_Cancel = new TButton(this);
  WTP_Btn_Cancel->SetName("WTP_Btn_Cancel");
  WTP_Btn_Cancel->SetParent(this);
  WTP_Btn_Cancel->SetBounds(210, 68, 75, 23);
  WTP_Btn_Cancel->SetAnchors(akRight | akBottom);
  WTP_Btn_Cancel->SetCaption("Cancel");
  WTP_Btn_Cancel->SetEnabled(false);
  WTP_Btn_Cancel->OnClick = [this](TComponent* s) { WTP_Btn_CancelClick(s); };

  WTP_Tim = new TTimer(this);
  WTP_Tim->SetName("WTP_Tim");
  WTP_Tim->SetInterval(100);
  WTP_Tim->OnTimer = [this](TComponent* s) { WTP_TimTimer(s); };

  icons_ = SplitNames(iconList);
  if (Translator()) Translator()(this);
  pending_ = initialText;

  // The window stays until its worker has ended: the close box and Esc do
  // nothing before that (the Cancel button asks the worker to stop).
  OnCloseQuery = [this](TComponent*, bool& canClose) { canClose = WorkFinished(); };
  OnClose = [this](TComponent*, TCloseAction&) {
    WTP_Tim->SetEnabled(false);
    work_ = nullptr;
  };
  OnShow = [this](TComponent*) {
    Screen().SetCursor(WTP_Btn_Cancel->Enabled() ? crAppStart : crHourGlass);
    // The worker starts only now that the window is up and modal: before,
    // the calling window could still take a focus change and run handlers
    // that read what the worker writes. A worker that ends at once closes
    // the window at the first tick.
    RunLater(0, [this] {
      if (work_ && !started_) {
        started_ = true;
        work_->Start();
      }
      WTP_TimTimer(WTP_Tim);
    });
  };

  worm_ = std::make_unique<TLumWormBar>(WTP_Img_Prg, false);
  SetCaption("   " + AppName() + " - " + LangText(kTextWaitPlease));
}

TWTP::~TWTP() {
  // The timer and the bar are stopped here, before the base class destructor runs, as both work on
  // controls of this window.
  WTP_Tim->SetEnabled(false);
  if (worm_) worm_->Stop();
  worm_.reset();
  Screen().SetCursor(crDefault);
}

bool TWTP::WorkFinished() {
  // A zero wait only polls, so the window stays responsive. A true result is kept and the worker
  // is not asked again; having no worker counts as finished.
  if (!finished_) finished_ = !work_ || work_->WaitFinished(0);
  return finished_;
}

void TWTP::SetPendingText(std::string text) {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  pending_ = std::move(text);
}

void TWTP::WTP_TimTimer(TComponent*) {
  std::string text;
  if (work_) {
    std::string fromWork = work_->TakePendingText();
    if (!fromWork.empty()) SetPendingText(std::move(fromWork));
  }
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    text.swap(pending_);
  }
  if (text.compare(0, 2, "I:") == 0) {
    const size_t cr = text.find('\r');
    const std::string line = text.substr(0, cr);
    text = cr == std::string::npos ? std::string() : text.substr(cr + 1);
    const std::string name = line.substr(line.rfind(':') + 1);
    if (!name.empty()) {
      auto it = std::find_if(icons_.begin(), icons_.end(),
                             [&](const std::string& s) { return SameText(s, name); });
      if (it == icons_.end()) {
        icons_.push_back(name);
        icon_index_ = static_cast<int>(icons_.size()) - 1;
      } else {
        icon_index_ = static_cast<int>(it - icons_.begin());
      }
    }
  }
  if (!text.empty()) {
    WidenFor(text);
    FillPicture(WTP_Img_Txt, clBtnFace);
    TCanvas& c = WTP_Img_Txt->Picture().Canvas();
    c.Font.Assign(Font());
    text_y_ = text.find('\r') == std::string::npos ? 22 : 14;
    DrawMarkupText(c, kTextLeft, text_y_, text, 4, true, true);
    WTP_Img_Txt->Picture().Changed();
    WTP_Img_Txt->SetAccessibleText(MarkupPlainText(text));
    shown_text_ = text;
  }
  if (icon_index_ != drawn_icon_) {
    FillPicture(WTP_Img_Ico, clFuchsia);
    if (icon_index_ >= 0 && icon_index_ < static_cast<int>(icons_.size())) {
      std::string name = icons_[static_cast<size_t>(icon_index_)];
      if (name.size() == 3) name = "32x32_" + name;
      PaintPackedImage(name, WTP_Img_Ico->Picture().Canvas(), 12, 13);
    }
    WTP_Img_Ico->Picture().SetTransparentColor(clFuchsia);
    WTP_Img_Ico->Picture().Transparent = true;
    WTP_Img_Ico->Picture().Changed();
    drawn_icon_ = icon_index_;
  }
  if (Modal() && WorkFinished()) Close();
}

// A text wider than the room right of the icon widens the window (about its
// centre while it is on the screen), in whatever language and font: a line
// is never cut off at the window's edge.
void TWTP::WidenFor(const std::string& text) {
  TCanvas measure(WTP_Img_Txt->Picture());
  measure.Font.Assign(Font());
  const int needed = kTextLeft + MarkupTextWidth(text, measure, true) + kTextRightMargin;
  if (needed <= ClientWidth()) return;
  TRect before;
  const bool shown = ClientRectOnScreen(before);
  const int grow = needed - ClientWidth();
  SetClientSize(needed, ClientHeight());
  for (TImage* image : {WTP_Img_Txt, WTP_Img_Ico}) image->SetWidth(needed);
  if (shown) {
    SetLeft(Left() - grow / 2);
    KeepInWorkArea(*this);
  }
}

void TWTP::WTP_Btn_CancelClick(TComponent*) {
  cancelled_ = true;
  // Disabled at once so that the stop is requested a single time; the request does not wait for
  // the worker.
  WTP_Btn_Cancel->SetEnabled(false);
  if (work_) work_->RequestStop();
  // The window goes as soon as the worker has stopped (the next tick).
}

void RunProgress(TWTP& window) {
  // Draws the initial text and icon before the window appears, so it does not come up blank.
  window.WTP_TimTimer(window.WTP_Tim);
  // A dialog of the window whose exchange it shows.
  window.SetTransientFor(dynamic_cast<TCustomForm*>(window.Owner()));
  // Blocks until the window has closed. The window is freed by its close handling, so the
  // reference must not be used after this call.
  ShowFormAt(&window, OwnerCentre(window.Owner()), TWTP::Offset(), true);
}

// ---------------------------------------------------------------- exchange seam

namespace {
TCustomForm* ActiveOwner() {
  // Prefers a form that reports itself active; the fallback may be null, and the window is then
  // centred in the work area.
  for (TCustomForm* f : Screen().Forms())
    if (f->Active()) return f;
  return Screen().ActiveForm();
}
}  // namespace

void TWindowExchangeUi::RunProgress(TExchangeWork& work, std::string_view iconList) {
  TCustomForm* owner = owner_ ? owner_ : ActiveOwner();
  // The calling window reacts to nothing while the worker owns the
  // connection (device/connection.h); the hold ends after the worker has.
  const THeldHandlers held(owner);
  // Not deleted here, since closing frees it. The empty text leaves the first words to the worker.
  auto* window = new TWTP(owner, &work, std::string(), std::string(iconList));
  ::RunProgress(*window);
}

TExchangeAnswer TWindowExchangeUi::ShowMessage(const std::string& markup) {
  const TMessageResult r = ShowMessageBox(markup);
  return TExchangeAnswer{r.Button, r.Checks, r.Radio};
}

std::string TWindowExchangeUi::Text(int n) { return LangText(n); }

void TWindowExchangeUi::RestoreFocus() {
  TCustomForm* owner = owner_ ? owner_ : ActiveOwner();
  // A missing or hidden owner is left alone, so restoring the focus never brings up a window that
  // is not showing.
  if (owner && owner->Showing()) owner->Activate();
}
