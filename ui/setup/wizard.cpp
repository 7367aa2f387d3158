#include "ui/setup/wizard.h"

#include <algorithm>
#include <cstdio>

#include "config/app_settings.h"
#include "device/change_scripts.h"
#include "device/serial_ports.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "ui/kit/images.h"
#include "ui/kit/markup_text.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/placement.h"
#include "ui/lang/translate.h"
#include "ui/setup/find_units.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/units_window.h"
#include "util/text.h"

namespace {

constexpr int kPageLeft = 4, kPageTop = 2, kPageWidth = 354, kPageHeight = 255;
constexpr int kDesignWidth = 362;  // the client width where the title fits

TGroupBox* MakePage(TWPG* form, const char* name) {
  auto* g = new TGroupBox(form);
  g->SetName(name);
  g->SetParent(form);
  g->SetBounds(std::max(kPageLeft, (form->ClientWidth() - kPageWidth) / 2), kPageTop, kPageWidth,
               kPageHeight);
  return g;
}

TAction* MakeAction(TWPG* form, const char* name, int group, TNotifyEvent handler) {
  auto* a = new TAction(form, form->WPG_Acl);
  a->SetName(name);
  a->GroupIndex = group;
  a->AutoCheck = true;
  a->OnExecute = std::move(handler);
  return a;
}

// The page is drawn on its own background colour rather than on a key colour
// made transparent: smoothed text would otherwise keep a fringe of the key.
TColor PageBackground(const TControl* page) { return FromQColor(ToQColor(page->Color())); }

// A text drawn from the left margin of a page, broken into lines that keep
// the same margin on the right.
std::string WrapToPage(const TCanvas& canvas, const std::string& text) {
  return WrapMarkupText(text, canvas, kPageWidth - 4 - 16, true);
}

}  // namespace

TWPG::TWPG(TComponent* owner) : TForm(owner), ui_(this) {
  SetName("WPG");
  SetBorderStyle(TFormBorderStyle::Single);
  SetBorderIcons(biSystemMenu | biHelp);
  SetClientSize(362, 297);
  WPG_Acl = new TActionList(this);
  WPG_Acl->SetName("WPG_Acl");

  // The later pages are built when they are first shown (ShowPage): the
  // window maps sooner and holds less while most runs never see them.
  BuildMethodPage();
  BuildBar();
  Start();
}

void TWPG::BuildMethodPage() {
  // The method. The lines split the page into three bands, each one
  // choosing its method when clicked.
  WPG_Gbx_SetupMethod = MakePage(this, "WPG_Gbx_SetupMethod");
  WPG_Act_Serial =
      MakeAction(this, "WPG_Act_Serial", 1, [this](TComponent* s) { MethodExecute(s); });
  WPG_Act_TCP = MakeAction(this, "WPG_Act_TCP", 1, [this](TComponent* s) { MethodExecute(s); });
  WPG_Act_UDP = MakeAction(this, "WPG_Act_UDP", 1, [this](TComponent* s) { MethodExecute(s); });
  WPG_Act_UDP->SetEnabled(false);
  WPG_Act_Serial->SetCaption("RS232 Setup");
  WPG_Act_TCP->SetCaption("TCP Setup");
  WPG_Act_UDP->SetCaption("UDP Setup");
  TGroupBox* p1 = WPG_Gbx_SetupMethod;
  WPG_Rbt_Serial = MakeControl<TRadioButton>(this, p1, "WPG_Rbt_Serial", 16, 36, 130, 17);
  WPG_Rbt_TCP = MakeControl<TRadioButton>(this, p1, "WPG_Rbt_TCP", 16, 116, 130, 17);
  WPG_Rbt_UDP = MakeControl<TRadioButton>(this, p1, "WPG_Rbt_UDP", 16, 196, 130, 17);
  WPG_Rbt_Serial->SetAction(WPG_Act_Serial);
  WPG_Rbt_TCP->SetAction(WPG_Act_TCP);
  WPG_Rbt_UDP->SetAction(WPG_Act_UDP);
  WPG_Bev_1 = MakeControl<TBevel>(this, p1, "WPG_Bev_1", 8, 79, 338, 2);
  WPG_Bev_2 = MakeControl<TBevel>(this, p1, "WPG_Bev_2", 8, 160, 338, 2);
  WPG_Bev_1->Shape = WPG_Bev_2->Shape = TBevelShape::TopLine;
  BuildMethodFields();
  WPG_Edi_IP->OnChange = [this](TComponent* s) { IpChange(s); };
  WPG_Cbx_COM->OnChange = [this](TComponent* s) { ComChange(s); };
  WPG_Cbx_COM->OnClick = [this](TComponent* s) { ComChange(s); };
  p1->OnMouseDown = [this](TComponent* s, TMouseButton b, TShiftState sh, int x, int y) {
    MethodPageMouseDown(s, b, sh, x, y);
  };
}

