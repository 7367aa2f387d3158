#pragma once
// Why a unit ended as it did, as one code of one table: what a window's
// column, a filter and the reports show beside the state, in place of the
// engine's prose. A unit that ended changed or unchanged as asked has none
// (except one that took an IP filter that keeps this computer out). The
// code is set where the core learns it (the load, the change, the runner);
// the result line's prose stays what the tool prints.
#include <string>
#include <string_view>

#include "device/change_check.h"

namespace fleet {

struct TReasonName {
  const char* Code;  // "no-answer", as results and reports name it
  int Text;          // its words in the language data
};

// Every code, in the order a window's filter lists them.
inline constexpr const char* kReasonNoAnswer = "no-answer";
inline constexpr const char* kReasonIpFilter = "ip-filter";
inline constexpr const char* kReasonTcpSetupOff = "tcp-setup-off";
inline constexpr const char* kReasonRefusesTcp = "refuses-tcp";
inline constexpr const char* kReasonRefusedValue = "refused-value";
inline constexpr const char* kReasonLostLine = "lost-line";
inline constexpr const char* kReasonNotShown = "not-shown";
inline constexpr const char* kReasonOtherUnit = "other-unit";
inline constexpr const char* kReasonNotRestarted = "not-restarted";
inline constexpr const char* kReasonFilterLockout = "filter-lockout";
inline constexpr const char* kReasonBadValue = "bad-value";
inline constexpr const char* kReasonNoBackup = "no-backup";
inline constexpr const char* kReasonBackupFailed = "backup-failed";
inline constexpr const char* kReasonInterrupted = "interrupted";
inline constexpr const char* kReasonCancelled = "cancelled";
inline constexpr const char* kReasonFailureLimit = "failure-limit";
inline constexpr const char* kReasonSkippedByCanary = "skipped-by-canary";
// A serial unit: its port did not open (busy, missing, not for this user, no
// serial port), or its adapter was pulled out in the middle.
inline constexpr const char* kReasonPortBusy = "port-busy";
inline constexpr const char* kReasonPortMissing = "port-missing";
inline constexpr const char* kReasonPortDenied = "port-denied";
inline constexpr const char* kReasonNotAPort = "not-a-port";
inline constexpr const char* kReasonUnplugged = "unplugged";
inline constexpr const char* kReasonInternal = "internal-error";
inline constexpr const char* kReasonOther = "other";

// The text number of a code; 0 for an empty or unknown one.
int ReasonText(std::string_view code);

// The reason of a change the engine judged (device/change_check.h);
// interrupted: the run was stopped while the change went on. Empty for a
// verified change and for one that was not needed.
std::string ChangeReason(const TChangeResult& change, bool interrupted);

}  // namespace fleet
