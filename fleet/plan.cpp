/*
 * Counts how many units share the same change of the same key. Add takes one unit's pairs, finds
 * the key and then the step with the same two texts, and adds either where it is new, so both stay
 * in the order first seen; SortSteps later reorders the steps but not the keys.
 */
#include "fleet/plan.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace fleet {
namespace {

std::string ValueText(const TJson& v) {
  // A string is taken bare and a number as JSON writes it, so 9600 and "9600" fall into the same
  // step.
  if (v.is_null()) return "null";
  return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

int TPlanKey::Units() const {
  int n = 0;
  for (const TPlanStep& s : Steps) n += s.Units;
  return n;
}

void TPlan::Add(const TJson& changes) {
  ++Units;
  if (!changes.is_object() || changes.empty()) return;
  ++Changing;
  for (const auto& [key, pair] : changes.items()) {
    if (!pair.is_array() || pair.size() != 2) continue;
    const std::string from = ValueText(pair[0]), to = ValueText(pair[1]);
    auto k = Keys.begin();
    while (k != Keys.end() && k->Key != key) ++k;
    if (k == Keys.end()) {
      Keys.push_back(TPlanKey{key, {}});
      k = Keys.end() - 1;
    }
    auto s = k->Steps.begin();
    while (s != k->Steps.end() && (s->From != from || s->To != to)) ++s;
    if (s == k->Steps.end())
      k->Steps.push_back(TPlanStep{from, to, 1});
    else
      ++s->Units;
  }
}

void TPlan::SortSteps() {
  for (TPlanKey& k : Keys)
    std::stable_sort(k.Steps.begin(), k.Steps.end(),
                     [](const TPlanStep& a, const TPlanStep& b) { return a.Units > b.Units; });
}

}  // namespace fleet
