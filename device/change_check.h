#pragma once
// Whether a unit took what was asked of it. A firmware that refuses a value
// answers the command with its error text and keeps the old value; the line
// still ends at a prompt, so only the screen read afterwards tells. These
// compare the request with what the unit shows after a change.
#include <string>
#include <vector>

#include "device/quillbox_params.h"

enum class TParamField : std::uint8_t {
  DownloadMethod,
  VirtualTerminal,
  Speed,
  DataBits,
  Parity,
  StopBits,
  FlowControl,
  DataPort,
  TcpSetup,
  Gateway,
  SubnetMask,
  IpAddress,
  XPorts,
  YPorts,
  AccessAddress,
  AccessMask,
};

// The fields a change from current to required sends a command for, in the
// order of the change script (network fields over TCP only when
// netChangesEnabled).
std::vector<TParamField> FieldsToSend(const TQuillboxParams& current,
                                      const TQuillboxParams& required, bool serialMode,
                                      bool netChangesEnabled);

// Those of fields whose value in shown is not the one in required.
std::vector<TParamField> FieldsNotTaken(const std::vector<TParamField>& fields,
                                        const TQuillboxParams& required,
                                        const TQuillboxParams& shown);

// A field's value as the menu shows it: the device's words for the
// enumerations, numbers in decimal, addresses dotted, a pair as "low.high".
std::string FieldText(const TQuillboxParams& p, TParamField field);
