#include "ui/setup/units_window.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "device/change_scripts.h"
#include "device/connection.h"
#include "device/discovery.h"
#include "device/own_networks.h"
#include "device/settings_table.h"
#include "fleet/backup.h"
#include "fleet/reasons.h"
#include "fleet/report_html.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "ui/kit/images.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/placement.h"
#include "ui/kit/progress_window.h"
#include "ui/platform/dialogs.h"
#include "ui/setup/find_units.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/units_work.h"
#include "util/file_replace.h"
#include "util/startup.h"
#include "util/text.h"

using fleet::TUnitColumn;
using fleet::TUnitRow;

namespace {

constexpr int kBatchMs = 50;  // results are taken over this often while a run goes

// The column captions, in the order of fleet::TUnitColumn.
constexpr int kColumnTexts[fleet::kUnitColumnCount] = {
    kTextColumnAddress,  kTextFindColumnMac,     kTextColumnFirmware, kTextColumnModel,
    kTextColumnSpeed,    kTextColumnDataBits,    kTextColumnParity,   kTextColumnStopBits,
    kTextColumnFlow,     kTextFindColumnAddress, kTextColumnMask,     kTextColumnGateway,
    kTextColumnDataPort, kTextColumnTcpSetup,    kTextColumnIpFilter, kTextColumnState,
    kTextColumnReason,   kTextColumnAction,      kTextColumnTime};
constexpr int kColumnWidths[fleet::kUnitColumnCount] = {
    130, 120, 150, 60, 60, 60, 60, 60, 90, 110, 110, 110, 70, 70, 100, 100, 120, 90, 140};

struct TCodeText {
  const char* Code;
  int Text;
};
constexpr TCodeText kActionTexts[] = {{"read", kTextActionRead},
                                      {"backup", kTextActionBackup},
                                      {"apply", kTextActionApply},
                                      {"restore", kTextActionRestore},
                                      {"check", kTextActionCheck},
                                      {"settings", kTextActionSettings},
                                      {"search", kTextActionSearch},
                                      {"hosts", kTextActionHosts},
                                      {"backup-file", kTextActionBackupFile}};

// A code in the language's words; the code itself where it has none.
std::string CodeText(const std::string& code, const TCodeText* table, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (code == table[i].Code) return LangText(table[i].Text);
  return Utf8ToCp1250(code);
}

// A state and a reason in the words the tool says them in, from the one
// table of each in the fleet core.
std::string StateText(const std::string& code) {
  fleet::TOutcome state;
  return fleet::ParseOutcome(code, state) ? Utf8ToCp1250(fleet::OutcomeWords(state))
                                          : Utf8ToCp1250(code);
}

std::string ReasonWords(const std::string& code) {
  const fleet::TReasonRow* reason = fleet::FindReason(code);
  return reason ? LangText(reason->Words) : Utf8ToCp1250(code);
}

// "3 changed, 1 failed": the states that occur, the ends first.
std::string StateCounts(const int (&counts)[fleet::kOutcomeCount]) {
  using fleet::TOutcome;
  std::string text;
  for (TOutcome state :
       {TOutcome::Changed, TOutcome::Unchanged, TOutcome::WouldChange, TOutcome::Failed,
        TOutcome::Unverified, TOutcome::Skipped, TOutcome::NotContacted}) {
    if (counts[static_cast<int>(state)] == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(counts[static_cast<int>(state)]) + " " +
            Utf8ToCp1250(fleet::OutcomeWords(state));
  }
  return text;
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : separator) + s;
  return out;
}

// A caption without its accelerator and the dots of a button that opens a
// window: the title of the chooser it opens.
std::string TitleOf(const std::string& caption) {
  std::string title = StripAccelChars(caption);
  while (title.ends_with(".")) title.pop_back();
  return title;
}

// A text with its "*" parameters filled in, in order.
std::string Filled(int text, const std::vector<std::string>& parameters) {
  std::string markup = std::to_string(text) + "|*:";
  for (std::size_t i = 0; i < parameters.size(); ++i)
    markup += (i ? "\r" : "") + MessageParameter(parameters[i]);
  return LangMessage(markup);
}

bool KnownExport(const std::string& path) {
  const std::string lower = LowerText(path);
  return lower.ends_with(".csv") || lower.ends_with(".jsonl") || lower.ends_with(".json") ||
         lower.ends_with(".ndjson") || fleet::IsHtmlReport(path);
}

void TellFileError(int text, const std::string& why) {
  ShowMessageBox(std::to_string(text) + "|*:" + MessageParameter(Utf8ToCp1250(why)) + "|I:X");
}

fleet::TRowAction RowActionOf(TUnitsAction a) {
  switch (a) {
    case TUnitsAction::Read:
      return fleet::TRowAction::Read;
    case TUnitsAction::Backup:
      return fleet::TRowAction::Backup;
    case TUnitsAction::Check:
      return fleet::TRowAction::Check;
    case TUnitsAction::Apply:
      return fleet::TRowAction::Apply;
    case TUnitsAction::Restore:
      return fleet::TRowAction::Restore;
  }
  return fleet::TRowAction::Read;
}

const char* ActionWord(TUnitsAction a) {
  switch (a) {
    case TUnitsAction::Read:
      return "show";
    case TUnitsAction::Backup:
      return "backup";
    case TUnitsAction::Check:
      return "apply --check";
    case TUnitsAction::Apply:
    case TUnitsAction::Restore:
      return "apply";
  }
  return "";
}

}  // namespace

// What a change sets, as read: a form's settings or a folder of backups.
// Each run of it gets an input of its own (FreshInput), whose guards set the
// order of the units' moves for that run.
struct TChangeInput {
  fleet::TDesired Desired;
  fleet::TRestore Restore;
  bool Restoring = false;
};

std::shared_ptr<fleet::TApplyInput> FreshInput(const TChangeInput& from) {
  auto in = std::make_shared<fleet::TApplyInput>();
  in->Desired = from.Desired;
  in->Restore = from.Restore;
  in->Restoring = from.Restoring;
  return in;
}

// What a run does and with what: the core's options, and what a change
// sets or where backups go. A change's check keeps the change it is the
// plan of.
struct TWUN::TRunSetup {
  TUnitsAction Action = TUnitsAction::Read;
  fleet::TOptions Options;
  TChangeInput Input;
  std::string Folder;  // backup: where; restore: from where
  std::shared_ptr<fleet::TBackupTarget> Backup;
  std::shared_ptr<TRunSetup> Change;  // a check: the change it plans
  std::string Refusal;                // a change: the guards' refusal
  bool Overrulable = false;

  // The run's work: the job of each unit, the guards first (on the run's
  // thread: a restore whose backups hold addresses reads every unit's MAC
  // address) and each unit's end after (the order of the units' moves).
  struct TWork {
    fleet::TUnitJob Job;
    TUnitsWork::TBefore Before;
    TUnitsWork::TAfter After;
  };
  static TWork Work(std::shared_ptr<const TRunSetup> s) {
    TWork w;
    switch (s->Action) {
      case TUnitsAction::Read:
        w.Job = [s](const fleet::TUnit& u) { return fleet::ShowUnit(u, s->Options); };
        break;
      case TUnitsAction::Backup:
        w.Job = [s](const fleet::TUnit& u) { return fleet::BackupUnit(u, s->Options, *s->Backup); };
        break;
      case TUnitsAction::Check:
      case TUnitsAction::Apply:
      case TUnitsAction::Restore: {
        std::shared_ptr<fleet::TApplyInput> in = FreshInput(s->Input);
        // A check sends nothing: its plan shows what the guards refused
        // already (PlanChange).
        if (s->Action != TUnitsAction::Check)
          w.Before = [s, in](const std::vector<fleet::TUnit>& units, std::string& why) {
            if (!fleet::CheckApplyInput(s->Options, units, *in, why)) return false;
            return !in->AddressesByMac || fleet::CheckRestoreAddresses(s->Options, units, *in, why);
          };
        w.Job = [s, in](const fleet::TUnit& u) {
          return fleet::ApplyToUnit(u, s->Options, in->Desired,
                                    in->Restoring ? &in->Restore : nullptr, &in->Moves);
        };
        w.After = [in](const fleet::TUnit& u, const fleet::TUnitResult& r) {
          in->Moves.Done(u, r.Outcome);
        };
        break;
      }
    }
    return w;
  }
};

