#include "ui/setup/settings_window.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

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

using F = TParamField;
using W = TWindowPlace;

// The service button's name, the same in every language.
constexpr const char* kServiceButtonName = "Velcor \"!K\" TEA...";
// How often a message held back by a running exchange looks again.
constexpr int kHeldMessageRetryMs = 50;
constexpr int kLabelLeft = 8, kCurLeft = 122, kReqLeft = 271, kColumnWidth = 140, kRowHeight = 21;
constexpr int kWindowWidth = 436, kBoxLeft = 4, kBoxWidth = 428;
// The boxes stand below the column heads, one after the other with a gap.
constexpr int kFirstBoxTop = 34, kBoxGap = 4;
// Below the filter's boxes: its address and the service button.
constexpr int kFilterHeight = 94;
// Below the last box: the room of the OK bar and its air above.
constexpr int kBarHeight = 36, kBarAir = 7;
// Between the request buttons and the group's right frame.
constexpr int kRequestRightAir = 6;

// The network warning is asked once per run unless the user keeps it.
bool& NetworkWarningOn() {
  static bool on = true;
  return on;
}

int RowTop(int row) { return 18 + row * 26; }

// The rows the window shows in a place, in the order of the menu.
std::vector<const TSettingRow*> RowsIn(TWindowPlace place) {
  std::vector<const TSettingRow*> rows;
  for (const TSettingRow& row : SettingRows())
    if (row.Window == place) rows.push_back(&row);
  return rows;
}

int RowCount(TWindowPlace place) { return static_cast<int>(RowsIn(place).size()); }

int BoxHeight(TWindowPlace place, int extra = 0) { return RowTop(RowCount(place)) + extra; }

// The boxes in their order, and the height of the window that holds them.
constexpr TWindowPlace kBoxes[] = {W::General, W::SerialInput, W::Network, W::Access};

int BoxTop(TWindowPlace place) {
  int top = kFirstBoxTop;
  for (TWindowPlace box : kBoxes) {
    if (box == place) break;
    top += BoxHeight(box, box == W::Access ? kFilterHeight : 0) + kBoxGap;
  }
  return top;
}

int WindowHeight() {
  return BoxTop(W::Access) + BoxHeight(W::Access, kFilterHeight) + kBarAir + kBarHeight;
}

// How the window asks for a row's value.
enum class TAsk : std::uint8_t { Nothing, Pick, Typed, Edit };

TAsk AskOf(const TSettingRow& row) {
  if (row.Group == TSettingGroup::Unit) return TAsk::Nothing;
  if (!row.Choices.empty()) return TAsk::Pick;
  if (!row.Numbers.empty()) return TAsk::Typed;
  return TAsk::Edit;
}

// The characters an edit or a typed list takes: a dotted address, or the
// digits of the largest value.
int MaxLength(const TSettingRow& row) {
  if (row.Kind == TSettingKind::Address) return 15;
  std::uint32_t most = row.High;
  for (std::uint32_t n : row.Numbers) most = std::max(most, n);
  return static_cast<int>(std::to_string(most).size());
}

// The setting's own part of the control names ("BaudRate").
std::string RowName(const TSettingRow& row) {
  constexpr std::string_view prefix = "WQB_Lab_";
  return std::string(row.WindowLabel.substr(prefix.size()));
}

