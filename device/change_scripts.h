#pragma once
// The change script and the requests that change the device, each one
// exchange: the script built from Current and Required, and the fixed
// requests. A script's lines say what they are and which fields they set,
// from the rows of the settings table: the engine reads none of it from the
// letters typed. RunExchange tells the user about any failure; the callers
// show the confirmations.
#include <string>
#include <string_view>
#include <vector>

#include "device/connection.h"
#include "device/exchange_ui.h"
#include "device/quillbox_params.h"

// What a line of a script is, for the engine: what confirms it, how long it
// may take, what follows it.
enum class TLineKind : std::uint8_t {
  Menu,             // a bare line: the menu screen (a load)
  Reread,           // the menu once more after a failed change, also over a port still open
  Change,           // commands that set values, or over TCP clear a pair of them
  Restart,          // the restart command alone
  FactoryDefaults,  // confirmed by the unit's own words
  EraseFlash,       // likewise
  Service,          // a service line
};

struct TScriptLine {
  TLineKind Kind = TLineKind::Change;
  std::string Text = {};  // as typed, commands separated by TAB
  // The fields whose requested value the line writes; those of them taken
  // as written when the link breaks after the line went out; and those it
  // changes on the way (a pair cleared before it is set again).
  TFieldSet Sets = {}, TakenWhenCut = {}, Touches = {};
  // The line ends with the restart: over TCP the unit drops the link after
  // its echo, and answers at NewAddress when not empty.
  bool Restarts = false;
  std::string NewAddress = {};
};

struct TChangeScript {
  std::vector<TScriptLine> Lines;
  bool Empty() const { return Lines.empty(); }
  int LineCount() const { return static_cast<int>(Lines.size()); }
  // Every line as typed, each ended by a CR.
  std::string Text() const;
  // Every field a line sets or touches.
  TFieldSet Touched() const;
};

// The lines that turn current into required, from the settings table: the
// rows in the order of their steps, each command where its row's place over
// the link says, the pairs cleared together over TCP first. Over TCP every
// non-empty script ends with a restart, and network identity changes only
// go out when netChangesEnabled.
TChangeScript BuildChangeScript(const TQuillboxParams& current, const TQuillboxParams& required,
                                bool serialMode, bool netChangesEnabled);
TChangeScript BuildChangeScript(const TQuillboxConnection& c);

// Assumes the line took effect: copies the values it is taken to have set
// from required into current (an address only when it is one). Returns the
// number of fields taken so.
int ApplyScriptLine(const TScriptLine& line, const TQuillboxParams& required,
                    TQuillboxParams& current);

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
TChangeScript ServiceScript(const TQuillboxConnection& c);
