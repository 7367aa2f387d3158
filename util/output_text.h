#pragma once
// Text for people on a terminal or in a pipe, in the character set of the
// user's locale: UTF-8 as it stands; in any other set (ISO-8859-2, a
// Windows code page, ASCII in the C locale) each letter the set lacks loses
// its accent, and what has no plain form becomes "?". Data (JSON) is not for
// this: it stays UTF-8 whatever the locale.
#include <string>
#include <string_view>

// The character set of the locale the environment names for LC_CTYPE
// (LC_ALL, LC_CTYPE, LANG), as the C library reports it; the process's own
// locale is left as it was. A locale this machine lacks counts by the set
// its name ends in ("cs_CZ.ISO-8859-2"), a name without one as ASCII, and
// so do C and POSIX.
std::string LocaleCodeset();

// The set the output is written in (default UTF-8: what a program that does
// not set it writes).
void SetOutputCodeset(std::string codeset);

// utf8 in the output's set.
std::string ForOutput(std::string_view utf8);