// The field of each method in its band: the port, the address with the
// search for units, the hardware address.
void TWPG::BuildMethodFields() {
  auto field_panel = [this](const char* name, int top) {
    auto* p = MakeControl<TPanel>(this, WPG_Gbx_SetupMethod, name, 170, top, 176, 44);
    p->SetBevelOuter(TBevelCut::None);
    return p;
  };
  WPG_Pnl_COM = field_panel("WPG_Pnl_COM", 22);
  // The address band holds the search buttons below the field, so its panel
  // starts higher and reaches further down than the other two, and further
  // left, up to the method's radio button, for the second button.
  constexpr int kIpPanelMore = 20;
  WPG_Pnl_IP = field_panel("WPG_Pnl_IP", 90);
  WPG_Pnl_IP->SetBounds(170 - kIpPanelMore, 90, 176 + kIpPanelMore, 68);
  WPG_Pnl_MAC = field_panel("WPG_Pnl_MAC", 182);
  WPG_Lab_COM = MakeControl<TLabel>(this, WPG_Pnl_COM, "WPG_Lab_COM", 0, 0, 120, 13);
  WPG_Lab_COM->SetCaption("Serial port:");
  WPG_Cbx_COM = MakeControl<TComboBox>(this, WPG_Pnl_COM, "WPG_Cbx_COM", 0, 17, 170, 21);
  WPG_Cbx_COM->SetDropDownCount(16);
  WPG_Cbx_COM->SetColor(clWindow);
  WPG_Lab_IP = MakeControl<TLabel>(this, WPG_Pnl_IP, "WPG_Lab_IP", kIpPanelMore, 0, 120, 13);
  WPG_Lab_IP->SetCaption("Buffer's IP address:");
  WPG_Edi_IP = MakeControl<TEdit>(this, WPG_Pnl_IP, "WPG_Edi_IP", kIpPanelMore, 17, 170, 21);
  WPG_Edi_IP->SetColor(clWindow);
  WPG_Edi_IP->SetMaxLength(64);  // an address or a host name
  WPG_Btn_FindUnits = MakeControl<TButton>(this, WPG_Pnl_IP, "WPG_Btn_FindUnits",
                                           kIpPanelMore + 170 - 100, 43, 100, 23);
  WPG_Btn_FindUnits->SetAnchors(akRight | akTop);
  WPG_Btn_FindUnits->SetCaption("Find units...");
  WPG_Btn_FindUnits->OnClick = [this](TComponent* s) { FindUnitsClick(s); };
  WPG_Btn_Units = MakeControl<TButton>(this, WPG_Pnl_IP, "WPG_Btn_Units", 0, 43, 62, 23);
  WPG_Btn_Units->SetCaption("Units...");
  WPG_Btn_Units->OnClick = [this](TComponent* s) { UnitsClick(s); };
  WPG_Lab_MAC = MakeControl<TLabel>(this, WPG_Pnl_MAC, "WPG_Lab_MAC", 0, 0, 120, 13);
  WPG_Lab_MAC->SetCaption("Buffer's MAC address:");
  WPG_Edi_MAC = MakeControl<TEdit>(this, WPG_Pnl_MAC, "WPG_Edi_MAC", 0, 17, 170, 21);
  WPG_Edi_MAC->SetColor(clWindow);
  WPG_Edi_MAC->SetMaxLength(17);
  // Each field is named by its label, in the language of the moment.
  WPG_Lab_COM->SetFocusControl(WPG_Cbx_COM);
  WPG_Lab_IP->SetFocusControl(WPG_Edi_IP);
  WPG_Lab_MAC->SetFocusControl(WPG_Edi_MAC);
}

