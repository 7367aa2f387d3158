#pragma once
// TWUN, the Units window: the units of a site in one table, from a search of
// this computer's networks, a hosts file or CSV and a backup folder, merged
// by MAC address; the selected rows are read, backed up, configured or
// restored together, each through the fleet core (fleet/) exactly as
// qbsetup-cli does it, and every row shows the state and reason of its
// last action as each unit ends. A change first shows its plan (TWUP),
// made by a reading of the units with the engine's own check, with the
// guards' refusals, and is made only when the user agrees once; Cancel
// starts no new unit and lets those running end.
//
// A run goes on a thread of its own; its results are handed to the window
// thread under a lock and taken over in batches by a timer, so the window
// stays responsive with a thousand rows.
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fleet/apply.h"
#include "fleet/options.h"
#include "fleet/plan.h"
#include "fleet/unit_rows.h"
#include "ui/kit/frames.h"
#include "ui/lang/translate.h"
#include "ui/platform/forms.h"
#include "ui/platform/grid.h"
#include "ui/platform/menus.h"
#include "ui/platform/stdctrls.h"

class TUnitsWork;

// What a run does to each unit.
enum class TUnitsAction { Read, Backup, Check, Apply, Restore };

class TWUN : public TForm, public TLangRebuilt, private TGridSource {
 public:
  QB_CLASS(TWUN, TForm)
  // servicePort: the units' service port; timeoutMs as the guide's;
  // networks: the search's list to start with (NetworksToSearch).
  TWUN(TComponent* owner, int servicePort, int timeoutMs, const std::vector<std::string>& networks);
  ~TWUN() override;

  TPanel* WUN_Pnl_Sources;
  TLabel* WUN_Lab_Networks;
  TEdit* WUN_Edi_Networks;
  TButton *WUN_Btn_Search, *WUN_Btn_Hosts, *WUN_Btn_Backups;
  TLabel* WUN_Lab_Filter;
  TEdit* WUN_Edi_Filter;
  TComboBox* WUN_Cbx_Column;  // the column the filter looks at, or all
  TButton* WUN_Btn_Columns;
  TLabel* WUN_Lab_Summary;
  TDataGrid* WUN_Grd_Units;
  TPanel* WUN_Pnl_Actions;
  TActionList* WUN_Acl;
  TAction *WUN_Act_Read, *WUN_Act_Backup, *WUN_Act_ApplySettings, *WUN_Act_Restore,
      *WUN_Act_SelectFailed, *WUN_Act_RunAgain, *WUN_Act_Cancel, *WUN_Act_Export;
  TButton *WUN_Btn_Read, *WUN_Btn_Backup, *WUN_Btn_ApplySettings, *WUN_Btn_Restore,
      *WUN_Btn_SelectFailed, *WUN_Btn_RunAgain, *WUN_Btn_Cancel, *WUN_Btn_Export, *WUN_Btn_Close;
  TPopupMenu *WUN_Pop_Columns, *WUN_Pop_Export;
  TMenuItem *WUN_Pmi_ExportTable, *WUN_Pmi_ExportRun;
  TTimer* WUN_Tmr_Results;

  // Shows the window over owner's place (or the screen's centre).
  void ShowOver(TCustomForm* owner);
  // Units at a time in a run, as qbsetup-cli's --parallel.
  int Parallel = 16;
  // The demonstration: no unit outside the loopback network is searched,
  // read, changed or opened; DemoAddress is where its unit answers.
  bool LoopbackOnly = false;
  std::string DemoAddress;

  // The table, for the window's own use and the tests.
  const std::vector<fleet::TUnitRow>& Rows() const { return rows_; }
  // The sources: a search of the networks in the list (in the background,
  // rows as units answer), a hosts file or CSV, a backup folder. The files
  // give false after telling the user why.
  void Search();
  // Rows of any source, merged by MAC address; new rows go at the end.
  void AddRows(std::vector<fleet::TUnitRow> rows);
  bool AddHostsFile(const std::string& path);
  bool AddBackupFolder(const std::string& dir);
  // The actions on the selected rows, as their buttons run them, with the
  // folder, the settings or the backups already chosen. A change runs the
  // check for its plan first and asks (TWUP) when it ends.
  void ReadSelected();
  void BackUpSelected(const std::string& dir);
  void ApplyToSelected(const fleet::TDesired& desired, bool netChanges);
  void RestoreSelected(const std::string& dir, bool netChanges);
  void SelectFailed();
  void RunAgain();
  void CancelRun();
  // A run (or search) is going on.
  bool Running() const;
  // Opens the row in the settings window; afterwards the row shows what the
  // unit holds.
  void OpenRow(int row);
  // Writes the table, or the last run's results, by the name's extension:
  // .csv, .jsonl or .html. False after telling the user why.
  bool ExportTable(const std::string& path);
  bool ExportLastRun(const std::string& path);
  // The guards' refusal of the last change planned (empty: none).
  const std::string& LastRefusal() const { return refusal_; }
  // The longest a unit's result of the last run waited between the unit's
  // end and its row showing it.
  std::chrono::microseconds LongestResultWait() const { return longest_wait_; }
  // The summary of the last run: units by state, in the order of fleet::TOutcome.
  const std::string& SummaryText() const { return WUN_Lab_Summary->Caption(); }

