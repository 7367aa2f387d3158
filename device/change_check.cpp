#include "device/change_check.h"

#include <algorithm>

#include "device/change_log.h"
#include "device/exchange.h"
#include "device/settings_table.h"
#include "lang/text_numbers.h"
#include "util/text.h"

namespace {

bool Differs(const TQuillboxParams& a, const TQuillboxParams& b, TParamField f) {
  const TSettingRow& row = SettingRow(f);
  return row.Group != TSettingGroup::Unit && SettingDiffers(row, a, b);
}

// The rows the change script can send, in the order it sends them.
const std::vector<const TSettingRow*>& ScriptOrder() {
  static const std::vector<const TSettingRow*> rows = [] {
    std::vector<const TSettingRow*> sent;
    for (const TSettingRow& row : SettingRows())
      if (row.ScriptStep > 0) sent.push_back(&row);
    std::sort(sent.begin(), sent.end(), [](const TSettingRow* x, const TSettingRow* y) {
      return x->ScriptStep < y->ScriptStep;
    });
    return sent;
  }();
  return rows;
}

}  // namespace

std::vector<TParamField> FieldsToSend(const TQuillboxParams& current,
                                      const TQuillboxParams& required, bool serialMode,
                                      bool netChangesEnabled) {
  std::vector<TParamField> sent;
  for (const TSettingRow* row : ScriptOrder()) {
    if (row->Group == TSettingGroup::Network && !serialMode && !netChangesEnabled) continue;
    if (Differs(current, required, row->Field)) sent.push_back(row->Field);
  }
  return sent;
}

std::vector<TParamField> FieldsNotTaken(const std::vector<TParamField>& fields,
                                        const TQuillboxParams& required,
                                        const TQuillboxParams& shown) {
  std::vector<TParamField> refused;
  for (TParamField f : fields)
    if (Differs(required, shown, f)) refused.push_back(f);
  return refused;
}

std::string FieldText(const TQuillboxParams& p, TParamField field) {
  return SettingMenuText(SettingRow(field), p);
}

TFieldSet FieldsTouched(const TQuillboxParams& current, const TQuillboxParams& required,
                        bool serialMode, bool netChangesEnabled) {
  using F = TParamField;
  TFieldSet touched;
  for (F f : FieldsToSend(current, required, serialMode, netChangesEnabled)) touched.Add(f);
  if (!serialMode) {
    // The clearing lines: "m0.0.0.0g0.0.0.0" and "n0.0.0.0w0.0.0.0".
    if (touched.Has(F::Gateway) || touched.Has(F::SubnetMask)) {
      touched.Add(F::Gateway);
      touched.Add(F::SubnetMask);
    }
    if (touched.Has(F::AccessAddress) || touched.Has(F::AccessMask)) {
      touched.Add(F::AccessAddress);
      touched.Add(F::AccessMask);
    }
  }
  return touched;
}

const std::vector<TParamField>& ComparedFields() {
  static const std::vector<TParamField> fields = [] {
    std::vector<TParamField> compared;
    for (const TSettingRow& row : SettingRows())
      if (row.Group != TSettingGroup::Unit) compared.push_back(row.Field);
    return compared;
  }();
  return fields;
}

namespace {

// A message markup taken apart: its text and the value of its "|*:" field
// (the parameters in order, separated by CR).
struct TMessagePart {
  std::string Text;
  std::string Params;
};

TMessagePart PartOf(const std::string& markup) {
  TMessagePart part;
  std::size_t bar = markup.find('|');
  part.Text = markup.substr(0, bar);
  while (bar != std::string::npos) {
    std::size_t next = markup.find('|', bar + 1);
    std::string field = markup.substr(bar, next == std::string::npos ? next : next - bar);
    if (field.starts_with("|*:")) part.Params = field.substr(3);
    bar = next;
  }
  return part;
}

// Several parts as one message, each its own paragraph, with one icon.
std::string Compose(const std::vector<TMessagePart>& parts, std::string_view icon) {
  std::string text, params;
  for (const TMessagePart& p : parts) {
    if (p.Text.empty()) continue;
    if (!text.empty()) text += "\xA6\xA6";
    text += p.Text;
    if (!p.Params.empty()) params += (params.empty() ? "" : "\r") + p.Params;
  }
  if (text.empty()) return "";
  return text + (params.empty() ? "" : "|*:" + params) + "|I:" + std::string(icon);
}

struct TJudge {
  TFieldSet check;  // requested or touched
  TFieldSet known;  // shown before the change

