#include "ui/setup/settings_window.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "device/change_check.h"
#include "device/change_scripts.h"
#include "device/settings_table.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "ui/kit/images.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/placement.h"
#include "ui/lang/translate.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

// How often a message held back by a running exchange looks again.
constexpr int kHeldMessageRetryMs = 50;
constexpr int kLabelLeft = 8, kCurLeft = 122, kReqLeft = 271, kColumnWidth = 140, kRowHeight = 21;
// Between the request buttons and the group's right frame.
constexpr int kRequestRightAir = 6;
// The speeds offered are the same list the command line checks values against.
std::string BaudList() {
  std::string list;
  for (std::uint32_t speed : kSpeeds) list += (list.empty() ? "" : ";") + std::to_string(speed);
  return list;
}

// The values of a list as the command line offers them: "RAW;RepBuf".
std::string ChoiceList(TParamField field) {
  std::string list;
  for (const TSettingChoice& c : SettingRow(field).Choices)
    list += (list.empty() ? "" : ";") + std::string(c.Word);
  return list;
}

// The network warning is asked once per run unless the user keeps it.
bool& NetworkWarningOn() {
  static bool on = true;
  return on;
}

int RowTop(int row) { return 18 + row * 26; }

TGroupBox* MakeGroup(TWQB* w, const std::string& name, int top, int height) {
  auto* g = new TGroupBox(w);
  g->SetName(name);
  g->SetParent(w);
  g->SetBounds(4, top, 428, height);
  return g;
}

TLabel* MakeLabel(TWQB* w, TWinControl* parent, const std::string& name, const char* caption,
                  int row) {
  auto* l = new TLabel(w);
  l->SetName(name);
  l->SetParent(parent);
  l->SetBounds(kLabelLeft, RowTop(row) + 4, 110, 13);
  l->SetCaption(caption);
  return l;
}

TEdit* MakeCur(TWQB* w, TWinControl* parent, const std::string& name, int row,
               int left = kCurLeft) {
  auto* e = new TEdit(w);
  e->SetName(name);
  e->SetParent(parent);
  e->SetBounds(left, RowTop(row), kColumnWidth, kRowHeight);
  e->SetReadOnly(true);
  e->SetColor(clBtnFace);
  e->TabStop = false;
  return e;
}

TEdit* MakeReq(TWQB* w, TWinControl* parent, const std::string& name, int row, int maxLength) {
  auto* e = new TEdit(w);
  e->SetName(name);
  e->SetParent(parent);
  e->SetBounds(kReqLeft, RowTop(row), kColumnWidth, kRowHeight);
  e->SetColor(clWindow);
  e->SetMaxLength(maxLength);
  return e;
}

TFCE* MakeFrame(TWQB* w, TWinControl* parent, const std::string& name, int row) {
  auto* f = new TFCE(w);
  f->SetName(name);
  f->SetParent(parent);
  f->SetBounds(kReqLeft, RowTop(row), kColumnWidth + 4, kRowHeight);
  f->FCE_Edi->SetMaxLength(0);
  return f;
}

void SetTextColor(TControl* c, bool marked, TColor mark) {
  c->Font().SetColor(marked ? mark : clWindowText);
}
void SetFrameColor(TFCE* f, bool marked) { SetTextColor(f->FCE_Edi, marked, clRed); }

using F = TParamField;

// The rows of the window that are alike: a label naming the setting, the
// device's value beside it and, for a setting that is asked for, the request
// in the right column (a list, or an edit that takes MaxLength characters).
// The controls are named after the setting's label in the settings table:
// WQB_Lab_BaudRate, WQB_Edi_Cur_BaudRate, WQB_FCE_Req_BaudRate.
struct TWindowRow {
  TParamField Field;
  const char* Caption;
  TLabel* TWQB::*Label;
  TEdit* TWQB::*Current;
  TFCE* TWQB::*List = nullptr;
  TEdit* TWQB::*Edit = nullptr;
  int MaxLength = 0;
  bool Typed = false;  // the list's edit takes typing, not only a pick
};

const TWindowRow kGeneralRows[] = {
    {F::Firmware, "Firmware version:", &TWQB::WQB_Lab_Firmware, &TWQB::WQB_Edi_Firmware},
    {F::MacAddress, "MAC Address:", &TWQB::WQB_Lab_MAC, &TWQB::WQB_Edi_MAC},
    {F::DownloadMethod, "Download Method:", &TWQB::WQB_Lab_DLMethod, &TWQB::WQB_Edi_Cur_DLMethod,
     &TWQB::WQB_FCE_roReq_DLMethod},
};
const TWindowRow kSerialRows[] = {
    {F::Speed, "Baud Rate:", &TWQB::WQB_Lab_BaudRate, &TWQB::WQB_Edi_Cur_BaudRate,
     &TWQB::WQB_FCE_Req_BaudRate, nullptr, 6, true},
    {F::DataBits, "Data Bits:", &TWQB::WQB_Lab_DataBits, &TWQB::WQB_Edi_Cur_DataBits,
     &TWQB::WQB_FCE_roReq_DataBits},
    {F::Parity, "Parity:", &TWQB::WQB_Lab_Parity, &TWQB::WQB_Edi_Cur_Parity,
     &TWQB::WQB_FCE_roReq_Parity},
    {F::StopBits, "Stop Bits:", &TWQB::WQB_Lab_StopBits, &TWQB::WQB_Edi_Cur_StopBits,
     &TWQB::WQB_FCE_roReq_StopBits},
    {F::FlowControl, "Data Flow Control:", &TWQB::WQB_Lab_FlowCtrl, &TWQB::WQB_Edi_Cur_FlowCtrl,
     &TWQB::WQB_FCE_roReq_FlowCtrl},
};
const TWindowRow kNetworkRows[] = {
    {F::IpAddress, "IP Address:", &TWQB::WQB_Lab_IP, &TWQB::WQB_Edi_Cur_IP, nullptr,
     &TWQB::WQB_Edi_Req_IP, 15},
    {F::DataPort, "Data Download Port:", &TWQB::WQB_Lab_DDLPort, &TWQB::WQB_Edi_Cur_DDLPort,
     nullptr, &TWQB::WQB_Edi_Req_DDLPort, 5},
    {F::SubnetMask, "Subnet Mask:", &TWQB::WQB_Lab_SubnetMask, &TWQB::WQB_Edi_Cur_SubnetMask,
     nullptr, &TWQB::WQB_Edi_Req_SubnetMask, 15},
    {F::Gateway, "Gateway:", &TWQB::WQB_Lab_Gateway, &TWQB::WQB_Edi_Cur_Gateway, nullptr,
     &TWQB::WQB_Edi_Req_Gateway, 15},
};
const TWindowRow kAccessRows[] = {
    {F::TcpSetup, "TCP Setup:", &TWQB::WQB_Lab_TCPSetup, &TWQB::WQB_Edi_Cur_TCPSetup,
     &TWQB::WQB_FCE_roReq_TCPSetup},
};

