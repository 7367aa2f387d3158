#pragma once
// Where the language layer gets its files: the module table of the packed
// program file, or standalone packed files.
#include <string>
#include <vector>

// True when a file of that name exists (standalone packed file) or the
// module table already knows the name; never loads anything.
bool LangFileKnown(const std::string& name);
// The lines of the packed file or entry of that name; empty when unknown or
// damaged. Handed over from the module table, which keeps no copy: the
// language layer holds them in tables of its own.
std::vector<std::string> LangFileLines(const std::string& name);
// The file-name prefix in force: the one set, or the program name.
std::string LangEffectivePrefix();
