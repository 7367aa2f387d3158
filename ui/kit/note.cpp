#include "ui/kit/note.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "lang/lang.h"
#include "ui/kit/markup_text.h"
#include "util/text.h"

namespace {
TTHW* g_open_note = nullptr;
constexpr TColor kNoteColor = RGBColor(255, 255, 239);
constexpr int kWrapWidth = 256;
constexpr int kMinTextWidth = 128;

// A bar breaks a note's line as a line break does.
std::vector<std::string> SplitNoteLines(std::string text) {
  std::replace(text.begin(), text.end(), '|', '\r');
  return SplitLines(text, true);
}

// Breaks a line at blanks so that no part is wider than the wrap width (a
// single longer word stays whole).
void WrapLine(const TCanvas& canvas, const std::string& line, std::vector<std::string>& out) {
  if (NoteTextWidth(canvas, line) <= kWrapWidth) {
    out.push_back(line);
    return;
  }
  std::string current;
  size_t pos = 0;
  while (pos <= line.size()) {
    size_t blank = line.find(' ', pos);
    std::string word =
        line.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
    std::string candidate = current.empty() ? word : current + " " + word;
    if (!current.empty() && NoteTextWidth(canvas, candidate) > kWrapWidth) {
      out.push_back(current);
      current = word;
    } else {
      current = candidate;
    }
    if (blank == std::string::npos) break;
    pos = blank + 1;
  }
  out.push_back(current);
}
}  // namespace

namespace {
// Closes a note when the window it belongs to is hidden or closed.
class HostWatch : public QObject {
 public:
  HostWatch(QWidget* host, TTHW* note) : note_(note) { host->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide || e->type() == QEvent::Close) note_->Close();
    return false;
  }

 private:
  TTHW* note_;
};
}  // namespace

int NoteTextWidth(const TCanvas& canvas, const std::string& line) {
  return MarkupTextWidth(line, canvas, true);
}

void DrawNoteText(TCanvas& canvas, int x, int y, const std::string& text, int line_gap) {
  DrawMarkupText(canvas, x, y, text, line_gap, true, true);
}

TTHW::TTHW(TComponent* owner) : TForm(owner) {
  SetName("");
  SetBorderStyle(TFormBorderStyle::None);
  SetFormStyle(TFormStyle::StayOnTop);
  SetColor(kNoteColor);
  KeyPreview = true;
  THW_Img = new TImage(this);
  THW_Img->SetName("THW_Img");
  THW_Img->SetParent(this);
  THW_Img->SetAlign(TAlign::Client);
  THW_Tim = new TTimer(this);
  THW_Tim->SetName("THW_Tim");
  THW_Tim->SetEnabled(false);
  THW_Tim->SetInterval(1);
  THW_Tim->OnTimer = [this](TComponent*) {
    THW_Tim->SetEnabled(false);
    if (Showing()) Close();
  };
  THW_Img->OnClick = [this](TComponent*) { Close(); };
  OnKeyUp = [this](TComponent*, int& key, TShiftState) {
    if (key != Qt::Key_F1 && key != Qt::Key_Print) Close();
  };
  OnDeactivate = [this](TComponent*) { Deactivated(); };
  OnClose = [this](TComponent*, TCloseAction& action) {
    LeaveHost();
    Background.Clear();
    Application().OnDeactivate = saved_app_deactivate_;
    saved_app_deactivate_ = nullptr;
    action = TCloseAction::Free;
  };
  saved_app_deactivate_ = Application().OnDeactivate;
  Application().OnDeactivate = [this](TComponent*) { Deactivated(); };
}

TTHW::~TTHW() {
  delete host_watch_.data();
  if (saved_app_deactivate_)
    Application().OnDeactivate = saved_app_deactivate_;
  else if (g_open_note == this)
    Application().OnDeactivate = nullptr;
  if (g_open_note == this) g_open_note = nullptr;
}

void TTHW::Deactivated() {
  if (!Showing()) return;
  if (TCustomForm* active = Screen().ActiveForm(); active && active != this) active->Refresh();
  // The plain background first, so that closing shows no flicker of the note.
  THW_Img->Picture().Assign(Background);
  THW_Img->Refresh();
  THW_Tim->SetEnabled(true);
}

// A modal window blocks the keys and clicks of every other top-level
// window, so a note of its own would neither close nor go with it. The note
// becomes a window of the one it explains instead: not blocked by it, kept
// above it, and closed when it is hidden or closed.
void TTHW::BelongTo(QWidget* host) {
  QWidget* w = Widget();
  if (!w || !host || host == w) return;
  if (dynamic_cast<TTHW*>(TControl::FromWidget(host))) host = host->parentWidget();
  if (!host) return;
  host = host->window();
  w->setParent(host, w->windowFlags());
  host_ = host;
  host_watch_ = new HostWatch(host, this);
  host_watch_->setParent(w);
}

