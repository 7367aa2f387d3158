#pragma once
// The two cursors the program puts in place of the platform's hand and
// horizontal-split cursors: 32 x 32 monochrome pictures with a hot spot.
#include <string>
#include <vector>

struct TMonoCursor {
  int Width = 32, Height = 32;
  int HotX = 0, HotY = 0;
  // One string per row: 'X' black, 'o' white, '.' transparent.
  std::vector<std::string> Rows;
};

// A pointing hand, black outline with white fill, hot spot (10, 4).
const TMonoCursor& LumHandCursor();
// A vertical bar crossed by a two-headed horizontal arrow, hot spot (9, 9).
const TMonoCursor& LumHSplitCursor();