// Every alike row, in the order of the window.
std::vector<const TWindowRow*> WindowRows() {
  std::vector<const TWindowRow*> rows;
  for (std::span<const TWindowRow> group :
       {std::span<const TWindowRow>(kGeneralRows), std::span<const TWindowRow>(kSerialRows),
        std::span<const TWindowRow>(kNetworkRows), std::span<const TWindowRow>(kAccessRows)})
    for (const TWindowRow& row : group) rows.push_back(&row);
  return rows;
}

// The setting's own part of the control names ("BaudRate").
std::string RowName(const TWindowRow& row) {
  constexpr std::string_view prefix = "WQB_Lab_";
  return std::string(SettingRow(row.Field).WindowLabel.substr(prefix.size()));
}

// Makes the rows in a group from its row first: the labels, then the
// device's values, then the requests, which is also their tab order.
void MakeRows(TWQB* w, TWinControl* parent, std::span<const TWindowRow> rows, int first = 0) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    w->*rows[i].Label = MakeLabel(w, parent, std::string(SettingRow(rows[i].Field).WindowLabel),
                                  rows[i].Caption, first + static_cast<int>(i));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool shownOnly = SettingRow(rows[i].Field).Group == TSettingGroup::Unit;
    w->*rows[i].Current =
        MakeCur(w, parent, (shownOnly ? "WQB_Edi_" : "WQB_Edi_Cur_") + RowName(rows[i]),
                first + static_cast<int>(i));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TWindowRow& r = rows[i];
    const int at = first + static_cast<int>(i);
    if (r.List) {
      TFCE* list =
          MakeFrame(w, parent, (r.Typed ? "WQB_FCE_Req_" : "WQB_FCE_roReq_") + RowName(r), at);
      if (r.MaxLength) list->FCE_Edi->SetMaxLength(r.MaxLength);
      w->*r.List = list;
    } else if (r.Edit) {
      w->*r.Edit = MakeReq(w, parent, "WQB_Edi_Req_" + RowName(r), at, r.MaxLength);
    }
  }
}

// The request differs from the device's value in the row's setting or in
// one that follows it (the virtual terminal follows the download method).
bool RequestDiffers(TParamField field, const TQuillboxParams& req, const TQuillboxParams& cur) {
  const std::string_view key = SettingRow(field).Key;
  for (const TSettingRow& row : SettingRows())
    if (row.Key == key && SettingDiffers(row, req, cur)) return true;
  return false;
}

// A label that the language makes wider than its room before the value
// column takes two lines instead, centred where it stood.
void FitLabel(TLabel* label, int room) {
  if (label->Width() <= room) return;
  const int centre = label->Top() + label->Height() / 2;
  label->SetWidth(room);
  label->SetWordWrap(true);
  label->SetTop(std::max(0, centre - label->Height() / 2));
}

}  // namespace

std::string ThisComputerAddress() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return {};
  std::string last;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) last = text;
  }
  freeaddrinfo(found);
  return last;
}

std::string TWQB::OwnAddress() const {
  return c_.LoopbackOnly ? std::string("127.0.0.1") : ThisComputerAddress();
}

TWQB::TWQB(TCustomForm* wizard, TQuillboxConnection& connection)
    : TForm(nullptr), wizard_(wizard), c_(connection), ui_(this) {
  SetName("WQB");
  SetBorderStyle(TFormBorderStyle::Single);
  SetBorderIcons(biSystemMenu | biHelp);
  SetClientSize(436, 593);
  // The restore point for Cancel.
  snapshot_ = c_.Required;

  BuildHeader();
  BuildGeneral();
  BuildSerialInput();
  BuildNetwork();
  BuildAccess();
  BuildBottom();
  if (c_.SerialMode) BuildSerialRequests();
  BuildTexts();
  StartFromTheLink();
  ConnectHandlers();
  FillCurrent();
  FillRequest();
}

void TWQB::BuildHeader() {
  WQB_Lab_Settings = new TLabel(this);
  WQB_Lab_Settings->SetName("WQB_Lab_Settings");
  WQB_Lab_Settings->SetParent(this);
  WQB_Lab_Settings->SetBounds(12, 12, 100, 13);
  WQB_Lab_Settings->SetCaption("Settings:");
  WQB_Edi_Cur = MakeCur(this, this, "WQB_Edi_Cur", 0, kCurLeft + 4);
  WQB_Edi_Cur->SetTop(8);
  WQB_Edi_Req = MakeCur(this, this, "WQB_Edi_Req", 0, kReqLeft + 4);
  WQB_Edi_Req->SetTop(8);
  WQB_Edi_Req->SetColor(clWindow);
}

