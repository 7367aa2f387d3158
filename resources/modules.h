#pragma once
// The process-wide module table: every packed entry the program knows by
// name, from the catalogue appended to the program file or from standalone
// packed files. Entries are read from disk on demand; only the line lists of
// ModuleLines are kept (until TakeModuleLines hands them over). Main thread
// only.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TLumModule {
  std::string Name;         // upper case; for a standalone file the path as asked for
  std::int32_t Offset = 0;  // of the entry in FileName; 0 for a standalone file
  std::int32_t Size = -1;   // of the entry; -1 for a standalone file (the whole file)
  std::string FileName;     // the file that holds the entry
  std::time_t FileAge = 0;  // modification time of FileName when registered
  std::unique_ptr<std::vector<std::string>> Lines;  // filled by the first ModuleLines
};

// Index of the module of that name (compared after upper-casing), or -1.
// Never loads anything.
int FindModule(std::string_view name);
// Registers the entries of a container's catalogue, or a standalone packed
// file; true only when a catalogue with at least one line was read.
bool LoadContainer(const std::string& path);
// FindModule, loading the name itself as a file, then the running program,
// then the program folder + program name, while the name stays unknown.
int FindOrLoadModule(std::string_view name);
// The unpacked entry, read from disk on every call; empty when the name is
// unknown or the entry is damaged.
std::string ModuleText(std::string_view name);
// The entry as lines, kept for the rest of the run; for an unknown name the
// shared empty list. The list stays owned by the table.
const std::vector<std::string>& ModuleLines(std::string_view name);
// The entry as lines, handed over: what ModuleLines kept of it (or reads
// now) leaves the table, so that a caller that keeps lines of its own does
// not hold them twice; a later ModuleLines reads the entry again.
std::vector<std::string> TakeModuleLines(std::string_view name);

// Read-only view of the table (diagnostics).
const std::vector<TLumModule>& TLumModules();

// A byte range of a file: a negative offset counts from the end, a size of
// -1 means up to the end, the range is clipped to the file. Empty without a
// message when the file does not exist; "Couldn't open <path>" is logged when
// it exists but cannot be read.
std::string ReadFileRange(const std::string& path, std::int64_t offset, std::int64_t size);

// The file of the running program (/proc/self/exe unless set; tools set the
// container they work on, tests the file they build).
const std::string& RunningProgramFile();
void SetRunningProgramFile(std::string path);
// Forgets every module and the program folder's listing below (tests and
// tools that open several containers).
void ResetModuleTable();

// The names in the program folder that end in ".bmp" in any case, the only
// ones that can replace a picture, in the folder's order: listed at the first
// call and kept for the rest of the run (listed again only when the program
// folder changes, or after ResetModuleTable). Every picture looks for its
// override file here, and an installed program's folder holds thousands of
// other files.
const std::vector<std::string>& ProgramFolderBitmapFiles();

// A name without a folder stands for the file of that name in the program
// folder; a name with a folder is used as it is.
std::string BesideProgram(const std::string& name);
