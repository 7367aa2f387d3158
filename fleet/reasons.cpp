/*
 * One constant table ties each reason to its code, its two texts and its exit code, and the
 * functions here are linear searches of it, by code or by enumerator. The table is never changed,
 * so the rows, views and spans handed out stay valid for the whole run and the caller frees
 * nothing.
 */
#include "fleet/reasons.h"

#include <array>

#include "fleet/options.h"
#include "lang/text_numbers.h"

namespace fleet {
namespace {

using R = TReason;

// The meanings are texts of the language data, from kTextFirstReason on;
// the words are the short ones a table's cell or a report shows beside the
// code.
constexpr int Meaning(int i) { return kTextFirstReason + i; }

// The number given to Meaning is the text's offset in the language data, not the row's position:
// OutputClosed stands between 17 and 18 but has 32, and Cancelled has 33. Moving a row must
// therefore leave its number alone. The size 34 has to grow with each new row; were it larger than
// the rows written, the remaining ones would be zeroed, with reason None and an empty code, and
// FindReason would then find a row for an empty word.
constexpr std::array<TReasonRow, 34> kReasons{{
    {R::NoAnswer, "no-answer", Meaning(0), kTextReasonNoAnswer, kExitNoConnection},
    {R::ConnectRefused, "connect-refused", Meaning(1), kTextReasonConnectRefused,
     kExitNoConnection},
    {R::LocalLimit, "local-limit", Meaning(2), kTextReasonLocalLimit, kExitFailed},
    {R::IpFilter, "ip-filter", Meaning(3), kTextReasonIpFilter, kExitTcpRefused},
    {R::TcpSetupOff, "tcp-setup-off", Meaning(4), kTextReasonTcpSetupOff, kExitTcpRefused},
    {R::RefusesTcp, "refuses-tcp", Meaning(5), kTextReasonRefusesTcp, kExitTcpRefused},
    {R::NoMenu, "no-menu", Meaning(6), kTextReasonNoMenu, kExitFailed},
    {R::NotOffered, "not-offered", Meaning(7), kTextReasonNotOffered, kExitFailed},
    {R::RefusedValue, "refused-value", Meaning(8), kTextReasonRefusedValue, kExitFailed},
    {R::LostLine, "lost-line", Meaning(9), kTextReasonLostLine, kExitFailed},
    {R::NoReturn, "no-return", Meaning(10), kTextReasonNoReturn, kExitFailed},
    {R::NotShown, "not-shown", Meaning(11), kTextReasonNotShown, kExitFailed},
    {R::NotRestarted, "not-restarted", Meaning(12), kTextReasonNotRestarted, kExitFailed},
    {R::OtherUnit, "other-unit", Meaning(13), kTextReasonOtherUnit, kExitFailed},
    {R::LockedOut, "locked-out", Meaning(14), kTextReasonLockedOut, kExitFailed},
    {R::NotRestorable, "not-restorable", Meaning(15), kTextReasonNotRestorable, kExitFailed},
    {R::AddressTaken, "address-taken", Meaning(16), kTextReasonAddressTaken, kExitFailed},
    {R::Interrupted, "interrupted", Meaning(17), kTextReasonInterrupted, kExitFailed},
    {R::OutputClosed, "output-closed", Meaning(32), kTextReasonOutputClosed, kExitOutputClosed},
    {R::SkippedByCanary, "skipped-by-canary", Meaning(18), kTextReasonSkippedByCanary, kExitFailed},
    {R::MaxFail, "max-fail", Meaning(19), kTextReasonMaxFail, kExitFailed},
    {R::Cancelled, "cancelled", Meaning(33), kTextReasonCancelled, kExitFailed},
    {R::NoBackup, "no-backup", Meaning(20), kTextReasonNoBackup, kExitDone},
    {R::SameMac, "same-mac", Meaning(21), kTextReasonSameMac, kExitFailed},
    {R::FileError, "file-error", Meaning(22), kTextReasonFileError, kExitFailed},
    {R::PortBusy, "port-busy", Meaning(23), kTextReasonPortBusy, kExitNoConnection},
    {R::PortMissing, "port-missing", Meaning(24), kTextReasonPortMissing, kExitNoConnection},
    {R::PortDenied, "port-denied", Meaning(25), kTextReasonPortDenied, kExitNoConnection},
    {R::NotAPort, "not-a-port", Meaning(26), kTextReasonNotAPort, kExitNoConnection},
    {R::Unplugged, "unplugged", Meaning(27), kTextReasonUnplugged, kExitFailed},
    {R::NoRow, "no-row", Meaning(28), kTextReasonNoRow, kExitDone},
    {R::PoolEmpty, "pool-empty", Meaning(29), kTextReasonPoolEmpty, kExitFailed},
    {R::Internal, "internal", Meaning(30), kTextReasonInternal, kExitFailed},
    {R::BadUsage, "bad-usage", Meaning(31), kTextReasonBadUsage, kExitUsage},
}};

}  // namespace

std::span<const TReasonRow> Reasons() { return kReasons; }

const TReasonRow* FindReason(std::string_view code) {
  for (const TReasonRow& row : kReasons)
    if (row.Code == code) return &row;
  return nullptr;
}

// None has no row, so it falls through to the empty view.
std::string_view ReasonCode(TReason reason) {
  for (const TReasonRow& row : kReasons)
    if (row.Reason == reason) return row.Code;
  return {};
}

// Without a row the answer is kExitDone, which is right for None; a new enumerator left out of the
// table would therefore count as a success. NoBackup and NoRow give kExitDone through their own
// rows.
int ReasonExitCode(TReason reason) {
  for (const TReasonRow& row : kReasons)
    if (row.Reason == reason) return row.ExitCode;
  return kExitDone;
}

// On an unknown word the caller's reason keeps its old value, so the return value has to be tested
// first. None is never the result, as no row carries it.
bool ParseReason(std::string_view code, TReason& reason) {
  const TReasonRow* row = FindReason(code);
  if (row) reason = row->Reason;
  return row != nullptr;
}

}  // namespace fleet
