/*
 * Two mappings over the reason codes, neither keeping any state. ChangeReason picks the code for a
 * judged change from its verdict and flags, and ReasonText finds a code's text number by a linear
 * search of one fixed table. A code added to the header needs a row in that table too, or
 * ReasonText gives 0 for it.
 */
#include "fleet/reason.h"

#include "lang/text_numbers.h"

namespace fleet {
namespace {

constexpr TReasonName kReasons[] = {
    {kReasonNoAnswer, kTextReasonNoAnswer},
    {kReasonIpFilter, kTextReasonIpFilter},
    {kReasonTcpSetupOff, kTextReasonTcpSetupOff},
    {kReasonRefusesTcp, kTextReasonRefusesTcp},
    {kReasonRefusedValue, kTextReasonRefusedValue},
    {kReasonLostLine, kTextReasonLostLine},
    {kReasonNotShown, kTextReasonNotShown},
    {kReasonOtherUnit, kTextReasonOtherUnit},
    {kReasonNotRestarted, kTextReasonNotRestarted},
    {kReasonFilterLockout, kTextReasonFilterLockout},
    {kReasonBadValue, kTextReasonBadValue},
    {kReasonNoBackup, kTextReasonNoBackup},
    {kReasonBackupFailed, kTextReasonBackupFailed},
    {kReasonInterrupted, kTextReasonInterrupted},
    {kReasonCancelled, kTextReasonCancelled},
    {kReasonFailureLimit, kTextReasonFailureLimit},
    {kReasonSkippedByCanary, kTextReasonSkippedByCanary},
    {kReasonPortBusy, kTextReasonPortBusy},
    {kReasonPortMissing, kTextReasonPortMissing},
    {kReasonPortDenied, kTextReasonPortDenied},
    {kReasonNotAPort, kTextReasonNotAPort},
    {kReasonUnplugged, kTextReasonUnplugged},
    {kReasonInternal, kTextReasonInternal},
    {kReasonOther, kTextReasonOther},
};

}  // namespace

int ReasonText(std::string_view code) {
  for (const TReasonName& r : kReasons)
    if (code == r.Code) return r.Text;
  return 0;
}

std::string ChangeReason(const TChangeResult& change, bool interrupted) {
  switch (change.Verdict) {
    case TChangeVerdict::Unchanged:
      return "";
    case TChangeVerdict::Verified:
      // Taken, and the last thing this computer could do there.
      return change.FilterLockout ? kReasonFilterLockout : "";
    case TChangeVerdict::NotTaken:
      // A link that broke off after some values were taken shows the rest
      // as not taken too; only a whole exchange says the unit refused.
      return change.ExchangeFailed ? kReasonLostLine : kReasonRefusedValue;
    case TChangeVerdict::Unverified:
      // The first test that holds wins, so the order matters. A stop is blamed only when lines
      // were typed and nothing was read after the failure; with LinesTyped 0, or with such a read,
      // the flags below decide although interrupted is set.
      if (interrupted && change.LinesTyped > 0 && !change.ReadAfterFailure)
        return kReasonInterrupted;
      if (change.OtherUnit) return kReasonOtherUnit;
      if (change.ReadFailed) return kReasonLostLine;
      if (change.IdentityUnknown || !change.Unseen.empty()) return kReasonNotShown;
      return kReasonNotRestarted;
    case TChangeVerdict::Failed:
      if (interrupted) return kReasonInterrupted;
      // An exchange that failed with LinesTyped 0 gives no-answer; one that failed after 3 lines
      // gives lost-line.
      if (change.ExchangeFailed) return change.LinesTyped == 0 ? kReasonNoAnswer : kReasonLostLine;
      return kReasonOther;
  }
  // Reached only by a Verdict value that no case names.
  return kReasonOther;
}

}  // namespace fleet