TLabel* MakeLabel(TWQB* w, TWinControl* parent, const std::string& name, int row) {
  auto* l = new TLabel(w);
  l->SetName(name);
  l->SetParent(parent);
  l->SetBounds(kLabelLeft, RowTop(row) + 4, 110, 13);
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

// The request differs from the device's value in the row's setting or in
// one that follows it (the virtual terminal follows the download method).
bool RequestDiffers(const TSettingRow& setting, const TQuillboxParams& req,
                    const TQuillboxParams& cur) {
  for (const TSettingRow& row : SettingRows())
    if (row.Key == setting.Key && SettingDiffers(row, req, cur)) return true;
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
  SetClientSize(kWindowWidth, WindowHeight());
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

const TWQB::TRow* TWQB::RowOf(TParamField field) const {
  for (const TRow& row : rows_)
    if (row.Setting->Field == field) return &row;
  return nullptr;
}

TLabel* TWQB::LabelOf(TParamField field) const {
  const TRow* row = RowOf(field);
  return row ? row->Label : nullptr;
}

TEdit* TWQB::CurrentOf(TParamField field) const {
  const TRow* row = RowOf(field);
  return row ? row->Current : nullptr;
}

TFCE* TWQB::ListOf(TParamField field) const {
  const TRow* row = RowOf(field);
  return row ? row->List : nullptr;
}

TEdit* TWQB::EditOf(TParamField field) const {
  const TRow* row = RowOf(field);
  return row ? row->Edit : nullptr;
}

TGroupBox* TWQB::MakeBox(const char* name, TWindowPlace place) {
  auto* g = new TGroupBox(this);
  g->SetName(name);
  g->SetParent(this);
  g->SetBounds(kBoxLeft, BoxTop(place), kBoxWidth,
               BoxHeight(place, place == W::Access ? kFilterHeight : 0));
  return g;
}

void TWQB::MakeRows(TWinControl* box, const std::vector<const TSettingRow*>& rows, int first) {
  const std::size_t from = rows_.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TRow row;
    row.Setting = rows[i];
    row.Label =
        MakeLabel(this, box, std::string(rows[i]->WindowLabel), first + static_cast<int>(i));
    rows_.push_back(row);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool shownOnly = AskOf(*rows[i]) == TAsk::Nothing;
    rows_[from + i].Current =
        MakeCur(this, box, (shownOnly ? "WQB_Edi_" : "WQB_Edi_Cur_") + RowName(*rows[i]),
                first + static_cast<int>(i));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TSettingRow& r = *rows[i];
    TRow& row = rows_[from + i];
    const int at = first + static_cast<int>(i);
    switch (AskOf(r)) {
      case TAsk::Pick:
        row.List = MakeFrame(this, box, "WQB_FCE_roReq_" + RowName(r), at);
        break;
      case TAsk::Typed:
        row.List = MakeFrame(this, box, "WQB_FCE_Req_" + RowName(r), at);
        row.List->FCE_Edi->SetMaxLength(MaxLength(r));
        // Room for a value or two typed beside the ones offered.
        row.List->FCE_Cbx->SetDropDownCount(static_cast<int>(r.Numbers.size()) + 2);
        break;
      case TAsk::Edit:
        row.Edit = MakeReq(this, box, "WQB_Edi_Req_" + RowName(r), at, MaxLength(r));
        break;
      case TAsk::Nothing:
        break;
    }
  }
}

void TWQB::BuildHeader() {
  WQB_Lab_Settings = new TLabel(this);
  WQB_Lab_Settings->SetName("WQB_Lab_Settings");
  WQB_Lab_Settings->SetParent(this);
  WQB_Lab_Settings->SetBounds(12, 12, 100, 13);
  WQB_Edi_Cur = MakeCur(this, this, "WQB_Edi_Cur", 0, kCurLeft + 4);
  WQB_Edi_Cur->SetTop(8);
  WQB_Edi_Req = MakeCur(this, this, "WQB_Edi_Req", 0, kReqLeft + 4);
  WQB_Edi_Req->SetTop(8);
  WQB_Edi_Req->SetColor(clWindow);
}

void TWQB::BuildGeneral() {
  WQB_Gbx_General = MakeBox("WQB_Gbx_General", W::General);
  TGroupBox* g = WQB_Gbx_General;
  // What the unit is, row by row; beside it, the special requests of the
  // serial cable (BuildSerialRequests). Their captions are longer than the
  // column's values in some languages: the buttons reach to the group's
  // frame. An empty panel shows the group behind it, frame and all.
  const std::vector<const TSettingRow*> rows = RowsIn(W::General);
  std::size_t at = 0;
  for (; at < rows.size() && AskOf(*rows[at]) == TAsk::Nothing; ++at)
    MakeRows(g, {rows[at]}, static_cast<int>(at));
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
  MakeRows(g, {rows.begin() + static_cast<std::ptrdiff_t>(at), rows.end()}, static_cast<int>(at));
}

void TWQB::BuildSerialInput() {
  WQB_Gbx_RS232 = MakeBox("WQB_Gbx_RS232", W::SerialInput);
  MakeRows(WQB_Gbx_RS232, RowsIn(W::SerialInput));
}

void TWQB::BuildNetwork() {
  WQB_Gbx_Net = MakeBox("WQB_Gbx_Net", W::Network);
  WQB_Chb_ReqNetEnable = new TCheckBox(this);
  WQB_Chb_ReqNetEnable->SetName("WQB_Chb_ReqNetEnable");
  WQB_Chb_ReqNetEnable->SetParent(WQB_Gbx_Net);
  WQB_Chb_ReqNetEnable->SetBounds(kReqLeft, 0, 140, 17);
  MakeRows(WQB_Gbx_Net, RowsIn(W::Network));
}

void TWQB::BuildAccess() {
  WQB_Gbx_Acs = MakeBox("WQB_Gbx_Acs", W::Access);
  TGroupBox* a = WQB_Gbx_Acs;
  MakeRows(a, RowsIn(W::Access));
  // Below the rows: the filter's two boxes, then its address, which greys
  // out with the filter, label and all, then the service button.
  const int below = RowTop(RowCount(W::Access));
  WQB_Chb_EnableIPFilter = new TCheckBox(this);
  WQB_Chb_EnableIPFilter->SetName("WQB_Chb_EnableIPFilter");
  WQB_Chb_EnableIPFilter->SetParent(a);
  WQB_Chb_EnableIPFilter->SetBounds(kLabelLeft, below + 2, 400, 17);
  WQB_Chb_ThisCompOnly = new TCheckBox(this);
  WQB_Chb_ThisCompOnly->SetName("WQB_Chb_ThisCompOnly");
  WQB_Chb_ThisCompOnly->SetParent(a);
  WQB_Chb_ThisCompOnly->SetBounds(kLabelLeft, below + 22, 400, 17);
  WQB_Pnl_AcsAddr = new TPanel(this);
  WQB_Pnl_AcsAddr->SetName("WQB_Pnl_AcsAddr");
  WQB_Pnl_AcsAddr->SetParent(a);
  WQB_Pnl_AcsAddr->SetBounds(0, below + 40, kReqLeft - 2, 26);
  WQB_Pnl_AcsAddr->SetBevelOuter(TBevelCut::None);
  WQB_Pnl_AcsAddr->SetParentBackground(true);
  for (const TSettingRow* filter : RowsIn(W::Filter)) {
    TRow row;
    row.Setting = filter;
    row.Label = MakeLabel(this, WQB_Pnl_AcsAddr, std::string(filter->WindowLabel), 0);
    row.Label->SetTop(6);
    row.Current = MakeCur(this, WQB_Pnl_AcsAddr, "WQB_Edi_Cur_" + RowName(*filter), 0);
    row.Current->SetTop(2);
    row.Edit = MakeReq(this, a, "WQB_Edi_Req_" + RowName(*filter), 0, MaxLength(*filter));
    row.Edit->SetTop(below + 42);
    rows_.push_back(row);
  }
  WQB_Btn_TEA = new TButton(this);
  WQB_Btn_TEA->SetName("WQB_Btn_TEA");
  WQB_Btn_TEA->SetParent(a);
  WQB_Btn_TEA->SetBounds(kReqLeft, below + 68, kColumnWidth, 21);
  WQB_Btn_TEA->SetCaption(kServiceButtonName);
}

void TWQB::BuildBottom() {
  const int height = ClientHeight();
  WQB_Btn_RestoreOrig = new TButton(this);
  WQB_Btn_RestoreOrig->SetName("WQB_Btn_RestoreOrig");
  WQB_Btn_RestoreOrig->SetParent(this);
  WQB_Btn_RestoreOrig->SetBounds(8, height - 30, 170, 23);
  WQB_FOK = new TFOK(this);
  WQB_FOK->SetName("WQB_FOK");
  WQB_FOK->SetParent(this);
  WQB_FOK->SetBounds(0, height - kBarHeight, kWindowWidth, kBarHeight);
  WQB_FOK->SetAlign(TAlign::Bottom);
  WQB_Btn_RestoreOrig->BringToFront();
  WQB_FOK->FOK_Btn_OK->SetDefault(true);
  WQB_FOK->FOK_Btn_Cancel->Cancel = true;
}

// The special requests of the serial cable show in their panels only when
// the mouse or the focus finds them, so that nobody presses them by
// accident; Tab, their keys and a screen reader reach them all the same.
void TWQB::BuildSerialRequests() {
  auto hidden_button = [&](TPanel* panel, const char* name) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetParent(panel);
    b->SetAlign(TAlign::Client);
    b->SetConcealed(true);
    return b;
  };
  WQB_Btn_EraseFlash = hidden_button(WQB_Pnl_EraseFlash, "WQB_Btn_EraseFlash");
  WQB_Btn_FactoryDefaults = hidden_button(WQB_Pnl_FactoryDefaults, "WQB_Btn_FactoryDefaults");
  WQB_Btn_EraseFlash->OnClick = [this](TComponent* s) { EraseFlashClick(s); };
  WQB_Btn_FactoryDefaults->OnClick = [this](TComponent* s) { FactoryDefaultsClick(s); };
}