void TWPG::BuildModelPage() {
  const int first = ComponentCount();
  // Page 2: the model, its picture ringed.
  WPG_Gbx_Model = MakePage(this, "WPG_Gbx_Model");
  TGroupBox* p2 = WPG_Gbx_Model;
  WPG_Act_PlastModel =
      MakeAction(this, "WPG_Act_PlastModel", 2, [this](TComponent* s) { ModelExecute(s); });
  WPG_Act_MetalModel =
      MakeAction(this, "WPG_Act_MetalModel", 2, [this](TComponent* s) { ModelExecute(s); });
  WPG_Act_PlastModel->SetCaption("Plastic case version");
  WPG_Act_MetalModel->SetCaption("Metalic case version");
  WPG_Img_PlastModel = MakeControl<TImage>(this, p2, "WPG_Img_PlastModel", 28, 26, 99, 99);
  WPG_Img_MetalModel = MakeControl<TImage>(this, p2, "WPG_Img_MetalModel", 28, 146, 99, 99);
  WPG_Img_ModelCircle = MakeControl<TImage>(this, p2, "WPG_Img_ModelCircle", 24, 22, 107, 107);
  WPG_Img_PlastModel->Center = WPG_Img_MetalModel->Center = true;
  WPG_Img_PlastModel->SetTransparent(true);
  WPG_Img_MetalModel->SetTransparent(true);
  WPG_Img_ModelCircle->SetTransparent(true);
  WPG_Rbt_PlastModel = MakeControl<TRadioButton>(this, p2, "WPG_Rbt_PlastModel", 150, 68, 180, 17);
  WPG_Rbt_MetalModel = MakeControl<TRadioButton>(this, p2, "WPG_Rbt_MetalModel", 150, 188, 180, 17);
  WPG_Rbt_PlastModel->SetAction(WPG_Act_PlastModel);
  WPG_Rbt_MetalModel->SetAction(WPG_Act_MetalModel);
  auto model_mouse = [this](TComponent* s, TMouseButton b, TShiftState sh, int x, int y) {
    ModelPageMouseDown(s, b, sh, x, y);
  };
  p2->OnMouseDown = model_mouse;
  WPG_Img_PlastModel->OnMouseDown = model_mouse;
  WPG_Img_MetalModel->OnMouseDown = model_mouse;
  WPG_Img_ModelCircle->OnMouseDown = model_mouse;
  LoadPackedBitmap(WPG_Img_PlastModel->Picture(), "QB_PlastModel", WPG_Img_PlastModel);
  LoadPackedBitmap(WPG_Img_MetalModel->Picture(), "QB_MetalModel", WPG_Img_MetalModel);
  LoadPackedBitmap(WPG_Img_ModelCircle->Picture(), "QB_ModelCircle", WPG_Img_ModelCircle);
  WPG_Img_PlastModel->Picture().Transparent = true;
  WPG_Img_MetalModel->Picture().Transparent = true;
  WPG_Img_ModelCircle->Picture().Transparent = true;
  WPG_Img_ModelCircle->BringToFront();
  TranslateFrom(first);
  // The model chosen so far (remembered, or changed since) is the one shown.
  (Choices.Model == 1 ? WPG_Act_MetalModel : WPG_Act_PlastModel)->Execute();
}

void TWPG::BuildSetupModePage() {
  const int first = ComponentCount();
  // Pages 3 and 4: pictures drawn when the page is shown.
  WPG_Gbx_SerialSetupInit = MakePage(this, "WPG_Gbx_SerialSetupInit");
  WPG_Img_LIH = MakeControl<TImage>(this, WPG_Gbx_SerialSetupInit, "WPG_Img_LIH", 2, 15,
                                    kPageWidth - 4, kPageHeight - 17);
  TranslateFrom(first);
}

void TWPG::BuildDonePage() {
  const int first = ComponentCount();
  WPG_Gbx_SetupDone = MakePage(this, "WPG_Gbx_SetupDone");
  WPG_Img_Done = MakeControl<TImage>(this, WPG_Gbx_SetupDone, "WPG_Img_Done", 2, 15, kPageWidth - 4,
                                     kPageHeight - 17);
  WPG_Chb_Reboot =
      MakeControl<TCheckBox>(this, WPG_Gbx_SetupDone, "WPG_Chb_Reboot", 8, 88, 200, 17);
  WPG_Chb_Reboot->SetCaption("Reboot Quillbox");
  WPG_Chb_Reboot->OnClick = [this](TComponent* s) { RebootClick(s); };
  TranslateFrom(first);
}

// Built on first showing, a page gets the texts of the language of that
// moment, in the order in which a walk over the whole window gives them.
void TWPG::TranslateFrom(int first) {
  for (int i = ComponentCount(); i-- > first;) LangTranslate(Component(i));
}

