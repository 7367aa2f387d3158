#pragma once
// Real Czech, Slovak and Polish words in Windows-1250, written as bytes so
// the source stays plain ASCII.
inline constexpr const char* k_zlutoucky_lower =
    "\x9E"
    "lu\x9D"
    "ou\xE8"
    "k\xFD"
    "";  // žluťoučký
inline constexpr const char* k_zlutoucky_upper =
    "\x8E"
    "LU\x8D"
    "OU\xC8"
    "K\xDD"
    "";  // ŽLUŤOUČKÝ
inline constexpr const char* k_pangram =
    "P\xF8"
    "\xED"
    "li\x9A"
    " \x9E"
    "lu\x9D"
    "ou\xE8"
    "k\xFD"
    " k\xF9"
    "\xF2"
    "";  // Příliš žluťoučký kůň
inline constexpr const char* k_pangram_upper =
    "P\xD8"
    "\xCD"
    "LI\x8A"
    " \x8E"
    "LU\x8D"
    "OU\xC8"
    "K\xDD"
    " K\xD9"
    "\xD2"
    "";  // PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ
inline constexpr const char* k_slovak =
    "\xBC"
    "\xFA"
    "bostn\xE1"
    " b\xE1"
    "se\xF2"
    " \xF4"
    "smich \xEF"
    "at\xBE"
    "ov";  // Ľúbostná báseň ôsmich ďatľov
inline constexpr const char* k_slovak_upper =
    "\xBC"
    "\xDA"
    "BOSTN\xC1"
    " B\xC1"
    "SE\xD2"
    " \xD4"
    "SMICH \xCF"
    "AT\xBC"
    "OV";  // ĽÚBOSTNÁ BÁSEŇ ÔSMICH ĎATĽOV
inline constexpr const char* k_polish =
    "Za\xBF"
    "\xF3"
    "\xB3"
    "\xE6"
    " g\xEA"
    "\x9C"
    "l\xB9"
    " ja\x9F"
    "\xF1"
    "";  // Zażółć gęślą jaźń
inline constexpr const char* k_polish_upper =
    "ZA\xAF"
    "\xD3"
    "\xA3"
    "\xC6"
    " G\xCA"
    "\x8C"
    "L\xA5"
    " JA\x8F"
    "\xD1"
    "";  // ZAŻÓŁĆ GĘŚLĄ JAŹŃ
