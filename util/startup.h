#pragma once
// Process-wide start-up values: set once on the main thread before anything
// else runs, read by everyone afterwards.
#include <string>
#include <string_view>

// The utility start-up step: seeds the random generator, builds the CRC-16
// table, fixes the program folder and base name from the executable's own
// file (/proc/self/exe), sets the application name to the base name and keeps
// every non-empty parameter (argv[1..]) in the parameter list.
void UtilStartup(int argc, char** argv);

// Folder of the program file, ending in "/".
const std::string& ProgramFolder();
void SetProgramFolder(std::string folder);  // redirection and tests

// The program file's own name without folder and extension.
const std::string& ProgramBaseName();

const std::string& AppName();  // "QBSetup" once the main program set it
void SetAppName(std::string name);
const std::string& AppTitle();  // "Quillbox Setup"
void SetAppTitle(std::string title);
const std::string& ProductName();  // "Tarvon Pro"
void SetProductName(std::string name);

// Every non-empty parameter in order, each followed by CR.
const std::string& ParamList();
void SetParamList(std::string list);  // tests
// True when one whole parameter equals name without case.
bool ParamPresent(std::string_view name);

// The short month names the whole process uses ("JAN" ... "DEC"); month
// from 1 to 12, empty text outside.
std::string ShortMonthName(int month);

// Where the settings file and the log live: the program folder when it is
// writable and not a system program folder (portable use), otherwise the
// per-user folder below.
std::string DataFolder();
// True for folders below /usr/, /opt/, /bin/ and /sbin/, where installed
// programs live.
bool IsSystemProgramFolder(std::string_view folder);
// $XDG_CONFIG_HOME/QBSetup/ (default ~/.config/QBSetup/), created on demand.
std::string UserConfigFolder();
// $XDG_STATE_HOME/qbsetup/ (default ~/.local/state/qbsetup/), created on
// demand for the user alone: records a program keeps between runs.
std::string UserStateFolder();
// Where records that are kept for their history live (the change log): the
// program folder in portable use, as DataFolder decides it, otherwise
// UserStateFolder().
std::string StateFolder();