// ------------------------------------------------------------ TWUN

TWUN::TWUN(TComponent* owner, int servicePort, int timeoutMs,
           const std::vector<std::string>& networks)
    : TForm(owner), service_port_(servicePort), timeout_ms_(timeoutMs) {
  SetName("WUN");
  SetBorderStyle(TFormBorderStyle::Sizeable);
  SetClientSize(940, 560);
  WUN_Acl = new TActionList(this);
  WUN_Acl->SetName("WUN_Acl");
  BuildSources();
  BuildActions();
  BuildGrid();
  WUN_Tmr_Results = new TTimer(this);
  WUN_Tmr_Results->SetName("WUN_Tmr_Results");
  WUN_Tmr_Results->SetInterval(kBatchMs);
  WUN_Tmr_Results->SetEnabled(false);
  WUN_Tmr_Results->OnTimer = [this](TComponent*) { TakeResults(); };
  OnCloseQuery = [this](TComponent* s, bool& can) { FormCloseQuery(s, can); };
  OnResize = [this](TComponent*) { LayOut(); };
  LangTranslate(this);
  ApplyLanguage();
  WUN_Edi_Networks->SetText(Joined(networks, ", "));
  UpdateActions();
  ShowSummary();
  SetActiveControl(WUN_Grd_Units);
}

TWUN::~TWUN() {
  // The run's thread ends before the rows it reports into go.
  work_.reset();
  WUN_Grd_Units->SetSource(nullptr);
}

void TWUN::BuildSources() {
  WUN_Pnl_Sources = MakeControl<TPanel>(this, this, "WUN_Pnl_Sources", 0, 0, 940, 64);
  WUN_Pnl_Sources->SetBevelOuter(TBevelCut::None);
  WUN_Pnl_Sources->SetAlign(TAlign::Top);
  TPanel* p = WUN_Pnl_Sources;
  WUN_Lab_Networks = MakeControl<TLabel>(this, p, "WUN_Lab_Networks", 8, 12, 70, 13);
  WUN_Edi_Networks = MakeControl<TEdit>(this, p, "WUN_Edi_Networks", 80, 8, 400, 21);
  WUN_Edi_Networks->SetColor(clWindow);
  WUN_Lab_Networks->SetFocusControl(WUN_Edi_Networks);
  WUN_Btn_Search = MakeControl<TButton>(this, p, "WUN_Btn_Search", 488, 7, 90, 23);
  WUN_Btn_Hosts = MakeControl<TButton>(this, p, "WUN_Btn_Hosts", 584, 7, 110, 23);
  WUN_Btn_Backups = MakeControl<TButton>(this, p, "WUN_Btn_Backups", 700, 7, 120, 23);
  WUN_Btn_Search->OnClick = [this](TComponent*) { Search(); };
  WUN_Btn_Hosts->OnClick = [this](TComponent*) { ChooseHostsFile(); };
  WUN_Btn_Backups->OnClick = [this](TComponent*) {
    std::string dir;
    if (ChooseFileOrFolder(this, TChooserKind::Folder, TitleOf(WUN_Btn_Backups->Caption()), {},
                           dir))
      AddBackupFolder(dir);
  };
  WUN_Lab_Filter = MakeControl<TLabel>(this, p, "WUN_Lab_Filter", 8, 40, 70, 13);
  WUN_Edi_Filter = MakeControl<TEdit>(this, p, "WUN_Edi_Filter", 80, 36, 180, 21);
  WUN_Edi_Filter->SetColor(clWindow);
  WUN_Lab_Filter->SetFocusControl(WUN_Edi_Filter);
  WUN_Cbx_Column = MakeControl<TComboBox>(this, p, "WUN_Cbx_Column", 266, 36, 150, 21);
  WUN_Cbx_Column->SetStyle(TComboStyle::DropDownList);
  WUN_Cbx_Column->SetDropDownCount(20);
  WUN_Btn_Columns = MakeControl<TButton>(this, p, "WUN_Btn_Columns", 422, 35, 90, 23);
  WUN_Lab_Summary = MakeControl<TLabel>(this, p, "WUN_Lab_Summary", 520, 40, 400, 13);
  auto filter = [this](TComponent*) {
    WUN_Grd_Units->SetFilter(WUN_Edi_Filter->Text(), WUN_Cbx_Column->ItemIndex() - 1);
    ShowSummary();
  };
  WUN_Edi_Filter->OnChange = filter;
  WUN_Cbx_Column->OnChange = filter;
  WUN_Btn_Columns->OnClick = [this](TComponent*) {
    const TPoint at = WUN_Btn_Columns->ClientToScreen({0, WUN_Btn_Columns->Height()});
    WUN_Pop_Columns->Popup(at.X, at.Y);
  };
}

TButton* TWUN::ActionButton(const char* name, TAction* action) {
  auto* b = MakeControl<TButton>(this, WUN_Pnl_Actions, name, 0, 8, 90, 25);
  b->SetAction(action);
  return b;
}

void TWUN::BuildActions() {
  auto action = [this](const char* name, TNotifyEvent handler) {
    auto* a = new TAction(this, WUN_Acl);
    a->SetName(name);
    a->OnExecute = std::move(handler);
    return a;
  };
  WUN_Act_Read = action("WUN_Act_Read", [this](TComponent*) { ReadSelected(); });
  WUN_Act_Backup = action("WUN_Act_Backup", [this](TComponent*) { ChooseBackupFolder(); });
  WUN_Act_ApplySettings =
      action("WUN_Act_ApplySettings", [this](TComponent*) { ChooseSettings(); });
  WUN_Act_Restore = action("WUN_Act_Restore", [this](TComponent*) { ChooseRestoreFolder(); });
  WUN_Act_SelectFailed = action("WUN_Act_SelectFailed", [this](TComponent*) { SelectFailed(); });
  WUN_Act_RunAgain = action("WUN_Act_RunAgain", [this](TComponent*) { RunAgain(); });
  WUN_Act_Cancel = action("WUN_Act_Cancel", [this](TComponent*) { CancelRun(); });
  WUN_Act_Export = action("WUN_Act_Export", [this](TComponent*) {
    const TPoint at = WUN_Btn_Export->ClientToScreen({0, 0});
    WUN_Pop_Export->Popup(at.X, at.Y - 4);
  });

  WUN_Pnl_Actions = MakeControl<TPanel>(this, this, "WUN_Pnl_Actions", 0, 520, 940, 40);
  WUN_Pnl_Actions->SetBevelOuter(TBevelCut::None);
  WUN_Pnl_Actions->SetAlign(TAlign::Bottom);
  WUN_Btn_Read = ActionButton("WUN_Btn_Read", WUN_Act_Read);
  WUN_Btn_Backup = ActionButton("WUN_Btn_Backup", WUN_Act_Backup);
  WUN_Btn_ApplySettings = ActionButton("WUN_Btn_ApplySettings", WUN_Act_ApplySettings);
  WUN_Btn_Restore = ActionButton("WUN_Btn_Restore", WUN_Act_Restore);
  WUN_Btn_SelectFailed = ActionButton("WUN_Btn_SelectFailed", WUN_Act_SelectFailed);
  WUN_Btn_RunAgain = ActionButton("WUN_Btn_RunAgain", WUN_Act_RunAgain);
  WUN_Btn_Cancel = ActionButton("WUN_Btn_Cancel", WUN_Act_Cancel);
  WUN_Btn_Export = ActionButton("WUN_Btn_Export", WUN_Act_Export);
  WUN_Btn_Close = MakeControl<TButton>(this, WUN_Pnl_Actions, "WUN_Btn_Close", 0, 8, 80, 25);
  WUN_Btn_Close->OnClick = [this](TComponent*) { Close(); };

  WUN_Pop_Export = new TPopupMenu(this);
  WUN_Pop_Export->SetName("WUN_Pop_Export");
  WUN_Pmi_ExportTable = new TMenuItem(this);
  WUN_Pmi_ExportTable->SetName("WUN_Pmi_ExportTable");
  WUN_Pmi_ExportTable->OnClick = [this](TComponent*) { ChooseExport(false); };
  WUN_Pmi_ExportRun = new TMenuItem(this);
  WUN_Pmi_ExportRun->SetName("WUN_Pmi_ExportRun");
  WUN_Pmi_ExportRun->OnClick = [this](TComponent*) { ChooseExport(true); };
  WUN_Pop_Export->Items().Add(WUN_Pmi_ExportTable);
  WUN_Pop_Export->Items().Add(WUN_Pmi_ExportRun);
  WUN_Pop_Export->OnPopup = [this](TComponent*) {
    WUN_Pmi_ExportRun->Enabled = !report_lines_.empty();
  };
}

