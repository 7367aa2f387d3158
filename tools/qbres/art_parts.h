#pragma once
// The groups of pictures, one source file each.
#include <string>
#include <vector>

#include "resources/bitmap.h"

struct TNamedBitmap {
  std::string Name;
  TRawBitmap Bitmap;
};

// The 32 x 32 and 16 x 16 icons of the dialogs and the progress window.
std::vector<TNamedBitmap> DrawIcons();
// The model pictures and help drawings of the setup guide.
std::vector<TNamedBitmap> DrawDevicePictures();
// The window icon: a 16 x 16, 16-colour icon file of 318 bytes.
std::string DrawFormIcon();
// The same icon for the desktop, size x size pixels as RGBA rows; at 16
// pixels exactly the window icon's pixels.
std::string DrawProgramIconRgba(int size);
// The same drawing as a scalable picture (SVG), for the icon theme's
// scalable size.
std::string DrawProgramIconSvg();
