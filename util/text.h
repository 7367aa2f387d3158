#pragma once
// Text functions on 8-bit Windows-1250 strings. Every text of the program is
// held in that code page; std::string is used as a byte string throughout.
// The platform's own case mapping knows only a-z, so comparisons without case
// go through the Windows-1250 case pairs here.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Case pairs of Windows-1250: a-z, the accented letters and the few letters
// outside the E0-FE block. Bytes without a pair come back unchanged.
unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);

std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);

// Accented Latin letters to their base letter, keeping their case.
std::string StripDiacritics(std::string_view text);

// text without the blanks and control characters (every byte up to the
// space) at either end, as the device, the settings files and the language
// sources all pad their values.
std::string_view Trim(std::string_view text);
// text without any of the bytes of blanks at either end, or at its end only.
std::string_view Trim(std::string_view text, std::string_view blanks);
std::string_view TrimEnd(std::string_view text, std::string_view blanks);

// The value of one hexadecimal digit of either case; -1 for any other byte.
int HexDigit(char c);

// The lines of text: CR LF, LF and a lone CR each end one. What follows the
// last break is a line when it is not empty, or always with keepEmptyLast
// (for texts whose breaks separate lines rather than end them, so that a
// trailing break still shows as an empty line).
std::vector<std::string> SplitLines(std::string_view text, bool keepEmptyLast = false);

// The parts of text between separators, empty ones included: n separators
// give n + 1 parts, so an empty text is one empty part.
std::vector<std::string> SplitAt(std::string_view text, char separator);

// Equal length and equal after UpperText.
bool SameText(std::string_view a, std::string_view b);

// The word of words nearest to word (a mistyped command, option or key): the
// one the fewest letters off (a letter left out, added, changed, or two
// swapped), at most one letter for a short word and two for a longer one, or
// the one word that starts with it; empty when none is near.
std::string NearestWord(std::string_view word, const std::vector<std::string>& words);

// Position (from 1) of the n-th occurrence of needle in text at or after
// start, without case; occurrences may overlap. A negative start counts from
// the end (-1 is the last character). 0 when there is none.
int FindText(std::string_view needle, std::string_view text, int start = 1, int n = 1);

// Every occurrence of pattern, left to right without overlap, replaced.
std::string ReplaceAll(std::string_view pattern, std::string_view text,
                       std::string_view replacement, bool caseSensitive);

// The part of list before the first separator (or the whole list); it is
// removed from list together with the separator.
std::string TakeToken(std::string& list, std::string_view separator);

// Position (from 1) of the first entry of list that equals token without
// case; entries are each followed by separator (the last may lack it).
int TokenIndex(std::string_view token, std::string_view list, std::string_view separator);

// The byte a character entity stands for: name is the text between "&" and
// ";" ("amp", "#13", "Aacute"). Nothing when the entity is unknown.
std::optional<unsigned char> DecodeEntity(std::string_view name);

// Decodes every entity of text in place, leaving those inside tags ("<...>").
void DecodeEntities(std::string& text);

// Text from outside (what a unit's screen showed) on its way to a terminal:
// every control character but LF and TAB (0x00-0x1F, 0x7F) becomes "?", so
// that an escape sequence in it is seen, not carried out; TAB too where the
// output is read as lines of fields (TTabs::Shown). Windows-1250 or UTF-8
// alike: neither has another byte below 0x20.
enum class TTabs : std::uint8_t { Kept, Shown };
std::string ControlsVisible(std::string_view text, TTabs tabs = TTabs::Kept);

// Outside text (a value typed, a file's bytes) quoted inside a message:
// printable ASCII only (any other byte as "?") and cut after 60 characters
// with "..." (or after limit), so that a huge or hostile value neither
// floods the screen nor drives the terminal.
std::string QuotedText(std::string_view text, std::size_t limit = 60);
// The same without the quotes, for a message whose quotes are its
// language's own („...“ in Czech and Slovak).
std::string OutsideText(std::string_view text, std::size_t limit = 60);

// A moment in UTC to the second as ISO 8601 (2026-12-20T06:07:05Z), the
// form every record of ours that keeps a time writes.
std::string IsoUtcTime(std::time_t when);

// The user-interface boundary: Windows-1250 to UTF-8 and back. A character
// that Windows-1250 cannot hold becomes "?"; so does a byte sequence that is
// not valid UTF-8.
std::string Cp1250ToUtf8(std::string_view text);
std::string Utf8ToCp1250(std::string_view text);
// A UTF-8 text as a JSON string, quotes included: quote and backslash
// escaped, control characters as \u00XX.
std::string JsonQuoted(std::string_view utf8);
// The Unicode code point of one Windows-1250 byte (0xFFFD for the five
// unassigned bytes), and the byte of a code point (nothing when none).
char32_t Cp1250ToUnicode(unsigned char c);
std::optional<unsigned char> UnicodeToCp1250(char32_t cp);
