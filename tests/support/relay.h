#pragma once
// A relay in front of a unit (the simulator) that misbehaves as units and
// the boxes in front of them do, for the tests of what the program makes of
// it: real loopback TCP, or a pseudo-terminal of its own where the cable
// matters. Lines from the program pass to the unit unless one of them
// triggers an action; lines from the unit pass to the program, rewritten or
// left out as told.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct TRelayRules {
  // What a line from the program that ends with Trigger (and is not empty)
  // gets in place of going to the unit.
  enum class TAction {
    Pass,
    // Echoed with "Restarting...", then nothing more either way; the link
    // stays open.
    EchoAndHold,
    // Echoed with "Restarting...", then the prompt again: a restart that
    // never happens. Later lines pass on.
    EchoAndPrompt,
    // The link cut before the echo (TCP: closed; cable: silent for good).
    Drop,
    // Echoed, then the link cut: to the program, a unit that restarted.
    DropAfterEcho,
    // Passed to the unit; of its answer only the echo comes back, the rest
    // is lost until the program's next line (a prompt that never comes).
    SwallowAfterEcho,
  };
  TAction OnTrigger = TAction::Pass;
  // The end of a triggering line; empty: a bare line (just Enter).
  std::string Trigger = "R";
  // How many triggering lines act (the later ones pass); -1 every one.
  int Times = -1;
  // Lines from the unit: each From in a line is written as To; a line whose
  // text (blanks trimmed) starts with a prefix of Removed is left out.
  std::vector<std::pair<std::string, std::string>> Rewrites;
  std::vector<std::string> Removed;
};

class TRelay {
 public:
  // Listens on 127.0.0.1 (a free port) and relays each connection to
  // host:port. Started() false when it could not listen.
  static std::unique_ptr<TRelay> Tcp(const std::string& host, int port, TRelayRules rules);
  // A pseudo-terminal of its own whose far side is relayed to the terminal
  // at path (the simulator's, its greeting read away first).
  static std::unique_ptr<TRelay> Pty(const std::string& path, TRelayRules rules);
  ~TRelay();
  TRelay(const TRelay&) = delete;
  TRelay& operator=(const TRelay&) = delete;

  bool Started() const { return started_; }
  // What the program is pointed at: "127.0.0.1:PORT" or the terminal path.
  const std::string& Target() const { return target_; }
  // Lines that triggered an action so far.
  int Triggered() const { return triggered_; }

 private:
  struct TPair;
  TRelay() = default;
  void Serve();
  void Accept();
  bool FromProgram(TPair& pair);
  bool FromUnit(TPair& pair, bool flushTail);
  void Close(TPair& pair);

  TRelayRules rules_;
  std::string target_;
  std::string upstreamHost_;
  int upstreamPort_ = 0;
  int listener_ = -1;
  // The pseudo-terminal: its master, and its slave held open here so that
  // it never hangs up between the program's opens.
  int master_ = -1, slave_ = -1;
  std::vector<std::unique_ptr<TPair>> pairs_;
  bool started_ = false;
  std::atomic<int> triggered_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