// Back to a window of its own, so that the host, when it is freed, does not
// take the note's window with it before the note is freed.
void TTHW::LeaveHost() {
  // Closing may come from the watch's own filter, which must outlive it.
  if (host_watch_) {
    if (host_) host_->removeEventFilter(host_watch_);
    host_watch_->deleteLater();
  }
  host_watch_ = nullptr;
  host_ = nullptr;
  QWidget* w = Widget();
  if (w && w->parentWidget()) w->setParent(nullptr, w->windowFlags());
}

TPoint TTHW::NoteSize(const TFont& font, const std::string& text, std::string* laid_out) {
  TBitmap probe;
  probe.SetSize(1, 1);
  TCanvas& canvas = probe.Canvas();
  canvas.Font.Assign(font);
  std::vector<std::string> lines;
  for (const std::string& line : SplitNoteLines(text)) WrapLine(canvas, line, lines);
  int width = kMinTextWidth;
  for (const std::string& line : lines) width = std::max(width, NoteTextWidth(canvas, line));
  const int count = static_cast<int>(lines.size());
  const int height = (canvas.TextHeight("x") + 2) * count - 2;
  if (laid_out) {
    laid_out->clear();
    for (int i = 0; i < count; ++i) *laid_out += (i ? "\r" : "") + lines[static_cast<size_t>(i)];
  }
  return TPoint{width + 38, height + 23};
}

void TTHW::ShowText(TPoint point, const std::string& text) {
  std::string laid_out;
  const TPoint size = NoteSize(Font(), text, &laid_out);
  const int w = size.X, h = size.Y;
  const TRect work = Screen().WorkAreaRect();
  int x = point.X, y = point.Y;
  x = std::min(x, work.Right - w);
  y = std::min(y, work.Bottom - h);
  x = std::max(x, work.Left);
  y = std::max(y, work.Top);
  QWidget* host = QApplication::activeModalWidget();
  if (!host) host = QApplication::activeWindow();
  BelongTo(host);
  SetBounds(x, y, w, h);

  // The screen under the window where the platform can grab it; a plain
  // face colour elsewhere. The offscreen platform has no screen to speak of
  // (its grab converts a whole virtual screen on Qt's worker threads).
  Background.SetPixelFormat(TPixelFormat::Bit24);
  Background.SetSize(w, h);
  QPixmap grab;
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    if (QScreen* screen = QGuiApplication::primaryScreen())
      grab = screen->grabWindow(0, x, y, w, h);
  // The grab holds the screen's device pixels (twice as many each way at
  // 2x) with their ratio: the note keeps them all and draws at that ratio.
  const qreal ratio = grab.isNull() ? 1.0 : grab.devicePixelRatio();
  if (!grab.isNull() && grab.width() >= static_cast<int>(w * ratio) &&
      grab.height() >= static_cast<int>(h * ratio)) {
    QImage shot = grab.toImage().convertToFormat(QImage::Format_RGB32);
    shot.setDevicePixelRatio(ratio);
    Background.SetImage(shot);
  } else {
    Background.SetDevicePixelRatio(ScreenPixelRatio(this));
    Background.Canvas().Brush.Color = clBtnFace;
    Background.Canvas().FillRect(Rect(0, 0, w, h));
  }

  TBitmap& pic = THW_Img->Picture();
  pic.Assign(Background);
  pic.SetPixelFormat(TPixelFormat::Bit32);  // Qt paints 32-bit pixels natively
  TCanvas& c = pic.Canvas();
  c.Font.Assign(Font());
  c.Brush.Style = TBrushStyle::Solid;
  c.Brush.Color = clBlack;
  c.FrameRect(Rect(0, 0, w - 6, h - 6));
  c.Pen.Color = clSilver;
  c.Brush.Color = kNoteColor;
  c.Rectangle(1, 1, w - 7, h - 7);
  // A 50 % dither over the background makes the shadow, in the picture's
  // own pixels (device pixels at a higher ratio).
  const qreal r = pic.DevicePixelRatio();
  QImage& img = const_cast<QImage&>(pic.Image());
  auto dot = [&img](int xx, int yy) {
    if (xx >= 0 && yy >= 0 && xx < img.width() && yy < img.height() && (xx + yy) % 2 == 0)
      reinterpret_cast<QRgb*>(img.scanLine(yy))[xx] = qRgb(0, 0, 0);
  };
  auto px = [r](int logical) { return static_cast<int>(std::lround(logical * r)); };
  for (int yy = px(6); yy < px(h - 6); ++yy)
    for (int xx = px(w - 6); xx < px(w); ++xx) dot(xx, yy);
  for (int yy = px(h - 6); yy < px(h); ++yy)
    for (int xx = px(6); xx < px(w); ++xx) dot(xx, yy);
  c.Font.SetColor(clBlack);
  DrawNoteText(c, 16, 8, laid_out, 2);
  pic.Changed();
  Show();
  Activate();
}

TTHW* ShowNote(TPoint point, const std::string& text) {
  auto* note = new TTHW(&Application());
  g_open_note = note;
  note->ShowText(point, text);
  return note;
}

TTHW* ShowNoteNumber(TPoint point, int number) { return ShowNote(point, LangText(number)); }

TTHW* OpenNote() { return g_open_note; }