  void LangRebuild() override;

 private:
  struct TRunSetup;
  // TGridSource
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  std::string CellText(int row, int column) const override;
  std::string SortKey(int row, int column) const override;
  bool CellDim(int row, int column) const override;

  void BuildSources();
  void BuildGrid();
  void BuildActions();
  TButton* ActionButton(const char* name, TAction* action);
  void ApplyLanguage();
  void LayOut();
  void UpdateActions();
  void ShowSummary();
  void RowChanged(std::size_t row);
  void Refill(std::size_t row);
  std::vector<int> ChosenRows();
  // The demonstration keeps to loopback: false after saying so.
  bool StaysHere(const std::vector<std::string>& hosts);
  fleet::TOptions BaseOptions() const;
  void StartRun(std::shared_ptr<TRunSetup> setup, const std::vector<int>& rows);
  // The guards, then the check whose results make the plan of change.
  void PlanChange(std::shared_ptr<TRunSetup> change, const std::vector<int>& rows);
  void TakeResults();
  void RunEnded();
  void AskPlan();
  void ChooseBackupFolder();
  void ChooseSettings();
  void ChooseRestoreFolder();
  void ChooseHostsFile();
  void ChooseExport(bool lastRun);
  void FormCloseQuery(TComponent* sender, bool& canClose);

  int service_port_;
  int timeout_ms_;
  std::vector<fleet::TUnitRow> rows_;
  // Each row's cells as shown (Windows-1250), and which are not known.
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::vector<bool>> unknown_;
  std::vector<std::vector<std::string>> sort_keys_;
  std::unique_ptr<TUnitsWork> work_;
  std::shared_ptr<TRunSetup> current_;  // the running run's
  std::shared_ptr<TRunSetup> last_;     // the last run's action and what it set (Run again)
  std::shared_ptr<TRunSetup> checked_;  // a check that ended, whose plan is to be asked
  std::vector<int> run_rows_;           // the rows of the running run, by its units
  std::vector<int> run_states_;         // each unit's state so far (-1: none yet)
  fleet::TReportRun report_;            // the last run, for its report
  std::vector<std::string> report_lines_;
  fleet::TPlan plan_;
  std::string refusal_;
  bool overrulable_ = false;
  bool close_pending_ = false;
  std::chrono::microseconds longest_wait_{0};
  std::string hosts_file_;  // the last hosts file read
};

// The plan of a change: per key how many units go from what to what, the
// guards' refusals, and the choices of the run (canary units, failure
// limit). OK only when nothing refuses, or the user overrules a refusal
// that may be overruled.
class TWUP : public TForm {
 public:
  QB_CLASS(TWUP, TForm)
  TWUP(TComponent* owner, const fleet::TPlan& plan, int units, const std::string& refusal,
       bool overrulable);

  TLabel* WUP_Lab_Changes;
  TListView* WUP_Lvw_Plan;
  TLabel *WUP_Lab_Refusals, *WUP_Lab_Refusal;
  TCheckBox* WUP_Chb_Yes;
  TLabel *WUP_Lab_Canary, *WUP_Lab_MaxFail;
  TEdit *WUP_Edi_Canary, *WUP_Edi_MaxFail;
  TButton *WUP_Btn_Go, *WUP_Btn_Cancel;

  // After OK: the choices, checked.
  bool Overruled() const { return WUP_Chb_Yes->Checked(); }
  int Canary() const { return canary_; }
  const std::string& MaxFail() const { return max_fail_; }

 private:
  void UpdateGo();
  bool refused_;
  bool overrulable_;
  int canary_ = 0;
  std::string max_fail_;
};

// The settings to apply, one row per key of set with a tick: the others stay
// as each unit has them. Filled by hand, from one unit's settings or from a
// file (a JSON object of keys, or a backup).
class TWUF : public TForm {
 public:
  QB_CLASS(TWUF, TForm)
  // fromUnit: the show object (JSON text) of the unit whose settings the
  // button takes; empty: the button is off.
  TWUF(TComponent* owner, const std::string& fromUnit);

  TLabel* WUF_Lab_Hint;
  std::vector<TCheckBox*> WUF_Chb;  // by SettableRows()
  std::vector<TComboBox*> WUF_Cbx;  // lists, or null
  std::vector<TEdit*> WUF_Edi;      // free values (addresses, ports), or null
  TCheckBox* WUF_Chb_NetChanges;
  TButton *WUF_Btn_FromUnit, *WUF_Btn_Load;
  TFOK* WUF_FOK;

  // Ticks and fills the rows of the settings; the others are left alone.
  void Fill(const std::vector<fleet::TSetting>& settings);
  // After OK: the settings, checked as set checks them.
  const fleet::TDesired& Desired() const { return desired_; }
  bool NetChanges() const { return WUF_Chb_NetChanges->Checked(); }
  // The rows' values as KEY=VALUE, ticked rows only.
  std::vector<std::string> Arguments() const;
  // Checks the form; false after telling the user what is wrong.
  bool TakeForm();

 private:
  std::string from_unit_;
  fleet::TDesired desired_;
};
