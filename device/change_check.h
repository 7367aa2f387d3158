#pragma once
// Whether a unit took what was asked of it. A firmware that refuses a value
// answers the command with its error text and keeps the old value; the line
// still ends at a prompt, so only the screen read afterwards tells. A link
// that breaks in the middle of a change leaves the unit somewhere between
// the old and the new settings; only a fresh look at its screen tells where.
//
// SendAndCheckChanges is the one way a change is sent and judged: the
// settings window, qbsetup-cli set and apply all go through it, and what it
// returns is what they report.
#include <functional>
#include <string>
#include <vector>

#include "device/change_scripts.h"
#include "device/connection.h"
#include "device/exchange_ui.h"
#include "device/quillbox_params.h"

// The fields a change from current to required sends a command for, in the
// order of the change script (network fields over TCP only when
// netChangesEnabled).
std::vector<TParamField> FieldsToSend(const TQuillboxParams& current,
                                      const TQuillboxParams& required, bool serialMode,
                                      bool netChangesEnabled);

// The fields whose value the change script sets on the way, also those it
// clears only to set them again (over TCP the mask and the gateway are
// cleared together, and so are the access address and mask).
TFieldSet FieldsTouched(const TQuillboxParams& current, const TQuillboxParams& required,
                        bool serialMode, bool netChangesEnabled);

// Those of fields whose value in shown is not the one in required.
std::vector<TParamField> FieldsNotTaken(const std::vector<TParamField>& fields,
                                        const TQuillboxParams& required,
                                        const TQuillboxParams& shown);

// A field's value as the menu shows it: the device's words for the
// enumerations, numbers in decimal, addresses dotted, a pair as "low.high".
std::string FieldText(const TQuillboxParams& p, TParamField field);

// The fields a change is judged on, in the order of the menu: every one
// but the firmware and the MAC address.
const std::vector<TParamField>& ComparedFields();

enum class TChangeVerdict : std::uint8_t {
  // Nothing to send: the request is what the unit showed. Nothing was sent.
  Unchanged,
  // Every line was done, the unit after every restart showed the MAC
  // address read at the load, and its last screen shows every requested and
  // every touched field with the requested value. After a failure: the
  // screen read afterwards shows them all, and over TCP the script's last
  // restart was echoed and followed by the drop of the link.
  Verified,
  // The unit shows another value than requested for the fields in Differ
  // (it refused them, or the change broke off after it had taken some).
  NotTaken,
  // What the unit holds is not known for every requested field: the fields
  // in Unseen were not on its screen, another unit answered after a restart
  // (OtherUnit), the unit showed no MAC address after a restart
  // (IdentityUnknown), or the change broke off and the unit could not be
  // read afterwards (ReadFailed) or the restart that puts the values in
  // force was not confirmed.
  Unverified,
  // The change did not get through and the unit is as it was: nothing was
  // typed (no connection, TCP setup refused), or the screen read after the
  // failure shows none of the requested values taken.
  Failed,
};

struct TChangeResult {
  TChangeVerdict Verdict = TChangeVerdict::Failed;
  // Requested or touched fields the unit shows with another value (on the
  // last screen of the change, or on the screen read after a failure).
  std::vector<TParamField> Differ;
  // Requested or touched fields that screen did not show.
  std::vector<TParamField> Unseen;
  // After a reconnect another unit answered: ShownMac is its MAC address,
  // ExpectedMac the one read at the load. Nothing more was sent to it.
  // OtherHost is the address where it answered.
  bool OtherUnit = false;
  bool IdentityUnknown = false;
  std::string ExpectedMac, ShownMac, OtherHost;
  // The exchange itself did not end with every line done.
  bool ExchangeFailed = false;
  // After the failure the unit's screen was read once more; Current (and
  // CurrentShown) of the connection are that screen.
  bool ReadAfterFailure = false;
  // The reading after the failure was tried and failed: the unit's
  // settings are unknown.
  bool ReadFailed = false;
  // TCP: the unit took the IP filter for another address and no longer
  // admits this computer (it closed the connection after its restart).
  bool FilterLockout = false;
  // Lines typed, lines whose echo arrived (a line whose echo arrived counts
  // as sent) and the lines of the script.
  int LinesTyped = 0;
  int LinesSent = 0;
  int LineCount = 0;
  // The records the change went from and to (Current and Required before
  // sending); the connection's Current is what the unit showed last.
  TQuillboxParams Before;
  TQuillboxParams Requested;
  TChangeScript Script;
  // The engine's own message (no connection, link lost, no answer), empty
  // when the exchange ended well. Already part of Message.
  std::string ExchangeMessage;
  // The whole outcome for the user in message markup (information,
  // warning or error), with the field names given by the caller: what the
  // window shows and the tool prints. Empty for Unchanged.
  std::string Message;
  // The change could not be recorded in the change log (device/
  // change_log.h): why, naming the file, as the language data's markup
  // (LangMessage, lang/lang.h); empty when it was, or needed none.
  std::string LogError;
};

// Names a list of fields for a message ("Baud Rate, Gateway").
using TFieldNamer = std::function<std::string(const std::vector<TParamField>&)>;

// Builds the change script from Current and Required, sends it, and judges
// what the unit shows afterwards; after a failure it reads the unit's
// screen once more when anything was typed. Shows nothing itself (the
// progress window aside): the caller shows Message, or its own form of the
// result. names: the caller's names of fields for Message.
TChangeResult SendAndCheckChanges(TQuillboxConnection& c, TExchangeUi& ui,
                                  const TFieldNamer& names);
