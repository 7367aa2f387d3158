#pragma once
// The program's pictures, drawn in code: the image entries of the resource
// block (raw bitmaps) and the window icon file.
#include <string>
#include <vector>

struct TPicture {
  std::string Name;  // entry name as the catalogue lists it
  std::string Data;  // unpacked entry data
};

std::vector<TPicture> DrawAllPictures();
