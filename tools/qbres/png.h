#pragma once
// PNG files for the desktop's icon theme, which takes no other bitmap form.
#include <string>

// An 8-bit RGBA, non-interlaced PNG of width x height pixels; rgba holds the
// rows top first, four bytes a pixel.
std::string EncodePngRgba(int width, int height, const std::string& rgba);