void TWQB::BuildGeneral() {
  WQB_Gbx_General = MakeGroup(this, "WQB_Gbx_General", 34, 96);
  TGroupBox* g = WQB_Gbx_General;
  const std::span<const TWindowRow> rows(kGeneralRows);
  MakeRows(this, g, rows.subspan(0, 1), 0);
  MakeRows(this, g, rows.subspan(1, 1), 1);
  // Beside the firmware and the MAC address: the special requests of the
  // serial cable (BuildSerialRequests). Their captions are longer than the
  // column's values in some languages: the buttons reach to the group's
  // frame. An empty panel shows the group behind it, frame and all.
  auto request_panel = [&](const char* name, int row) {
    auto* p = new TPanel(this);
    p->SetName(name);
    p->SetParent(g);
    p->SetBounds(kReqLeft, RowTop(row), g->Width() - kRequestRightAir - kReqLeft, kRowHeight + 2);
    p->SetBevelOuter(TBevelCut::None);
    p->SetParentBackground(true);
    return p;
  };
  WQB_Pnl_EraseFlash = request_panel("WQB_Pnl_EraseFlash", 0);
  WQB_Pnl_FactoryDefaults = request_panel("WQB_Pnl_FactoryDefaults", 1);
  MakeRows(this, g, rows.subspan(2, 1), 2);
}

void TWQB::BuildSerialInput() {
  WQB_Gbx_RS232 = MakeGroup(this, "WQB_Gbx_RS232", 134, 148);
  MakeRows(this, WQB_Gbx_RS232, kSerialRows);
  WQB_FCE_Req_BaudRate->FCE_Cbx->SetDropDownCount(12);
}

void TWQB::BuildNetwork() {
  WQB_Gbx_Net = MakeGroup(this, "WQB_Gbx_Net", 286, 122);
  WQB_Chb_ReqNetEnable = new TCheckBox(this);
  WQB_Chb_ReqNetEnable->SetName("WQB_Chb_ReqNetEnable");
  WQB_Chb_ReqNetEnable->SetParent(WQB_Gbx_Net);
  WQB_Chb_ReqNetEnable->SetBounds(kReqLeft, 0, 140, 17);
  WQB_Chb_ReqNetEnable->SetCaption("Enable Changes");
  MakeRows(this, WQB_Gbx_Net, kNetworkRows);
}

void TWQB::BuildAccess() {
  WQB_Gbx_Acs = MakeGroup(this, "WQB_Gbx_Acs", 412, 138);
  TGroupBox* a = WQB_Gbx_Acs;
  MakeRows(this, a, kAccessRows);
  WQB_Chb_EnableIPFilter = new TCheckBox(this);
  WQB_Chb_EnableIPFilter->SetName("WQB_Chb_EnableIPFilter");
  WQB_Chb_EnableIPFilter->SetParent(a);
  WQB_Chb_EnableIPFilter->SetBounds(kLabelLeft, 46, 400, 17);
  WQB_Chb_EnableIPFilter->SetCaption("Enable IP filter for data && config. access");
  WQB_Chb_ThisCompOnly = new TCheckBox(this);
  WQB_Chb_ThisCompOnly->SetName("WQB_Chb_ThisCompOnly");
  WQB_Chb_ThisCompOnly->SetParent(a);
  WQB_Chb_ThisCompOnly->SetBounds(kLabelLeft, 66, 400, 17);
  WQB_Chb_ThisCompOnly->SetCaption("Enable access only from this computer's local IP");
  // The filter's address greys out with the filter, label and all.
  WQB_Pnl_AcsAddr = new TPanel(this);
  WQB_Pnl_AcsAddr->SetName("WQB_Pnl_AcsAddr");
  WQB_Pnl_AcsAddr->SetParent(a);
  WQB_Pnl_AcsAddr->SetBounds(0, 84, kReqLeft - 2, 26);
  WQB_Pnl_AcsAddr->SetBevelOuter(TBevelCut::None);
  WQB_Pnl_AcsAddr->SetParentBackground(true);
  WQB_Lab_AcsAddr = new TLabel(this);
  WQB_Lab_AcsAddr->SetName("WQB_Lab_AcsAddr");
  WQB_Lab_AcsAddr->SetParent(WQB_Pnl_AcsAddr);
  WQB_Lab_AcsAddr->SetBounds(kLabelLeft, 6, 110, 13);
  WQB_Lab_AcsAddr->SetCaption("IP Address:");
  WQB_Edi_Cur_AcsAddr = MakeCur(this, WQB_Pnl_AcsAddr, "WQB_Edi_Cur_AcsAddr", 0);
  WQB_Edi_Cur_AcsAddr->SetTop(2);
  WQB_Edi_Req_AcsAddr = MakeReq(this, a, "WQB_Edi_Req_AcsAddr", 0, 15);
  WQB_Edi_Req_AcsAddr->SetTop(86);
  WQB_Btn_TEA = new TButton(this);
  WQB_Btn_TEA->SetName("WQB_Btn_TEA");
  WQB_Btn_TEA->SetParent(a);
  WQB_Btn_TEA->SetBounds(kReqLeft, 112, kColumnWidth, 21);
  WQB_Btn_TEA->SetCaption("Velcor \"!K\" TEA...");
}

void TWQB::BuildBottom() {
  WQB_Btn_RestoreOrig = new TButton(this);
  WQB_Btn_RestoreOrig->SetName("WQB_Btn_RestoreOrig");
  WQB_Btn_RestoreOrig->SetParent(this);
  WQB_Btn_RestoreOrig->SetBounds(8, 593 - 30, 170, 23);
  WQB_Btn_RestoreOrig->SetCaption("Restore Original Values...");
  WQB_FOK = new TFOK(this);
  WQB_FOK->SetName("WQB_FOK");
  WQB_FOK->SetParent(this);
  WQB_FOK->SetBounds(0, 593 - 36, 436, 36);
  WQB_FOK->SetAlign(TAlign::Bottom);
  WQB_Btn_RestoreOrig->BringToFront();
  WQB_FOK->FOK_Btn_OK->SetDefault(true);
  WQB_FOK->FOK_Btn_Cancel->Cancel = true;
}

