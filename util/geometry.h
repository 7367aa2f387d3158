#pragma once
// A point in pixels; which coordinates (screen, client, work area) is up to
// the one who hands it over.
struct TPoint {
  int X = 0;
  int Y = 0;
};
