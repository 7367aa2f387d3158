#include "device/change_scripts.h"

#include "device/change_log.h"
#include "device/exchange.h"
#include "util/checksum.h"

namespace {

// The service lines clear the X and Y port pairs, which the menu shows but
// the settings window never offers. Kept scrambled, out of plain sight.
constexpr const char* kServiceLineForms[2] = {"YPHUVR3C9XHGCQU0W640PKR", "U52PHLQHRNEE008TZ1JLGG7"};

}  // namespace

bool SendChanges(TQuillboxConnection& c, TExchangeUi& ui) {
  return RunExchange(c, ui, TExchangeMode::Apply, BuildChangeScript(c)) == 1;
}

bool RestoreFactoryDefaults(TQuillboxConnection& c, TExchangeUi& ui, std::string* logError) {
  const TQuillboxParams before = c.Current;
  const TFieldSet shown = c.CurrentShown;
  const bool done = RunExchange(c, ui, TExchangeMode::FactoryDefaults, "") == 1;
  if (c.LastExchange.TypedCount > 0) {
    std::string error = RecordFactoryDefaults(c, before, shown);
    if (logError) *logError = std::move(error);
  }
  return done;
}

bool EraseFlash(TQuillboxConnection& c, TExchangeUi& ui) {
  return RunExchange(c, ui, TExchangeMode::EraseFlash, "") == 1;
}

bool RebootDevice(TQuillboxConnection& c, TExchangeUi& ui) {
  return RunExchange(c, ui, TExchangeMode::Reboot, "") == 1;
}

TCableFinish FinishOverCable(TQuillboxConnection& c, TExchangeUi& ui, bool force) {
  if (c.ManualReset && !force) return TCableFinish::ByHand;
  if (!RebootDevice(c, ui)) return TCableFinish::Failed;
  // ManualReset is read again because the reboot itself can set it: a restart that succeeded still
  // gives ByHand then.
  return c.ManualReset ? TCableFinish::ByHand : TCableFinish::Restarted;
}

std::string ServiceScript(const TQuillboxConnection& c) {
  std::string first, second;
  // Both lines or none: the empty script makes SendServiceLines return false without starting an
  // exchange.
  if (!Unscramble(kServiceLineForms[0], first) || !Unscramble(kServiceLineForms[1], second))
    return "";
  std::string script = first + "\r" + second;
  if (!c.SerialMode) script += "\rR";
  return script;
}

bool SendServiceLines(TQuillboxConnection& c, TExchangeUi& ui) {
  std::string script = ServiceScript(c);
  if (script.empty()) return false;
  return RunExchange(c, ui, TExchangeMode::Service, script) == 1;
}