  // What the screen shows against what r requested.
  void Run(TFieldSet screen, const TQuillboxParams& shown, TChangeResult& r) const {
    r.Differ.clear();
    r.Unseen.clear();
    for (TParamField f : ComparedFields()) {
      if (!check.Has(f) && !known.Has(f)) continue;
      if (screen.Has(f)) {
        if (!FieldsNotTaken({f}, r.Requested, shown).empty()) r.Differ.push_back(f);
      } else if (check.Has(f)) {
        r.Unseen.push_back(f);
      }
    }
  }
};

bool AllKeptBefore(const std::vector<TParamField>& fields, const TQuillboxParams& before,
                   const TQuillboxParams& shown) {
  return FieldsNotTaken(fields, before, shown).empty();
}

// One change: the script sent, then the verdict and its message from what
// the unit's screen shows afterwards, read again after a failure.
class TChangeCheck {
 public:
  TChangeCheck(TQuillboxConnection& c, TExchangeUi& ui, const TFieldNamer& names)
      : c_(c), ui_(ui), names_(names) {}

  TChangeResult Run() {
    r_.Before = c_.Current;
    r_.Requested = c_.Required;
    r_.ExpectedMac = c_.Original.MacAddress;
    r_.Script = BuildChangeScript(c_);
    r_.LineCount = ScriptLineCount(r_.Script);
    if (r_.Script.empty()) {
      r_.Verdict = V::Unchanged;
      return r_;
    }
    judge_ = {FieldsTouched(r_.Before, r_.Requested, c_.SerialMode, c_.NetChangesEnabled),
              c_.CurrentShown};
    for (TParamField f : ComparedFields())
      if (!FieldsNotTaken({f}, r_.Requested, r_.Before).empty()) judge_.check.Add(f);

    Send();
    if (!r_.ExchangeFailed) {
      JudgeScreen();
    } else if (r_.OtherUnit) {
      r_.Verdict = V::Unverified;
      KeepWhatTheLastLineSaid();
      parts_.push_back(OtherUnit());
    } else if (report_.RefusedAfterRestart && r_.Requested.AccessAddress != kNoAddress &&
               judge_.check.Has(TParamField::AccessAddress) && r_.LinesSent > 0) {
      JudgeFilterLockout();

    } else if (r_.LinesTyped == 0) {
      // Nothing reached the unit.
      r_.Verdict = V::Failed;
      r_.ExchangeMessage = exchangeMessage_.Counted;
      r_.Message = exchangeMessage_.Counted;
      return r_;
    } else {
      JudgeAfterFailure();
    }
    r_.ExchangeMessage = exchangeMessage_.Markup;
    r_.Message = Compose(parts_, icon_);
    return r_;
  }

 private:
  using V = TChangeVerdict;

  void Send() {
    const int result = RunExchangeQuiet(c_, ui_, TExchangeMode::Apply, r_.Script, exchangeMessage_);
    report_ = c_.LastExchange;
    r_.LinesTyped = report_.TypedCount;
    r_.LinesSent = report_.EchoedCount;
    r_.OtherUnit = report_.OtherUnit;
    r_.IdentityUnknown = report_.IdentityUnknown;
    r_.ShownMac = report_.ShownMac;
    r_.OtherHost = report_.OtherHost;
    r_.ExchangeFailed = result != 1;
  }

  // The exchange ended well: its last screen tells.
  void JudgeScreen() {
    judge_.Run(report_.ScreenFields, c_.Current, r_);
    r_.Verdict = V::Verified;
    Findings(false, report_.ScreenFields);
    if (r_.Verdict == V::Verified) {
      parts_.push_back(Success());
      icon_ = "i-\xA6Oki";
    }
  }

