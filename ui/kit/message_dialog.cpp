#include "ui/kit/message_dialog.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "resources/bitmap.h"
#include "ui/kit/images.h"
#include "ui/kit/markup_text.h"
#include "ui/kit/note.h"
#include "ui/kit/placement.h"
#include "util/number.h"
#include "util/startup.h"
#include "util/text.h"
#include "util/zlib.h"

namespace {

constexpr int kMaxDialogSide = 8192;
// What the window manager's frame takes at least beside and above the
// client area, before the frame is known (it is only once shown).
constexpr int kFrameAllowanceWidth = 16, kFrameAllowanceHeight = 48;
// The text area keeps at least this many lines in view when it scrolls.
constexpr int kLeastLinesInView = 3;

// ---------------------------------------------------------------- built-in icons

const std::vector<unsigned char> kPackedIcons[5] = {
#include "ui/kit/builtin_icons.inc"
};
// The same drawn with twice the pixels each way, for a denser screen.
const std::vector<unsigned char> kPackedIcons2x[5] = {
#include "ui/kit/builtin_icons_2x.inc"
};

struct TIconKind {
  char Code;
  int TitleText;
  const char* Alias;  // the sound as the program names it
  const char* Sound;  // its freedesktop sound name
};
const TIconKind kIconKinds[5] = {
    {'I', kTextFirstIconTitle + 0, "SYSTEMASTERISK", "dialog-information"},
    {'?', kTextFirstIconTitle + 1, "SYSTEMQUESTION", "dialog-question"},
    {'!', kTextFirstIconTitle + 2, "SYSTEMEXCLAMATION", "dialog-warning"},
    {'X', kTextFirstIconTitle + 3, "SYSTEMHAND", "dialog-error"},
    {'H', kTextFirstIconTitle + 4, "SYSTEMHAND", "dialog-error"},
};

int IconIndex(char code) {
  const char up = code >= 'a' && code <= 'z' ? static_cast<char>(code - 'a' + 'A') : code;
  for (int i = 0; i < 5; ++i)
    if (kIconKinds[i].Code == up) return i;
  return -1;
}

// scale 1: the 32 x 32 icon; 2: the one with twice the pixels, at the
// ratio 2 (still 32 x 32 for the layout).
std::unique_ptr<TBitmap> UnpackIcon(int index, int scale) {
  auto bmp = std::make_unique<TBitmap>();
  const auto& packed = scale == 2 ? kPackedIcons2x[index] : kPackedIcons[index];
  const int side = 32 * scale, row = 3 * side;
  std::string pixels;
  if (!InflateExact(std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()),
                    static_cast<std::size_t>(row * side), pixels))
    return bmp;  // stays empty: draws nothing
  TBitmap drawn;
  TBitmap& target = scale == 1 ? *bmp : drawn;
  target.SetPixelFormat(TPixelFormat::Bit24);
  target.SetSize(side, side);
  for (int y = 0; y < side; ++y)  // stored bottom-up
    std::copy_n(pixels.data() + (side - 1 - y) * row, row,
                reinterpret_cast<char*>(target.ScanLine(y)));
  target.Changed();
  if (scale != 1) {
    QImage image = drawn.Image().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    bmp->SetImage(image);
  }
  bmp->SetTransparentColor(clFuchsia);
  bmp->Transparent = true;
  return bmp;
}

// ---------------------------------------------------------------- sounds

std::function<void(const std::string&)>& SoundPlayer() {
  static std::function<void(const std::string&)> player = PlayDesktopSound;
  return player;
}

void PlayIconSound(int index) {
  if (index < 0) return;
  if (auto& player = SoundPlayer()) player(kIconKinds[index].Sound);
}

std::function<void(TPoint, const std::string&)>& NoteHandler() {
  static std::function<void(TPoint, const std::string&)> handler;
  return handler;
}

// ---------------------------------------------------------------- preset answers

// Kept apart from any dialog: a test gives the answer before the dialog exists.
struct TPresetAnswers {
  std::deque<TMessageResult> Next;
  std::vector<std::string> Answered;
};