// The texts of the language, the labels fitted to their room, the lists
// and the caption.
void TWQB::BuildTexts() {
  fitted_labels_.push_back({WQB_Lab_Settings, WQB_Lab_Settings->Top(),
                            WQB_Edi_Cur->Left() - WQB_Lab_Settings->Left() - 4});
  for (const TRow& row : rows_)
    fitted_labels_.push_back({row.Label, row.Label->Top(), kCurLeft - row.Label->Left() - 4});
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
  for (const TRow& row : rows_) {
    if (!row.Edit) continue;
    row.Edit->OnChange = change;
    row.Edit->OnExit = [this](TComponent* s) { RequestExit(s); };
  }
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
      if (Showing() && !ActiveControl()) ListOf(F::Speed)->FCE_Edi->SetFocus();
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
  WQB_Btn_TEA->SetCaption(kServiceButtonName);  // a fixed name, never translated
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
  for (const TRow& row : rows_) {
    const bool shownOnly = AskOf(*row.Setting) == TAsk::Nothing;
    name(row.Current, shownOnly ? 0 : kTextAccessibleCurrent, row.Label);
    if (row.List) {
      name(row.List->FCE_Cbx, kTextAccessibleRequested, row.Label);
      name(row.List->FCE_Edi, kTextAccessibleRequested, row.Label);
    }
    name(row.Edit, kTextAccessibleRequested, row.Label);
  }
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
  for (const TRow& row : rows_) {
    if (!row.List) continue;
    const TSettingRow& r = *row.Setting;
    if (AskOf(r) == TAsk::Typed) {
      // The numbers in their order, however many are typed beside them.
      std::string list;
      for (std::uint32_t n : r.Numbers) list += (list.empty() ? "" : ";") + std::to_string(n);
      row.List->SetItems(list, 3);
      continue;
    }
    std::string list;
    for (const TItem& item : Items(r)) list += (list.empty() ? "" : ";") + item.Text;
    row.List->SetItems(list, 0);
  }
}

