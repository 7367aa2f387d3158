#pragma once
// Compiling the translators' sources into packed language files: the master
// text file (every text of every language, in numbered blocks) and the key
// source file (components to text numbers, by section).
//
// The pure functions work on lines and are shared by the build, which packs
// the program's own language data, and by the running program, which
// recompiles out-of-date files in its language folder.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/lang.h"

// Cuts a "//" comment (not one preceded by ":", as in a URL), removes every
// "{...}" comment and trims blanks at both ends.
std::string CleanLangSourceLine(std::string_view line);

// The highest text number a master header may carry (the report writes
// numbers with five digits).
inline constexpr long long kMaxMasterTextNumber = 99999;

struct TMasterCompile {
  // Texts of each language of the table, numbered from 0, trailing empty
  // texts removed.
  std::vector<std::string> Texts[kLangCount];
  // "00012 de pl" for every text some language lacks; empty lines separate
  // texts that no language had.
  std::vector<std::string> Report;
  // "Line 17 ignored: en = second" for every source line (counted from 1)
  // that gave no text: before the first header, a second line of one
  // language in a block, an unknown language, a continuation of nothing.
  // The report lists them after the missing texts.
  std::vector<std::string> Ignored;
  // The master, trimmed, with "xx =" lines for the languages each block
  // lacks; Completed tells whether anything was inserted.
  std::vector<std::string> Normalised;
  bool Completed = false;
  // The first header number that did not increase, or that lies above
  // kMaxMasterTextNumber; -1 when all were good. The texts are then
  // incomplete and must not be used.
  long long BadHeader = -1;
};

// Compiles the lines of a master text file. Values "File:name" are read
// from includeFolder (ending in "/").
TMasterCompile CompileMasterText(const std::vector<std::string>& lines,
                                 const std::string& includeFolder);

// The lines of a section index compiled from the lines of a key source.
// A section without keys is written with an empty range (first = last + 1).
std::vector<std::string> CompileKeySource(const std::vector<std::string>& lines);

// The text of the error that ends the program when a master header does
// not increase.
std::string MasterHeaderErrorText(long long header, const std::string& masterPath);

// The master and key source paths: in the language folder, or beside the
// program.
std::string MasterTextFileName();
std::string KeySourceFileName();
// The missing-texts report for a master path: the first "__" of its file
// name replaced by "missing/Missing_".
std::string MissingReportFileName(const std::string& masterPath);
// The normalised copy: ".TXT" replaced by "_COPY_.TXT".
std::string MasterCopyFileName(const std::string& masterPath);

// Shows the header error (the window side installs a message box). The
// program ends after it returns. Without a handler the text goes to
// standard error and the log.
void SetLangCompileErrorHandler(std::function<void(const std::string& text)> handler);

// Rebuilds the five language files when the master is newer than any of
// them, and the section index when the key source is newer. Writes replace
// files only once complete; a write that fails leaves the old file.
// Returns false when nothing was compiled.
bool LangCompileFiles();
// LangCompileFiles, then, when asked, the availability update.
void LangCompileCheck(bool updateAvailability);
