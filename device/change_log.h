#pragma once
// The change log: one JSON line for every change typed to a unit, by any of
// the programs (the settings window, qbsetup-cli set and apply, and so the
// Ansible modules), so that an administrator can say later who changed what
// on which unit. A line is written once the change has been judged, also
// when it failed, since a failed change may still have changed something.
//
// The file is changes.jsonl in StateFolder() (util/startup.h). Lines are
// appended with one write each under a lock of the file, and flushed to the
// disk before the call returns: two programs that change units at once
// never mix their lines, and a line that was reported written is there
// after a power cut. A link or anything but a regular file at the path is
// refused, never followed.
#include <string>

#include "device/quillbox_params.h"

class TQuillboxConnection;
struct TChangeResult;

// One change of one unit.
struct TChangeRecord {
  std::string Time;     // UTC, "YYYY-MM-DDTHH:MM:SSZ"; empty: now
  std::string Command;  // what typed it, as the user called it
  std::string Address;  // host (TCP) or serial port
  int Port = 0;         // TCP service port; 0 over the cable
  std::string Mac;      // the MAC address read at the load
  // The fields before the change and after it as the unit showed them
  // (Windows-1250 inside, as everywhere); a field outside the shown set is
  // unknown. AfterKnown false: what the unit holds after the change was not
  // seen.
  TQuillboxParams Before, After, Requested;
  TFieldSet BeforeShown, AfterShown;
  bool AfterKnown = false;
  // changed, failed or unverified, in the words of the fleet's results.
  std::string State;
  // What was typed: "change" (the settings that differed) or
  // "factory-defaults".
  std::string Action = "change";
};

// Turns the log on for this process: every change sent through
// SendAndCheckChanges and every factory-defaults request is recorded, with
// command as what typed it. path: the file (tests); empty: ChangeLogPath().
// Until it is called nothing is recorded (the library's own tests).
void StartChangeLog(std::string command, std::string path = {});
// Nothing is recorded any more (a test that started the log ends it).
void StopChangeLog();
bool ChangeLogStarted();
// changes.jsonl in StateFolder().
std::string ChangeLogPath();

// The record's line: a JSON object with time, user (sudo_user beside it
// under sudo), hostname, address, port (null over the cable), mac, command,
// action, state, requested (the fields
// asked for that differed), before and after (every field, null where not
// shown; after null when not known). No newline.
std::string ChangeLogLine(const TChangeRecord& record);

// Appends the record's line to path and flushes it. False with a message
// that names the file and why, as the language data's markup ("N|*:..."
// for LangMessage, lang/lang.h).
bool AppendChangeRecord(const TChangeRecord& record, const std::string& path, std::string& error);

// The record of a change the engine judged, sent to the unit at address
// (where the link pointed before the change) whose screen had shown the
// fields beforeShown. The state follows from the verdict: verified is
// changed; unverified, and a failure after a typed line whose screen was
// not read again, are unverified; the rest failed.
TChangeRecord ChangeRecordOf(const TQuillboxConnection& c, const TChangeResult& result,
                             const std::string& address, const TFieldSet& beforeShown);
// When the log is started and the change typed anything: appends its
// record. Empty, or the message when the line could not be written.
std::string RecordChange(const TQuillboxConnection& c, const TChangeResult& result,
                         const std::string& address, const TFieldSet& beforeShown);
// The same for a factory-defaults request that typed its line to a unit
// whose screen showed the fields beforeShown of before. What the unit holds
// afterwards is for a fresh read to tell: unverified.
std::string RecordFactoryDefaults(const TQuillboxConnection& c, const TQuillboxParams& before,
                                  const TFieldSet& beforeShown);
