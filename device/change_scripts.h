#pragma once
// The requests that change the device, each one exchange: the change script
// built from Current and Required, and the fixed requests. RunExchange tells
// the user about any failure; the callers show the confirmations.
#include <string>
#include <string_view>

#include "device/connection.h"
#include "device/exchange_ui.h"

// Sends BuildChangeScript; true when every line reached Done.
bool SendChanges(TQuillboxConnection& c, TExchangeUi& ui);
// "D0", confirmed by "Reset config O.K." (serial cable). Recorded in the
// change log once typed; logError: why the record could not be written.
bool RestoreFactoryDefaults(TQuillboxConnection& c, TExchangeUi& ui,
                            std::string* logError = nullptr);
// "F", confirmed by "Erasing Data Flash" (serial cable).
bool EraseFlash(TQuillboxConnection& c, TExchangeUi& ui);
// "R"; over the serial cable a prompt afterwards marks ManualReset.
bool RebootDevice(TQuillboxConnection& c, TExchangeUi& ui);

// How the end of a session over the serial cable went.
enum class TCableFinish {
  Failed,     // the restart was not seen; the engine has told the user
  Restarted,  // the unit restarted and left its setup mode
  ByHand,     // the unit stays in its setup mode: its switch goes back by hand
};
// The end of a session over the serial cable, as the guide's Finish and the
// command-line tool do it: the unit is restarted unless it is known to come
// back in its setup mode (ManualReset: a metal unit, or one that came back
// so), or always with force. The caller shows the outcome; a restart it
// confirms carries kRestartedOverCableIcons.
TCableFinish FinishOverCable(TQuillboxConnection& c, TExchangeUi& ui, bool force = false);
// The icons of the message that confirms a restart over the cable: the
// information icon and the picture of the cable to plug back.
inline constexpr std::string_view kRestartedOverCableIcons = "|I:i-\xA6[\xA6QB_Reconnect";
// The two service command lines (over TCP followed by a restart).
bool SendServiceLines(TQuillboxConnection& c, TExchangeUi& ui);
// The script SendServiceLines runs in the connection's mode.
std::string ServiceScript(const TQuillboxConnection& c);
