#pragma once
// A simulated Quillbox: its service menu served over TCP on a given address
// and port and over a pseudo-terminal, from one background thread. Embeddable:
// tests and the program's demo mode start one in-process, talk to it like to
// the real unit, look at or change its state and faults, and stop it.
//
// Behaviour the program relies on: greeting and prompt on a TCP connect; the
// menu on an empty line; every typed character echoed and every line ended
// with CR LF; several commands on one line applied one after another; "R"
// anywhere in a line restarts the unit once the line is done. A restart drops
// every TCP link and closes the listener for restartMs; over the serial line
// a plastic unit comes back in normal mode and stays silent, a metal one (or
// one whose setup button is held) comes back with its greeting and prompt.
// Network values (IP address, TCP/IP setup, IP filter) take effect at the
// restart, as on the unit; the menu shows the stored values at once. A
// connection the IP filter keeps out gets "Access denied." and is closed;
// with TCP/IP setup Off, a line saying so and the close.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/config.h"

namespace qbsim {

// Misbehaviour on request, for the program's failure tests.
struct Faults {
  bool noEcho = false;        // typed characters are not echoed (CR LF still is)
  int dropAfter = -1;         // >= 0: answer this many more command lines, then
                              // drop the link when the next one starts (once)
  bool garbage = false;       // garbage bytes inside every menu screen
  int slowPromptMs = 0;       // every prompt comes this much later
  bool neverReturns = false;  // after a restart the unit stays away
  // Drops the link on the command line typed exactly as dropLine (once):
  // before its echo, so that the line is lost and nothing of it is carried
  // out (the echo of that line is held back until its end); or, with
  // dropAfterEcho, right after the echo of its line end, once the line has
  // been carried out. A line that restarts the unit restarts it as always
  // after its echo. TCP: the link is closed; terminal: the unit goes silent.
  std::string dropLine;
  bool dropAfterEcho = false;
  // Menu lines that begin with one of these texts ("&B: Speed") are left
  // out of every menu screen, as by a firmware that lacks them.
  std::vector<std::string> omitLines;
  // Not empty: after a restart another unit, of this MAC address, answers
  // at the address (a unit swapped, or an address taken twice).
  std::string macAfterRestart;
  // Command keys ("&B", "I", see RefusableKey) answered with the error text
  // even for a valid value; the stored value stays.
  std::vector<std::string> refuse;
};

struct SimOptions {
  // TCP: address to listen on; empty for none. Port 0 picks a free port.
  std::string tcpAddress;
  std::uint16_t tcpPort = 0;
  // Pseudo-terminal standing in for the RS232 cable.
  bool pty = false;
  std::string ptyLink;  // optional symbolic link to the pty, replaced if present
  // A bench unit: no terminal at start; Plug makes one (the adapter plugged
  // in) and Unplug takes it away again.
  bool unplugged = false;
  // Names the unit's channels in the log ("sim3", "pty3"): one log for many.
  std::string unitName;
  int baud = 0;                  // > 0: pty output throttled to baud / 10 bytes per second
  int restartMs = 1500;          // how long a restart keeps the unit away
  int eraseMs = 800;             // how long erasing the data flash takes
  int pageLines = 0;             // > 0: "Press <Enter> to continue" after this many lines
  bool menuAfterCommand = true;  // false: a setting line is answered by the prompt only
  bool startInSetupMode = true;  // serial menu active from the start
  std::string stateFile;         // load at start when present, save after every change
  std::string logFile;           // received lines and events, time-stamped
  Hardware hardware;
  Faults faults;
  // Configuration at start when there is no usable state file.
  DeviceConfig config = FactoryConfig("00:20:4A:8C:11:05");
  // "Key=Value" lines in the state file's form, applied over the state file.
  std::string settings;
};

// A line the unit received, as typed (without its line end).
struct ReceivedLine {
  std::string channel;  // "pty", "tcp1", "tcp2", ...
  std::string text;
};

class SimDevice {
 public:
  explicit SimDevice(SimOptions options);
  ~SimDevice();  // stops the unit
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // Opens the transports and starts the thread. False with a message when a
  // transport cannot be opened (nothing is left running then).
  bool Start(std::string* error);
  // Closes every link and ends the thread; harmless when not running.
  void Stop();

  std::string TcpAddress() const;  // where the unit listens now
  std::uint16_t TcpPort() const;
  std::string PtyPath() const;  // the pty slave path; empty without pty

  // The unit's adapter plugged in: a new pseudo-terminal, held open on the
  // unit's side as a cable wired to it is, and linkPath a symbolic link to
  // it, made last (by a rename: it appears whole). The unit is found in its
  // setup mode at its prompt. False with a message when it cannot be made
  // or the unit is plugged already.
  bool Plug(const std::string& linkPath, std::string* error);
  // The adapter pulled out: the terminal hangs up under the program that
  // holds it, then the link goes. Harmless when not plugged.
  void Unplug();

  DeviceConfig Config() const;  // stored configuration
  // Takes effect at once; dropAfter counts from now.
  void SetFaults(const Faults& faults);
  Hardware GetHardware() const;

  int RestartCount() const;
  bool Away() const;         // restarting, or gone for good
  bool InSetupMode() const;  // serial menu active
  int FlashRecords() const;
  // Switches the unit off and on; setupMode says whether the setup button or
  // DIP switch was set at power-on.
  void PowerCycle(bool setupMode);

  std::vector<ReceivedLine> ReceivedLines() const;
  void ClearReceivedLines();
  // Waits until at least count lines have been received; false at the deadline.
  bool WaitForReceivedLines(std::size_t count, int timeoutMs) const;
  // Waits until the restart count has reached count and the unit is back.
  bool WaitForRestart(int count, int timeoutMs) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qbsim
