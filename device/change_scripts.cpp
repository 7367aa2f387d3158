#include "device/change_scripts.h"

#include "device/change_log.h"
#include "device/exchange.h"
#include "device/settings_table.h"
#include "util/checksum.h"
#include "util/text.h"

namespace {

// The service lines clear the X and Y port pairs, which the menu shows but
// the settings window never offers. Kept scrambled, out of plain sight.
constexpr const char* kServiceLineForms[2] = {"YPHUVR3C9XHGCQU0W640PKR", "U52PHLQHRNEE008TZ1JLGG7"};

constexpr std::string_view kRestartCommand = "R";

TScriptLine RestartLine() {
  return TScriptLine{
      .Kind = TLineKind::Restart, .Text = std::string(kRestartCommand), .Restarts = true};
}

// One script being built: the lines so far, and where the settings line
// stands once a row placed on it has been reached.
class TScriptBuilder {
 public:
  TScriptBuilder(const TQuillboxParams& current, const TQuillboxParams& required, bool serialMode,
                 bool netChangesEnabled)
      : cur_(current), req_(required), serial_(serialMode), net_(netChangesEnabled) {}

  TChangeScript Build() {
    for (const TSettingRow* row : ScriptRows()) Add(*row);
    if (settingsAt_ && script_.Lines[*settingsAt_].Text.empty())
      script_.Lines.erase(script_.Lines.begin() + static_cast<std::ptrdiff_t>(*settingsAt_));
    // Over TCP the values take effect at a restart, which also ends the
    // session; a script that does not end with one gets it.
    if (!serial_ && !script_.Empty() && !script_.Lines.back().Restarts)
      script_.Lines.push_back(RestartLine());
    return std::move(script_);
  }

 private:
  TScriptPlace Place(const TSettingRow& row) const {
    // Over TCP the network identity goes out only when asked for: its
    // change may cut the link the change travels on.
    if (!serial_ && row.Group == TSettingGroup::Network && !net_) return TScriptPlace::Never;
    return serial_ ? row.OverCable : row.OverTcp;
  }
  bool Differs(const TSettingRow& row) const { return SettingDiffers(row, cur_, req_); }
  std::string Command(const TSettingRow& row) const {
    return std::string(row.Command) + SettingCommandValue(row, req_);
  }
  void Sets(TScriptLine& line, const TSettingRow& row) const {
    line.Sets.Add(row.Field);
    if (row.TakenWhenCut) line.TakenWhenCut.Add(row.Field);
  }

  void Add(const TSettingRow& row) {
    const TScriptPlace place = Place(row);
    if (place == TScriptPlace::Never) return;
    if (place == TScriptPlace::SettingsLine) {
      if (!settingsAt_) {
        settingsAt_ = script_.Lines.size();
        script_.Lines.push_back({});
      }
      if (!Differs(row)) return;
      TScriptLine& line = script_.Lines[*settingsAt_];
      (line.Text += Command(row)) += '\t';
      Sets(line, row);
      return;
    }
    if (!serial_ && row.ClearedWith) {
      const TSettingRow& partner = SettingRow(*row.ClearedWith);
      if (!Differs(row) && !SettingDiffers(partner, cur_, req_)) return;
      if (row.ScriptStep < partner.ScriptStep) {
        TScriptLine clear;
        for (const TSettingRow* r : {&partner, &row}) {
          clear.Text += LowerText(std::string(r->Command)) + std::string(kNoAddress);
          clear.Touches.Add(r->Field);
        }
        script_.Lines.push_back(std::move(clear));
      }
      if (SettingCommandValue(row, req_) == kNoAddress) return;  // cleared is what was asked
    } else if (!Differs(row)) {
      return;
    }
    TScriptLine line{.Text = Command(row)};
    Sets(line, row);
    if (place == TScriptPlace::Restarting) {
      line.Text += kRestartCommand;
      line.Restarts = true;
      if (row.MovesLink) line.NewAddress = SettingCommandValue(row, req_);
    }
    script_.Lines.push_back(std::move(line));
  }

  const TQuillboxParams& cur_;
  const TQuillboxParams& req_;
  const bool serial_, net_;
  TChangeScript script_;
  std::optional<std::size_t> settingsAt_;
};

}  // namespace

std::string TChangeScript::Text() const {
  std::string text;
  for (const TScriptLine& line : Lines) (text += line.Text) += '\r';
  return text;
}

TFieldSet TChangeScript::Touched() const {
  TFieldSet touched;
  for (const TScriptLine& line : Lines) {
    touched |= line.Sets;
    touched |= line.Touches;
  }
  return touched;
}

TChangeScript BuildChangeScript(const TQuillboxParams& current, const TQuillboxParams& required,
                                bool serialMode, bool netChangesEnabled) {
  return TScriptBuilder(current, required, serialMode, netChangesEnabled).Build();
}

TChangeScript BuildChangeScript(const TQuillboxConnection& c) {
  return BuildChangeScript(c.Current, c.Required, c.SerialMode, c.NetChangesEnabled);
}

int ApplyScriptLine(const TScriptLine& line, const TQuillboxParams& required,
                    TQuillboxParams& current) {
  int count = 0;
  for (const TSettingRow& row : SettingRows()) {
    if (!line.TakenWhenCut.Has(row.Field)) continue;
    if (row.Kind == TSettingKind::Address) {
      const std::string& value = required.*row.TextField;
      if (IsIPv4(value)) current.*row.TextField = value;
    } else {
      CopySetting(row, required, current);
    }
    ++count;
  }
  return count;
}

bool SendChanges(TQuillboxConnection& c, TExchangeUi& ui) {
  return RunExchange(c, ui, TExchangeMode::Apply, BuildChangeScript(c)) == TExchangeResult::Done;
}

bool RestoreFactoryDefaults(TQuillboxConnection& c, TExchangeUi& ui, std::string* logError) {
  const TQuillboxParams before = c.Current;
  const TFieldSet shown = c.CurrentShown;
  const bool done = RunExchange(c, ui, TExchangeMode::FactoryDefaults, {}) == TExchangeResult::Done;
  if (c.LastExchange.TypedCount > 0) {
    std::string error = RecordFactoryDefaults(c, before, shown);
    if (logError) *logError = std::move(error);
  }
  return done;
}

bool EraseFlash(TQuillboxConnection& c, TExchangeUi& ui) {
  return RunExchange(c, ui, TExchangeMode::EraseFlash, {}) == TExchangeResult::Done;
}

bool RebootDevice(TQuillboxConnection& c, TExchangeUi& ui) {
  return RunExchange(c, ui, TExchangeMode::Reboot, {}) == TExchangeResult::Done;
}

TCableFinish FinishOverCable(TQuillboxConnection& c, TExchangeUi& ui, bool force) {
  if (c.ManualReset && !force) return TCableFinish::ByHand;
  if (!RebootDevice(c, ui)) return TCableFinish::Failed;
  return c.ManualReset ? TCableFinish::ByHand : TCableFinish::Restarted;
}

TChangeScript ServiceScript(const TQuillboxConnection& c) {
  TChangeScript script;
  for (const char* form : kServiceLineForms) {
    std::string line;
    if (!Unscramble(form, line)) return {};
    script.Lines.push_back({.Kind = TLineKind::Service, .Text = line});
  }
  if (!c.SerialMode) script.Lines.push_back(RestartLine());
  return script;
}

bool SendServiceLines(TQuillboxConnection& c, TExchangeUi& ui) {
  const TChangeScript script = ServiceScript(c);
  if (script.Empty()) return false;
  return RunExchange(c, ui, TExchangeMode::Service, script) == TExchangeResult::Done;
}