void TWUN::BuildGrid() {
  WUN_Grd_Units = MakeControl<TDataGrid>(this, this, "WUN_Grd_Units", 0, 64, 940, 456);
  WUN_Grd_Units->SetAlign(TAlign::Client);
  WUN_Grd_Units->SetSource(this);
  WUN_Grd_Units->OnSelectionChange = [this](TComponent*) {
    UpdateActions();
    ShowSummary();
  };
  WUN_Grd_Units->OnDblClick = [this](TComponent*) {
    const int row = WUN_Grd_Units->CurrentRow();
    // Shown once the double click's own events are handled: the settings
    // window's connection would otherwise start inside them.
    if (row >= 0) RunLater(0, [this, row] { OpenRow(row); });
  };
  WUN_Pop_Columns = new TPopupMenu(this);
  WUN_Pop_Columns->SetName("WUN_Pop_Columns");
  for (int c = 0; c < fleet::kUnitColumnCount; ++c) {
    auto* item = new TMenuItem(this);
    item->SetName("WUN_Pmi_Column" + std::to_string(c));
    item->AutoCheck = true;
    item->Checked = true;
    item->OnClick = [this, c, item](TComponent*) {
      // The address names the row: it stays.
      if (c == static_cast<int>(TUnitColumn::Address)) item->Checked = true;
      WUN_Grd_Units->SetColumnVisible(c, item->Checked);
    };
    WUN_Pop_Columns->Items().Add(item);
  }
  WUN_Grd_Units->SetHeaderPopupMenu(WUN_Pop_Columns);
}

void TWUN::ApplyLanguage() {
  SetCaption(" " + AppName() + " - " + LangText(kTextUnitsCaption));
  std::vector<std::string> captions;
  for (int t : kColumnTexts) captions.push_back(LangText(t));
  if (WUN_Grd_Units->ColumnCount() == 0) {
    WUN_Grd_Units->SetColumns(captions,
                              std::vector<int>(std::begin(kColumnWidths), std::end(kColumnWidths)));
  } else {
    WUN_Grd_Units->SetColumnCaptions(captions);
  }
  WUN_Grd_Units->FitColumnsToCaptions();
  for (int c = 0; c < fleet::kUnitColumnCount; ++c)
    WUN_Pop_Columns->Items().Item(c)->SetCaption(captions[static_cast<size_t>(c)]);
  // The buttons of actions take their captions from the actions: each is
  // made as wide as its caption here.
  for (TButton* b : {WUN_Btn_Read, WUN_Btn_Backup, WUN_Btn_ApplySettings, WUN_Btn_Restore,
                     WUN_Btn_SelectFailed, WUN_Btn_RunAgain, WUN_Btn_Cancel, WUN_Btn_Export})
    FitCaptionWidth(b);
  std::vector<std::string> filterColumns = {LangText(kTextAllColumns)};
  filterColumns.insert(filterColumns.end(), captions.begin(), captions.end());
  const int chosen = std::max(0, WUN_Cbx_Column->ItemIndex());
  WUN_Cbx_Column->SetItems(filterColumns);
  WUN_Cbx_Column->SetItemIndex(chosen);
  WUN_Grd_Units->SetAccessibleName(StripAccelChars(LangText(kTextUnitsCaption)));
  WUN_Cbx_Column->SetAccessibleName(StripAccelChars(WUN_Lab_Filter->Caption()));
  for (std::size_t r = 0; r < rows_.size(); ++r) Refill(r);
  WUN_Grd_Units->RowsChanged(0, static_cast<int>(rows_.size()) - 1);
  LayOut();
}

void TWUN::LangRebuild() {
  ApplyLanguage();
  ShowSummary();
}

// Lines up the controls of the two bars for the captions of the language
// and the window's width.
void TWUN::LayOut() {
  const int width = ClientWidth();
  int x = 8 + std::max(WUN_Lab_Networks->Width(), WUN_Lab_Filter->Width()) + 6;
  int right = width - 8;
  for (TButton* b : {WUN_Btn_Backups, WUN_Btn_Hosts, WUN_Btn_Search}) {
    right -= b->Width();
    b->SetLeft(right);
    right -= 6;
  }
  WUN_Edi_Networks->SetBounds(x, 8, std::max(120, right - x), 21);
  WUN_Edi_Filter->SetBounds(x, 36, 180, 21);
  WUN_Cbx_Column->SetLeft(x + 186);
  WUN_Btn_Columns->SetLeft(WUN_Cbx_Column->Left() + WUN_Cbx_Column->Width() + 6);
  WUN_Lab_Summary->SetLeft(WUN_Btn_Columns->Left() + WUN_Btn_Columns->Width() + 12);
  x = 8;
  for (TButton* b : {WUN_Btn_Read, WUN_Btn_Backup, WUN_Btn_ApplySettings, WUN_Btn_Restore,
                     WUN_Btn_SelectFailed, WUN_Btn_RunAgain, WUN_Btn_Cancel, WUN_Btn_Export}) {
    b->SetLeft(x);
    x += b->Width() + 6;
  }
  WUN_Btn_Close->SetLeft(std::max(x + 6, width - 8 - WUN_Btn_Close->Width()));
}

void TWUN::ShowOver(TCustomForm* owner) {
  PlaceFormAt(*this, OwnerCentre(owner));
  SetFormIcon(this, "FormIcon");
}

// ------------------------------------------------------------ cells

