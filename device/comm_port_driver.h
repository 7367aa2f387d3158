#pragma once
// A serial port with fixed line settings, moved by polling: Write hands a
// whole string to the driver, Read returns what has arrived and never waits.
// No thread, no events, no buffer of its own.
//
// On Linux: "COMn" names /dev/ttyS(n-1), a name beginning with "/" is used
// as it stands, any other name is looked for under /dev/. The port is locked
// (flock, then TIOCEXCL) before its line settings are touched, and the
// settings found at open are put back at close. A port that vanishes (a USB
// adapter pulled out) closes the driver: Read gives an empty string and
// IsOpen turns false.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TLumCommPortDriver {
 public:
  // Escape-function codes of the remembered DTR and RTS states.
  static constexpr std::uint32_t kSetDtr = 5, kClrDtr = 6, kSetRts = 3, kClrRts = 4;

  // LastError: the step of Open or Write that failed last.
  static constexpr std::uint8_t kNoError = 0, kOpenFailed = 1, kSettingsRejected = 2,
                                kSetupFailed = 3, kWriteFailed = 4;

  TLumCommPortDriver(std::string portName, std::uint32_t baudRate, int dataBits, char parity,
                     int stopBits, bool dtrOn, bool rtsOn);
  ~TLumCommPortDriver();
  TLumCommPortDriver(const TLumCommPortDriver&) = delete;
  TLumCommPortDriver& operator=(const TLumCommPortDriver&) = delete;

  // True when open afterwards; an open port is left exactly as it is.
  bool Open();
  void Close();
  bool IsOpen() const { return Handle != 0; }

  // The whole string or failure (LastError kWriteFailed); an empty string is
  // true.
  bool Write(std::string_view data);
  // The bytes waiting, or empty: nothing waiting, a line error pending (the
  // bytes stay queued for the next read), or any failure.
  std::string Read();

  bool SetDTR(bool on);
  bool SetRTS(bool on);
  bool SetBreak(bool on);

  // Waits up to timeoutMs for bytes to read (or for the port to vanish);
  // true when a Read is worth trying. Lets the caller's pause between reads
  // end as soon as the device answers, and ends (false) as soon as stopFd,
  // when not -1, is readable: the caller's stop request.
  bool WaitReadable(int timeoutMs, int stopFd = -1) const;

  // The open port is the far end of a pseudo-terminal, not a line with a
  // speed: what the other side writes is readable at once, whatever the
  // speed set on it.
  bool IsPseudoTerminal() const;

  // Why the last Open failed to open the device, as far as a user can act
  // on it.
  enum class TOpenFailure : std::uint8_t {
    None,         // it did not fail, or failed after the device was open
    Missing,      // no such path
    Folder,       // the path is a folder
    RegularFile,  // the path is a plain file
    NotSerial,    // a device, but not a terminal (/dev/null)
    Busy,         // another program holds the port (its lock or exclusive flag)
    Denied,       // this user may not open it
    Other,
  };
  TOpenFailure OpenFailure() const;

  // The device path PortName stands for.
  static std::string DevicePath(std::string_view portName);
  // After an Open refused for lack of rights: the group that owns the
  // device (its number when the group has no name), since joining it is
  // what lets the user in; but only when that group may read and write the
  // device (a 0620 terminal's group tty, a 0600 port's group root may not).
  // Empty after any other outcome.
  std::string DeniedGroup() const;
  // The owner of the device (its number when it has no name); empty when
  // the device cannot be looked at.
  std::string DeviceOwner() const;

  // The descriptor plus one, so that 0 keeps meaning "closed".
  int Handle = 0;
  std::uint32_t BaudRate;
  std::uint8_t DataBits;
  char Parity;
  std::uint8_t StopBits;
  std::string PortName;
  std::uint32_t DtrFunction;
  std::uint32_t RtsFunction;
  std::uint8_t LastError = kNoError;
  // errno of the last failed open step (EACCES: no rights to the device).
  int LastErrno = 0;

 private:
  int Fd() const { return Handle - 1; }
  bool ApplyModemLine(std::uint32_t function);
  bool LineErrorPending();
  void Vanished();
  void ReleaseExclusive();

  struct SavedState;
  std::unique_ptr<SavedState> saved_;
  // Line-error counters seen last (framing, parity, overrun, break).
  std::uint64_t errorCount_ = 0;
  bool haveCounters_ = false;
  bool exclusive_ = false;  // this driver set the terminal's exclusive flag
};