TPresetAnswers& PresetAnswers() {
  static TPresetAnswers answers;
  return answers;
}

// ---------------------------------------------------------------- numbered bitmaps

std::map<int, TBitmap>& NumberedBitmaps() {
  static std::map<int, TBitmap> bitmaps;
  return bitmaps;
}

// ---------------------------------------------------------------- text helpers

std::vector<std::string> Entries(const std::string& value) { return SplitLines(value, true); }

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number, optionally negative; nothing when the text is not one.
// Values beyond a million are clamped: no screen is that large, and a huge
// number must not overflow the placement's arithmetic.
std::optional<long long> DecimalValue(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!IsDigits(s)) return std::nullopt;
  constexpr long long kLargest = 1000000000LL;
  const long long v = ParseNumber(s, 0LL, kLargest).value_or(kLargest);
  return negative ? -v : v;
}

int LineCount(const std::string& text) {
  if (text.empty()) return 0;
  int n = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\r'));
  if (text.back() == '\r') --n;
  return n;
}

// The shift "(dx,dy)" written inside a picture entry; 0 for a missing or
// non-numeric part.
TPoint EntryShift(const std::string& entry) {
  TPoint shift{0, 0};
  const size_t open = entry.find('(');
  if (open == std::string::npos) return shift;
  const size_t close = entry.find(')', open);
  if (close == std::string::npos) return shift;
  const std::string inner = entry.substr(open + 1, close - open - 1);
  const size_t comma = inner.find(',');
  if (comma == std::string::npos) return shift;
  auto part = [](std::string_view s) {
    auto v = DecimalValue(Trim(s, " "));
    return v ? static_cast<int>(std::clamp<long long>(*v, -4096, 4096)) : 0;
  };
  shift.X = part(inner.substr(0, comma));
  shift.Y = part(inner.substr(comma + 1));
  return shift;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The first active form among the application's forms, then among the forms
// those own, level by level; null when none is active.
TCustomForm* FindActiveForm(const std::vector<TComponent*>& level) {
  std::vector<TComponent*> next;
  for (TComponent* c : level) {
    if (auto* f = dynamic_cast<TCustomForm*>(c)) {
      if (f->Active()) return f;
      for (TComponent* o : f->Components())
        if (dynamic_cast<TCustomForm*>(o)) next.push_back(o);
    }
  }
  return next.empty() ? nullptr : FindActiveForm(next);
}

}  // namespace

// ================================================================ public helpers

const TBitmap* BuiltinIcon(int index, double ratio) {
  static std::unique_ptr<TBitmap> cache[2][5];
  if (index < 0 || index >= 5) return nullptr;
  const int scale = ratio >= 1.5 ? 2 : 1;
  auto& slot = cache[scale - 1][index];
  if (!slot) slot = UnpackIcon(index, scale);
  return slot.get();
}

int RegisterMessageBitmap(const TBitmap& bitmap) {
  auto& map = NumberedBitmaps();
  const int number = map.empty() ? 1 : map.rbegin()->first + 1;
  map[number] = bitmap;
  return number;
}

void UnregisterMessageBitmap(int number) { NumberedBitmaps().erase(number); }

void PlayDesktopSound(const std::string& soundName) {
  // The desktop's event sound player when there is one; otherwise the sound
  // file of the freedesktop theme through the sound server's player. Fixed
  // programs and fixed names only, never a shell.
  static const QString canberra = QStandardPaths::findExecutable("canberra-gtk-play");
  static const QString paplay = QStandardPaths::findExecutable("paplay");
  const QString qname = QString::fromStdString(soundName);
  if (!canberra.isEmpty()) {
    QProcess::startDetached(canberra, {"-i", qname});
    return;
  }
  const QString file = "/usr/share/sounds/freedesktop/stereo/" + qname + ".oga";
  if (!paplay.isEmpty() && QFileInfo::exists(file)) QProcess::startDetached(paplay, {file});
}

void SetMessageSoundPlayer(std::function<void(const std::string&)> player) {
  SoundPlayer() = std::move(player);
}

