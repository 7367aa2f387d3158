#pragma once
// The requests that change the device, each one exchange: the change script
// built from Current and Required, and the fixed requests. RunExchange tells
// the user about any failure; the callers show the confirmations.
#include <string>

#include "device/connection.h"
#include "device/exchange_ui.h"

// Sends BuildChangeScript; true when every line reached Done.
bool SendChanges(TQuillboxConnection& c, TExchangeUi& ui);
// "D0", confirmed by "Reset config O.K." (serial cable).
bool RestoreFactoryDefaults(TQuillboxConnection& c, TExchangeUi& ui);
// "F", confirmed by "Erasing Data Flash" (serial cable).
bool EraseFlash(TQuillboxConnection& c, TExchangeUi& ui);
// "R"; over the serial cable a prompt afterwards marks ManualReset.
bool RebootDevice(TQuillboxConnection& c, TExchangeUi& ui);
// The two service command lines (over TCP followed by a restart).
bool SendServiceLines(TQuillboxConnection& c, TExchangeUi& ui);
// The script SendServiceLines runs in the connection's mode.
std::string ServiceScript(const TQuillboxConnection& c);
