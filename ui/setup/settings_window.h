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
#include <array>
#include <string>
#include <vector>

#include "device/change_check.h"
#include "device/connection.h"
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
  TLabel *WQB_Lab_Firmware, *WQB_Lab_MAC, *WQB_Lab_DLMethod;
  TEdit *WQB_Edi_Firmware, *WQB_Edi_MAC, *WQB_Edi_Cur_DLMethod;
  TPanel *WQB_Pnl_EraseFlash, *WQB_Pnl_FactoryDefaults;
  TButton* WQB_Btn_EraseFlash = nullptr;  // serial cable only
  TButton* WQB_Btn_FactoryDefaults = nullptr;
  TFCE* WQB_FCE_roReq_DLMethod;

  TGroupBox* WQB_Gbx_RS232;
  TLabel *WQB_Lab_BaudRate, *WQB_Lab_DataBits, *WQB_Lab_Parity, *WQB_Lab_StopBits,
      *WQB_Lab_FlowCtrl;
  TEdit *WQB_Edi_Cur_BaudRate, *WQB_Edi_Cur_DataBits, *WQB_Edi_Cur_Parity, *WQB_Edi_Cur_StopBits,
      *WQB_Edi_Cur_FlowCtrl;
  TFCE *WQB_FCE_Req_BaudRate, *WQB_FCE_roReq_DataBits, *WQB_FCE_roReq_Parity,
      *WQB_FCE_roReq_StopBits, *WQB_FCE_roReq_FlowCtrl;

  TGroupBox* WQB_Gbx_Net;
  TCheckBox* WQB_Chb_ReqNetEnable;
  TLabel *WQB_Lab_IP, *WQB_Lab_DDLPort, *WQB_Lab_SubnetMask, *WQB_Lab_Gateway;
  TEdit *WQB_Edi_Cur_IP, *WQB_Edi_Cur_DDLPort, *WQB_Edi_Cur_SubnetMask, *WQB_Edi_Cur_Gateway;
  TEdit *WQB_Edi_Req_IP, *WQB_Edi_Req_DDLPort, *WQB_Edi_Req_SubnetMask, *WQB_Edi_Req_Gateway;

  TGroupBox* WQB_Gbx_Acs;
  TLabel* WQB_Lab_TCPSetup;
  TEdit* WQB_Edi_Cur_TCPSetup;
  TFCE* WQB_FCE_roReq_TCPSetup;
  TCheckBox *WQB_Chb_EnableIPFilter, *WQB_Chb_ThisCompOnly;
  TPanel* WQB_Pnl_AcsAddr;
  TLabel* WQB_Lab_AcsAddr;
  TEdit *WQB_Edi_Cur_AcsAddr, *WQB_Edi_Req_AcsAddr;
  TButton* WQB_Btn_TEA;

  TButton* WQB_Btn_RestoreOrig;
  TFOK* WQB_FOK;

  // Handlers.
  void RequestChange(TComponent* sender);
  void AddressExit(TComponent* sender);
  void DataPortExit(TComponent* sender);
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
  // Runs the check of leaving each request field on what it holds now;
  // false, after the messages have been shown, when a field held no value
  // (its message then comes before any exchange and stops it).
  bool FieldsReadyToSend();
  // A value as the window shows it: the download method and TCP setup in
  // the language's words, parity with its name, flow control by the names
  // of the list, the rest as the menu shows it.
  std::string ValueText(TParamField field, const TQuillboxParams& p) const;
  std::string DownloadText(std::uint8_t method) const;
  std::string ParityText(char parity) const;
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
  // The flow-control names as shown (before the list lost its last item).
  std::array<std::string, 5> flow_names_;
  std::vector<std::string> parity_items_;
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