void TWPG::BuildBar() {
  // The bar.
  WPG_FPN = new TFPN(this);
  WPG_FPN->SetName("WPG_FPN");
  WPG_FPN->SetParent(this);
  WPG_FPN->SetBounds(0, 297 - 36, 362, 36);
  WPG_FPN->SetAlign(TAlign::Bottom);
  WPG_FPN->FPN_Act_Next->OnExecute = [this](TComponent* s) { NextExecute(s); };
  WPG_FPN->FPN_Act_Prev->OnExecute = [this](TComponent* s) { PrevExecute(s); };
  WPG_FPN->FPN_Act_Finish->OnExecute = [this](TComponent* s) { FinishExecute(s); };
  WPG_FPN->FPN_Act_Cancel->OnExecute = [this](TComponent* s) { CancelExecute(s); };
  WPG_Bib_Language = MakeControl<TBitBtn>(this, this, "WPG_Bib_Language", 8, 297 - 30, 75, 23);
  WPG_Bib_Language->SetCaption("Language");
  WPG_Bib_Language->SetAnchors(akLeft | akBottom);
  WPG_Bib_Language->BringToFront();
  SetCaption("Quillbox Setup Guide");
}

void TWPG::Start() {
  OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
  OnCloseQuery = [this](TComponent* s, bool& can) { FormCloseQuery(s, can); };
  OpenSettingsWindow = RunSettingsWindow;

  // The icon and the remembered choices.
  SetFormIcon(this, "FormIcon");
  const TAppSettings& s = AppSettings();
  Choices.Model = static_cast<std::uint8_t>(s.QuillboxModel == 1 ? 1 : 0);
  Choices.SetupMethod = static_cast<std::uint8_t>(std::clamp(s.QuillboxSetup, 0, 2));
  Choices.IpAddress = s.QuillboxIP;
  Choices.MacAddress = s.QuillboxMAC;
  Choices.RepBuf = s.QuillboxDownload == 2;
  Choices.DataPort = static_cast<std::uint16_t>(std::clamp(s.QuillboxTCPPort, 0, 65535));
  Choices.TimeoutMs = s.QuillboxTCPTimeout;
  ServicePort = s.QuillboxServicePort;

  // Texts (the model page's pictures come with the page).
  LangTranslate(this);
  FitTitle();

  // The first page, the port list and the remembered address.
  ShowPage(1);
  FillPortList();
  WPG_Edi_IP->SetText(Choices.IpAddress);
  WPG_Edi_MAC->SetText(Choices.MacAddress);

  // The remembered method (the model is chosen when its page is built).
  // A remembered method whose action cannot run (UDP) would leave no method
  // chosen: the cable is taken then.
  TAction* method = Choices.SetupMethod == 1   ? WPG_Act_TCP
                    : Choices.SetupMethod == 2 ? WPG_Act_UDP
                                               : WPG_Act_Serial;
  const int remembered = Choices.SetupMethod;
  if (!method->Execute()) {
    WPG_Act_Serial->Execute();
    stand_in_for_method_ = remembered;
  }

  // Where it was last time.
  CentreOn(s.Center);
}

TWPG::~TWPG() {
  // The connection goes before the controls; Close normally did it already.
  Connection.reset();
}

void TWPG::CentreOn(TPoint point) { PlaceFormAt(*this, point); }

void TWPG::FitTitle() {
  const int width = std::max(kDesignWidth, ClientWidthForTitle());
  if (width == ClientWidth()) return;
  const bool shown = Showing() && Screen().WindowPlacesKnown();
  const TPoint centre = OwnerCentre(this);
  SetClientSize(width, ClientHeight());
  for (TGroupBox* page :
       {WPG_Gbx_SetupMethod, WPG_Gbx_Model, WPG_Gbx_SerialSetupInit, WPG_Gbx_SetupDone})
    if (page) page->SetLeft((width - kPageWidth) / 2);
  if (shown) CentreOn(centre);
}

void TWPG::LangRebuild() { FitTitle(); }

void TWPG::FillPortList() {
  std::vector<std::string> items;
  for (const TSerialPortItem& port : SerialPortList()) items.push_back(port.Shown);
  WPG_Cbx_COM->SetItems(items);
  ComPort = AppSettings().SerialSetupCommPort;
  int index = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (SameText(PortOfListLine(items[i]), ComPort)) index = static_cast<int>(i);
  if (index < 0 && ComPort.starts_with("/")) {
    // A device path the user typed last time stays on offer.
    items.insert(items.begin(), ComPort);
    WPG_Cbx_COM->SetItems(items);
    index = 0;
  }
  if (index < 0) {
    // Not a port this machine offers: the first of the numbered ports.
    index = static_cast<int>(items.size()) - 256;
    ComPort = PortOfListLine(items[static_cast<size_t>(index)]);
  }
  WPG_Cbx_COM->SetItemIndex(index);
}

