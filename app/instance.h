#pragma once
// One running instance per copy of the program (program folder plus
// application name). The running instance holds an abstract-namespace Unix
// socket bound under a name made of "QBSetup", the user id and InstanceId();
// the name goes away with the process however it ends, so a crashed instance
// never blocks the next start. A second start connects to it and, when the
// listener is a process of the same user (its credentials), sends the
// instance message with its two values, then ends. A name that a process of
// another user holds is said so (standard error and the log), and this copy
// runs without it. The running instance reads the messages of processes of
// its own user alone: anyone may connect to an abstract name. Core code:
// POSIX only.
#include <string>
#include <vector>

// CRC-32 of the program folder followed by the application name, as 8
// upper-case hexadecimal digits.
std::string InstanceId();

// "WM_" + InstanceId(): the name of the message a second start sends.
std::string InstanceMessageName();

// The socket name in the abstract namespace (without its leading zero byte).
std::string InstanceSocketName();

// The bytes a second start sends: "WM_<id> <wParam> <lParam>" and LF.
std::string InstanceMessageText(unsigned wParam, unsigned lParam);

// What a second start asks of the running instance, as its lParam: nothing
// (a plain start), its Units window in front (--units), or to end with no
// window (Halt), which the running instance leaves alone.
inline constexpr unsigned kInstanceStarted = 1;
inline constexpr unsigned kInstanceUnits = 2;
inline constexpr unsigned kInstanceHalt = 255;

// The instance control step of start-up. Returns false when the process must
// end now with exit code 0: another instance of this copy runs (it was sent
// the message: kInstanceHalt with the parameter "Halt", kInstanceUnits with
// "--units", else kInstanceStarted) or "Halt" was given with none running
// (logged as "Halted from param."). Returns true when this process is to
// run; it then holds the instance socket until it ends, unless the socket
// could not be made or another user's process holds its name (logged; the
// program runs anyway).
bool InstanceControl();

// The listening socket this instance holds, or -1. The program watches it
// and calls AcceptInstanceMessages when it is readable.
int InstanceSocket();

// Takes every waiting connection of a later start and reads its message:
// the lParam of each message of this copy's name from a process of this
// user, in the order they came. A connection of another user's process is
// dropped unread, and so is anything else. A message still on its way is
// waited for a moment (a second start sends it at once), never longer.
std::vector<unsigned> AcceptInstanceMessages();
