#pragma once
// The one reader of IPv4 addresses typed by a person: command lines, hosts
// files, networks to search, the guide's address field and setting values.
//
// Only one spelling is taken: four decimal parts 0 ... 255, without leading
// zeros, nothing before or after. The C library's resolver reads many more
// ("127.1", "2130706433", "0x7f.0.0.1", "010" as octal 8), so a text in any
// of those reaches some unit, and which one the user meant cannot be told:
// such a text is refused, never rewritten. A host name still goes to the
// resolver as it is.
#include <cstdint>
#include <string>
#include <string_view>

// The address of text in the one spelling above, most significant part
// first; false (address unchanged) for anything else.
bool ParseDottedAddress(std::string_view text, std::uint32_t& address);
bool IsDottedAddress(std::string_view text);
std::string DottedAddress(std::uint32_t address);

// Whether a resolver would read text as a numeric address rather than look
// it up as a name: its last label is all digits (no top-level domain is),
// or every label is a number (decimal, or hexadecimal after "0x"). True
// also for the one spelling above.
bool LooksLikeAddress(std::string_view text);

// Why host cannot be connected to, in plain ASCII for a message ("a numeric
// address must be four decimal parts 0..255 without leading zeros"); empty
// when it is an address in the one spelling or anything else the resolver
// is to look up as a name.
std::string HostSpellingProblem(std::string_view host);
