#include "device/change_check.h"

#include <algorithm>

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
  const TQuillboxParams& required;
  TFieldSet check;  // requested or touched
  TFieldSet known;  // shown before the change

  void Run(TFieldSet screen, const TQuillboxParams& shown, TChangeResult& r) const {
    r.Differ.clear();
    r.Unseen.clear();
    for (TParamField f : ComparedFields()) {
      if (!check.Has(f) && !known.Has(f)) continue;
      if (screen.Has(f)) {
        if (!FieldsNotTaken({f}, required, shown).empty()) r.Differ.push_back(f);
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

}  // namespace

TChangeResult SendAndCheckChanges(TQuillboxConnection& c, TExchangeUi& ui,
                                  const TFieldNamer& names) {
  using V = TChangeVerdict;
  TChangeResult r;
  r.Before = c.Current;
  r.Requested = c.Required;
  r.ExpectedMac = c.Original.MacAddress;
  r.Script = BuildChangeScript(c);
  r.LineCount = ScriptLineCount(r.Script);
  if (r.Script.empty()) {
    r.Verdict = V::Unchanged;
    return r;
  }
  TJudge judge{r.Requested, FieldsTouched(r.Before, r.Requested, c.SerialMode, c.NetChangesEnabled),
               c.CurrentShown};
  for (TParamField f : ComparedFields())
    if (!FieldsNotTaken({f}, r.Requested, r.Before).empty()) judge.check.Add(f);

  TExchangeMessage exchangeMessage;
  const int result = RunExchangeQuiet(c, ui, TExchangeMode::Apply, r.Script, exchangeMessage);
  const TExchangeReport report = c.LastExchange;
  r.LinesTyped = report.TypedCount;
  r.LinesSent = report.EchoedCount;
  r.OtherUnit = report.OtherUnit;
  r.IdentityUnknown = report.IdentityUnknown;
  r.ShownMac = report.ShownMac;
  r.OtherHost = report.OtherHost;
  r.ExchangeFailed = result != 1;

  auto name = [&](const std::vector<TParamField>& fields) {
    return names ? names(fields) : std::string();
  };
  auto text = [&](int n) { return TMessagePart{ui.Text(n), {}}; };
  auto listed = [&](int n, const std::vector<TParamField>& fields) {
    return TMessagePart{ui.Text(n), name(fields)};
  };
  auto success = [&] {
    TMessagePart p{ui.Text(kTextConfigurationSuccessfully) + ui.Text(kTextChanged), {}};
    if (c.TcpSetupOff) p.Text += "\xA6\xA6<C000080>" + ui.Text(kTextTcpSetupDisabled) + "</C>";
    return p;
  };
  auto otherUnit = [&] {
    return TMessagePart{ui.Text(kTextOtherUnit),
                        r.OtherHost + "\r" + r.ShownMac + "\r" + r.ExpectedMac};
  };
  // The parts that say what the judge found; the verdict follows from them.
  auto findings = [&](std::vector<TMessagePart>& parts, bool afterFailure, TFieldSet screen) {
    if (!r.Differ.empty()) {
      // After a failure: did the unit take anything at all?
      bool asBefore = afterFailure;
      for (TParamField f : ComparedFields())
        if (judge.check.Has(f) && screen.Has(f) && !AllKeptBefore({f}, r.Before, c.Current))
          asBefore = false;
      if (asBefore) {
        parts.push_back(text(kTextReadAfterFailureNothingTaken));
        r.Verdict = V::Failed;
      } else if (afterFailure) {
        parts.push_back(listed(kTextReadAfterFailureDiffers, r.Differ));
        r.Verdict = V::NotTaken;
      } else {
        parts.push_back(listed(
            AllKeptBefore(r.Differ, r.Before, c.Current) ? kTextNotTaken : kTextShowsOtherValue,
            r.Differ));
        r.Verdict = V::NotTaken;
      }
    }
    if (!r.Unseen.empty()) {
      parts.push_back(listed(kTextNotShown, r.Unseen));
      if (r.Differ.empty()) r.Verdict = V::Unverified;
    }
    if (r.IdentityUnknown) {
      parts.push_back(text(kTextIdentityUnknown));
      if (r.Differ.empty()) r.Verdict = V::Unverified;
    }
  };

  std::vector<TMessagePart> parts;
  std::string icon = "!";
  if (!r.ExchangeFailed) {
    judge.Run(report.ScreenFields, c.Current, r);
    r.Verdict = V::Verified;
    findings(parts, false, report.ScreenFields);
    if (r.Verdict == V::Verified) {
      parts.push_back(success());
      icon = "i-\xA6Oki";
    }
  } else if (r.OtherUnit) {
    r.Verdict = V::Unverified;
    parts.push_back(otherUnit());
  } else if (report.RefusedAfterRestart && r.Requested.AccessAddress != kNoAddress &&
             judge.check.Has(TParamField::AccessAddress) && r.LinesSent > 0) {
    // The filter for another address is the last thing this computer can do
    // over TCP: the line that set it was echoed, the unit restarted, and
    // since then it closes the connection at once. The mask line was
    // echoed and not shown: it is taken as typed.
    r.FilterLockout = true;
    std::vector<std::string> lines = SplitLines(r.Script);
    if (r.LinesSent <= static_cast<int>(lines.size()))
      ApplyLastLineTo(lines[static_cast<std::size_t>(r.LinesSent - 1)], r.Requested, c.Current);
    TFieldSet screen = report.ScreenFields;
    screen.Add(TParamField::AccessAddress);
    screen.Add(TParamField::AccessMask);
    judge.Run(screen, c.Current, r);
    r.Unseen.clear();
    r.Verdict = V::Verified;
    parts.push_back(
        {ui.Text(kTextFilterLockout), c.Current.AccessAddress + "\r" + c.Current.AccessMask});
    findings(parts, false, screen);
  } else if (r.LinesTyped == 0) {
    // Nothing reached the unit.
    r.Verdict = V::Failed;
    r.ExchangeMessage = exchangeMessage.Counted;
    r.Message = exchangeMessage.Counted;
    return r;
  } else {
    // Whatever the engine guessed about how much was done, the unit's own
    // screen tells.
    parts.push_back(PartOf(exchangeMessage.Markup));
    TExchangeMessage again;
    const int read = RunExchangeQuiet(c, ui, TExchangeMode::Reread, "", again);
    const TExchangeReport reread = c.LastExchange;
    c.LastExchange = report;
    if (reread.OtherUnit) {
      r.OtherUnit = true;
      r.ShownMac = reread.ShownMac;
      r.OtherHost = reread.OtherHost;
      r.Verdict = V::Unverified;
      parts.push_back(otherUnit());
    } else if (read != 1) {
      r.ReadFailed = true;
      r.Verdict = V::Unverified;
      // The settings are unknown; what the unit is (its firmware and MAC
      // address) no change alters.
      TFieldSet identity;
      for (TParamField f : {TParamField::Firmware, TParamField::MacAddress})
        if (c.CurrentShown.Has(f)) identity.Add(f);
      c.CurrentShown = identity;
      parts.push_back(text(kTextUnreadAfterFailure));
    } else {
      r.ReadAfterFailure = true;
      c.CurrentShown = reread.ScreenFields;
      r.IdentityUnknown = reread.IdentityUnknown;
      judge.Run(reread.ScreenFields, c.Current, r);
      r.Verdict = V::Verified;
      findings(parts, true, reread.ScreenFields);
      if (r.Verdict == V::Verified) {
        // Every requested value is on the screen. Over TCP the values are
        // in force only after the script's last restart: echoed, and the
        // link dropped after it.
        if (c.SerialMode || (r.LinesSent == r.LineCount && report.LastRestartSeen)) {
          parts.push_back(success());
        } else {
          r.Verdict = V::Unverified;
          parts.push_back(text(kTextReadAfterFailureAllShown));
        }
      }
    }
    if (r.Verdict == V::Failed) icon = "X";
  }
  r.ExchangeMessage = exchangeMessage.Markup;
  r.Message = Compose(parts, icon);
  return r;
}
