#pragma once
// TWQB: the device's settings in two columns, what the device reports on the
// left (read-only) and what the user asks for on the right. Differences are
// marked, Apply sends them, and the window offers restoring the values read
// first, the special requests of the serial cable (erase the flash buffer,
// factory defaults) and the service lines.
//
// The window works on the wizard's connection; Required, NetChangesEnabled
// and the connection's flags outlive it, so reopening it shows the last
// request.
#include <optional>
#include <string>
#include <vector>

#include "device/change_check.h"
#include "device/connection.h"
#include "device/settings_table.h"
#include "ui/kit/frames.h"
#include "ui/kit/progress_window.h"
#include "ui/lang/translate.h"
#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"

class TWQB : public TForm, public TLangRebuilt {
 public:
  QB_CLASS(TWQB, TForm)
  // Builds and fills the window (owned by the application); wizard is the
  // window it replaces on the screen while shown (may be null).
  TWQB(TCustomForm* wizard, TQuillboxConnection& connection);
  ~TWQB() override;
  // Shows the window modally over the wizard's place, with the wizard
  // hidden meanwhile; returns after the window has closed.
  int Execute();

  TLabel* WQB_Lab_Settings;
  TEdit *WQB_Edi_Cur, *WQB_Edi_Req;

  TGroupBox* WQB_Gbx_General;
  TPanel *WQB_Pnl_EraseFlash, *WQB_Pnl_FactoryDefaults;
  TButton* WQB_Btn_EraseFlash = nullptr;  // serial cable only
  TButton* WQB_Btn_FactoryDefaults = nullptr;

  TGroupBox* WQB_Gbx_RS232;

  TGroupBox* WQB_Gbx_Net;
  TCheckBox* WQB_Chb_ReqNetEnable;

  TGroupBox* WQB_Gbx_Acs;
  TCheckBox *WQB_Chb_EnableIPFilter, *WQB_Chb_ThisCompOnly;
  TPanel* WQB_Pnl_AcsAddr;
  TButton* WQB_Btn_TEA;

  TButton* WQB_Btn_RestoreOrig;
  TFOK* WQB_FOK;

  // The controls of a setting's row, made from its row of the settings
  // table and named after the row's label (WQB_Lab_BaudRate,
  // WQB_Edi_Cur_BaudRate, WQB_FCE_Req_BaudRate): the label, the unit's
  // value and, for a setting the window asks for, the request in a list or
  // an edit.
  struct TRow {
    const TSettingRow* Setting = nullptr;
    TLabel* Label = nullptr;
    TEdit* Current = nullptr;
    TFCE* List = nullptr;
    TEdit* Edit = nullptr;
  };
  // The row of a setting, null for one the window shows in another's row
  // or not at all; and its controls (null where it has none).
  const TRow* RowOf(TParamField field) const;
  TLabel* LabelOf(TParamField field) const;
  TEdit* CurrentOf(TParamField field) const;
  TFCE* ListOf(TParamField field) const;
  TEdit* EditOf(TParamField field) const;

  // Handlers.
  void RequestChange(TComponent* sender);
  // Leaving a request edit: a value its row does not take gives way to the
  // unit's, and the user is told.
  void RequestExit(TComponent* sender);
  void NetEnableClick(TComponent* sender);
  void IpFilterClick(TComponent* sender);
  void ThisCompClick(TComponent* sender);
  void FOK_ApplyExecute(TComponent* sender);
  void FOK_OKExecute(TComponent* sender);
  void FOK_CancelExecute(TComponent* sender);
  void RestoreOrigClick(TComponent* sender);
  void EraseFlashClick(TComponent* sender);
  void FactoryDefaultsClick(TComponent* sender);
  void TEAClick(TComponent* sender);
  // A change made that the change log could not take: the user is told.
  void WarnNotRecorded(const std::string& error);

  void FillCurrent();
  void FillRequest();
  // After a language switch: the caption, the labels' fit and the value
  // lists in the new language, and both columns shown in it.
  void LangRebuild() override;

  TQuillboxConnection& Connection() { return c_; }

 private:
  // The steps of building the window, in their order.
  void BuildHeader();
  void BuildGeneral();
  void BuildSerialInput();
  void BuildNetwork();
  void BuildAccess();
  void BuildBottom();
  void BuildSerialRequests();
  void BuildTexts();
  void StartFromTheLink();
  void ConnectHandlers();
  void BuildLists();
  // The rows a box shows, from the first: their labels, then the unit's
  // values, then the requests, which is also their tab order.
  void MakeRows(TWinControl* box, const std::vector<const TSettingRow*>& rows, int first = 0);
  TGroupBox* MakeBox(const char* name, TWindowPlace place);
  // The texts the translation walk does not make: labels fitted to their
  // room, the service button's fixed name, the value lists, the caption.
  void ApplyLanguage();
  void NameFields();
  bool NetworkWarning();
  void SetNetFieldsEnabled(bool on);
  void SetQuiet(TCheckBox* box, bool on);
  // Messages about a field just left: queued, shown once the focus change
  // has settled (and no exchange runs), or at once by FieldsReadyToSend.
  void TellAboutField(const std::string& markup);
  void ShowFieldMessagesLater(int delayMs = 0);
  void ShowFieldMessages();
  // Runs the check of leaving each request edit on what it holds now;
  // false, after the messages have been shown, when a field held no value
  // (its message then comes before any exchange and stops it).
  bool FieldsReadyToSend();
  // A list's items in the language: each with the value it stands for.
  struct TItem {
    std::string Text;
    std::uint32_t Value;
  };
  std::vector<TItem> Items(const TSettingRow& row) const;
  // A value as the window shows it: a Words row's value by its name in the
  // language (else the device's word), a list's value by its item (parity
  // with its name), the rest as the menu shows it; what a request that
  // changes it does, where the row names that.
  std::string ValueText(const TSettingRow& row, const TQuillboxParams& p) const;
  std::string ActionText(const TSettingRow& row, const TQuillboxParams& p) const;
  // The value a list's text stands for; nothing for a text that is none of
  // its choices.
  std::optional<std::uint32_t> ListValue(const TSettingRow& row, const std::string& text) const;
  // Whether the firmware offers the value (flow control's heartbeat and
  // Enq/Ack).
  bool Offered(const TSettingRow& row, std::uint32_t value) const;
  // The value an edit holds, written into the request; false, the request
  // unchanged, when its row does not take it.
  bool TakeEdit(const TRow& row, TQuillboxParams& req) const;
  // This computer's address as the unit sees it: on the demonstration's
  // loopback link the loopback address, without asking the resolver (which
  // may ask the network).
  std::string OwnAddress() const;
  // The window's names of fields, for a message.
  std::string FieldNames(const std::vector<TParamField>& fields) const;

  TCustomForm* wizard_;
  TQuillboxConnection& c_;
  TQuillboxParams snapshot_;
  bool updating_ = false;
  std::vector<TRow> rows_;  // in the order of the window
  struct TFittedLabel {
    TLabel* label;
    int top, room;
  };
  std::vector<TFittedLabel> fitted_labels_;
  std::vector<std::string> field_messages_;
  TWindowExchangeUi ui_;
};

// The last IPv4 address the resolver gives for this machine's host name,
// dotted; empty when the lookup fails.
std::string ThisComputerAddress();
