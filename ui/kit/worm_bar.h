#pragma once
// TLumWormBar: the busy indicator. A thread of its own moves a worm of
// blocks across an image once per second; it shows that work goes on
// without knowing how much is left.
//
// The thread draws every frame into a bitmap of its own and leaves the
// finished frame under a lock; a timer of the user-interface thread puts it
// into the image. The window's painting never sees a half-drawn frame and
// the two threads never touch the same pixels.
#include <QColor>
#include <QImage>
#include <QTimer>
#include <memory>

#include "ui/platform/stdctrls.h"
#include "ui/platform/thread.h"

struct TWormGeometry {
  int Width = 0, Height = 0;
  int Block = 0;      // block width b, the last 2 pixels of it a gap
  int Length = 0;     // worm length n in blocks
  int Positions = 0;  // positions per one-second cycle p
  int Travel = 0;     // t: pixels the worm's head travels
  int StartLead = 0;  // ms the animation starts ahead, so the worm is in view at once
};
TWormGeometry WormGeometry(int width, int height);
// The worm's position (first block index, may be negative) at a phase of
// the cycle in [0, 1).
int WormPosition(const TWormGeometry& g, double phase);
// One frame: the face colour with n blocks of the highlight colour from
// block k on.
void DrawWormFrame(QImage& image, const TWormGeometry& g, int k, const QColor& face,
                   const QColor& highlight);

// Final: it starts its thread as the last step of its own constructor, which
// is safe only while no class derives from it (the rule of
// ui/platform/thread.h; worm_bar.cpp asserts it).
class TLumWormBar final : public TThread {
 public:
  // Starts at once. image must stay alive until Stop (its window stops the
  // bar before it dies).
  TLumWormBar(TImage* image, bool refresh);
  ~TLumWormBar() override;
  // Ends the animation: the thread stops within one frame and the panels
  // around the image are hidden. Called by the owner; safe more than once.
  void Stop();
  // Frames handed to the image so far (tests).
  int FramesShown() const;

 protected:
  void Execute() override;

 private:
  struct TShared;
  void DrawFrame();
  void TakeFrame();
  TImage* image_;
  TControlWatch image_alive_;
  TPanel* parent_panel_ = nullptr;
  TPanel* grand_panel_ = nullptr;
  bool refresh_;
  TWormGeometry geometry_;
  long long start_ms_ = 0;
  int last_k_;
  bool drawing_ = false;
  QColor face_, highlight_;
  QImage frame_;
  std::shared_ptr<TShared> shared_;
  bool stopped_ = false;
  std::unique_ptr<QTimer> take_timer_;
};