bool TWQB::Offered(const TSettingRow& row, std::uint32_t value) const {
  // The firmware that offers the heartbeat lists Enq/Ack too; one that
  // offers neither lists the heartbeat, which it takes all the same.
  if (row.Field == F::FlowControl)
    return value <= (c_.HeartBeatSupport == TOffer::Offered ? 4u : 3u);
  return true;
}

namespace {

// A Words row's name for value in the language (0 for none: the device's
// word), and the name of what a request that changes to it does.
int StateText(const TSettingRow& row, std::uint32_t value) {
  return value < row.Words.size() && value < std::size(row.Texts) ? row.Texts[value] : 0;
}
int ActionTextNumber(const TSettingRow& row, std::uint32_t value) {
  const std::size_t at = row.Words.size() + value;
  return row.Kind == TSettingKind::Words && at < std::size(row.Texts) ? row.Texts[at] : 0;
}

}  // namespace

std::vector<TWQB::TItem> TWQB::Items(const TSettingRow& row) const {
  std::vector<TItem> items;
  if (row.Kind == TSettingKind::Words) {
    // By value, as the device counts them: each by what a request for it
    // does where the row names that, else by its name.
    std::vector<std::uint32_t> values;
    for (const TSettingChoice& choice : row.Choices) values.push_back(choice.Value);
    std::sort(values.begin(), values.end());
    TQuillboxParams p;
    for (std::uint32_t v : values) {
      if (!Offered(row, v)) continue;
      row.Set(p, v);
      const int action = ActionTextNumber(row, v);
      items.push_back({action ? LangText(action) : ValueText(row, p), v});
    }
    return items;
  }
  for (std::size_t i = 0; i < row.Choices.size(); ++i) {
    const TSettingChoice& choice = row.Choices[i];
    std::string text(choice.Word);
    // A letter with its name: the language's text, or the table's word.
    if (row.Kind == TSettingKind::Letter) {
      const int name = i < std::size(row.Texts) ? row.Texts[i] : 0;
      text += " (" + (name ? LangText(name) : std::string(choice.Name)) + ")";
    }
    items.push_back({text, choice.Value});
  }
  return items;
}