  // The filter for another address is the last thing this computer can do
  // over TCP: the line that set it was echoed, the unit restarted, and
  // since then it closes the connection at once. The mask line was
  // echoed and not shown: it is taken as typed.
  void JudgeFilterLockout() {
    r_.FilterLockout = true;
    std::vector<std::string> lines = SplitLines(r_.Script);
    if (r_.LinesSent <= static_cast<int>(lines.size()))
      ApplyLastLineTo(lines[static_cast<std::size_t>(r_.LinesSent - 1)], r_.Requested, c_.Current);
    TFieldSet screen = report_.ScreenFields;
    screen.Add(TParamField::AccessAddress);
    screen.Add(TParamField::AccessMask);
    judge_.Run(screen, c_.Current, r_);
    r_.Unseen.clear();
    r_.Verdict = V::Verified;
    parts_.push_back(
        {ui_.Text(kTextFilterLockout), c_.Current.AccessAddress + "\r" + c_.Current.AccessMask});
    Findings(false, screen);
  }

  // Another unit answered after the restart that ended the exchange. What
  // is known of the unit read at the load: the values its own screen showed,
  // and those of the last line, which it echoed (an address as typed); a
  // line it was typed but did not echo leaves its fields unknown.
  void KeepWhatTheLastLineSaid() {
    const std::vector<std::string> lines = SplitLines(r_.Script);
    const auto at = [&](int n) { return lines[static_cast<std::size_t>(n - 1)]; };
    if (r_.LinesSent >= 1 && r_.LinesSent <= static_cast<int>(lines.size()))
      ApplyLastLineTo(at(r_.LinesSent), r_.Requested, c_.Current);
    if (r_.LinesTyped > r_.LinesSent && r_.LinesTyped <= static_cast<int>(lines.size())) {
      TQuillboxParams marked = c_.Current;
      ApplyLastLineTo(at(r_.LinesTyped), r_.Requested, marked);
      for (TParamField f : ComparedFields())
        if (!FieldsNotTaken({f}, marked, c_.Current).empty()) c_.CurrentShown.Remove(f);
    }
  }

  // Whatever the engine guessed about how much was done, the unit's own
  // screen tells.
  void JudgeAfterFailure() {
    parts_.push_back(PartOf(exchangeMessage_.Markup));
    // A unit that did not restart still admits TCP administration, even
    // when its screen shows TCP setup switched off (which takes effect at
    // the restart): it is read again all the same.
    const bool tcpSetupOff = c_.TcpSetupOff;
    if (report_.State == static_cast<std::uint8_t>(TEngineState::NotRestarted))
      c_.TcpSetupOff = false;
    TExchangeMessage again;
    const int read = RunExchangeQuiet(c_, ui_, TExchangeMode::Reread, "", again);
    if (read != 1) c_.TcpSetupOff = tcpSetupOff;
    const TExchangeReport reread = c_.LastExchange;
    c_.LastExchange = report_;
    if (reread.OtherUnit) {
      r_.OtherUnit = true;
      r_.ShownMac = reread.ShownMac;
      r_.OtherHost = reread.OtherHost;
      r_.Verdict = V::Unverified;
      parts_.push_back(OtherUnit());
    } else if (read != 1) {
      r_.ReadFailed = true;
      r_.Verdict = V::Unverified;
      // The settings are unknown; what the unit is (its firmware and MAC
      // address) no change alters.
      TFieldSet identity;
      for (TParamField f : {TParamField::Firmware, TParamField::MacAddress})
        if (c_.CurrentShown.Has(f)) identity.Add(f);
      c_.CurrentShown = identity;
      parts_.push_back(Text(kTextUnreadAfterFailure));
    } else {
      r_.ReadAfterFailure = true;
      c_.CurrentShown = reread.ScreenFields;
      r_.IdentityUnknown = reread.IdentityUnknown;
      identityAtReread_ = reread.IdentityUnknown;
      judge_.Run(reread.ScreenFields, c_.Current, r_);
      r_.Verdict = V::Verified;
      Findings(true, reread.ScreenFields);
      if (r_.Verdict == V::Verified) {
        // Every requested value is on the screen. Over TCP the values are
        // in force only after the script's last restart: echoed, and the
        // link dropped after it.
        if (c_.SerialMode || (r_.LinesSent == r_.LineCount && report_.LastRestartSeen)) {
          // One message: the link failed, and the unit read again shows it
          // all (a warning before a success read as if both were true).
          parts_ = {Success(kTextLinkFailedOnceAllShown)};
          icon_ = "i-\xA6Oki";
        } else {
          r_.Verdict = V::Unverified;
          parts_.push_back(Text(kTextReadAfterFailureAllShown));
        }
      }
    }
    if (r_.Verdict == V::Failed) icon_ = "X";
  }

