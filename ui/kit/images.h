#pragma once
// The drawing side of the packed images: raw bitmap entries turned into
// bitmaps, drawn transparently, put on menu items and windows; the hot image
// that darkens under the mouse, the button with enter and leave events, and
// the program's hand and split cursors.
//
// The raw format, the ".Bmp" override files and the darkening numbers are
// the core's (resources/bitmap.h); this side turns them into bitmaps of the
// component layer.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"

// Fills bitmap from the image entry name (case ignored). A file of the
// entry's name with the extension ".Bmp" in the program folder replaces an
// entry that exists. A missing or damaged entry gives 0 x 0; rows beyond
// the end of a short entry stay blank. On a screen of twice the density
// (the one shownOn is on; the primary screen without it) the entry drawn at
// twice the pixels is taken when there is one and no file replaces the
// picture: a bitmap of the same logical size at the ratio 2.
void LoadPackedBitmap(TBitmap& bitmap, std::string_view name, const TControl* shownOn = nullptr);
// Fills bitmap from the bytes of a raw entry; false when the header is
// incomplete.
bool DecodeRawBitmap(TBitmap& bitmap, std::string_view data);
// Draws the entry at (x, y) with its bottom-left colour transparent.
void PaintPackedImage(std::string_view name, TCanvas& canvas, int x, int y);
void SetMenuImage(TMenuItem* item, std::string_view name);
// An icon from an entry that holds an icon file; false when there is none.
bool LoadPackedIcon(TIcon& icon, std::string_view name);
// Gives form the icon of the entry when it has none yet.
void SetFormIcon(TCustomForm* form, std::string_view name);

// Darkens every pixel of a 24- or 32-bit bitmap that is not fuchsia; other
// depths stay as they are.
void DarkenBitmap(TBitmap& bitmap);

// An image whose picture darkens while the mouse is over it (HotImage).
class TLumImage : public TImage {
 public:
  QB_CLASS(TLumImage, TImage)
  explicit TLumImage(TComponent* owner) : TImage(owner) {}
  bool HotImage = false;
  TBitmap HotBitmap;
  TBitmap NorBitmap;

 protected:
  void MouseEnter() override;
  void MouseLeave() override;
};

// A push button with mouse enter and leave events.
class TLumButton : public TButton {
 public:
  QB_CLASS(TLumButton, TButton)
  explicit TLumButton(TComponent* owner) : TButton(owner) {}
};

// Puts the program's cursors into the screen's hand and split slots.
void InstallLumCursors();
