#pragma once
// Where the language layer gets its files: the module table of the packed
// program file, or standalone packed files.
#include <string>
#include <vector>

// True when a file of that name exists (standalone packed file) or the
// module table already knows the name; never loads anything.
bool LangFileKnown(const std::string& name);
// The lines of the packed file or entry of that name; empty when unknown or
// damaged.
std::vector<std::string> LangFileLines(const std::string& name);

// Compiles the language files and the section index from the master
// sources when they are newer; silent when there are no master sources.
// With updateAvailability, the file part of the availability update runs
// afterwards.
void LangCompileCheck(bool updateAvailability);
