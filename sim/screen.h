#pragma once
// What the simulated device prints: greeting, menu screen, flow-control
// submenu and help. Every function returns lines without their line ends; the
// session ends each with CR LF. See screen.cpp for the exact layout.
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"

namespace qbsim {

inline constexpr std::string_view kPrompt = "VEV51> ";
inline constexpr std::string_view kContinueRequest = "Press <Enter> to continue";
inline constexpr std::string_view kFlowMenuTitle = "[serial port flow control]";
inline constexpr std::string_view kResetConfirm = "Reset config O.K.";
inline constexpr std::string_view kEraseConfirm = "Erasing Data Flash";

std::vector<std::string> GreetingLines(const Hardware& hardware);
std::vector<std::string> MenuLines(const DeviceConfig& config, const Hardware& hardware,
                                   int flashRecords);
std::vector<std::string> FlowMenuLines(const DeviceConfig& config, const Hardware& hardware);
std::vector<std::string> HelpLines();

// One labelled setting line: the label, blanks up to the value column, the
// value.
std::string SettingLine(std::string_view label, std::string_view value);

}  // namespace qbsim