void TWPG::ShowPage(int n) {
  const int page = std::clamp(n, 1, 4);
  // Built before the page counts as shown: choosing the remembered model
  // moves no focus, as when the page was built with the window.
  if (page == 2 && !WPG_Gbx_Model) BuildModelPage();
  if (page == 3 && !WPG_Gbx_SerialSetupInit) BuildSetupModePage();
  if (page == 4 && !WPG_Gbx_SetupDone) BuildDonePage();
  Page = page;
  if (Page == 3) DrawPage3();
  if (Page == 4) DrawPage4();
  WPG_Gbx_SetupMethod->SetVisible(Page == 1);
  if (WPG_Gbx_Model) WPG_Gbx_Model->SetVisible(Page == 2);
  if (WPG_Gbx_SerialSetupInit) WPG_Gbx_SerialSetupInit->SetVisible(Page == 3);
  if (WPG_Gbx_SetupDone) WPG_Gbx_SetupDone->SetVisible(Page == 4);
  WPG_Bib_Language->SetVisible(Page == 1);
  WPG_FPN->FPN_Act_Prev->SetEnabled(Page > 1);
  WPG_FPN->FPN_Act_Next->SetVisible(Page < 4);
  WPG_FPN->FPN_Act_Finish->SetVisible(Page == 4);
  WPG_FPN->FPN_Act_Finish->SetEnabled(true);
  WPG_FPN->FPN_Act_Cancel->SetEnabled(Page < 4);
  if (Page == 4) WPG_FPN->FPN_Btn_Finish->SetFocus();
}

void TWPG::MethodExecute(TComponent* sender) {
  const int method = sender == WPG_Act_TCP ? 1 : sender == WPG_Act_UDP ? 2 : 0;
  stand_in_for_method_ = -1;
  SetGroupEnabled(WPG_Pnl_COM, method == 0);
  SetGroupEnabled(WPG_Pnl_IP, method == 1);
  SetGroupEnabled(WPG_Pnl_MAC, method == 2);
  Choices.SetupMethod = static_cast<std::uint8_t>(method);
  IpChange(WPG_Edi_IP);
}

void TWPG::IpChange(TComponent*) {
  TypedIp.clear();
  for (char c : WPG_Edi_IP->Text())
    if (c != ' ') TypedIp += c;
  WPG_FPN->FPN_Act_Next->SetEnabled(!(Choices.SetupMethod == 1 && TypedIp.empty()));
}

void TWPG::ComChange(TComponent*) { ComPort = PortOfListLine(WPG_Cbx_COM->Text()); }

void TWPG::FindUnitsClick(TComponent*) {
  if (busy_) return;
  busy_ = true;
  const std::string found =
      FindUnits(this, NetworksToSearch(SearchNetworks), ServicePort, Choices.TimeoutMs);
  busy_ = false;
  if (close_pending_) {
    close_pending_ = false;
    Close();
    return;
  }
  if (!found.empty()) {
    WPG_Edi_IP->SetText(found);
    IpChange(WPG_Edi_IP);
  }
  WPG_Edi_IP->SetFocus();
}

void TWPG::UnitsClick(TComponent*) {
  if (busy_) return;
  busy_ = true;
  {
    auto* window =
        new TWUN(nullptr, ServicePort, Choices.TimeoutMs, NetworksToSearch(SearchNetworks));
    // The demonstration's window keeps to loopback as the guide does.
    window->LoopbackOnly = LoopbackOnly;
    window->DemoAddress = DemoAddress;
    window->ShowOver(this);
    window->ShowModal();
    delete window;
  }
  busy_ = false;
  if (close_pending_) {
    close_pending_ = false;
    Close();
  }
}

void TWPG::UnitsRequested() {
  if (closed_ || close_pending_) return;
  TCustomForm* front = FrontModalForm();
  if (busy_ || front) {
    (front ? front : this)->BringToForeground();
    return;
  }
  BringToForeground();
  // Once the knock that asked is handled: the Units window runs a loop of
  // its own.
  RunLater(0, [this] {
    if (!busy_ && !closed_ && !close_pending_ && !FrontModalForm()) UnitsClick(this);
  });
}