// The special requests of the serial cable show in their panels only when
// the mouse or the focus finds them, so that nobody presses them by
// accident; Tab, their keys and a screen reader reach them all the same.
void TWQB::BuildSerialRequests() {
  auto hidden_button = [&](TPanel* panel, const char* name, const char* caption) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetParent(panel);
    b->SetAlign(TAlign::Client);
    b->SetCaption(caption);
    b->SetConcealed(true);
    return b;
  };
  WQB_Btn_EraseFlash =
      hidden_button(WQB_Pnl_EraseFlash, "WQB_Btn_EraseFlash", "Erase Flash Buffer...");
  WQB_Btn_FactoryDefaults =
      hidden_button(WQB_Pnl_FactoryDefaults, "WQB_Btn_FactoryDefaults", "Restore factory defaults");
  WQB_Btn_EraseFlash->OnClick = [this](TComponent* s) { EraseFlashClick(s); };
  WQB_Btn_FactoryDefaults->OnClick = [this](TComponent* s) { FactoryDefaultsClick(s); };
}

// The texts of the language, the labels fitted to their room, the lists
// and the caption.
void TWQB::BuildTexts() {
  fitted_labels_.push_back({WQB_Lab_Settings, WQB_Lab_Settings->Top(),
                            WQB_Edi_Cur->Left() - WQB_Lab_Settings->Left() - 4});
  std::vector<TLabel*> labels;
  for (const TWindowRow* row : WindowRows()) labels.push_back(this->*row->Label);
  labels.push_back(WQB_Lab_AcsAddr);
  for (TLabel* label : labels)
    fitted_labels_.push_back({label, label->Top(), kCurLeft - label->Left() - 4});
  LangTranslate(this);
  ApplyLanguage();
}

// What the link allows and what the device reports decide the boxes the
// window starts with.
void TWQB::StartFromTheLink() {
  // Enable Changes exists only where changing the network can cut the
  // link that the change travels on.
  if (c_.SerialMode) c_.NetChangesEnabled = true;
  WQB_Chb_ReqNetEnable->SetVisible(!c_.SerialMode);
  SetQuiet(WQB_Chb_ReqNetEnable, c_.NetChangesEnabled);
  SetNetFieldsEnabled(c_.NetChangesEnabled);

  // The access boxes from what the device reports.
  SetQuiet(WQB_Chb_EnableIPFilter, c_.Current.AccessAddress != kNoAddress);
  const std::string own = OwnAddress();
  SetQuiet(WQB_Chb_ThisCompOnly, !own.empty() && c_.Current.AccessAddress == own);
  if (!WQB_Chb_EnableIPFilter->Checked()) {
    c_.Required.SetAccessAddress(std::string(kNoAddress));
  }
}

void TWQB::ConnectHandlers() {
  TNotifyEvent change = [this](TComponent* s) { RequestChange(s); };
  SetFrameHandlers(this, change, nullptr, nullptr);
  for (TEdit* e :
       {WQB_Edi_Req_IP, WQB_Edi_Req_SubnetMask, WQB_Edi_Req_Gateway, WQB_Edi_Req_AcsAddr}) {
    e->OnChange = change;
    e->OnExit = [this](TComponent* s) { AddressExit(s); };
  }
  WQB_Edi_Req_DDLPort->OnChange = change;
  WQB_Edi_Req_DDLPort->OnExit = [this](TComponent* s) { DataPortExit(s); };
  WQB_Chb_ReqNetEnable->OnClick = [this](TComponent* s) { NetEnableClick(s); };
  WQB_Chb_EnableIPFilter->OnClick = [this](TComponent* s) { IpFilterClick(s); };
  WQB_Chb_ThisCompOnly->OnClick = [this](TComponent* s) { ThisCompClick(s); };
  WQB_FOK->FOK_Act_OK->OnExecute = [this](TComponent* s) { FOK_OKExecute(s); };
  WQB_FOK->FOK_Act_Cancel->OnExecute = [this](TComponent* s) { FOK_CancelExecute(s); };
  WQB_FOK->FOK_Act_Apply->OnExecute = [this](TComponent* s) { FOK_ApplyExecute(s); };
  WQB_Btn_RestoreOrig->OnClick = [this](TComponent* s) { RestoreOrigClick(s); };
  WQB_Btn_TEA->OnClick = [this](TComponent* s) { TEAClick(s); };
  OnClose = [this](TComponent*, TCloseAction&) {
    // The close box is Cancel.
    if (ModalResult() != mrOk) c_.Required = snapshot_;
  };
}

TWQB::~TWQB() = default;

int TWQB::Execute() {
  PlaceFormAt(*this, wizard_ ? OwnerCentre(wizard_) : OwnerCentre(nullptr));
  SetFormIcon(this, "FormIcon");
  const TControlWatch wizard_alive(wizard_);
  OnShow = [this](TComponent*) {
    if (wizard_) wizard_->Hide();
    // The download-method list comes first in the tab order, but the first
    // value people change is the speed, and it is typed. Once shown: the
    // window must not be activated before the window manager has placed it.
    RunLater(0, [this] {
      if (Showing() && !ActiveControl()) WQB_FCE_Req_BaudRate->FCE_Edi->SetFocus();
    });
  };
  const int result = ShowModal();
  if (wizard_ && wizard_alive.Alive()) {
    PlaceFormAt(*wizard_, OwnerCentre(this));
    wizard_->Show();
  }
  return result;
}