std::string TWUN::CellText(int row, int column) const {
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

std::string TWUN::SortKey(int row, int column) const {
  return sort_keys_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

bool TWUN::CellDim(int row, int column) const {
  return unknown_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// The row's cells in the language's words, made once per change of the row
// rather than at every paint.
void TWUN::Refill(std::size_t row) {
  if (cells_.size() < rows_.size()) {
    cells_.resize(rows_.size());
    unknown_.resize(rows_.size());
    sort_keys_.resize(rows_.size());
  }
  const TUnitRow& r = rows_[row];
  const std::vector<std::optional<std::string>> values = fleet::UnitCells(r);
  std::vector<std::string>& cells = cells_[row];
  std::vector<bool>& unknown = unknown_[row];
  std::vector<std::string>& keys = sort_keys_[row];
  cells.assign(fleet::kUnitColumnCount, std::string());
  unknown.assign(fleet::kUnitColumnCount, false);
  keys.assign(fleet::kUnitColumnCount, std::string());
  for (int c = 0; c < fleet::kUnitColumnCount; ++c) {
    const auto column = static_cast<TUnitColumn>(c);
    const std::optional<std::string>& cell = values[static_cast<size_t>(c)];
    keys[static_cast<size_t>(c)] = Utf8ToCp1250(fleet::UnitSortKey(r, column, cell));
    std::string& text = cells[static_cast<size_t>(c)];
    switch (column) {
      case TUnitColumn::State:
        if (cell) text = StateText(*cell);
        break;
      case TUnitColumn::Reason:
        if (cell) text = ReasonWords(*cell);
        break;
      case TUnitColumn::Action:
        if (cell) text = CodeText(*cell, kActionTexts, std::size(kActionTexts));
        break;
      case TUnitColumn::Time:
        if (cell) text = *cell;
        break;
      case TUnitColumn::Model:
        if (cell)
          text = LangText(*cell == "metal" ? kTextModelMetal : kTextModelPlastic);
        else
          unknown[static_cast<size_t>(c)] = true;
        break;
      default:
        if (cell) {
          text = Utf8ToCp1250(*cell);
        } else {
          unknown[static_cast<size_t>(c)] = true;
        }
        break;
    }
    if (unknown[static_cast<size_t>(c)]) text = LangText(kTextUnknownValue);
  }
}

void TWUN::RowChanged(std::size_t row) {
  Refill(row);
  WUN_Grd_Units->RowsChanged(static_cast<int>(row), static_cast<int>(row));
}

void TWUN::AddRows(std::vector<TUnitRow> rows) {
  const std::size_t before = rows_.size();
  int first = -1, last = -1;
  for (TUnitRow& row : rows) {
    const std::size_t at = fleet::MergeRow(rows_, std::move(row));
    Refill(at);
    if (at < before) {
      first = first < 0 ? static_cast<int>(at) : std::min(first, static_cast<int>(at));
      last = std::max(last, static_cast<int>(at));
    }
  }
  if (first >= 0) WUN_Grd_Units->RowsChanged(first, last);
  if (rows_.size() > before) WUN_Grd_Units->RowsAppended(static_cast<int>(rows_.size() - before));
  UpdateActions();
  ShowSummary();
}

// ------------------------------------------------------------ state

bool TWUN::Running() const { return work_ != nullptr; }

void TWUN::UpdateActions() {
  const bool idle = !Running();
  const bool any = !WUN_Grd_Units->SelectedRows().empty();
  for (TAction* a : {WUN_Act_Read, WUN_Act_Backup, WUN_Act_ApplySettings, WUN_Act_Restore})
    a->SetEnabled(idle && any);
  WUN_Act_SelectFailed->SetEnabled(idle && !rows_.empty());
  WUN_Act_RunAgain->SetEnabled(idle && any && last_ != nullptr);
  WUN_Act_Cancel->SetEnabled(!idle && !work_->Cancelled());
  WUN_Act_Export->SetEnabled(idle && !rows_.empty());
  WUN_Btn_Search->SetEnabled(idle);
  WUN_Btn_Hosts->SetEnabled(idle);
  WUN_Btn_Backups->SetEnabled(idle);
}

void TWUN::ShowSummary() {
  std::string text;
  if (work_ && work_->IsSearch()) {
    const TDiscoveryProgress p = work_->Progress();
    text = Filled(kTextUnitsProgress, {std::to_string(p.Tried), std::to_string(p.Total)});
    text +=
        "; " + Filled(kTextUnitsSummary, {std::to_string(rows_.size()),
                                          std::to_string(WUN_Grd_Units->SelectedRows().size())});
  } else if (!run_states_.empty()) {
    int counts[fleet::kOutcomeCount] = {};
    std::size_t done = 0;
    for (int s : run_states_)
      if (s >= 0) {
        ++counts[s];
        ++done;
      }
    const std::string states = StateCounts(counts);
    if (work_)
      text =
          Filled(kTextUnitsProgress, {std::to_string(done), std::to_string(run_states_.size())}) +
          (states.empty() ? "" : ": " + states);
    else
      text = Filled(kTextUnitsFinished, {states});
  } else {
    text = Filled(kTextUnitsSummary, {std::to_string(rows_.size()),
                                      std::to_string(WUN_Grd_Units->SelectedRows().size())});
  }
  WUN_Lab_Summary->SetCaption(text);
}

bool TWUN::StaysHere(const std::vector<std::string>& hosts) {
  if (!LoopbackOnly || std::all_of(hosts.begin(), hosts.end(),
                                   [](const std::string& h) { return IsLoopbackAddress(h); }))
    return true;
  ShowMessageBox(LangMessage(std::to_string(kTextDemonstrationStaysHere) + "|*:" + DemoAddress) +
                 "|I:I");
  return false;
}

std::vector<int> TWUN::ChosenRows() {
  std::vector<int> rows = WUN_Grd_Units->SelectedRows();
  if (rows.empty()) ShowMessageBox(LangText(kTextUnitsSelectFirst) + "|I:i");
  return rows;
}

// ------------------------------------------------------------ sources

void TWUN::Search() {
  if (Running()) return;
  const std::vector<std::string> networks = SplitNetworkList(WUN_Edi_Networks->Text());
  if (networks.empty()) {
    ShowMessageBox(LangText(kTextFindNoNetwork) + "|I:!");
    return;
  }
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!ParseNetworks(networks, addresses, error)) {
    ShowMessageBox(std::to_string(kTextFindBadNetworks) +
                   "|*:" + MessageParameter(LangMessage(error)) + "|I:X");
    return;
  }
  std::vector<std::string> hosts;
  for (std::uint32_t a : addresses) hosts.push_back(DottedAddress(a));
  if (!StaysHere(hosts)) return;
  TDiscoveryOptions options;
  options.Port = service_port_;
  options.Timeout = timeout_ms_;
  // Read-only while the search runs: the language does not change meanwhile.
  options.Text = [](int n) { return LangText(n); };
  options.Message = [](std::string_view m) { return LangMessage(m); };
  run_states_.clear();
  work_ = std::make_unique<TUnitsWork>(std::move(addresses), std::move(options));
  work_->Start();
  WUN_Tmr_Results->SetEnabled(true);
  UpdateActions();
  ShowSummary();
}

bool TWUN::AddHostsFile(const std::string& path) {
  std::vector<TUnitRow> rows;
  std::vector<std::string> notes;
  std::string error;
  if (!fleet::RowsFromHostsFile(path, service_port_, rows, notes, error)) {
    TellFileError(kTextUnitsFileUnread, error);
    return false;
  }
  hosts_file_ = path;
  AddRows(std::move(rows));
  return true;
}

bool TWUN::AddBackupFolder(const std::string& dir) {
  std::vector<TUnitRow> rows;
  std::vector<std::string> notes;
  std::string error;
  if (!fleet::RowsFromBackupDir(dir, rows, notes, error)) {
    TellFileError(kTextUnitsFileUnread, error);
    return false;
  }
  AddRows(std::move(rows));
  if (!notes.empty()) TellFileError(kTextUnitsFileUnread, Joined(notes, "\r"));
  return true;
}

void TWUN::ChooseHostsFile() {
  std::string path;
  if (ChooseFileOrFolder(this, TChooserKind::OpenFile, TitleOf(WUN_Btn_Hosts->Caption()),
                         {"*.txt *.jsonl *.json *.csv", "*"}, path))
    AddHostsFile(path);
}

// ------------------------------------------------------------ runs

void TWUN::StartRun(std::shared_ptr<TRunSetup> setup, const std::vector<int>& rows) {
  if (Running() || rows.empty()) return;
  std::vector<fleet::TUnit> units;
  run_rows_.clear();
  std::vector<std::string> labels;
  for (int r : rows) {
    const fleet::TUnit& unit = rows_[static_cast<size_t>(r)].Unit;
    // Two rows at one address (a unit and an old backup of another) are
    // one unit to contact: the first row listed takes its result.
    if (std::find(labels.begin(), labels.end(), unit.Label()) != labels.end()) continue;
    labels.push_back(unit.Label());
    units.push_back(unit);
    run_rows_.push_back(r);
  }
  std::vector<std::string> hosts;
  for (const fleet::TUnit& unit : units)
    if (!unit.Serial) hosts.push_back(unit.Host);
  if (!StaysHere(hosts)) {
    run_rows_.clear();
    return;
  }
  current_ = setup;
  run_states_.assign(units.size(), -1);
  longest_wait_ = std::chrono::microseconds{0};
  report_ = fleet::TReportRun{};
  report_.What = ActionWord(setup->Action) + (setup->Folder.empty() ? "" : " " + setup->Folder);
  if (setup->Action == TUnitsAction::Check || setup->Action == TUnitsAction::Apply)
    if (!setup->Input.Restoring) report_.What += " " + setup->Input.Desired.FileName;
  report_.Notes = fleet::ReportNotes(setup->Options);
  report_.Labels = setup->Action == TUnitsAction::Backup;
  report_.Started = std::time(nullptr);
  TRunSetup::TWork w = TRunSetup::Work(setup);
  work_ = std::make_unique<TUnitsWork>(std::move(units), std::move(w.Job), setup->Options,
                                       std::move(w.Before), std::move(w.After));
  work_->Start();
  WUN_Tmr_Results->SetEnabled(true);
  UpdateActions();
  ShowSummary();
}

void TWUN::TakeResults() {
  if (!work_) {
    WUN_Tmr_Results->SetEnabled(false);
    return;
  }
  // Asked first: whatever the thread handed over before it ended is taken
  // below.
  const bool ended = work_->Ended();
  if (work_->IsSearch()) {
    std::vector<TUnitRow> found = work_->TakeFound();
    if (!found.empty()) AddRows(std::move(found));
  } else {
    const std::time_t now = std::time(nullptr);
    const fleet::TRowAction action = RowActionOf(current_->Action);
    int first = -1, last = -1;
    std::vector<std::chrono::steady_clock::time_point> ended_at;
    for (TUnitsWork::TItem& item : work_->TakeItems()) {
      ended_at.push_back(item.Ended);
      if (item.Index >= run_rows_.size()) continue;
      const int row = run_rows_[item.Index];
      TUnitRow& r = rows_[static_cast<size_t>(row)];
      fleet::TakeRow(r, fleet::RowFromResult(r.Unit, item.Line, action, now));
      Refill(static_cast<size_t>(row));
      run_states_[item.Index] = static_cast<int>(item.Outcome);
      first = first < 0 ? row : std::min(first, row);
      last = std::max(last, row);
    }
    if (first >= 0) WUN_Grd_Units->RowsChanged(first, last);
    const auto shown = std::chrono::steady_clock::now();
    for (const std::chrono::steady_clock::time_point at : ended_at)
      longest_wait_ = std::max(longest_wait_,
                               std::chrono::duration_cast<std::chrono::microseconds>(shown - at));
  }
  ShowSummary();
  if (ended) RunEnded();
}

void TWUN::RunEnded() {
  WUN_Tmr_Results->SetEnabled(false);
  const bool search = work_->IsSearch();
  const bool cancelled = work_->Cancelled();
  const std::string refused = search ? std::string() : work_->Refused();
  if (!search && refused.empty()) {
    report_.Ended = std::time(nullptr);
    report_lines_ = work_->Summary().Lines;
  }
  work_.reset();
  std::shared_ptr<TRunSetup> ran = std::move(current_);
  if (!search) last_ = ran->Action == TUnitsAction::Check ? ran->Change : ran;
  UpdateActions();
  ShowSummary();
  if (close_pending_) {
    close_pending_ = false;
    Close();
    return;
  }
  // A guard that needed the units read refused the change: nothing was sent.
  if (!refused.empty()) {
    RunLater(0, [refused] {
      ShowMessageBox(LangText(kTextPlanRefusals) + "\xA6" +
                     MessageParameter(Utf8ToCp1250(refused)) + "|I:X");
    });
    return;
  }
  if (!search && ran->Action == TUnitsAction::Check && !cancelled) {
    // The plan is asked once the timer's own event is done.
    checked_ = ran;
    RunLater(0, [this] { AskPlan(); });
  }
}

void TWUN::CancelRun() {
  if (!work_) return;
  work_->Cancel();
  UpdateActions();
}

void TWUN::ReadSelected() {
  const std::vector<int> rows = ChosenRows();
  if (rows.empty()) return;
  auto setup = std::make_shared<TRunSetup>();
  setup->Action = TUnitsAction::Read;
  setup->Options = BaseOptions();
  StartRun(setup, rows);
}

void TWUN::BackUpSelected(const std::string& dir) {
  const std::vector<int> rows = ChosenRows();
  if (rows.empty()) return;
  std::string error;
  if (!fleet::PrepareBackupDir(dir, error)) {
    TellFileError(kTextUnitsFileUnwritten, error);
    return;
  }
  auto setup = std::make_shared<TRunSetup>();
  setup->Action = TUnitsAction::Backup;
  setup->Options = BaseOptions();
  setup->Folder = dir;
  setup->Backup = std::make_shared<fleet::TBackupTarget>();
  setup->Backup->Dir = dir;
  StartRun(setup, rows);
}

void TWUN::ChooseBackupFolder() {
  if (WUN_Grd_Units->SelectedRows().empty()) return;
  std::string dir;
  if (ChooseFileOrFolder(this, TChooserKind::Folder, TitleOf(WUN_Act_Backup->Caption()), {}, dir))
    BackUpSelected(dir);
}

fleet::TOptions TWUN::BaseOptions() const {
  fleet::TOptions o;
  o.Tcp = false;
  o.Timeout = timeout_ms_;
  o.Parallel = Parallel;
  o.Json = true;
  o.Language = LangCurrentCode();
  o.DefaultPort = service_port_;
  // The guards name a unit's own values by the file they came from.
  o.HostsFile = hosts_file_.empty() ? std::string("hosts") : hosts_file_;
  return o;
}

void TWUN::PlanChange(std::shared_ptr<TRunSetup> change, const std::vector<int>& rows) {
  // The guards first, before any unit is contacted: once as the tool has
  // them without --yes, and once more to see whether the user may overrule
  // what they refuse.
  std::vector<fleet::TUnit> units;
  for (int r : rows) units.push_back(rows_[static_cast<size_t>(r)].Unit);
  change->Options.Yes = false;
  change->Refusal.clear();
  change->Overrulable = false;
  std::string error;
  if (!fleet::CheckApplyInput(change->Options, units, *FreshInput(change->Input), error)) {
    change->Refusal = error;
    fleet::TOptions yes = change->Options;
    yes.Yes = true;
    std::string again;
    change->Overrulable = fleet::CheckApplyInput(yes, units, *FreshInput(change->Input), again);
  }
  // The plan is what the units' own screens say now: each is read and
  // judged as the change would judge it, and nothing is sent.
  auto check = std::make_shared<TRunSetup>(*change);
  check->Action = TUnitsAction::Check;
  check->Options.Check = true;
  check->Options.Yes = true;
  check->Options.Canary = 0;
  check->Options.MaxFail.clear();
  check->Change = change;
  StartRun(check, rows);
}

void TWUN::ApplyToSelected(const fleet::TDesired& desired, bool netChanges) {
  const std::vector<int> rows = ChosenRows();
  if (rows.empty()) return;
  auto change = std::make_shared<TRunSetup>();
  change->Action = TUnitsAction::Apply;
  change->Options = BaseOptions();
  change->Options.NetChanges = netChanges;
  change->Input.Desired = desired;
  PlanChange(change, rows);
}

void TWUN::RestoreSelected(const std::string& dir, bool netChanges) {
  const std::vector<int> rows = ChosenRows();
  if (rows.empty()) return;
  auto change = std::make_shared<TRunSetup>();
  change->Action = TUnitsAction::Restore;
  change->Options = BaseOptions();
  change->Options.NetChanges = netChanges;
  change->Folder = dir;
  change->Input.Restoring = true;
  std::string error;
  if (!fleet::ReadRestoreDir(dir, netChanges, change->Input.Restore, error)) {
    TellFileError(kTextUnitsFileUnread, error);
    return;
  }
  PlanChange(change, rows);
}

void TWUN::ChooseSettings() {
  const std::vector<int> rows = WUN_Grd_Units->SelectedRows();
  if (rows.empty()) return;
  const int current = WUN_Grd_Units->CurrentRow();
  const std::string from = current >= 0 ? rows_[static_cast<size_t>(current)].Device : "";
  auto* form = new TWUF(this, from);
  PlaceFormAt(*form, OwnerCentre(this));
  SetFormIcon(form, "FormIcon");
  const bool ok = form->ShowModal() == mrOk;
  const fleet::TDesired desired = form->Desired();
  const bool net = form->NetChanges();
  delete form;
  if (ok) ApplyToSelected(desired, net);
}

void TWUN::ChooseRestoreFolder() {
  if (WUN_Grd_Units->SelectedRows().empty()) return;
  std::string dir;
  if (!ChooseFileOrFolder(this, TChooserKind::Folder, TitleOf(WUN_Act_Restore->Caption()), {}, dir))
    return;
  // The network identity of a backup is put back only when asked for, as
  // the tool's --net-changes.
  const TMessageResult answer = ShowMessageBox(
      std::to_string(kTextRestoreQuestion) + "|*:" + MessageParameter(Utf8ToCp1250(dir)) +
      "|C:" + LangText(kTextNetChangesToo) + OkCancelMarkup() + "|I:?");
  if (answer.Button != 1) return;
  RestoreSelected(dir, (answer.Checks & 2) != 0);
}

void TWUN::AskPlan() {
  std::shared_ptr<TRunSetup> checked = std::move(checked_);
  if (!checked || !checked->Change) return;
  std::shared_ptr<TRunSetup> change = checked->Change;
  plan_ = fleet::TPlan{};
  std::vector<int> rows;
  for (std::size_t i = 0; i < run_rows_.size(); ++i) {
    rows.push_back(run_rows_[i]);
    fleet::TJson line;
    std::string why;
    if (i < report_lines_.size() && fleet::ParseJsonObject(report_lines_[i], line, why))
      plan_.Add(line.value("changes", fleet::TJson()));
  }
  plan_.SortSteps();
  refusal_ = change->Refusal;
  overrulable_ = change->Overrulable;
  if (plan_.Changing == 0 && refusal_.empty()) {
    ShowMessageBox(LangText(kTextPlanNothing) + "|I:i");
    return;
  }
  auto* plan =
      new TWUP(this, plan_, static_cast<int>(rows.size()), Utf8ToCp1250(refusal_), overrulable_);
  PlaceFormAt(*plan, OwnerCentre(this));
  SetFormIcon(plan, "FormIcon");
  const bool go = plan->ShowModal() == mrOk;
  const bool yes = plan->Overruled();
  const int canary = plan->Canary();
  const std::string maxFail = plan->MaxFail();
  delete plan;
  if (!go) return;
  change->Options.Yes = yes;
  change->Options.Check = false;
  change->Options.Canary = canary;
  change->Options.MaxFail = maxFail;
  StartRun(change, rows);
}

void TWUN::SelectFailed() {
  std::vector<int> rows;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    fleet::TOutcome state;
    if (fleet::ParseOutcome(rows_[i].State, state) && fleet::OutcomeFailed(state))
      rows.push_back(static_cast<int>(i));
  }
  WUN_Grd_Units->SelectRows(rows);
  WUN_Grd_Units->SetFocus();
}

void TWUN::RunAgain() {
  if (!last_) return;
  const std::vector<int> rows = ChosenRows();
  if (rows.empty()) return;
  auto again = std::make_shared<TRunSetup>(*last_);
  if (again->Action == TUnitsAction::Backup) {
    // A new run claims its files afresh.
    again->Backup = std::make_shared<fleet::TBackupTarget>();
    again->Backup->Dir = again->Folder;
  }
  if (again->Action == TUnitsAction::Apply || again->Action == TUnitsAction::Restore)
    PlanChange(again, rows);
  else
    StartRun(again, rows);
}

// ------------------------------------------------------------ one unit

void TWUN::OpenRow(int row) {
  if (Running() || row < 0 || row >= static_cast<int>(rows_.size())) return;
  const fleet::TUnit unit = rows_[static_cast<size_t>(row)].Unit;
  TWindowExchangeUi ui(this);
  std::unique_ptr<TQuillboxConnection> connection;
  TConnectChoices choices;
  // A serial row of a hosts file is the unit on that cable.
  choices.SetupMethod = unit.Serial ? 0 : 1;
  choices.Model = unit.Model < 0 ? 0 : unit.Model;
  if (!unit.Serial) choices.IpAddress = unit.Host;
  choices.ServicePort = unit.Port;
  choices.Timeout = timeout_ms_;
  choices.LoopbackOnly = LoopbackOnly;
  if (ConnectAndLoad(ui, connection, choices, unit.Serial ? unit.Host : "") != 1 || !connection)
    return;
  const fleet::TJson before = fleet::ShowObject(*connection);
  {
    auto* window = new TWQB(nullptr, *connection);
    window->Execute();
    delete window;
  }
  // Over the cable the unit is in its setup mode: it is finished as the
  // guide's Finish finishes it (the plastic model restarted, the metal one
  // switched back by hand as it is told).
  if (connection->SerialMode) {
    const TCableFinish finish = FinishOverCable(*connection, ui);
    if (finish == TCableFinish::Restarted)
      ShowMessageBox(LangText(kTextRebooted) + std::string(kRestartedOverCableIcons));
    else if (finish == TCableFinish::ByHand)
      ShowMessageBox(LangText(kTextSwitchBackByHand) + "|I:!");
  }
  // What the unit holds now, as the settings window read it last.
  const fleet::TJson after = fleet::ShowObject(*connection);
  const fleet::TOutcome state =
      after == before ? fleet::TOutcome::Unchanged : fleet::TOutcome::Changed;
  fleet::TJson line = fleet::ResultObject(unit, state);
  line["changes"] = fleet::TJson::object();
  fleet::SetDevice(line, *connection);
  connection.reset();
  if (row >= static_cast<int>(rows_.size())) return;
  TUnitRow& r = rows_[static_cast<size_t>(row)];
  fleet::TakeRow(r, fleet::RowFromResult(unit, fleet::JsonLine(line), fleet::TRowAction::Settings,
                                         std::time(nullptr)));
  RowChanged(static_cast<size_t>(row));
  Activate();
}

// ------------------------------------------------------------ exports

bool TWUN::ExportTable(const std::string& path) {
  if (!KnownExport(path)) {
    TellFileError(kTextUnitsFileUnwritten, path + ": .csv, .jsonl, .html");
    return false;
  }
  std::string content;
  if (fleet::IsHtmlReport(path)) {
    std::vector<std::string> lines = SplitLines(fleet::UnitsJsonLines(rows_));
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    fleet::TReportRun table;
    table.What = "units";
    table.Started = table.Ended = std::time(nullptr);
    content = fleet::ReportHtml(table, lines);
  } else if (LowerText(path).ends_with(".csv")) {
    std::vector<TUnitColumn> columns;
    for (int c = 0; c < fleet::kUnitColumnCount; ++c)
      if (WUN_Grd_Units->ColumnVisible(c)) columns.push_back(static_cast<TUnitColumn>(c));
    content = fleet::UnitsCsv(rows_, columns);
  } else {
    content = fleet::UnitsJsonLines(rows_);
  }
  if (ReplaceFileContent(path, content)) return true;
  TellFileError(kTextUnitsFileUnwritten, path + ": " + fleet::SystemReason(errno));
  return false;
}

bool TWUN::ExportLastRun(const std::string& path) {
  if (!KnownExport(path)) {
    TellFileError(kTextUnitsFileUnwritten, path + ": .csv, .jsonl, .html");
    return false;
  }
  // The same writer as the tool's --report, its rows all at once.
  fleet::TReportWriter report;
  std::string error;
  if (report.Open(path, error, report_)) {
    for (const std::string& line : report_lines_) report.Add(line);
    if (report.Close(error, report_.Ended)) return true;
  }
  TellFileError(kTextUnitsFileUnwritten, error);
  return false;
}

void TWUN::ChooseExport(bool lastRun) {
  std::string path;
  const std::string title =
      TitleOf(lastRun ? WUN_Pmi_ExportRun->Caption() : WUN_Pmi_ExportTable->Caption());
  if (!ChooseFileOrFolder(this, TChooserKind::SaveFile, title, {"*.csv", "*.jsonl", "*.html"},
                          path))
    return;
  if (lastRun)
    ExportLastRun(path);
  else
    ExportTable(path);
}

void TWUN::FormCloseQuery(TComponent*, bool& canClose) {
  if (!Running()) return;
  // Units in the middle of a change end first; no new one starts.
  canClose = false;
  close_pending_ = true;
  work_->Cancel();
  UpdateActions();
}

// ------------------------------------------------------------ TWUP

TWUP::TWUP(TComponent* owner, const fleet::TPlan& plan, int units, const std::string& refusal,
           bool overrulable)
    : TForm(owner), refused_(!refusal.empty()), overrulable_(overrulable) {
  SetName("WUP");
  SetBorderStyle(TFormBorderStyle::Dialog);
  SetBorderIcons(biSystemMenu);
  SetClientSize(560, 400);
  WUP_Lab_Changes = MakeControl<TLabel>(this, this, "WUP_Lab_Changes", 8, 8, 544, 13);
  WUP_Lvw_Plan = MakeControl<TListView>(this, this, "WUP_Lvw_Plan", 8, 28, 544, 180);
  WUP_Lab_Refusals = MakeControl<TLabel>(this, this, "WUP_Lab_Refusals", 8, 216, 544, 13);
  WUP_Lab_Refusal = MakeControl<TLabel>(this, this, "WUP_Lab_Refusal", 8, 234, 544, 13);
  WUP_Chb_Yes = MakeControl<TCheckBox>(this, this, "WUP_Chb_Yes", 8, 290, 544, 17);
  WUP_Lab_Canary = MakeControl<TLabel>(this, this, "WUP_Lab_Canary", 8, 322, 200, 13);
  WUP_Edi_Canary = MakeControl<TEdit>(this, this, "WUP_Edi_Canary", 300, 318, 60, 21);
  WUP_Lab_MaxFail = MakeControl<TLabel>(this, this, "WUP_Lab_MaxFail", 8, 348, 280, 13);
  WUP_Edi_MaxFail = MakeControl<TEdit>(this, this, "WUP_Edi_MaxFail", 300, 344, 60, 21);
  WUP_Btn_Go = MakeControl<TButton>(this, this, "WUP_Btn_Go", 380, 368, 90, 25);
  WUP_Btn_Cancel = MakeControl<TButton>(this, this, "WUP_Btn_Cancel", 476, 368, 76, 25);
  WUP_Edi_Canary->SetColor(clWindow);
  WUP_Edi_MaxFail->SetColor(clWindow);
  WUP_Edi_Canary->SetText("0");
  WUP_Lab_Canary->SetFocusControl(WUP_Edi_Canary);
  WUP_Lab_MaxFail->SetFocusControl(WUP_Edi_MaxFail);
  WUP_Btn_Go->SetDefault(true);
  WUP_Btn_Cancel->Cancel = true;
  WUP_Btn_Cancel->ModalResult = mrCancel;

  LangTranslate(this);
  SetCaption(" " + AppName() + " - " + LangText(kTextPlanCaption));
  WUP_Lab_Changes->SetCaption(
      Filled(kTextPlanChanges, {std::to_string(plan.Changing), std::to_string(units)}));
  WUP_Lvw_Plan->SetColumns({LangText(kTextPlanColumnKey), LangText(kTextPlanColumnFrom),
                            LangText(kTextPlanColumnTo), LangText(kTextPlanColumnUnits)},
                           {110, 160, 160});
  for (const fleet::TPlanKey& k : plan.Keys)
    for (const fleet::TPlanStep& s : k.Steps)
      WUP_Lvw_Plan->AddRow(
          {k.Key, Utf8ToCp1250(s.From), Utf8ToCp1250(s.To), std::to_string(s.Units)});
  WUP_Lvw_Plan->SetItemIndex(WUP_Lvw_Plan->RowCount() ? 0 : -1);
  WUP_Lvw_Plan->SetAccessibleName(StripAccelChars(WUP_Lab_Changes->Caption()));
  WUP_Lab_Refusal->SetWordWrap(true);
  WUP_Lab_Refusal->SetBounds(8, 234, 544, 13);
  WUP_Lab_Refusal->SetCaption(refusal);
  // The buttons at the right, as wide as their captions made them.
  WUP_Btn_Cancel->SetLeft(552 - WUP_Btn_Cancel->Width());
  WUP_Btn_Go->SetLeft(WUP_Btn_Cancel->Left() - 6 - WUP_Btn_Go->Width());
  WUP_Lab_Refusals->SetVisible(refused_);
  WUP_Lab_Refusal->SetVisible(refused_);
  // A refusal the user may overrule asks for it in so many words.
  WUP_Chb_Yes->SetVisible(refused_ && overrulable_);
  WUP_Chb_Yes->OnClick = [this](TComponent*) { UpdateGo(); };
  WUP_Btn_Go->OnClick = [this](TComponent*) {
    int canary = 0;
    if (!fleet::ParseInt(Trim(WUP_Edi_Canary->Text()), 0, 1000000, canary)) {
      WUP_Edi_Canary->SetFocus();
      WUP_Edi_Canary->SelectAll();
      return;
    }
    const std::string maxFail(Trim(WUP_Edi_MaxFail->Text()));
    if (!maxFail.empty() && maxFail != "0" && !fleet::ValidMaxFail(maxFail)) {
      WUP_Edi_MaxFail->SetFocus();
      WUP_Edi_MaxFail->SelectAll();
      return;
    }
    canary_ = canary;
    max_fail_ = maxFail == "0" ? "" : maxFail;
    SetModalResult(mrOk);
  };
  UpdateGo();
  SetActiveControl(WUP_Lvw_Plan);
}

void TWUP::UpdateGo() {
  WUP_Btn_Go->SetEnabled(!refused_ || (overrulable_ && WUP_Chb_Yes->Checked()));
}

// ------------------------------------------------------------ TWUF

namespace {
// The tail of the settings window's label of a row ("BaudRate"): the form's
// own names end alike, so that the language data name them the same way.
std::string RowName(const TSettingRow& row) {
  const std::string_view label = row.WindowLabel;
  const std::size_t last = label.rfind('_');
  return std::string(last == std::string_view::npos ? label : label.substr(last + 1));
}

// The words and numbers a key takes, in the order offered.
std::vector<std::string> RowValues(const TSettingRow& row) {
  std::vector<std::string> values;
  for (const TSettingChoice& c : row.Choices) values.emplace_back(c.Word);
  for (std::uint32_t n : row.Numbers) values.push_back(std::to_string(n));
  return values;
}
}  // namespace

TWUF::TWUF(TComponent* owner, const std::string& fromUnit) : TForm(owner), from_unit_(fromUnit) {
  SetName("WUF");
  SetBorderStyle(TFormBorderStyle::Dialog);
  SetBorderIcons(biSystemMenu);
  const auto rows = SettableRows();
  const int height = 40 + static_cast<int>(rows.size()) * 27 + 30 + 40 + 36;
  SetClientSize(440, height);
  WUF_Lab_Hint = MakeControl<TLabel>(this, this, "WUF_Lab_Hint", 8, 8, 424, 26);
  int y = 40;
  for (const TSettingRow* row : rows) {
    const std::string name = RowName(*row);
    auto* tick = MakeControl<TCheckBox>(this, this, ("WUF_Chb_" + name).c_str(), 8, y + 2, 200, 17);
    WUF_Chb.push_back(tick);
    const std::vector<std::string> values = RowValues(*row);
    if (!values.empty()) {
      auto* list = MakeControl<TComboBox>(this, this, ("WUF_Cbx_" + name).c_str(), 220, y, 200, 21);
      list->SetStyle(TComboStyle::DropDownList);
      list->SetItems(values);
      list->SetDropDownCount(12);
      list->OnChange = [tick](TComponent*) { tick->SetChecked(true); };
      WUF_Cbx.push_back(list);
      WUF_Edi.push_back(nullptr);
    } else {
      auto* edit = MakeControl<TEdit>(this, this, ("WUF_Edi_" + name).c_str(), 220, y, 200, 21);
      edit->SetColor(clWindow);
      edit->SetMaxLength(15);
      edit->OnChange = [tick, edit](TComponent*) {
        if (!edit->Text().empty()) tick->SetChecked(true);
      };
      WUF_Cbx.push_back(nullptr);
      WUF_Edi.push_back(edit);
    }
    y += 27;
  }
  WUF_Chb_NetChanges = MakeControl<TCheckBox>(this, this, "WUF_Chb_NetChanges", 8, y + 6, 424, 17);
  y += 34;
  WUF_Btn_FromUnit = MakeControl<TButton>(this, this, "WUF_Btn_FromUnit", 8, y, 180, 25);
  WUF_Btn_Load = MakeControl<TButton>(this, this, "WUF_Btn_Load", 196, y, 150, 25);
  WUF_FOK = MakeControl<TFOK>(this, this, "WUF_FOK", 0, height - 36, 440, 36);
  WUF_FOK->SetAlign(TAlign::Bottom);
  WUF_FOK->FOK_Btn_Apply->Hide();
  WUF_FOK->FOK_Btn_Cancel->SetLeft(WUF_FOK->FOK_Btn_Apply->Left());
  WUF_FOK->FOK_Btn_OK->SetLeft(WUF_FOK->FOK_Btn_Apply->Left() - 81);
  WUF_FOK->FOK_Btn_OK->SetDefault(true);
  WUF_FOK->FOK_Btn_Cancel->Cancel = true;
  WUF_FOK->FOK_Act_OK->OnExecute = [this](TComponent*) {
    if (TakeForm()) SetModalResult(mrOk);
  };
  WUF_FOK->FOK_Act_Cancel->OnExecute = [this](TComponent*) { SetModalResult(mrCancel); };
  WUF_Btn_FromUnit->SetEnabled(!from_unit_.empty());
  WUF_Btn_FromUnit->OnClick = [this](TComponent*) {
    // One unit's settings, its network identity left out as the tool
    // leaves out a backup's: an address is one unit's.
    fleet::TJson shown;
    fleet::TDesired d;
    std::string error;
    if (fleet::ParseJsonObject(from_unit_, shown, error) &&
        fleet::DesiredFromJson(shown, "unit", false, d, error))
      Fill(d.Settings);
  };
  WUF_Btn_Load->OnClick = [this](TComponent*) {
    std::string path;
    if (!ChooseFileOrFolder(this, TChooserKind::OpenFile, TitleOf(WUF_Btn_Load->Caption()),
                            {"*.json", "*"}, path))
      return;
    fleet::TDesired d;
    std::string error;
    if (!fleet::ReadDesiredFile(path, WUF_Chb_NetChanges->Checked(), d, error)) {
      TellFileError(kTextUnitsFileUnread, error);
      return;
    }
    Fill(d.Settings);
  };
  LangTranslate(this);
  SetCaption(" " + AppName() + " - " + LangText(kTextUnitsSettingsCaption));
  // Wrapped at the window's width, whatever the translation made of it.
  WUF_Lab_Hint->SetWordWrap(true);
  WUF_Lab_Hint->SetBounds(8, 8, 424, 26);
  WUF_Lab_Hint->SetCaption(WUF_Lab_Hint->Caption());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TWinControl* value = WUF_Cbx[i] ? static_cast<TWinControl*>(WUF_Cbx[i]) : WUF_Edi[i];
    value->SetAccessibleName(StripAccelChars(WUF_Chb[i]->Caption()));
  }
  if (!rows.empty()) SetActiveControl(WUF_Chb[0]);
}

