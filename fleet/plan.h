#pragma once
// The plan of a change before it is made: per key, how many units would go
// from which value to which, read off the "changes" of each unit's result
// of a check run (apply --check: {"speed": [9600, 19200]}), so that a change
// of hundreds of units can be read in a few lines and agreed to once. The
// tool's plan (PlanText, fleet/fleet.h) and the Units window's are this one.
#include <string>
#include <vector>

#include "fleet/json.h"

namespace fleet {

struct TPlanStep {
  std::string From, To;  // the values as the result lines give them (UTF-8)
  int Units = 0;
};

struct TPlanKey {
  std::string Key;               // a key of set
  std::vector<TPlanStep> Steps;  // in the order first seen (SortSteps: most units first)
  int Units() const;
};

struct TPlan {
  std::vector<TPlanKey> Keys;  // in the order first seen
  int Changing = 0;            // units with at least one change
  int Units = 0;               // units counted
  // Adds one unit's "changes" object (key: [now, asked]); null or {} adds a
  // unit without a change.
  void Add(const TJson& changes);
  // Each key's steps most units first, those of as many in the order first
  // seen.
  void SortSteps();
};

}  // namespace fleet
