#pragma once
// The desktop's chooser of a file to open or save, or of a folder. Paths
// are the file system's bytes (UTF-8 names on Linux), not program text;
// titles and filters are program text.
#include <functional>
#include <string>
#include <vector>

class TCustomForm;

enum class TChooserKind { OpenFile, SaveFile, Folder };

// Asks the user; path holds the start on entry and the choice on return.
// filters: "Hosts files (*.txt *.csv *.jsonl)" and the like, the first
// chosen at the start. False when the user cancelled.
bool ChooseFileOrFolder(TCustomForm* owner, TChooserKind kind, const std::string& title,
                        const std::vector<std::string>& filters, std::string& path);

// For tests: when set, answers in place of the chooser (the kind and the
// title asked, path to fill in); its result is the chooser's.
extern std::function<bool(TChooserKind kind, const std::string& title, std::string& path)>
    TestChooserHook;
