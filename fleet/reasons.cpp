#include "fleet/reasons.h"

#include <array>

#include "fleet/options.h"
#include "lang/text_numbers.h"

namespace fleet {
namespace {

using R = TReason;

// The meanings are texts of the language data, from kTextFirstReason on.
constexpr int Meaning(int i) { return kTextFirstReason + i; }

constexpr std::array<TReasonRow, 33> kReasons{{
    {R::NoAnswer, "no-answer", Meaning(0), kExitNoConnection},
    {R::ConnectRefused, "connect-refused", Meaning(1), kExitNoConnection},
    {R::LocalLimit, "local-limit", Meaning(2), kExitFailed},
    {R::IpFilter, "ip-filter", Meaning(3), kExitTcpRefused},
    {R::TcpSetupOff, "tcp-setup-off", Meaning(4), kExitTcpRefused},
    {R::RefusesTcp, "refuses-tcp", Meaning(5), kExitTcpRefused},
    {R::NoMenu, "no-menu", Meaning(6), kExitFailed},
    {R::NotOffered, "not-offered", Meaning(7), kExitFailed},
    {R::RefusedValue, "refused-value", Meaning(8), kExitFailed},
    {R::LostLine, "lost-line", Meaning(9), kExitFailed},
    {R::NoReturn, "no-return", Meaning(10), kExitFailed},
    {R::NotShown, "not-shown", Meaning(11), kExitFailed},
    {R::NotRestarted, "not-restarted", Meaning(12), kExitFailed},
    {R::OtherUnit, "other-unit", Meaning(13), kExitFailed},
    {R::LockedOut, "locked-out", Meaning(14), kExitFailed},
    {R::NotRestorable, "not-restorable", Meaning(15), kExitFailed},
    {R::AddressTaken, "address-taken", Meaning(16), kExitFailed},
    {R::Interrupted, "interrupted", Meaning(17), kExitFailed},
    {R::OutputClosed, "output-closed", Meaning(32), kExitOutputClosed},
    {R::SkippedByCanary, "skipped-by-canary", Meaning(18), kExitFailed},
    {R::MaxFail, "max-fail", Meaning(19), kExitFailed},
    {R::NoBackup, "no-backup", Meaning(20), kExitDone},
    {R::SameMac, "same-mac", Meaning(21), kExitFailed},
    {R::FileError, "file-error", Meaning(22), kExitFailed},
    {R::PortBusy, "port-busy", Meaning(23), kExitNoConnection},
    {R::PortMissing, "port-missing", Meaning(24), kExitNoConnection},
    {R::PortDenied, "port-denied", Meaning(25), kExitNoConnection},
    {R::NotAPort, "not-a-port", Meaning(26), kExitNoConnection},
    {R::Unplugged, "unplugged", Meaning(27), kExitFailed},
    {R::NoRow, "no-row", Meaning(28), kExitDone},
    {R::PoolEmpty, "pool-empty", Meaning(29), kExitFailed},
    {R::Internal, "internal", Meaning(30), kExitFailed},
    {R::BadUsage, "bad-usage", Meaning(31), kExitUsage},
}};

}  // namespace

std::span<const TReasonRow> Reasons() { return kReasons; }

std::string_view ReasonCode(TReason reason) {
  for (const TReasonRow& row : kReasons)
    if (row.Reason == reason) return row.Code;
  return {};
}

int ReasonExitCode(TReason reason) {
  for (const TReasonRow& row : kReasons)
    if (row.Reason == reason) return row.ExitCode;
  return kExitDone;
}

bool ParseReason(std::string_view code, TReason& reason) {
  for (const TReasonRow& row : kReasons)
    if (row.Code == code) {
      reason = row.Reason;
      return true;
    }
  return false;
}

}  // namespace fleet