void TWQB::ApplyLanguage() {
  for (const TFittedLabel& f : fitted_labels_) {
    // From the design's place and one line: the text of another language
    // may fit where the last one did not.
    f.label->SetWordWrap(false);
    f.label->SetTop(f.top);
    f.label->SetCaption(f.label->Caption());
    FitLabel(f.label, f.room);
  }
  WQB_Btn_TEA->SetCaption("Velcor \"!K\" TEA...");  // a fixed name, never translated
  BuildLists();
  NameFields();
  SetCaption(" " + AppName() + " - " +
             LangMessage(std::to_string(kTextSettingsCaption) +
                         "|*:" + std::string(c_.SerialMode ? "RS232" : "TCP")));
}

// A screen reader names every field by its row's label, in the language of
// the moment, and tells the unit's value from the one asked for.
void TWQB::NameFields() {
  auto label = [](const TLabel* l) {
    return std::string(TrimEnd(StripAccelChars(l->Caption()), ": "));
  };
  auto named = [&](int text, const std::string& name) {
    return LangMessage(std::to_string(text) + "|*:" + name);
  };
  auto name = [&](TControl* c, int text, const TLabel* l) {
    if (c) c->SetAccessibleName(text ? named(text, label(l)) : label(l));
  };
  for (const TWindowRow* row : WindowRows()) {
    const TLabel* l = this->*row->Label;
    const bool shownOnly = SettingRow(row->Field).Group == TSettingGroup::Unit;
    name(this->*row->Current, shownOnly ? 0 : kTextAccessibleCurrent, l);
    if (row->List) {
      TFCE* list = this->*row->List;
      name(list->FCE_Cbx, kTextAccessibleRequested, l);
      name(list->FCE_Edi, kTextAccessibleRequested, l);
    } else if (row->Edit) {
      name(this->*row->Edit, kTextAccessibleRequested, l);
    }
  }
  name(WQB_Edi_Cur_AcsAddr, kTextAccessibleCurrent, WQB_Lab_AcsAddr);
  name(WQB_Edi_Req_AcsAddr, kTextAccessibleRequested, WQB_Lab_AcsAddr);
  // The column heads are named by what they say.
  for (TEdit* head : {WQB_Edi_Cur, WQB_Edi_Req})
    head->SetAccessibleName(std::string(Trim(head->Text(), " .")));
}

void TWQB::LangRebuild() {
  ApplyLanguage();
  FillCurrent();
  FillRequest();
}

void TWQB::BuildLists() {
  WQB_FCE_roReq_DLMethod->SetItems(ChoiceList(TParamField::DownloadMethod), 0);
  WQB_FCE_Req_BaudRate->SetItems(BaudList(), 3);
  WQB_FCE_roReq_DataBits->SetItems(ChoiceList(TParamField::DataBits), 0);
  // Each letter with its name: the language's text, or the table's word.
  const TSettingRow& parityRow = SettingRow(TParamField::Parity);
  std::string parity;
  for (std::size_t i = 0; i < parityRow.Choices.size(); ++i) {
    const TSettingChoice& choice = parityRow.Choices[i];
    const int text = i < std::size(parityRow.Texts) ? parityRow.Texts[i] : 0;
    parity += (parity.empty() ? "" : ";") + std::string(choice.Word) + " (" +
              (text ? LangText(text) : std::string(choice.Name)) + ")";
  }
  WQB_FCE_roReq_Parity->SetItems(parity, 0);
  parity_items_ = WQB_FCE_roReq_Parity->FCE_Cbx->Items();
  WQB_FCE_roReq_StopBits->SetItems(ChoiceList(TParamField::StopBits), 0);
  // The device's words, "none" in the language.
  const TSettingRow& flow = SettingRow(TParamField::FlowControl);
  for (std::size_t i = 0; i < flow_names_.size() && i < flow.Words.size(); ++i)
    flow_names_[i] = i == 0 ? LangText(flow.Texts[0]) : std::string(flow.Words[i]);
  if (c_.HeartBeatSupport == 1) {
    flow_names_[2] = LangText(kTextFlowXonXoffSingle);
    flow_names_[3] = LangText(kTextFlowXonXoffHeartBeat);
  }
  if (c_.EnqAckSupport == 1) flow_names_[4] = "ENQ/ACK";
  const int highest = c_.HeartBeatSupport == 1 ? 4 : 3;
  WQB_FCE_roReq_FlowCtrl->SetItemArray(
      std::vector<std::string>(flow_names_.begin(), flow_names_.end()), highest);
  WQB_FCE_roReq_TCPSetup->SetItems(
      LangText(kTextTcpSetupDisable) + ";" + LangText(kTextTcpSetupEnable), 0);
}

std::string TWQB::DownloadText(std::uint8_t method) const {
  switch (method) {
    case 1:
      return "RAW";
    case 2:
      return "RepBuf";
    default:
      return LangText(kTextFlashOff);
  }
}

std::string TWQB::ParityText(char parity) const {
  std::string text(1, parity ? parity : ' ');
  for (const std::string& item : parity_items_)
    if (!item.empty() && parity && SameText(item.substr(0, 1), std::string(1, parity))) text = item;
  return text;
}

std::string TWQB::ValueText(TParamField field, const TQuillboxParams& p) const {
  switch (field) {
    case TParamField::DownloadMethod:
      return DownloadText(p.DownloadMethod);
    case TParamField::Parity:
      return ParityText(p.Parity);
    case TParamField::FlowControl:
      return p.FlowControl < flow_names_.size() ? flow_names_[p.FlowControl] : "";
    case TParamField::TcpSetup:
      return LangText(p.TcpSetup ? kTextTcpSetupIsEnabled : kTextTcpSetupIsDisabled);
    default:
      return FieldText(p, field);
  }
}

void TWQB::SetQuiet(TCheckBox* box, bool on) {
  const bool was = updating_;
  updating_ = true;
  box->SetChecked(on);
  updating_ = was;
}

void TWQB::SetNetFieldsEnabled(bool on) {
  for (TEdit* e :
       {WQB_Edi_Req_IP, WQB_Edi_Req_DDLPort, WQB_Edi_Req_SubnetMask, WQB_Edi_Req_Gateway})
    SetGroupEnabled(e, on);
}