void TWPG::ModelExecute(TComponent* sender) {
  const bool metal = sender == WPG_Act_MetalModel;
  TRadioButton* radio = metal ? WPG_Rbt_MetalModel : WPG_Rbt_PlastModel;
  TImage* picture = metal ? WPG_Img_MetalModel : WPG_Img_PlastModel;
  WPG_Img_ModelCircle->SetBounds(picture->Left() + picture->Width() / 2 - 107 / 2,
                                 radio->Top() - 46, 107, 107);
  if (Page == 2) radio->SetFocus();
  Choices.Model = metal ? 1 : 0;
}

void TWPG::MethodPageMouseDown(TComponent* sender, TMouseButton button, TShiftState, int, int y) {
  if (button != TMouseButton::Left) return;
  if (sender == WPG_Rbt_Serial || (sender == WPG_Gbx_SetupMethod && y < 80))
    WPG_Act_Serial->Execute();
  else if (sender == WPG_Rbt_TCP || (sender == WPG_Gbx_SetupMethod && y < 160))
    WPG_Act_TCP->Execute();
  else
    WPG_Act_UDP->Execute();
}

void TWPG::ModelPageMouseDown(TComponent* sender, TMouseButton button, TShiftState, int, int y) {
  if (button != TMouseButton::Left) return;
  // The circle lies over whichever picture is chosen; where it was hit
  // decides, like a click on the page itself.
  int page_y = y;
  if (auto* c = dynamic_cast<TControl*>(sender); c && sender != WPG_Gbx_Model)
    page_y = c->Top() + y;
  const bool plastic =
      sender == WPG_Rbt_PlastModel || sender == WPG_Img_PlastModel ||
      (sender != WPG_Img_MetalModel && sender != WPG_Rbt_MetalModel && page_y < 120);
  (plastic ? WPG_Act_PlastModel : WPG_Act_MetalModel)->Execute();
}

void TWPG::NextExecute(TComponent*) {
  if ((Page == 1 && Choices.SetupMethod == 1) || (Page == 3 && Choices.SetupMethod == 0)) {
    const int r = ConnectAndConfigure();
    if (closed_) return;
    if (r == 1) {
      ShowPage(4);
      return;
    }
    ShowPage(1);
    switch (r) {
      case 0:
        WPG_FPN->FPN_Btn_Cancel->SetFocus();
        break;
      case -3:
        WPG_Edi_MAC->SetFocus();
        break;
      case -2:
        WPG_Edi_IP->SetFocus();
        break;
      default:
        WPG_Cbx_COM->SetFocus();
        break;
    }
    return;
  }
  ShowPage(Page + 1);
}

void TWPG::PrevExecute(TComponent*) {
  if (Page == 4) {
    ConnectAndConfigure();
    return;
  }
  ShowPage(Choices.SetupMethod != 0 ? 1 : Page - 1);
}

int TWPG::ConnectAndConfigure() {
  if (busy_) return 0;
  busy_ = true;
  const std::string trace = TraceFileForDiag(AppSettings().Diag);
  if (!trace.empty()) std::remove(trace.c_str());
  if (LoopbackOnly && Choices.SetupMethod == 1 && !IsLoopbackAddress(TypedIp)) {
    busy_ = false;
    ShowMessageBox(LangMessage(std::to_string(kTextDemonstrationStaysHere) + "|*:" + DemoAddress) +
                   "|I:I");
    return -2;
  }
  const std::string kept = Choices.IpAddress;
  Choices.IpAddress = TypedIp;

  TConnectChoices cc;
  cc.SetupMethod = Choices.SetupMethod;
  cc.Model = Choices.Model;
  cc.IpAddress = Choices.IpAddress;
  cc.DataPort = Choices.DataPort;
  cc.Timeout = Choices.TimeoutMs;
  cc.Download = Choices.RepBuf ? 2 : 1;
  cc.ServicePort = ServicePort;
  cc.TraceFile = trace;
  cc.LastSerialPort = RememberChoices ? &AppSettings().SerialSetupCommPort : nullptr;
  cc.LoopbackOnly = LoopbackOnly;
  const int r = ConnectAndLoad(ui_, Connection, cc, ComPort);
  if (r == 1) {
    if (OpenSettingsWindow && !close_pending_) OpenSettingsWindow(*this, *Connection);
    if (Page == 4) DrawPage4();
    Activate();
    Invalidate();
  } else {
    Choices.IpAddress = kept;
  }
  busy_ = false;
  if (close_pending_) {
    close_pending_ = false;
    Close();
  }
  return r;
}

