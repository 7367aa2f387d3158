/*
 * Reads JSON text into ordered objects and writes values back as single lines. Text enters through
 * ParseJsonObject, which checks nesting before it parses and reports failure by its return value;
 * ShowMembers sends the connection's formatted record through it too. JsonLine and JsonQuote write
 * through Dump, so they share its handling of broken UTF-8.
 */
#include "fleet/json.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "fleet/unit.h"
#include "util/text.h"

namespace fleet {
namespace {

// Nesting depth of JSON text without parsing it; strings are skipped.
int NestingDepth(std::string_view text) {
  // Brackets are counted, not matched: {"a":[1]} gives 2, and brackets inside a string add
  // nothing. Unbalanced text is left for the parser to refuse.
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

std::string Dump(const TJson& v) {
  // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool ParseJsonObject(std::string_view text, TJson& object, std::string& error) {
  if (NestingDepth(text) > kMaxJsonDepth) {
    error = TextOf(kTextNestedTooDeeply);
    return false;
  }
  // A key given twice in one object would silently keep one of the two
  // values: which one the user meant is not ours to guess.
  std::vector<std::set<std::string>> keys;
  std::string repeated;
  auto watch = [&](int, TJson::parse_event_t event, TJson& parsed) {
    if (event == TJson::parse_event_t::object_start) {
      // One set per open object, so a key repeats only within its own object: {"a":{"a":1}}
      // passes, {"a":1,"a":2} is refused.
      keys.emplace_back();
    } else if (event == TJson::parse_event_t::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == TJson::parse_event_t::key && !keys.empty() && parsed.is_string()) {
      if (!keys.back().insert(parsed.get<std::string>()).second && repeated.empty())
        repeated = parsed.get<std::string>();
    }
    return true;
  };
  // With exceptions off, a syntax error comes back as a discarded value, so that is tested first.
  object = TJson::parse(text.begin(), text.end(), watch, false);
  if (object.is_discarded()) {
    error = TextOf(kTextNotJson);
    return false;
  }
  if (!repeated.empty()) {
    std::string shown;
    for (char c : repeated.substr(0, 40)) shown += c >= 0x20 && c < 0x7f ? c : '?';
    error = TextOf(kTextKeyTwice, {shown});
    return false;
  }
  if (!object.is_object()) {
    error = TextOf(kTextNotAnObject);
    return false;
  }
  return true;
}

std::string JsonLine(const TJson& v) {
  // Built by hand because a compact dump puts no blanks after separators: {"a":[1,2]} becomes
  // {"a": [1, 2]}.
  if (v.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, member] : v.items()) {
      if (!first) out += ", ";
      first = false;
      out += Dump(TJson(name)) + ": " + JsonLine(member);
    }
    return out + "}";
  }
  if (v.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + JsonLine(v[i]);
    return out + "]";
  }
  return Dump(v);
}

namespace {

TJson ShowMembers(const TQuillboxConnection& c, TShowNames names) {
  // FormatJson is the one place that decides the names and forms of show
  // --json; its text is read back rather than building the object twice.
  TJson object;
  std::string error;
  if (!ParseJsonObject(FormatJson(c, nullptr, names), object, error)) object = TJson::object();
  return object;
}

}  // namespace

TJson ShowObject(const TQuillboxConnection& c) { return ShowMembers(c, TShowNames::All); }

TJson ShowAliases(const TQuillboxConnection& c) { return ShowMembers(c, TShowNames::Aliases); }

std::string JsonQuote(const TJson& value) {
  std::string text = Dump(value);
  // Counts bytes: 60 stay whole, 61 become 57 and three dots.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

bool SettingValueText(const TJson& v, std::string& text) {
  if (v.is_string()) {
    text = Utf8ToCp1250(v.get<std::string>());
    return true;
  }
  // 9600 passes; 9600.0, true and null are refused and leave text untouched.
  if (v.is_number_integer()) {
    text = v.dump();
    return true;
  }
  return false;
}

}  // namespace fleet
