#pragma once
// Why a unit did not end changed or unchanged, as a word a program can act
// on: the "reason" of a result line, a column of the report, the modules'
// return value and a choice of --only. One table holds every reason with
// what it means and the exit code a run of that one unit ends with, so the
// tool, its reports and a window's list of units name them alike.
#include <span>
#include <string>
#include <string_view>

namespace fleet {

enum class TReason {
  None,
  NoAnswer,
  ConnectRefused,
  LocalLimit,
  IpFilter,
  TcpSetupOff,
  RefusesTcp,
  NoMenu,
  NotOffered,
  RefusedValue,
  LostLine,
  NoReturn,
  NotShown,
  NotRestarted,
  OtherUnit,
  LockedOut,
  NotRestorable,
  AddressTaken,
  Interrupted,
  OutputClosed,
  SkippedByCanary,
  MaxFail,
  Cancelled,
  NoBackup,
  SameMac,
  FileError,
  PortBusy,
  PortMissing,
  PortDenied,
  NotAPort,
  Unplugged,
  NoRow,
  PoolEmpty,
  Internal,
  BadUsage,
};

struct TReasonRow {
  TReason Reason;
  std::string_view Code;  // the word of result lines, reports and --only
  int Meaning;            // for people (--help): a text of the language data
  int Words;              // the same in a few words (a table's cell, a report): a text
  int ExitCode;           // what a run of this one unit ends with
};

// Every reason but None, in the order above.
std::span<const TReasonRow> Reasons();
// The row of a reason's code; null for a word that is no reason's code.
const TReasonRow* FindReason(std::string_view code);
// The code of a reason; empty for None.
std::string_view ReasonCode(TReason reason);
// The exit code of a run of one unit that ended for this reason.
int ReasonExitCode(TReason reason);
// False for a word that is no reason's code.
bool ParseReason(std::string_view code, TReason& reason);

}  // namespace fleet
