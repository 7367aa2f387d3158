#pragma once
// Packed image entries as bitmaps of the component layer, for the kit's
// windows (message dialog pictures, progress window icons).
#include "ui/platform/graphics.h"

#include <string_view>

// Fills bitmap from the image entry of that name (or its ".Bmp" override
// file); a missing or damaged entry gives an empty bitmap. The bitmap is
// transparent by its bottom-left pixel.
void LoadPackedPicture(TBitmap& bitmap, std::string_view name);
// Draws the entry transparently at (x, y); nothing when it does not exist.
void PaintPackedPicture(std::string_view name, TCanvas& canvas, int x, int y);
