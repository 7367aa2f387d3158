#include "fleet/reasons.h"

#include <array>

#include "fleet/options.h"

namespace fleet {
namespace {

using R = TReason;

constexpr std::array<TReasonRow, 33> kReasons{{
    {R::NoAnswer, "no-answer",
     "no connection: nothing answered at the address in time (switched off, unplugged, another "
     "network)",
     kExitNoConnection},
    {R::ConnectRefused, "connect-refused",
     "no connection: the address refused it (nothing listens at the service port)",
     kExitNoConnection},
    {R::LocalLimit, "local-limit",
     "this computer ran out of open files (see ulimit -n) before the unit could be tried; the "
     "unit was not at fault",
     kExitFailed},
    {R::IpFilter, "ip-filter", "the unit's IP filter keeps this computer out", kExitTcpRefused},
    {R::TcpSetupOff, "tcp-setup-off",
     "the unit's TCP Setup is off: it takes no administration over TCP", kExitTcpRefused},
    {R::RefusesTcp, "refuses-tcp",
     "the unit closed the session before its prompt without saying why (an IP filter or TCP "
     "Setup off)",
     kExitTcpRefused},
    {R::NoMenu, "no-menu", "connected, but the unit did not show its menu", kExitFailed},
    {R::NotOffered, "not-offered", "a value this unit's firmware does not offer", kExitFailed},
    {R::RefusedValue, "refused-value", "the unit refused a value and kept its previous one",
     kExitFailed},
    {R::LostLine, "lost-line", "the link was lost during the change", kExitFailed},
    {R::NoReturn, "no-return",
     "the unit did not come back after its restart, or could not be read after the failure",
     kExitFailed},
    {R::NotShown, "not-shown", "the unit's screen did not show a field that was changed",
     kExitFailed},
    {R::NotRestarted, "not-restarted",
     "the restart that puts the values in force was not confirmed, or the unit was not "
     "restarted out of its setup mode",
     kExitFailed},
    {R::OtherUnit, "other-unit",
     "another unit (another MAC address) answered: after the restart, or at the address of a "
     "line of an earlier result; or none showed its MAC address",
     kExitFailed},
    {R::LockedOut, "locked-out",
     "the unit took an IP filter that no longer admits this computer: it cannot be reached from "
     "here any more",
     kExitFailed},
    {R::NotRestorable, "not-restorable",
     "a field of the backup that no change can set on this unit differs from it", kExitFailed},
    {R::AddressTaken, "address-taken",
     "not moved: the unit that held the new address did not move away first", kExitFailed},
    {R::Interrupted, "interrupted", "the run was interrupted (SIGINT, SIGTERM or SIGHUP)",
     kExitFailed},
    {R::OutputClosed, "output-closed",
     "not contacted: standard output was closed (its reader went away) or cannot be written, "
     "so nobody would see the unit's result",
     kExitOutputClosed},
    {R::SkippedByCanary, "skipped-by-canary",
     "not contacted: the canary units did not all end changed or unchanged", kExitFailed},
    {R::MaxFail, "max-fail", "not contacted: the failure limit (--max-fail) was reached",
     kExitFailed},
    {R::Cancelled, "cancelled",
     "not contacted: the run was cancelled in the Units window (the units running ended first)",
     kExitFailed},
    {R::NoBackup, "no-backup", "skipped: the folder holds no backup for the unit's MAC address",
     kExitDone},
    {R::SameMac, "same-mac", "the unit shows the MAC address of another unit of the run",
     kExitFailed},
    {R::FileError, "file-error", "a file of the run (the unit's backup) could not be written",
     kExitFailed},
    {R::PortBusy, "port-busy", "the serial port is held by another program", kExitNoConnection},
    {R::PortMissing, "port-missing", "the serial port does not exist (an adapter not plugged in)",
     kExitNoConnection},
    {R::PortDenied, "port-denied", "this user may not open the serial port (its group)",
     kExitNoConnection},
    {R::NotAPort, "not-a-port", "the name is a folder, a file or no serial port",
     kExitNoConnection},
    {R::Unplugged, "unplugged", "the unit's adapter was pulled out in the middle", kExitFailed},
    {R::NoRow, "no-row",
     "skipped by provision: the unit's MAC address has no row of --units, and no --pool",
     kExitDone},
    {R::PoolEmpty, "pool-empty", "provision: the pool of --pool has no free address left",
     kExitFailed},
    {R::Internal, "internal", "an internal error of this program", kExitFailed},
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