void TWQB::FillCurrent() {
  const bool was = updating_;
  updating_ = true;
  const TQuillboxParams& cur = c_.Current;
  const TQuillboxParams& org = c_.Original;
  // A value the unit's screen did not show is unknown, not the record's
  // zero; after a failed change the screen read afterwards decides. What
  // changed since the first read is marked.
  auto show = [&](TParamField field, TEdit* edit, bool changed) {
    edit->SetText(c_.CurrentShown.Has(field) ? ValueText(field, cur) : LangText(kTextUnknownValue));
    SetTextColor(edit, changed, clMaroon);
  };
  for (const TWindowRow* row : WindowRows())
    show(row->Field, this->*row->Current, SettingDiffers(SettingRow(row->Field), cur, org));
  // The filter's address stands for the whole filter, the port pairs too.
  show(TParamField::AccessAddress, WQB_Edi_Cur_AcsAddr,
       cur.AccessAddress != org.AccessAddress || cur.AccessMask != org.AccessMask ||
           cur.XPortLow != org.XPortLow || cur.XPortHigh != org.XPortHigh ||
           cur.YPortLow != org.YPortLow || cur.YPortHigh != org.YPortHigh);
  SetGroupEnabled(WQB_Pnl_AcsAddr, cur.AccessAddress != kNoAddress);
  SetTextColor(WQB_Edi_Cur, ChangedSinceFirstRead(c_), clMaroon);
  // Long values (the firmware line) show from their beginning.
  for (TEdit* e : {WQB_Edi_Firmware, WQB_Edi_MAC, WQB_Edi_Cur_FlowCtrl}) e->SetSelStart(0);
  updating_ = was;
}

void TWQB::FillRequest() {
  const bool was = updating_;
  updating_ = true;
  const TQuillboxParams& req = c_.Required;
  const TQuillboxParams& cur = c_.Current;
  // The requests, and what would change marked.
  for (const TWindowRow* row : WindowRows()) {
    const bool differs = RequestDiffers(row->Field, req, cur);
    if (row->List) {
      TFCE* list = this->*row->List;
      list->SetValue(ValueText(row->Field, req));
      SetFrameColor(list, differs);
    } else if (row->Edit) {
      TEdit* edit = this->*row->Edit;
      edit->SetText(ValueText(row->Field, req));
      SetTextColor(edit, differs, clRed);
    }
  }
  // TCP setup says what a change would do to it.
  if (req.TcpSetup != cur.TcpSetup)
    WQB_FCE_roReq_TCPSetup->SetValue(
        LangText(req.TcpSetup ? kTextTcpSetupEnable : kTextTcpSetupDisable));
  WQB_Edi_Req_AcsAddr->SetText(req.AccessAddress);
  if (WQB_Chb_EnableIPFilter->Checked()) {
    SetGroupEnabled(WQB_Pnl_AcsAddr, true);
    SetGroupEnabled(WQB_Edi_Req_AcsAddr, true);
  } else {
    SetGroupEnabled(WQB_Pnl_AcsAddr, false);
    SetGroupEnabled(WQB_Edi_Req_AcsAddr, cur.AccessAddress != kNoAddress);
    SetQuiet(WQB_Chb_ThisCompOnly, false);
  }
  SetTextColor(WQB_Edi_Req_AcsAddr,
               req.AccessAddress != cur.AccessAddress || req.AccessMask != cur.AccessMask, clRed);

  const int pending = RequestPending(c_);
  WQB_FOK->FOK_Act_Apply->SetEnabled(pending != 0);
  TFont& f = WQB_Edi_Req->Font();
  if (pending == 0) {
    f.SetStyle(0);
    f.SetColor(clWindowText);
    WQB_Edi_Req->SetColor(clWindow);
  } else if (pending == 1) {
    f.SetStyle(fsBold);
    f.SetColor(clRed);
    WQB_Edi_Req->SetColor(clWindow);
  } else {
    // The change may cut the TCP link it travels on.
    f.SetStyle(fsBold);
    f.SetColor(clWhite);
    WQB_Edi_Req->SetColor(clRed);
  }
  WQB_Btn_RestoreOrig->SetEnabled(ChangedSinceFirstRead(c_) && !RequestIsOriginal(c_));
  updating_ = was;
}