std::string TWQB::ValueText(const TSettingRow& row, const TQuillboxParams& p) const {
  if (row.Kind == TSettingKind::Words) {
    const std::uint32_t v = row.Get(p);
    if (row.Field == F::FlowControl) {
      // Where the firmware offers the heartbeat, both XOn/XOff kinds have
      // names of their own, and where it offers Enq/Ack, Enq/Ack its short
      // one.
      if (v == 4 && c_.EnqAckSupport == TOffer::Offered) return "ENQ/ACK";
      if ((v == 2 || v == 3) && c_.HeartBeatSupport != TOffer::Offered)
        return SettingMenuText(row, p);
    }
    if (const int text = StateText(row, v)) return LangText(text);
    return SettingMenuText(row, p);
  }
  if (AskOf(row) == TAsk::Pick) {
    for (const TItem& item : Items(row))
      if (item.Value == row.Get(p)) return item.Text;
    if (row.Kind == TSettingKind::Letter) return std::string(1, p.Parity ? p.Parity : ' ');
  }
  return SettingMenuText(row, p);
}

std::string TWQB::ActionText(const TSettingRow& row, const TQuillboxParams& p) const {
  const int text = row.Get ? ActionTextNumber(row, row.Get(p)) : 0;
  return text ? LangText(text) : ValueText(row, p);
}

std::optional<std::uint32_t> TWQB::ListValue(const TSettingRow& row,
                                             const std::string& text) const {
  for (const TItem& item : Items(row))
    if (SameText(item.Text, text)) return item.Value;
  // The value's own name, as the unchanged request shows it.
  TQuillboxParams p;
  for (const TSettingChoice& choice : row.Choices) {
    row.Set(p, choice.Value);
    if (SameText(ValueText(row, p), text)) return choice.Value;
  }
  return std::nullopt;
}

bool TWQB::TakeEdit(const TRow& row, TQuillboxParams& req) const {
  return row.Edit && WriteSettingValue(*row.Setting, row.Edit->Text(), req);
}

void TWQB::SetQuiet(TCheckBox* box, bool on) {
  const bool was = updating_;
  updating_ = true;
  box->SetChecked(on);
  updating_ = was;
}

void TWQB::SetNetFieldsEnabled(bool on) {
  for (const TRow& row : rows_)
    if (row.Edit && row.Setting->Window == W::Network) SetGroupEnabled(row.Edit, on);
}

void TWQB::FillCurrent() {
  const bool was = updating_;
  updating_ = true;
  const TQuillboxParams& cur = c_.Current;
  const TQuillboxParams& org = c_.Original;
  // A value the unit's screen did not show is unknown, not the record's
  // zero; after a failed change the screen read afterwards decides. What
  // changed since the first read is marked: the filter's address stands for
  // the whole filter, and for the values the window does not offer (the
  // port pairs) too.
  for (const TRow& row : rows_) {
    const TSettingRow& r = *row.Setting;
    bool changed = SettingDiffers(r, cur, org);
    if (r.Window == W::Filter)
      for (const TSettingRow& other : SettingRows())
        if ((other.Key == r.Key || other.Window == W::NotOffered) &&
            SettingDiffers(other, cur, org))
          changed = true;
    row.Current->SetText(c_.CurrentShown.Has(r.Field) ? ValueText(r, cur)
                                                      : LangText(kTextUnknownValue));
    SetTextColor(row.Current, changed, clMaroon);
    // Long values (the firmware line) show from their beginning.
    row.Current->SetSelStart(0);
  }
  SetGroupEnabled(WQB_Pnl_AcsAddr, cur.AccessAddress != kNoAddress);
  SetTextColor(WQB_Edi_Cur, ChangedSinceFirstRead(c_), clMaroon);
  updating_ = was;
}