  // The parts that say what the judge found; the verdict follows from them.
  void Findings(bool afterFailure, TFieldSet screen) {
    if (!r_.Differ.empty()) {
      // After a failure: did the unit take anything at all?
      bool asBefore = afterFailure;
      for (TParamField f : ComparedFields())
        if (judge_.check.Has(f) && screen.Has(f) && !AllKeptBefore({f}, r_.Before, c_.Current))
          asBefore = false;
      if (asBefore) {
        parts_.push_back(Text(kTextReadAfterFailureNothingTaken));
        r_.Verdict = V::Failed;
      } else if (afterFailure) {
        parts_.push_back(Listed(kTextReadAfterFailureDiffers, r_.Differ));
        r_.Verdict = V::NotTaken;
      } else {
        parts_.push_back(Listed(
            AllKeptBefore(r_.Differ, r_.Before, c_.Current) ? kTextNotTaken : kTextShowsOtherValue,
            r_.Differ));
        r_.Verdict = V::NotTaken;
      }
    }
    if (!r_.Unseen.empty()) {
      parts_.push_back(Listed(kTextNotShown, r_.Unseen));
      if (r_.Differ.empty()) r_.Verdict = V::Unverified;
    }
    if (r_.IdentityUnknown) {
      parts_.push_back(
          Text(identityAtReread_ ? kTextIdentityUnknownReadAgain : kTextIdentityUnknown));
      if (r_.Differ.empty()) r_.Verdict = V::Unverified;
    }
  }

  TMessagePart Text(int n) const { return TMessagePart{ui_.Text(n), {}}; }
  TMessagePart Listed(int n, const std::vector<TParamField>& fields) const {
    return TMessagePart{ui_.Text(n), names_ ? names_(fields) : std::string()};
  }
  TMessagePart Success(int text = -1) const {
    TMessagePart p{text < 0 ? ui_.Text(kTextConfigurationSuccessfully) + ui_.Text(kTextChanged)
                            : ui_.Text(text),
                   {}};
    if (c_.TcpSetupOff) p.Text += "\xA6\xA6<C000080>" + ui_.Text(kTextTcpSetupDisabled) + "</C>";
    return p;
  }
  TMessagePart OtherUnit() const {
    return TMessagePart{ui_.Text(kTextOtherUnit),
                        r_.OtherHost + "\r" + r_.ShownMac + "\r" + r_.ExpectedMac};
  }

  TQuillboxConnection& c_;
  TExchangeUi& ui_;
  const TFieldNamer& names_;
  TChangeResult r_;
  TJudge judge_;
  TExchangeMessage exchangeMessage_;
  TExchangeReport report_;
  std::vector<TMessagePart> parts_;
  std::string icon_ = "!";
  // The unit's identity was unknown at the reading after a failure, not at
  // a restart.
  bool identityAtReread_ = false;
};

}  // namespace

TChangeResult SendAndCheckChanges(TQuillboxConnection& c, TExchangeUi& ui,
                                  const TFieldNamer& names) {
  // Where the unit was reached and what its screen showed, before a change
  // of its address moves the link.
  const std::string address = c.Address();
  const TFieldSet shown = c.CurrentShown;
  TChangeResult r = TChangeCheck(c, ui, names).Run();
  r.LogError = RecordChange(c, r, address, shown);
  return r;
}
