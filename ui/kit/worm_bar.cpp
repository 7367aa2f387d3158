#include "ui/kit/worm_bar.h"

#include <QPainter>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Rounding as the original arithmetic does it: halves go to the even
// neighbour.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

struct TLumWormBar::TShared {
  std::mutex mutex;
  // Plain bytes, not a QImage: the frame's pixels cross threads by copy,
  // never by Qt's implicit sharing.
  std::vector<uchar> pending;
  int width = 0, height = 0, stride = 0;
  bool fresh = false;  // a frame waits for the image
  bool stopped = false;
  int shown = 0;
};

TWormGeometry WormGeometry(int width, int height) {
  TWormGeometry g;
  g.Width = width;
  g.Height = height;
  g.Block = std::max(4, (2 * height - 1) / 3 + 2);
  g.Length = RoundEven(static_cast<double>(width) / 2.0 / g.Block);
  g.Positions = (width - 1) / g.Block + g.Length;
  g.Travel = width + g.Block * (g.Length - 1) - 1;
  g.StartLead = g.Travel > 0 ? RoundEven(g.Block * 3000.0 / g.Travel) : 0;
  return g;
}

int WormPosition(const TWormGeometry& g, double phase) {
  return RoundEven(g.Positions * phase) + 1 - g.Length;
}

void DrawWormFrame(QImage& image, const TWormGeometry& g, int k, const QColor& face,
                   const QColor& highlight) {
  if (image.isNull()) return;
  image.fill(face);
  QPainter p(&image);
  for (int i = 0; i < g.Length; ++i) {
    const int left = (k + i) * g.Block;
    if (left >= image.width()) break;
    if (left < 0) continue;
    // Right edge exclusive, as the framework's rectangles: b - 2 pixels of
    // block and a 2-pixel gap.
    const int right = std::min(left + g.Block - 3, image.width() - 1);
    p.fillRect(QRect(QPoint(left, 0), QPoint(right, image.height() - 1)), highlight);
  }
}

TLumWormBar::TLumWormBar(TImage* image, bool refresh)
    : image_(image), image_alive_(image), refresh_(refresh), shared_(std::make_shared<TShared>()) {
  parent_panel_ = dynamic_cast<TPanel*>(image->Parent());
  if (parent_panel_) grand_panel_ = dynamic_cast<TPanel*>(parent_panel_->Parent());
  if (parent_panel_) parent_panel_->Show();
  if (grand_panel_) grand_panel_->Show();
  geometry_ = WormGeometry(image->Width(), image->Height());
  image->Picture().SetPixelFormat(TPixelFormat::Bit24);
  image->Picture().SetSize(image->Width(), image->Height());
  // Colours are resolved here, on the user-interface thread: the palette
  // belongs to it.
  face_ = ToQColor(clBtnFace);
  highlight_ = ToQColor(clHighlight);
  frame_ =
      QImage(std::max(1, geometry_.Width), std::max(1, geometry_.Height), QImage::Format_RGB888);
  start_ms_ = NowMs() - geometry_.StartLead;
  // The image takes finished frames on the user-interface thread.
  take_timer_ = std::make_unique<QTimer>();
  take_timer_->setInterval(20);
  QObject::connect(take_timer_.get(), &QTimer::timeout, [this] { TakeFrame(); });
  take_timer_->start();
  last_k_ = -geometry_.Length - 1000;
  Resume();
}

TLumWormBar::~TLumWormBar() { Stop(); }

// The constructor's Resume would let the thread run Execute of a class not
// yet built if anything derived from this one.
static_assert(std::is_final_v<TLumWormBar>, "TLumWormBar starts its thread in its constructor");

void TLumWormBar::TakeFrame() {
  QImage frame;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->stopped || !shared_->fresh || shared_->pending.empty()) return;
    shared_->fresh = false;
    frame = QImage(shared_->pending.data(), shared_->width, shared_->height, shared_->stride,
                   QImage::Format_RGB888)
                .copy();
    ++shared_->shown;
  }
  if (!image_alive_.Alive()) return;
  image_->Picture().SetImage(frame);
  if (refresh_) image_->Refresh();
}

void TLumWormBar::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (take_timer_) take_timer_->stop();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopped = true;
  }
  Terminate();
  WaitFor();  // at most one sleep of 20 ms and one frame
  if (grand_panel_) {
    grand_panel_->Hide();
    if (parent_panel_) parent_panel_->Hide();
  } else if (refresh_ && image_) {
    image_->Refresh();
  }
}

int TLumWormBar::FramesShown() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->shown;
}

void TLumWormBar::Execute() {
  while (!Terminated()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Terminated()) break;
    try {
      DrawFrame();
    } catch (...) {
      // A failed frame is tried again 20 ms later.
    }
  }
}

void TLumWormBar::DrawFrame() {
  if (drawing_) return;
  drawing_ = true;
  const double phase = static_cast<double>((NowMs() - start_ms_) % 1000) / 1000.0;
  const int k = WormPosition(geometry_, phase);
  if (k != last_k_) {
    DrawWormFrame(frame_, geometry_, k, face_, highlight_);
    last_k_ = k;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->stopped) {
      shared_->pending.assign(frame_.constBits(), frame_.constBits() + frame_.sizeInBytes());
      shared_->width = frame_.width();
      shared_->height = frame_.height();
      shared_->stride = static_cast<int>(frame_.bytesPerLine());
      shared_->fresh = true;
    }
  }
  drawing_ = false;
}
