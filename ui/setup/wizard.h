#pragma once
// TWPG: the program's main window, a four-page guide from the choice of the
// connection method to a device that runs with its new settings again.
//
//   page 1  setup method and port or address
//   page 2  model of the device (serial cable only)
//   page 3  how to switch the device into its setup mode (serial cable only)
//   page 4  what was changed; Finish restarts a device set up over the cable
//
// The window owns the connection from the first successful load until it is
// destroyed; the settings window (TWQB) works on it in between.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/connection.h"
#include "ui/kit/frames.h"
#include "ui/kit/progress_window.h"
#include "ui/lang/translate.h"
#include "ui/platform/forms.h"
#include "ui/platform/menus.h"
#include "ui/platform/stdctrls.h"

class TLumImage;

// What the wizard hands to the first load, remembered between runs.
struct TWizardChoices {
  std::string IpAddress;
  std::uint16_t DataPort = 23;
  int TimeoutMs = 2000;
  bool RepBuf = true;            // download method RepBuf, else RAW
  std::uint8_t Model = 0;        // 0 plastic cover, 1 metal cover
  std::uint8_t SetupMethod = 0;  // 0 RS232, 1 TCP, 2 UDP
  std::string MacAddress;
};

class TWPG : public TForm, public TLangRebuilt {
 public:
  QB_CLASS(TWPG, TForm)
  // Takes the remembered choices from the application's settings.
  explicit TWPG(TComponent* owner);
  ~TWPG() override;

  // Page 1: method.
  TGroupBox* WPG_Gbx_SetupMethod;
  TActionList* WPG_Acl;
  TAction *WPG_Act_Serial, *WPG_Act_TCP, *WPG_Act_UDP;
  TRadioButton *WPG_Rbt_Serial, *WPG_Rbt_TCP, *WPG_Rbt_UDP;
  TBevel *WPG_Bev_1, *WPG_Bev_2;
  TPanel *WPG_Pnl_COM, *WPG_Pnl_IP, *WPG_Pnl_MAC;
  TLabel *WPG_Lab_COM, *WPG_Lab_IP, *WPG_Lab_MAC;
  TComboBox* WPG_Cbx_COM;
  TEdit *WPG_Edi_IP, *WPG_Edi_MAC;
  TButton* WPG_Btn_FindUnits;  // searches for units and fills the IP field
  TButton* WPG_Btn_Units;      // the Units window, many units at once
  // Pages 2 to 4 are built when ShowPage first shows them; null until then.
  // Page 2: model.
  TGroupBox* WPG_Gbx_Model = nullptr;
  TAction *WPG_Act_PlastModel = nullptr, *WPG_Act_MetalModel = nullptr;
  TRadioButton *WPG_Rbt_PlastModel = nullptr, *WPG_Rbt_MetalModel = nullptr;
  TImage *WPG_Img_PlastModel = nullptr, *WPG_Img_MetalModel = nullptr,
         *WPG_Img_ModelCircle = nullptr;
  // Page 3: instructions for the setup mode.
  TGroupBox* WPG_Gbx_SerialSetupInit = nullptr;
  TImage* WPG_Img_LIH = nullptr;
  // Page 4: finish.
  TGroupBox* WPG_Gbx_SetupDone = nullptr;
  TImage* WPG_Img_Done = nullptr;
  TCheckBox* WPG_Chb_Reboot = nullptr;
  // Below the pages.
  TFPN* WPG_FPN;
  TBitBtn* WPG_Bib_Language;

  int Page = 1;
  std::string ComPort;
  std::string TypedIp;
  TWizardChoices Choices;
  std::unique_ptr<TQuillboxConnection> Connection;
  // The device's service port (99; the simulator listens elsewhere).
  int ServicePort = kDefaultServicePort;
  // When false, closing stores only the window's centre: the demonstration
  // must not overwrite what the user chose for the real device.
  bool RememberChoices = true;
  // The demonstration: no address outside this computer's loopback network
  // is contacted (TQuillboxConnection::LoopbackOnly); DemoAddress is where
  // its simulated unit answers.
  bool LoopbackOnly = false;
  std::string DemoAddress;
  // The networks "Find units..." searches; empty: those of the environment
  // variable QBSETUP_FIND_NETWORKS, else this computer's own. The
  // demonstration names its simulated unit's address here.
  std::vector<std::string> SearchNetworks;

  void ShowPage(int n);
  int ConnectAndConfigure();

  // Handlers.
  void MethodExecute(TComponent* sender);
  void ModelExecute(TComponent* sender);
  void IpChange(TComponent* sender);
  void ComChange(TComponent* sender);
  void FindUnitsClick(TComponent* sender);
  void UnitsClick(TComponent* sender);
  void NextExecute(TComponent* sender);
  void PrevExecute(TComponent* sender);
  void FinishExecute(TComponent* sender);
  void CancelExecute(TComponent* sender);
  void RebootClick(TComponent* sender);
  void MethodPageMouseDown(TComponent* sender, TMouseButton button, TShiftState shift, int x,
                           int y);
  void ModelPageMouseDown(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y);
  void FormClose(TComponent* sender, TCloseAction& action);
  void FormCloseQuery(TComponent* sender, bool& canClose);

  // Prefills the guide for a device reached over TCP at host:port (the
  // demonstration with the built-in simulated device).
  void UseTcpDevice(const std::string& host, int servicePort);
  // Puts a port at the top of the port list without choosing it.
  void OfferSerialPort(const std::string& port);
  // Closes the window as soon as no exchange or settings window is running
  // (the close signals and the close box while the guide is busy).
  void RequestClose();
  // What a later start with --units asks of this running program: the
  // Units window in front. An idle guide opens one as Units... does; while
  // it works (an exchange, the settings window, the Units window, a
  // message) the window it works in is brought forward and nothing else
  // starts.
  void UnitsRequested();

  // Places the window's client area centred on point (work-area
  // coordinates), kept inside the work area.
  void CentreOn(TPoint point);
  // After a language switch: the window as wide as its new title needs.
  void LangRebuild() override;

  // The settings window as the wizard opens it; tests replace it.
  std::function<void(TWPG& wizard, TQuillboxConnection& connection)> OpenSettingsWindow;

 private:
  void BuildMethodPage();
  void BuildMethodFields();
  void BuildBar();
  void BuildModelPage();
  void BuildSetupModePage();
  void BuildDonePage();
  void TranslateFrom(int first);
  // The remembered choices, page 1 and the window's place.
  void Start();
  void DrawPage3();
  void DrawPage4();
  void FillPortList();
  // Wide enough for the title bar to show the caption, the pages centred.
  void FitTitle();
  bool busy_ = false;
  bool close_pending_ = false;
  bool closed_ = false;
  // The remembered method when its action cannot run and the cable stands
  // in for it; kept for the settings file until the user picks a method.
  int stand_in_for_method_ = -1;
  TWindowExchangeUi ui_;
};

// The settings window on the connection, modal, with the wizard hidden
// meanwhile (the default of TWPG::OpenSettingsWindow).
void RunSettingsWindow(TWPG& wizard, TQuillboxConnection& connection);