void TWUF::Fill(const std::vector<fleet::TSetting>& settings) {
  const auto rows = SettableRows();
  for (const fleet::TSetting& s : settings)
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i]->Key != s.Key) continue;
      if (WUF_Cbx[i]) {
        const std::vector<std::string>& items = WUF_Cbx[i]->Items();
        for (std::size_t k = 0; k < items.size(); ++k)
          if (LowerText(items[k]) == LowerText(s.Value))
            WUF_Cbx[i]->SetItemIndex(static_cast<int>(k));
      } else {
        WUF_Edi[i]->SetText(s.Value);
      }
      WUF_Chb[i]->SetChecked(true);
    }
}

std::vector<std::string> TWUF::Arguments() const {
  std::vector<std::string> args;
  const auto rows = SettableRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!WUF_Chb[i]->Checked()) continue;
    const std::string value =
        WUF_Cbx[i] ? WUF_Cbx[i]->Text() : std::string(Trim(WUF_Edi[i]->Text()));
    args.push_back(std::string(rows[i]->Key) + "=" + value);
  }
  return args;
}

bool TWUF::TakeForm() {
  desired_ = fleet::TDesired{};
  desired_.FileName = StripAccelChars(LangText(kTextUnitsSettingsCaption));
  std::string error;
  const std::vector<std::string> args = Arguments();
  if (args.empty()) {
    ShowMessageBox(LangText(kTextPlanNothing) + "|I:i");
    return false;
  }
  if (!fleet::ParseSettings(args, desired_.Settings, error)) {
    ShowMessageBox(std::to_string(kTextUnitsBadSetting) +
                   "|*:" + MessageParameter(Utf8ToCp1250(error)) + "|I:X");
    return false;
  }
  return true;
}