void TWQB::RequestChange(TComponent* sender) {
  if (updating_) return;
  TEdit* address_edits[] = {WQB_Edi_Req_IP, WQB_Edi_Req_SubnetMask, WQB_Edi_Req_Gateway,
                            WQB_Edi_Req_AcsAddr};
  for (TEdit* e : address_edits)
    if (sender == e && !IsIPv4(e->Text())) return;
  // A port being typed that is no port yet stays in its field as typed;
  // leaving the field puts the requested one back.
  if (sender == WQB_Edi_Req_DDLPort && !ParseDecimal(WQB_Edi_Req_DDLPort->Text(), 65535)) return;

  TQuillboxParams& req = c_.Required;
  const int dl = WQB_FCE_roReq_DLMethod->Value() == "RepBuf" ? 1
                 : WQB_FCE_roReq_DLMethod->Value() == "RAW"  ? 0
                                                             : -1;
  if (dl == 0) {
    req.SetDownloadMethod(1);
  } else if (dl == 1) {
    req.SetDownloadMethod(2);
  }
  if (auto v = ParseDecimal(WQB_FCE_Req_BaudRate->Value(), 0xFFFFFFFFu)) req.Speed = *v;
  if (auto v = ParseDecimal(WQB_FCE_roReq_DataBits->Value(), 0xFFFFFFFFu)) req.DataBits = *v;
  if (auto v = ParseDecimal(WQB_FCE_roReq_StopBits->Value(), 0xFFFFFFFFu)) req.StopBits = *v;
  if (const std::string p = WQB_FCE_roReq_Parity->Value(); !p.empty()) req.Parity = p[0];
  const std::string flow = WQB_FCE_roReq_FlowCtrl->Value();
  for (size_t i = 0; i < flow_names_.size(); ++i)
    if (SameText(flow, flow_names_[i])) {
      req.FlowControl = static_cast<std::uint8_t>(i);
      break;
    }
  if (IsIPv4(WQB_Edi_Req_IP->Text())) req.IpAddress = WQB_Edi_Req_IP->Text();
  if (IsIPv4(WQB_Edi_Req_SubnetMask->Text())) req.SubnetMask = WQB_Edi_Req_SubnetMask->Text();
  if (IsIPv4(WQB_Edi_Req_Gateway->Text())) req.Gateway = WQB_Edi_Req_Gateway->Text();
  if (auto v = ParseDecimal(WQB_Edi_Req_DDLPort->Text(), 65535))
    req.DataPort = static_cast<std::uint16_t>(*v);
  if (IsIPv4(WQB_Edi_Req_AcsAddr->Text())) {
    req.SetAccessAddress(WQB_Edi_Req_AcsAddr->Text());
    if (sender == WQB_Edi_Req_AcsAddr) {
      const std::string own = OwnAddress();
      SetQuiet(WQB_Chb_ThisCompOnly, !own.empty() && req.AccessAddress == own);
    }
  }
  const std::string tcp = WQB_FCE_roReq_TCPSetup->Value();
  req.TcpSetup =
      (tcp == LangText(kTextTcpSetupIsEnabled) || tcp == LangText(kTextTcpSetupEnable)) ? 1 : 0;

  if (!c_.SerialMode && sender == WQB_FCE_roReq_TCPSetup && req.TcpSetup == 0 && !c_.TcpSetupOff) {
    FillRequest();
    const TMessageResult r =
        ShowMessageBox(LangText(kTextTcpSetupOffWarning) + "|M: |I:!" + "|C:+" +
                       LangText(kTextDisableTcpSetupBox) + OkCancelCancelDefaultMarkup());
    if (!(r.Button == 1 && (r.Checks & 2))) req.TcpSetup = 1;
  }
  FillRequest();
}

void TWQB::AddressExit(TComponent* sender) {
  auto* edit = dynamic_cast<TEdit*>(sender);
  if (!edit || IsIPv4(edit->Text())) return;
  const F field = edit == WQB_Edi_Req_IP           ? F::IpAddress
                  : edit == WQB_Edi_Req_SubnetMask ? F::SubnetMask
                  : edit == WQB_Edi_Req_Gateway    ? F::Gateway
                                                   : F::AccessAddress;
  // The device's value, or the last valid request when the device did not
  // show the field.
  const std::string back = FieldText(c_.CurrentShown.Has(field) ? c_.Current : c_.Required, field);
  const std::string typed = edit->Text();
  edit->SetText(back);
  if (!typed.empty())
    TellAboutField(LangMessage(std::to_string(kTextBadAddress) + "|*:" + typed + "\r" + back) +
                   "|I:!");
}

// As for the addresses, the device's value comes back, and the change
// handler reads it into the request: what was left over from typing (7000
// on the way to 70000) is no value anybody asked for.
void TWQB::DataPortExit(TComponent*) {
  const std::string typed = WQB_Edi_Req_DDLPort->Text();
  if (ParseDecimal(typed, 65535)) return;
  const std::string device = FieldText(
      c_.CurrentShown.Has(TParamField::DataPort) ? c_.Current : c_.Required, TParamField::DataPort);
  WQB_Edi_Req_DDLPort->SetText(device);
  if (!typed.empty())
    TellAboutField(LangMessage(std::to_string(kTextBadPort) + "|*:" + typed + "\r" + device) +
                   "|I:!");
}

// A message about a value typed into a field that the user has just left:
// shown after the focus change has settled, so that the dialog taking the
// focus does not run into the handler that is still leaving the field.
// Apply and OK show it first and send nothing (FieldsReadyToSend); should
// the window's handlers be held all the same, it waits rather than open over
// the progress window.
void TWQB::TellAboutField(const std::string& markup) {
  field_messages_.push_back(markup);
  ShowFieldMessagesLater();
}

void TWQB::ShowFieldMessagesLater(int delayMs) {
  RunLater(delayMs, [this] {
    if (HandlersHeld())
      ShowFieldMessagesLater(kHeldMessageRetryMs);
    else
      ShowFieldMessages();
  });
}

void TWQB::ShowFieldMessages() {
  while (!field_messages_.empty()) {
    const std::string markup = field_messages_.front();
    field_messages_.erase(field_messages_.begin());
    ShowMessageBox(markup);
  }
}

// The field still has the focus when Enter presses OK, and a click on Apply
// leaves it only just before: its check runs here, before anything is sent.
bool TWQB::FieldsReadyToSend() {
  for (TEdit* e :
       {WQB_Edi_Req_IP, WQB_Edi_Req_SubnetMask, WQB_Edi_Req_Gateway, WQB_Edi_Req_AcsAddr})
    if (!IsIPv4(e->Text())) AddressExit(e);
  if (!ParseDecimal(WQB_Edi_Req_DDLPort->Text(), 65535)) DataPortExit(WQB_Edi_Req_DDLPort);
  if (field_messages_.empty()) return true;
  ShowFieldMessages();
  return false;
}

bool TWQB::NetworkWarning() {
  if (c_.SerialMode || !NetworkWarningOn()) return true;
  const TMessageResult r = ShowMessageBox(LangText(kTextNetworkChangeWarning) + "|M: |I:!" +
                                          OkCancelMarkup() + DontShowAgainMarkup());
  if (r.Button != 0 && (r.Checks & 2)) NetworkWarningOn() = false;
  return r.Button != 2;
}