void SetMessageNoteHandler(std::function<void(TPoint, const std::string&)> handler) {
  NoteHandler() = std::move(handler);
}

void AnswerNextMessage(TMessageResult answer) { PresetAnswers().Next.push_back(answer); }

std::vector<std::string> TakeAnsweredMessages() {
  return std::exchange(PresetAnswers().Answered, {});
}

std::size_t ForgetMessageAnswers() {
  const std::size_t unused = PresetAnswers().Next.size();
  PresetAnswers() = {};
  return unused;
}

void PlayMessageSound(char code) { PlayIconSound(IconIndex(code)); }

std::string MarkupField(std::string_view markup, char key, bool* found, char sep) {
  const char up = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
  const char low = up >= 'A' && up <= 'Z' ? static_cast<char>(up - 'A' + 'a') : up;
  for (size_t i = markup.find(sep); i != std::string_view::npos; i = markup.find(sep, i + 1)) {
    if (i + 2 < markup.size() && (markup[i + 1] == up || markup[i + 1] == low) &&
        markup[i + 2] == ':') {
      const size_t start = i + 3;
      const size_t end = markup.find(sep, start);
      if (found) *found = true;
      return std::string(markup.substr(
          start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
  }
  if (found) *found = false;
  return std::string();
}

std::string& PendingMessage() {
  static std::string text;
  return text;
}

TMessageResult ShowMessageBox(const std::string& markup) {
  if (markup.empty()) return TMessageResult{};
  auto* dialog = new TWRN(markup);
  const TControlWatch alive(dialog);
  const TMessageResult result = dialog->Execute();
  if (alive.Alive()) delete dialog;
  return result;
}

TMessageResult ShowPendingMessage() { return ShowMessageBox(PendingMessage()); }

bool ShowOptOutMessage(const std::string& markup) {
  const TMessageResult r = ShowMessageBox(markup);
  return r.Button == 0 || !(r.Checks & 2);
}

// ================================================================ TWRN

TWRN::TWRN(const std::string& markup)
    : TForm(FindActiveForm(Application().Components())), markup_(markup) {
  SetName("WRN");
  SetBorderStyle(TFormBorderStyle::Dialog);
  SetBorderIcons(biSystemMenu);
  SetCaption("WRN");
  SetColor(clBtnFace);
  Font().SetName("MS Sans Serif");
  Font().SetHeight(11);
  SetFormStyle(TFormStyle::StayOnTop);
  OnActivate = [this](TComponent* s) { FormActivate(s); };
  // A message: a screen reader reads its whole text when it opens.
  SetAccessibleRole(TAccessibleRole::Alert);

  WRN_Img = new TImage(this);
  WRN_Img->SetName("WRN_Img");
  WRN_Img->SetParent(this);
  WRN_Img->SetBounds(0, 0, 32, 32);
  WRN_Img->SetAutoSize(true);
  WRN_Img->SetTransparent(true);

  WRN_Pnl_Btn = new TPanel(this);
  WRN_Pnl_Btn->SetName("WRN_Pnl_Btn");
  WRN_Pnl_Btn->SetParent(this);
  WRN_Pnl_Btn->SetBounds(0, 48, 89, 25);
  WRN_Pnl_Btn->SetBevelOuter(TBevelCut::None);
  WRN_Pnl_Btn->SetCaption("");
  WRN_Pnl_Btn->Hide();

  WRN_Acl = new TActionList(this);
  WRN_Acl->SetName("WRN_Acl");
  WRN_Act_Enter = new TAction(this, WRN_Acl);
  WRN_Act_Enter->SetName("WRN_Act_Enter");
  WRN_Act_Enter->SetShortCut("Enter");
  WRN_Act_Enter->OnExecute = [this](TComponent* s) { WRN_Act_Enter_Execute(s); };
  WRN_Act_Esc = new TAction(this, WRN_Acl);
  WRN_Act_Esc->SetName("WRN_Act_Esc");
  WRN_Act_Esc->SetShortCut("Esc");
  WRN_Act_Esc->OnExecute = [this](TComponent* s) { WRN_Act_Esc_Execute(s); };

  WRN_Tim = new TTimer(this);
  WRN_Tim->SetName("WRN_Tim");
  WRN_Tim->SetInterval(10);
  WRN_Tim->SetEnabled(false);
  WRN_Tim->OnTimer = [this](TComponent* s) { WRN_TimTimer(s); };

  Build(markup);
}

TWRN::~TWRN() { WRN_Tim->SetEnabled(false); }

int TWRN::NumberOf(TComponent* c) const {
  auto it = numbers_.find(c);
  return it == numbers_.end() ? 0 : it->second;
}

// What the steps of Build share while the dialog is laid out.
struct TWRN::TLayout {
  explicit TLayout(TBitmap& picture) : measure(picture) {}
  TCanvas measure;  // the dialog's font, for widths and heights
  std::string caption;
  // Pictures are laid out first and drawn once the final size is known.
  std::vector<std::function<void(TCanvas&)>> draws;
  int picW = 12, picH = 0;  // the picture: icons, images and the text
  int x = 12;               // where the next picture starts, then the text
  int maxClientW = 0, maxClientH = 0;
  int lineH = 0;       // one line of the text
  int textBottom = 0;  // below the text, before the choices
  int y = 14;          // the running height below the picture
  int contentW = 0;
  int widestChoice = 0;
  int bx = 6;  // the width of the button panel so far
  int clientW = 0, clientH = 0;
};

void TWRN::Build(const std::string& markup) {
  TLayout l(WRN_Img->Picture());
  l.measure.Font.Assign(Font());
  l.caption = TitleCaption(markup);
  const std::string m = MarkupFields(markup);
  AddPictures(MarkupField(m, 'I'), l);
  KeepInsideWorkArea(l);
  AddText(MarkupField(m, 'T'), l);
  AddChoices(MarkupField(m, 'R'), true, l);
  AddChoices(MarkupField(m, 'C'), false, l);
  for (const std::string& e : Entries(MarkupField(m, 'H'))) {
    if (IsDigits(e) && e.size() < 10)
      help_text_ += LangText(static_cast<int>(*DecimalValue(e)));
    else
      help_text_ += e;
  }
  AddButtons(MarkupField(m, 'B'), l);
  Arrange(l);
  PaintPicture(l);
  SetCaption(l.caption);
  SetClientSize(std::min(l.clientW, kMaxDialogSide), std::min(l.clientH, kMaxDialogSide));

  snapshot_ = live_;
  Place(m);
}

std::string TWRN::TitleCaption(const std::string& markup) {
  // The title is read from the markup as the caller wrote it, before its
  // text numbers and parameters are filled in.
  const bool commaForm = markup.find('|') == std::string::npos;
  title_ = MarkupField(commaForm ? "," + markup : markup, 'W', nullptr, commaForm ? ',' : '|');
  std::string caption = "   " + AppName();
  if (!title_.empty()) caption += " - " + title_;
  return caption;
}

std::string TWRN::MarkupFields(const std::string& markup) {
  // A markup without a T field is its text up to the first field.
  std::string m = LangMessage(markup);
  std::replace(m.begin(), m.end(), '^', ' ');
  if (m.compare(0, 2, "T:") != 0 && m.find("|T:") == std::string::npos) m = "|T:" + m;
  if (m.empty() || m[0] != '|') m = "|" + m;
  return m;
}

void TWRN::AddPictures(const std::string& field, TLayout& l) {
  std::set<std::string> drawnNames;
  for (const std::string& raw : Entries(field)) {
    if (raw.empty()) continue;
    const std::string entry = UpperText(raw);
    const TBitmap* icon = nullptr;
    const int index = IconIndex(entry[0]);
    if (index >= 0) {
      if (entry.size() < 2 || entry[1] != '-') {
        icon = BuiltinIcon(index, ScreenPixelRatio(this));
        if (LangLoaded()) l.caption += " - " + LangText(kIconKinds[index].TitleText);
      }
      PlayIconSound(index);
    } else if (entry[0] == '[') {
      SetBorderStyle(TFormBorderStyle::Single);
    } else if (entry[0] == 'P' && IsDigits(entry.substr(1)) &&
               DecimalValue(entry.substr(1)).value_or(0) != 0) {
      auto& map = NumberedBitmaps();
      auto it =
          map.find(static_cast<int>(std::min<long long>(*DecimalValue(entry.substr(1)), 1 << 30)));
      if (it != map.end()) icon = &it->second;
    } else if (drawnNames.insert(entry).second) {
      AddPackedImage(entry, l);
    }
    l.x = l.picW;
    if (icon && !icon->Empty()) {
      auto copy = std::make_shared<TBitmap>(*icon);
      copy->Transparent = true;
      copy->SetTransparentColor(clFuchsia);
      l.picW += copy->Width() + 8;
      l.picH = std::max(l.picH, copy->Height() + 14);
      const int px = l.x;
      l.draws.push_back([copy, px](TCanvas& c) { c.Draw(px, 13, *copy); });
      l.x = l.picW;
    }
  }
  if (l.x > 12) l.x += 8;
}

void TWRN::AddPackedImage(const std::string& entry, TLayout& l) {
  auto image = std::make_shared<TBitmap>();
  LoadPackedBitmap(*image, entry.size() == 3 ? "32x32_" + entry : entry, this);
  // The shift is part of the name as looked up; a picture that is not
  // found under that whole name is looked up without its "(dx,dy)", so
  // that a shift can be written beside any picture.
  const size_t open = entry.find('(');
  if (image->Width() <= 0 && open != std::string::npos && open > 0) {
    std::string bare = entry.substr(0, open);
    while (!bare.empty() && bare.back() == ' ') bare.pop_back();
    if (!bare.empty()) LoadPackedBitmap(*image, bare.size() == 3 ? "32x32_" + bare : bare, this);
  }
  if (image->Width() <= 0) return;
  const TPoint d = EntryShift(entry);
  l.picW = std::max(l.picW, image->Width() + d.X + l.x + 8);
  l.picH = std::max(l.picH, image->Height() + d.Y + 14);
  const int px = l.x + d.X, py = 13 + d.Y;
  image->Transparent = true;
  l.draws.push_back([image, px, py](TCanvas& c) { c.Draw(px, py, *image); });
}

void TWRN::KeepInsideWorkArea(TLayout& l) const {
  // The dialog stays inside the work area: the text wraps at its width and
  // scrolls beyond its height, and the buttons stay in view below it. The
  // frame is measured after the pictures, which may have changed the border.
  const TRect wa = Screen().WorkAreaRect();
  l.maxClientW = std::max(200, wa.Width() - std::max(FrameWidth(), kFrameAllowanceWidth));
  l.maxClientH = std::max(120, wa.Height() - std::max(FrameHeight(), kFrameAllowanceHeight));
}

void TWRN::AddText(std::string text, TLayout& l) {
  text_ = text;
  int w = MarkupTextWidth(text, l.measure, true);
  if (const int room = l.maxClientW - l.x - 20; w > room && room > 0) {
    text = WrapMarkupText(text, l.measure, room, true);
    w = MarkupTextWidth(text, l.measure, true);
  }
  const int n = LineCount(text);
  l.lineH = l.measure.TextHeight("X") + 4;
  const int block = l.lineH * n;
  l.picW = l.x + w;
  const int top = n == 1 ? 14 + block / 2 : 14;
  l.picH = std::max(l.picH, top + block);
  text_left_ = l.x;
  text_top_ = top;
  // The text is drawn into the picture; a screen reader reads it from there
  // and as the dialog's description.
  const std::string plain = MarkupPlainText(text_);
  WRN_Img->SetAccessibleText(plain);
  SetAccessibleDescription(plain);
  if (n > 0)
    l.draws.push_back(
        [text, x = l.x, top](TCanvas& c) { DrawMarkupText(c, x, top, text, 4, true, true); });
  l.y = n > 0 ? top + block + 12 : 14;
  l.textBottom = l.y;
  l.contentW = l.x + w + 20;
}

void TWRN::AddChoices(const std::string& field, bool radio, TLayout& l) {
  if (field.empty()) return;
  l.y += 8;
  int number = 0;
  for (std::string entry : Entries(field)) {
    if (entry.empty()) continue;
    ++number;
    const bool on = entry[0] == '+';
    if (entry[0] == '+' || entry[0] == '-') entry.erase(0, 1);
    const int cw = MarkupTextWidth(entry, l.measure, true) + 20;
    TWinControl* control;
    if (radio) {
      auto* r = new TRadioButton(this);
      r->SetName("WRN_Rbt_" + std::to_string(number));
      r->SetParent(this);
      r->SetCaption(entry);
      if (on) {
        r->SetChecked(true);
        live_.Radio = static_cast<std::uint8_t>(std::min(number, 255));
      }
      r->OnClick = [this](TComponent* s) { WRN_Rbt_Click(s); };
      radios_.push_back(r);
      control = r;
    } else {
      auto* b = new TCheckBox(this);
      b->SetName("WRN_Chb_" + std::to_string(number));
      b->SetParent(this);
      b->SetCaption(entry);
      if (on) {
        b->SetChecked(true);
        if (number <= 7) live_.Checks |= static_cast<std::uint8_t>(1u << number);
      }
      b->OnClick = [this](TComponent* s) { WRN_Chb_Click(s); };
      checks_.push_back(b);
      control = b;
    }
    numbers_[control] = number;
    control->SetBounds(0, l.y, cw, 17);
    l.contentW = std::max(l.contentW, cw);
    l.widestChoice = std::max(l.widestChoice, cw);
    l.y += control->Height();
  }
  l.y += 6;
}

void TWRN::AddButtons(std::string list, TLayout& l) {
  if (list.empty()) list = LangText(kTextOk);
  const std::string helpCaption = HelpCaption();
  if (!help_text_.empty()) list += "\r" + helpCaption;
  WRN_Pnl_Btn->Show();
  int number = 0;
  for (std::string entry : Entries(list)) {
    if (entry.empty()) continue;
    ++number;
    auto* b = new TButton(this);
    b->SetName("WRN_Btn_" + std::to_string(number));
    b->SetParent(WRN_Pnl_Btn);
    numbers_[b] = number;
    buttons_.push_back(b);
    if (entry[0] == '+') {
      entry.erase(0, 1);
      first_focus_ = b;
    }
    if (!entry.empty() && entry[0] == '-') {
      entry.erase(0, 1);
      escape_ = b;
    }
    b->SetCaption(entry);
    if (!helpCaption.empty() && entry == helpCaption) help_ = b;
    StartCountdown(b, entry);
    b->OnClick = [this](TComponent* s) { WRN_Btn_Click(s); };
    b->OnEnter = [this](TComponent* s) { WRN_Btn_Enter(s); };
    const int bw = std::max(75, MarkupTextWidth(b->Caption(), l.measure, true) + 20);
    b->SetBounds(l.bx, 0, bw, 23);
    l.bx += bw + 6;
  }
  if (!first_focus_ && !buttons_.empty()) first_focus_ = buttons_.front();
  last_focused_ = first_focus_;
}

void TWRN::StartCountdown(TButton* button, const std::string& caption) {
  // "[n]" in a caption, n seconds above 0, makes the button count down.
  const size_t open = caption.find('[');
  const size_t close = open == std::string::npos ? std::string::npos : caption.find(']', open);
  if (close == std::string::npos) return;
  const auto secs = DecimalValue(caption.substr(open + 1, close - open - 1));
  if (!secs || *secs <= 0) return;
  countdown_ = button;
  countdown_prefix_ = caption.substr(0, open);
  countdown_seconds_ = *secs;
  countdown_start_ = NowMs();
  WRN_TimTimer(WRN_Tim);
  WRN_Tim->SetEnabled(true);
}

void TWRN::Arrange(TLayout& l) {
  l.clientW = std::max({200, l.contentW, l.bx + 12});
  l.clientH = std::max(l.y, 40) + 8 + 25 + 9;
  // Too large for the work area: the picture with the text goes into an
  // area that scrolls, as high as the room left, and what lies below it
  // moves up by what it gave.
  int shift = 0;
  if (l.clientH > l.maxClientH || l.clientW > l.maxClientW) {
    const int lines = std::min(l.textBottom, kLeastLinesInView * l.lineH + 14);
    int boxH = std::clamp(l.textBottom - (l.clientH - l.maxClientH), lines, l.textBottom);
    shift = l.textBottom - boxH;
    // The bars take room beside and below the text.
    const int bar = VerticalScrollBarWidth();
    const int needW = l.picW + (l.picH > boxH ? bar : 0);
    l.clientW = std::min(l.maxClientW, std::max(l.clientW, needW));
    if (needW > l.clientW) {
      boxH += bar;
      shift -= bar;
    }
    text_box_ = new TScrollBox(this);
    text_box_->SetName("WRN_Sbx_Txt");
    text_box_->SetParent(this);
    text_box_->SetBounds(0, 0, l.clientW, boxH);
    WRN_Img->SetParent(text_box_);
    WRN_Img->SetLeft(0);
    WRN_Img->SetTop(0);
    l.y -= shift;
    l.clientH = std::max(l.y, 40) + 8 + 25 + 9;
  }
  for (TWinControl* c : radios_)
    c->SetBounds((l.clientW - l.widestChoice) / 2, c->Top() - shift, c->Width(), c->Height());
  for (TWinControl* c : checks_)
    c->SetBounds((l.clientW - l.widestChoice) / 2, c->Top() - shift, c->Width(), c->Height());
  WRN_Pnl_Btn->SetBounds((l.clientW - l.bx) / 2, std::max(l.y, 40) + 8, l.bx, 25);
}

void TWRN::PaintPicture(TLayout& l) {
  TBitmap& pic = WRN_Img->Picture();
  pic.SetPixelFormat(TPixelFormat::Bit24);
  // At the screen's own pixels: the text is as sharp as the buttons below.
  pic.SetDevicePixelRatio(ScreenPixelRatio(this));
  // A message far larger than any screen is cut off rather than given a
  // bitmap of gigabytes.
  pic.SetSize(std::clamp(l.picW, 1, kMaxDialogSide), std::clamp(l.picH, 1, kMaxDialogSide));
  TCanvas& canvas = pic.Canvas();
  canvas.Font.Assign(Font());
  canvas.Brush.Style = TBrushStyle::Solid;
  canvas.Brush.Color = clBtnFace;
  canvas.FillRect(Rect(0, 0, pic.Width(), pic.Height()));
  for (auto& draw : l.draws) draw(canvas);
  pic.Changed();
  if (text_box_) text_box_->SetContentSize(pic.Width(), pic.Height());
}

void TWRN::Place(const std::string& m) {
  const auto xv = DecimalValue(MarkupField(m, 'X'));
  const auto yv = DecimalValue(MarkupField(m, 'Y'));
  const TRect wa = Screen().WorkAreaRect();
  if (xv && yv) {
    const long long left = *xv < 0 ? -*xv - Width() / 2 : *xv;
    const long long top = *yv < 0 ? -*yv - Height() / 2 : *yv;
    SetBounds(static_cast<int>(std::clamp<long long>(left, -1000000, 1000000)),
              static_cast<int>(std::clamp<long long>(top, -1000000, 1000000)), Width(), Height());
    KeepInWorkArea(*this);
    return;
  }
  TPoint centre;
  if (!MarkupField(m, 'M').empty()) {
    const TPoint c = Screen().CursorPos();
    centre = TPoint{c.X - wa.Left, c.Y - wa.Top};
  } else {
    // The window it serves: its owner, or, right after another dialog
    // closed while no window is active yet, the user's window (a message
    // after Apply belongs to the settings window, not to the screen).
    TCustomForm* serves = ServedWindow();
    centre = serves ? OwnerCentre(serves) : OwnerCentre(Owner());
  }
  // The client area is centred on the point, with the frame the window
  // manager adds; unlike ShowFormAt nothing is remembered.
  PlaceFormAt(*this, centre);
}

TMessageResult TWRN::Execute() {
  SetFormIcon(this, "FormIcon");
  if (TPresetAnswers& preset = PresetAnswers(); !preset.Next.empty()) {
    snapshot_ = preset.Next.front();
    preset.Next.pop_front();
    preset.Answered.push_back(markup_);
    return snapshot_;
  }
  if (first_focus_) SetActiveControl(first_focus_);
  // A dialog of the window it serves: above it, without a taskbar entry.
  SetTransientFor(ServedWindow());
  // The owner may close while the dialog is open and free it with itself;
  // then nothing of the dialog may be touched any more.
  const TControlWatch alive(this);
  ShowModal();
  if (!alive.Alive()) return TMessageResult{};
  WRN_Tim->SetEnabled(false);
  if (snapshot_.Button == 0 && escape_)
    snapshot_.Button = static_cast<std::uint8_t>(NumberOf(escape_));
  return snapshot_;
}

TCustomForm* TWRN::ServedWindow() const {
  if (auto* owner = dynamic_cast<TCustomForm*>(Owner())) return owner;
  // Right after another dialog closed no window may be active yet; the
  // user's window is then the modal one on top, or the last one shown.
  TCustomForm* serves = nullptr;
  for (TCustomForm* f : Screen().Forms())
    if (f != this && f->Showing() && (!serves || f->Modal() || !serves->Modal())) serves = f;
  return serves;
}

void TWRN::WRN_Btn_Enter(TComponent* sender) {
  auto* b = dynamic_cast<TButton*>(sender);
  if (!b) return;
  last_focused_ = b;
  live_.Button = static_cast<std::uint8_t>(std::min(NumberOf(b), 255));
}

void TWRN::WRN_Rbt_Click(TComponent* sender) {
  auto* r = dynamic_cast<TRadioButton*>(sender);
  if (r && r->Checked()) live_.Radio = static_cast<std::uint8_t>(std::min(NumberOf(r), 255));
}

void TWRN::WRN_Chb_Click(TComponent* sender) {
  auto* b = dynamic_cast<TCheckBox*>(sender);
  if (!b) return;
  const int n = NumberOf(b);
  if (n < 1 || n > 7) return;
  const auto bit = static_cast<std::uint8_t>(1u << n);
  if (b->Checked())
    live_.Checks |= bit;
  else
    live_.Checks &= static_cast<std::uint8_t>(~bit);
}

void TWRN::WRN_Btn_Click(TComponent* sender) {
  auto* b = dynamic_cast<TButton*>(sender);
  if (!b) return;
  if (b == help_) {
    const TPoint at = b->ClientToScreen(TPoint{0, 0});
    if (NoteHandler())
      NoteHandler()(at, help_text_);
    else
      ShowNote(at, help_text_);
    return;
  }
  const auto number = static_cast<std::uint8_t>(std::min(NumberOf(b), 255));
  if (b != escape_) snapshot_ = live_;
  // The button that was clicked is the answer, also when it was clicked
  // without taking the focus (the countdown, a mouse click on a window that
  // keeps the focus elsewhere).
  snapshot_.Button = number;
  WRN_Tim->SetEnabled(false);
  SetModalResult(mrOk);
}

void TWRN::WRN_Act_Enter_Execute(TComponent*) {
  if (!last_focused_) return;
  if (last_focused_->Focused())
    last_focused_->Click();
  else
    last_focused_->SetFocus();
}

void TWRN::WRN_Act_Esc_Execute(TComponent*) { Close(); }

void TWRN::WRN_TimTimer(TComponent*) {
  if (!countdown_ || countdown_done_) return;
  if (Showing() && !Active()) ForceForeground(*this);
  const long long elapsed = (NowMs() - countdown_start_) / 1000;
  const long long left = std::max(0LL, countdown_seconds_ - elapsed);
  countdown_->SetCaption(countdown_prefix_ + " [" + std::to_string(left) + " sec.]");
  if (left == 0 && Showing()) {
    countdown_done_ = true;
    WRN_Tim->SetEnabled(false);
    countdown_->Click();
  }
}

void TWRN::FormActivate(TComponent*) { ForceForeground(*this); }