void TWPG::DrawPage3() {
  TBitmap& b = WPG_Img_LIH->Picture();
  b.SetPixelFormat(TPixelFormat::Bit24);
  b.SetDevicePixelRatio(ScreenPixelRatio(WPG_Img_LIH));  // the page's text as sharp as the widgets
  b.SetSize(WPG_Img_LIH->Width(), WPG_Img_LIH->Height());
  TCanvas& c = b.Canvas();
  c.Brush.Color = PageBackground(WPG_Gbx_SerialSetupInit);
  c.Brush.Style = TBrushStyle::Solid;
  c.FillRect(Rect(0, 0, b.Width(), b.Height()));
  c.Font.Assign(Font());
  c.Brush.Style = TBrushStyle::Clear;
  const bool metal = Choices.Model == 1;
  const std::string text = LangText(metal ? kTextSetupModeMetal : kTextSetupModePlastic);
  DrawMarkupText(c, 8, 82, WrapToPage(c, text), 4, true, true);
  WPG_Img_LIH->SetAccessibleText(MarkupPlainText(text));
  PaintPackedImage(metal ? "QB_InitMetalHelp" : "QB_InitPlastHelp", c, 8, 4);
  b.Changed();
  PlayMessageSound('!');
}

void TWPG::DrawPage4() {
  TBitmap& b = WPG_Img_Done->Picture();
  b.SetPixelFormat(TPixelFormat::Bit24);
  b.SetDevicePixelRatio(ScreenPixelRatio(WPG_Img_Done));  // the page's text as sharp as the widgets
  b.SetSize(WPG_Img_Done->Width(), WPG_Img_Done->Height());
  TCanvas& c = b.Canvas();
  c.Brush.Color = PageBackground(WPG_Gbx_SetupDone);
  c.Brush.Style = TBrushStyle::Solid;
  c.FillRect(Rect(0, 0, b.Width(), b.Height()));
  c.Font.Assign(Font());
  c.Brush.Style = TBrushStyle::Clear;
  WPG_Chb_Reboot->Hide();
  WPG_Chb_Reboot->SetChecked(true);
  const bool changed = Connection && ChangedSinceFirstRead(*Connection);
  std::string headline = LangText(changed ? kTextConfigurationChanged : kTextNoChangesMade);
  const bool serial = Choices.SetupMethod == 0;
  std::string said;  // what the page says, for a screen reader
  // Texts wrap within the page, whatever their length in the language and
  // the font; what stands below a text moves down when it takes more lines.
  if (!serial) {
    c.Font.SetStyle(fsBold);
    headline = WrapToPage(c, headline);
    const int w = MarkupTextWidth(headline, c, true);
    DrawMarkupText(c, std::max(0, (b.Width() - w) / 2), 110, headline, 4, true, true);
    said = headline;
  } else if (Choices.Model == 1) {
    // The blank lines that end the headline keep the plastic model's text
    // apart from it; here the instructions have a place of their own.
    headline = std::string(TrimEnd(headline, "\r\xA6"));
    const int below = DrawMarkupText(c, 8, 8, WrapToPage(c, headline), 4, true, true);
    const int bottom = DrawMarkupText(
        c, 8, std::max(30, below), WrapToPage(c, LangText(kTextSwitchBackByHand)), 4, true, true);
    PaintPackedImage("QB_ResetMetalHelp", c, 8, std::max(71, bottom));
    said = headline + "\r" + LangText(kTextSwitchBackByHand);
    PlayMessageSound('!');
  } else {
    headline += LangText(changed ? kTextRebootToApply : kTextStillInSetupMode);
    const int bottom = DrawMarkupText(c, 8, 8, WrapToPage(c, headline), 4, true, true);
    said = headline;
    WPG_Chb_Reboot->SetTop(std::max(88, WPG_Img_Done->Top() + bottom - 2));
    WPG_Chb_Reboot->Show();
  }
  b.Changed();
  WPG_Img_Done->SetAccessibleText(MarkupPlainText(said));
  if (Page == 4 && WPG_FPN->FPN_Btn_Finish->Visible()) WPG_FPN->FPN_Btn_Finish->SetFocus();
}

void TWPG::RebootClick(TComponent*) {
  WPG_FPN->FPN_Act_Finish->SetEnabled(WPG_Chb_Reboot->Checked());
}