void TWQB::NetEnableClick(TComponent*) {
  if (updating_) return;
  bool on = WQB_Chb_ReqNetEnable->Checked();
  if (on && !c_.NetChangesEnabled && !NetworkWarning()) {
    SetQuiet(WQB_Chb_ReqNetEnable, false);
    on = false;
  }
  SetNetFieldsEnabled(on);
  if (!on) {
    c_.Required.IpAddress = c_.Current.IpAddress;
    c_.Required.SubnetMask = c_.Current.SubnetMask;
    c_.Required.Gateway = c_.Current.Gateway;
    FillRequest();
  }
  c_.NetChangesEnabled = on;
}

void TWQB::IpFilterClick(TComponent*) {
  if (updating_) return;
  bool on = WQB_Chb_EnableIPFilter->Checked();
  if (on && !NetworkWarning()) {
    SetQuiet(WQB_Chb_EnableIPFilter, false);
    on = false;
  }
  c_.Required.SetAccessAddress(on ? c_.Current.AccessAddress : std::string(kNoAddress));
  FillRequest();
  if (on) WQB_Edi_Req_AcsAddr->SetFocus();
}

void TWQB::ThisCompClick(TComponent*) {
  if (updating_) return;
  bool on = WQB_Chb_ThisCompOnly->Checked();
  if (!on && !NetworkWarning()) {
    SetQuiet(WQB_Chb_ThisCompOnly, true);
    on = true;
  }
  if (on) {
    const std::string own = OwnAddress();
    if (own.empty()) {
      // No address to restrict the access to: nothing is requested.
      SetQuiet(WQB_Chb_ThisCompOnly, false);
      ShowMessageBox(LangText(kTextNoOwnAddress) + "|I:!");
      return;
    }
    c_.Required.SetAccessAddress(own);
  } else if (c_.Current.AccessAddress != kNoAddress) {
    c_.Required.SetAccessAddress(c_.Current.AccessAddress);
  }
  FillRequest();
  if (!on) WQB_Edi_Req_AcsAddr->SetFocus();
}

std::string TWQB::FieldNames(const std::vector<TParamField>& fields) const {
  std::vector<std::string> names;
  for (TParamField f : fields) {
    // The label of the row the setting is shown in; the port pairs have no
    // row of their own here: the device's words.
    const TSettingRow& row = SettingRow(f);
    auto* label =
        row.WindowLabel.empty() ? nullptr : dynamic_cast<TLabel*>(FindComponent(row.WindowLabel));
    const std::string caption = label ? label->Caption() : std::string(row.Label);
    const std::string name(TrimEnd(caption, ": "));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string text;
  // One parameter: a line break would start the next one.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

void TWQB::FOK_ApplyExecute(TComponent*) {
  if (!FieldsReadyToSend()) return;
  const TChangeResult r = SendAndCheckChanges(
      c_, ui_, [this](const std::vector<TParamField>& fields) { return FieldNames(fields); });
  if (r.Verdict == TChangeVerdict::Verified) {
    DeriveRequired(c_, c_.Current);
    snapshot_ = c_.Required;
  } else if (!r.ExchangeFailed) {
    // The request stays as it was, so the fields the unit did not show with
    // the requested value are still marked as requested.
    snapshot_ = c_.Required;
  }
  // Also after a failure: the unit's screen read afterwards is in Current.
  if (!r.Message.empty()) {
    PendingMessage() = r.Message;
    ShowPendingMessage();
  }
  WarnNotRecorded(r.LogError);
  FillCurrent();
  FillRequest();
}

void TWQB::WarnNotRecorded(const std::string& error) {
  // The file's name and the system's reason come in UTF-8.
  if (!error.empty())
    ShowMessageBox(LangText(kTextChangeNotRecorded) + "|*:" + Utf8ToCp1250(error) + "|I:!");
}

void TWQB::FOK_OKExecute(TComponent* sender) {
  // A field that holds no value keeps the window open with its message.
  if (!FieldsReadyToSend()) return;
  if (WQB_FOK->FOK_Act_Apply->Enabled()) FOK_ApplyExecute(sender);
  SetModalResult(mrOk);
  if (!Modal()) Close();
}

void TWQB::FOK_CancelExecute(TComponent*) {
  c_.Required = snapshot_;
  SetModalResult(mrCancel);
  if (!Modal()) Close();
}

void TWQB::RestoreOrigClick(TComponent*) {
  DeriveRequired(c_, c_.Original);
  FillRequest();
  Invalidate();
  WQB_FOK->FOK_Btn_OK->SetFocus();
}

void TWQB::EraseFlashClick(TComponent*) {
  const TMessageResult r = ShowMessageBox(LangText(kTextConfirmEraseFlash) + "|I:!-\xA6QB_Recycle" +
                                          OkCancelCancelDefaultMarkup());
  if (r.Button != 1) return;
  if (EraseFlash(c_, ui_)) ShowMessageBox(LangText(kTextFlashErased) + "|I:i-\xA6Oki");
}

void TWQB::FactoryDefaultsClick(TComponent*) {
  const TMessageResult r = ShowMessageBox(LangText(kTextConfirmFactoryDefaults) + "|I:!" +
                                          OkCancelCancelDefaultMarkup());
  if (r.Button != 1) return;
  std::string logError;
  const bool done = RestoreFactoryDefaults(c_, ui_, &logError);
  WarnNotRecorded(logError);
  if (done) {
    DeriveRequired(c_, c_.Current);
    FillCurrent();
    FillRequest();
    ShowMessageBox(LangText(kTextFactoryDefaultsRestored) + "|I:i-\xA6Oki");
  }
}

void TWQB::TEAClick(TComponent*) {
  if (SendServiceLines(c_, ui_))
    ShowMessageBox("<B>" + WQB_Btn_TEA->Caption() + " OK...</B>|I:Oki");
  WQB_Btn_TEA->Hide();
}