void TWQB::FillRequest() {
  const bool was = updating_;
  updating_ = true;
  const TQuillboxParams& req = c_.Required;
  const TQuillboxParams& cur = c_.Current;
  // The requests, and what would change marked; a request that changes a
  // value the row names the doing of (TCP setup) says what it would do.
  for (const TRow& row : rows_) {
    const TSettingRow& r = *row.Setting;
    const bool differs = RequestDiffers(r, req, cur);
    if (row.List) {
      row.List->SetValue(differs ? ActionText(r, req) : ValueText(r, req));
      SetFrameColor(row.List, differs);
    } else if (row.Edit) {
      row.Edit->SetText(ValueText(r, req));
      SetTextColor(row.Edit, differs, clRed);
    }
  }
  TEdit* filter = EditOf(F::AccessAddress);
  if (WQB_Chb_EnableIPFilter->Checked()) {
    SetGroupEnabled(WQB_Pnl_AcsAddr, true);
    SetGroupEnabled(filter, true);
  } else {
    SetGroupEnabled(WQB_Pnl_AcsAddr, false);
    SetGroupEnabled(filter, cur.AccessAddress != kNoAddress);
    SetQuiet(WQB_Chb_ThisCompOnly, false);
  }

  const TDifference pending = RequestPending(c_);
  WQB_FOK->FOK_Act_Apply->SetEnabled(pending != TDifference::None);
  TFont& f = WQB_Edi_Req->Font();
  if (pending == TDifference::None) {
    f.SetStyle(0);
    f.SetColor(clWindowText);
    WQB_Edi_Req->SetColor(clWindow);
  } else if (pending == TDifference::Settings) {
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
  TQuillboxParams& req = c_.Required;
  // An edit being typed that holds no value its row takes yet stays as
  // typed; leaving it puts the requested one back.
  for (const TRow& row : rows_) {
    if (row.Edit != sender) continue;
    TQuillboxParams probe = req;
    if (!TakeEdit(row, probe)) return;
  }
  // Every request as its control holds it, by the row's kind: a list's
  // item, a typed number, an edit's value its row takes.
  for (const TRow& row : rows_) {
    const TSettingRow& r = *row.Setting;
    if (row.Edit) {
      TakeEdit(row, req);
    } else if (row.List && AskOf(r) == TAsk::Typed) {
      TakeSettingValue(r, row.List->Value(), req);
    } else if (row.List) {
      if (const auto v = ListValue(r, row.List->Value())) {
        r.Set(req, *v);
        if (r.Follow) r.Follow(req);
      }
    }
  }
  if (sender == EditOf(F::AccessAddress)) {
    const std::string own = OwnAddress();
    SetQuiet(WQB_Chb_ThisCompOnly, !own.empty() && req.AccessAddress == own);
  }

  if (!c_.SerialMode && sender == ListOf(F::TcpSetup) && req.TcpSetup == 0 && !c_.TcpSetupOff) {
    FillRequest();
    const TMessageResult r =
        ShowMessageBox(LangText(kTextTcpSetupOffWarning) + "|M: |I:!" + "|C:+" +
                       LangText(kTextDisableTcpSetupBox) + OkCancelCancelDefaultMarkup());
    if (!(r.Button == 1 && (r.Checks & 2))) req.TcpSetup = 1;
  }
  FillRequest();
}

void TWQB::RequestExit(TComponent* sender) {
  for (const TRow& row : rows_) {
    if (!row.Edit || row.Edit != sender) continue;
    TQuillboxParams probe = c_.Required;
    if (TakeEdit(row, probe)) return;
    // The device's value, or the last valid request when the device did
    // not show the field; the change handler reads it into the request:
    // what was left over from typing (7000 on the way to 70000) is no value
    // anybody asked for.
    const TSettingRow& r = *row.Setting;
    const std::string back =
        SettingMenuText(r, c_.CurrentShown.Has(r.Field) ? c_.Current : c_.Required);
    const std::string typed = row.Edit->Text();
    row.Edit->SetText(back);
    if (!typed.empty())
      TellAboutField(LangMessage(std::to_string(r.Texts[0]) + "|*:" + typed + "\r" + back) +
                     "|I:!");
    return;
  }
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
  for (const TRow& row : rows_) {
    TQuillboxParams probe = c_.Required;
    if (row.Edit && !TakeEdit(row, probe)) RequestExit(row.Edit);
  }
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
    for (const TSettingRow& row : SettingRows())
      if (row.Group == TSettingGroup::Network) CopySetting(row, c_.Current, c_.Required);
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
  if (on) EditOf(F::AccessAddress)->SetFocus();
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
  if (!on) EditOf(F::AccessAddress)->SetFocus();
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
  // Why, in the language data's markup: the file's name and the reason.
  if (!error.empty())
    ShowMessageBox(LangText(kTextChangeNotRecorded) + "|*:" + LangMessage(error) + "|I:!");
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
