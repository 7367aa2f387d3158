#pragma once
// The program's pictures, drawn in code: the image entries of the resource
// block (raw bitmaps) and the window icon file.
#include <string>
#include <vector>

#include "resources/bitmap.h"

struct TPicture {
  std::string Name;  // entry name as the catalogue lists it
  std::string Data;  // unpacked entry data
};

// The pictures at 1x under their names; with scale 2 the same pictures with
// twice the pixels each way, named with kHiDpiSuffix after the name (for
// screens of a higher pixel density). The window icon is drawn at 1x only.
std::vector<TPicture> DrawAllPictures(int scale = 1);