void TWPG::FinishExecute(TComponent*) {
  if (busy_) return;
  if (!Connection) {
    Close();
    return;
  }
  TQuillboxConnection& c = *Connection;
  busy_ = true;
  // A unit that stays in its setup mode is told of on page 4.
  if (c.SerialMode && FinishOverCable(c, ui_) == TCableFinish::Restarted && !close_pending_) {
    const TPoint centre = ClientToScreen(TPoint{ClientWidth() / 2, ClientHeight() / 2});
    Hide();
    ShowMessageBox(LangText(kTextRebooted) + "|X:" + std::to_string(-centre.X) +
                   "|Y:" + std::to_string(-centre.Y) + std::string(kRestartedOverCableIcons));
  }
  busy_ = false;
  Choices.RepBuf = c.Current.DownloadMethod == 2;
  if (c.SerialMode || c.Current.IpAddress != c.Original.IpAddress)
    Choices.IpAddress = c.Current.IpAddress;
  Choices.DataPort = c.Current.DataPort;
  Choices.MacAddress = c.Current.MacAddress;
  if (close_pending_ || Choices.Model == (c.ManualReset ? 1 : 0)) {
    close_pending_ = false;
    Close();
    return;
  }
  // A plastic unit that came back in its setup mode needs the hand of the
  // metal one from now on.
  Choices.Model = c.ManualReset ? 1 : 0;
  if (!Visible()) Show();
  ShowPage(4);
}

void TWPG::CancelExecute(TComponent*) { Close(); }

void TWPG::UseTcpDevice(const std::string& host, int servicePort) {
  ServicePort = servicePort;
  WPG_Edi_IP->SetText(host);
  WPG_Act_TCP->Execute();
  IpChange(WPG_Edi_IP);
}

void TWPG::OfferSerialPort(const std::string& port) {
  std::vector<std::string> items = WPG_Cbx_COM->Items();
  if (std::any_of(items.begin(), items.end(),
                  [&](const std::string& i) { return SameText(PortOfListLine(i), port); }))
    return;
  const std::string chosen = WPG_Cbx_COM->Text();
  items.insert(items.begin(), port);
  WPG_Cbx_COM->SetItems(items);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == chosen) WPG_Cbx_COM->SetItemIndex(static_cast<int>(i));
}

void TWPG::RequestClose() {
  if (closed_) return;
  if (!busy_) {
    Close();
    return;
  }
  close_pending_ = true;
  // A settings window gives up its edits and a question is answered with
  // Cancel; a running exchange ends by itself.
  for (TCustomForm* f : Screen().Forms()) {
    if (!f->Modal()) continue;
    if (auto* w = dynamic_cast<TWQB*>(f))
      w->FOK_CancelExecute(w);
    else if (dynamic_cast<TWRN*>(f) || dynamic_cast<TWFU*>(f))
      f->SetModalResult(mrCancel);
    else if (auto* u = dynamic_cast<TWUN*>(f))
      u->Close();  // once the units running end
    else if (auto* p = dynamic_cast<TWTP*>(f); p && p->WTP_Btn_Cancel->Enabled())
      p->WTP_Btn_CancelClick(p);  // a search for units; an exchange offers no Cancel
  }
}

void TWPG::FormCloseQuery(TComponent*, bool& canClose) {
  if (!busy_) return;
  // The close box while an exchange runs: the guide closes when it ends.
  canClose = false;
  close_pending_ = true;
}

void TWPG::FormClose(TComponent*, TCloseAction&) {
  if (closed_) return;
  closed_ = true;
  Connection.reset();
  TAppSettings& s = AppSettings();
  // Only a place the program knew: a compositor that places windows itself
  // tells it none, and the one remembered stays.
  if (Screen().WindowPlacesKnown()) s.Center = OwnerCentre(this);
  if (RememberChoices) {
    s.QuillboxModel = Choices.Model;
    s.QuillboxSetup = stand_in_for_method_ >= 0 ? stand_in_for_method_ : Choices.SetupMethod;
    s.QuillboxIP = Choices.IpAddress;
    s.QuillboxMAC = Choices.MacAddress;
    s.QuillboxTCPPort = Choices.DataPort;
    s.QuillboxDownload = Choices.RepBuf ? 2 : 1;
  }
  SaveAppSettings(true);
}

void RunSettingsWindow(TWPG& wizard, TQuillboxConnection& connection) {
  auto* window = new TWQB(&wizard, connection);
  window->Execute();
  delete window;
}
