/*
 * Turns the bytes waiting on a link into changes of the shared unit state and queues the answers
 * on the same link. ProcessInput gathers a typed line, HandleLine carries it out, and the Emit
 * functions queue text, pauses, a drop or a restart in the order they are to take effect. Faults
 * are consulted at fixed points: before a new line begins, before its echo and after its commands
 * ran. All of it works on the one UnitState, so what one link changes the next one sees.
 */
#include "sim/session.h"

#include <algorithm>

#include "sim/commands.h"
#include "sim/screen.h"

namespace qbsim {

// Reports nothing back: when the queue refuses the bytes DropUnread empties it, and the caller
// simply goes on emitting.
void Session::Emit(Link& link, std::string_view bytes) {
  if (!link.Queue(bytes))
    DropUnread(link, "more than " + std::to_string(kOutputLimit) + " bytes wait to go out");
}

void Session::EmitLines(Link& link, const std::vector<std::string>& lines) {
  int shown = 0;
  for (const std::string& line : lines) {
    // The break comes before a line, never after the last: with pageLines 20, 45 lines pause
    // before the 21st and the 41st, and exactly 20 lines do not pause. Testing for 0 first also
    // keeps the remainder from dividing by zero.
    if (unit_.opt.pageLines > 0 && shown > 0 && shown % unit_.opt.pageLines == 0) {
      Emit(link, kContinueRequest);
      link.Hold(OutItem::WaitEnter);
      Emit(link, "\r\n");
    }
    Emit(link, line);
    Emit(link, "\r\n");
    ++shown;
  }
}

void Session::EmitPrompt(Link& link) {
  if (unit_.faults.PromptDelayMs() > 0) link.Hold(OutItem::Delay, unit_.faults.PromptDelayMs());
  Emit(link, kPrompt);
}

// Shows the stored configuration, so a setting just typed appears before any restart. Of the
// screens, only this one passes through the Screen fault.
void Session::EmitMenu(Link& link) {
  EmitLines(link, unit_.faults.Screen(MenuLines(unit_.stored, unit_.hw, unit_.flashRecords)));
}

void Session::EmitGreeting(Link& link) {
  EmitLines(link, GreetingLines(unit_.hw));
  EmitPrompt(link);
}

// A record may arrive in pieces: rawLine keeps the beginning until a later call sees its line end.
bool Session::TakeCallData(Link& link) {
  bool any = false;
  unsigned char c = 0;
  while (link.NextByte(&c)) {
    any = true;
    if (c == '\r' || c == '\n') {
      host_.Receive(link, link.rawLine);
      link.rawLine.clear();
      ++unit_.flashRecords;
    } else if (link.rawLine.size() < 4096) {
      // Bytes past 4096 are still read but not kept, so an endless record cannot grow the buffer
      // and still counts once.
      link.rawLine += static_cast<char>(c);
    }
  }
  return any;
}

bool Session::ProcessInput(Link& link) {
  if (!link.InputPending()) return false;
  if (link.serial && !unit_.setupMode) return TakeCallData(link);
  bool any = false;
  unsigned char c = 0;
  while (link.InputPending()) {
    // Both buffers must be empty, so this drop falls between lines and never inside one already
    // begun.
    if (link.line.empty() && link.rawLine.empty() &&
        unit_.faults.DropsAfter(unit_.commandsServed)) {
      // Peek: only a command starts the fault, not an empty line.
      if (!link.AtLineEnd()) {
        DropByFault(link);
        return true;
      }
    }
    if (!link.NextByte(&c)) break;
    any = true;
    if (c == '\r' || c == '\n') {
      HandleLine(link);
      return true;
    }
    link.KeepRaw(c);
    // Backspace or delete takes one character off the line; on an empty line nothing is echoed, so
    // the prompt is not rubbed out.
    if (c == 8 || c == 127) {
      if (!link.line.empty()) {
        link.line.pop_back();
        if (unit_.faults.Echoes()) Echo(link, "\b \b");
      }
    } else if (c < 0x20 || c > 0x7E) {
      // Backspace does not clear this mark: once such a byte came, the whole line is refused at
      // its end.
      link.lineBad = true;
    } else if (link.line.size() >= kMaxLineLength) {
      // The excess character is neither stored nor echoed, and the mark stays even if the line is
      // shortened afterwards.
      link.lineLong = true;
    } else {
      link.line += static_cast<char>(c);
      if (unit_.faults.Echoes()) Echo(link, std::string(1, static_cast<char>(c)));
    }
  }
  return any;
}

void Session::Echo(Link& link, std::string_view bytes) {
  if (unit_.faults.HoldsEcho())
    link.heldEcho += bytes;
  else
    Emit(link, bytes);
}

// What is typed here goes to the raw text and not to link.line, so it can never run as a command.
bool Session::ConsumeEnter(Link& link) {
  unsigned char c = 0;
  while (link.NextByte(&c)) {
    if (c == '\r' || c == '\n') {
      host_.Receive(link, link.rawLine);
      link.rawLine.clear();
      return true;
    }
    link.KeepRaw(c);
  }
  return false;
}

// Takes the line off the link first, so every early return leaves it ready for the next one. Lines
// with bad characters, overlong lines and blank lines are answered without counting as commands
// served.
void Session::HandleLine(Link& link) {
  std::string line = std::move(link.line);
  bool bad = link.lineBad;
  bool tooLong = link.lineLong;
  host_.Receive(link, link.rawLine);
  link.line.clear();
  link.rawLine.clear();
  link.lineBad = false;
  link.lineLong = false;
  std::string held = std::move(link.heldEcho);
  link.heldEcho.clear();
  const FaultState::LineDrop drop = unit_.faults.DropOf(line);
  const bool dropHere = drop != FaultState::LineDrop::None;
  // Nothing has run yet: the held echo is thrown away and the configuration stays as it was.
  if (drop == FaultState::LineDrop::BeforeEcho) {
    unit_.faults.LineDropDone();
    host_.Event(link.name, "fault: link dropped before the echo of " + line);
    CutLink(link);
    return;
  }
  Emit(link, held);
  Emit(link, "\r\n");

  if (bad || tooLong) {
    Emit(link, bad ? "Error: invalid character\r\n"
                   : "Error: line too long (at most " + std::to_string(kMaxLineLength) +
                         " characters)\r\n");
    EmitPrompt(link);
    return;
  }
  if (line.find_first_not_of(" \t") == std::string::npos) {
    EmitMenu(link);
    EmitPrompt(link);
    return;
  }
  ++unit_.commandsServed;
  // Comparing with a copy saves the state only when the line really altered it, and before any
  // reply is queued.
  DeviceConfig before = unit_.stored;
  LineOutcome outcome = RunCommandLine(line, unit_.stored, unit_.hw, unit_.faults.Refused());
  if (!(unit_.stored == before)) host_.SaveState();
  for (const Reply& reply : outcome.replies) {
    switch (reply.kind) {
      case Reply::Line:
        Emit(link, reply.text + "\r\n");
        break;
      case Reply::EraseFlash:
        Emit(link, std::string(kEraseConfirm) + "\r\n");
        // Only the second message waits for the pause; the record count drops to 0 at once.
        link.Hold(OutItem::Delay, unit_.opt.eraseMs);
        unit_.flashRecords = 0;
        Emit(link, "Data Flash erased.\r\n");
        break;
      case Reply::FlowMenu:
        EmitLines(link, FlowMenuLines(unit_.stored, unit_.hw));
        break;
      case Reply::Help:
        EmitLines(link, HelpLines());
        break;
    }
  }
  // The drop is queued behind the replies, so they come first; an error text and the prompt are
  // left out.
  if (dropHere && !outcome.restart) {
    unit_.faults.LineDropDone();
    host_.Event(link.name, "fault: link dropped after the echo of " + line);
    link.Hold(OutItem::Drop);
    return;
  }
  if (dropHere) unit_.faults.LineDropDone();
  // An error wins over a restart: a line that yields both reports the error and goes on to the
  // prompt.
  if (!outcome.error.empty()) {
    Emit(link, outcome.error + "\r\n");
  } else if (outcome.restart) {
    Emit(link, "Restarting...\r\n");
    link.Hold(OutItem::Restart);
    return;
  } else if (outcome.settingsApplied && unit_.opt.menuAfterCommand) {
    EmitMenu(link);
  }
  EmitPrompt(link);
}

void Session::DropByFault(Link& link) {
  unit_.faults.DropDone();
  // Take the rest of the line so the log shows what the program typed.
  std::string rest;
  // Reads through the line end as well, so the next line starts clean. None of these commands is
  // carried out.
  unsigned char c = 0;
  while (link.NextByte(&c) && c != '\r' && c != '\n') rest += static_cast<char>(c);
  if (!rest.empty()) host_.Receive(link, rest);
  host_.Event(link.name, "fault: link dropped after " +
                             std::to_string(unit_.faults.Counted(unit_.commandsServed)) +
                             " commands");
  CutLink(link);
}

void Session::DropUnread(Link& link, const std::string& why) {
  link.ClearOutput();
  if (link.serial) {
    host_.Event(link.name, "output lost: " + why);
  } else {
    host_.Event(link.name, "dropped, the peer does not read: " + why);
    link.dead = true;
  }
}

// The queue is emptied first, so answers already waiting do not go out after the cut.
void Session::CutLink(Link& link) {
  link.out.clear();
  link.outOffset = 0;
  if (link.serial) {
    link.muted = true;
  } else {
    link.dead = true;
  }
}

}  // namespace qbsim
