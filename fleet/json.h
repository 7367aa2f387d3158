#pragma once
// JSON for the many-unit commands: reading host lines and desired
// configurations, writing result lines and backup files. The values keep the
// order they were put in, so that a unit's line reads like show --json.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "device/connection.h"

namespace fleet {

using TJson = nlohmann::ordered_json;

// Deeper than any file of ours nests: a hostile file of brackets is refused
// before it costs anything.
inline constexpr int kMaxJsonDepth = 16;

// One JSON object from outside input. False with a short reason when the
// text is not JSON, is nested deeper than kMaxJsonDepth or is not an object.
// Never throws.
bool ParseJsonObject(std::string_view text, TJson& object, std::string& error);

// One line in the style of show --json: ", " between members, ": " after
// names, UTF-8 as it is. No line end.
std::string JsonLine(const TJson& value);

// The show --json object of the connection's Current record (names: which
// names of its fields, TShowNames of fleet/unit.h).
TJson ShowObject(const TQuillboxConnection& c);
TJson ShowAliases(const TQuillboxConnection& c);

// A JSON value of outside input for a message: short, on one line.
std::string JsonQuote(const TJson& value);

// A setting's value from a file (a string or a whole number) as set would
// take it on its command line, in Windows-1250; false for any other type.
bool SettingValueText(const TJson& v, std::string& text);

}  // namespace fleet
