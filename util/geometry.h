#pragma once
// Plain geometry values shared by the core and the user interface.

struct TPoint {
  int X = 0;
  int Y = 0;
};

inline bool operator==(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }
