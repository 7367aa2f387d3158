/*
 * Searches networks for units on a thread of its own and lets the user pick one that answered.
 * FindUnits turns the networks into addresses and gives them to a TSearchWork, which runs
 * DiscoverUnits while the progress window is up. The rows it leaves go to the TWFU dialog, whose
 * chosen address is the result. Search thread and window share only what the mutex guards and the
 * stop flag. An empty result stands for bad input, a cancelled search, no answer and no choice
 * alike.
 */
#include "ui/setup/find_units.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "device/own_networks.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "ui/kit/images.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/placement.h"
#include "ui/kit/progress_window.h"
#include "ui/lang/translate.h"

namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// The search on a thread of its own, as the progress window drives an
// exchange: it starts once the window shows, its counts become the window's
// text, and Cancel stops it.
class TSearchWork : public TExchangeWork {
 public:
  TSearchWork(std::vector<std::uint32_t> addresses, TDiscoveryOptions options,
              std::string progressText)
      : addresses_(std::move(addresses)),
        options_(std::move(options)),
        progress_text_(std::move(progressText)) {
    // Both callbacks hold this, so the object must stay where it is until the thread has ended;
    // the destructor sees to that.
    options_.Cancelled = [this] { return stop_.load(); };
    // On the search's thread: only the counts are put into the text made
    // beforehand, no language lookup.
    options_.Progress = [this](const TDiscoveryProgress& p) {
      std::string text = progress_text_;
      for (std::size_t n : {p.Tried, p.Total, p.Found}) {
        const size_t star = text.find('*');
        if (star == std::string::npos) break;
        text.replace(star, 1, std::to_string(n));
      }
      // Locked only for the handover. A newer text replaces one not yet fetched, so the window may
      // skip counts but never falls behind.
      const std::lock_guard<std::mutex> lock(mutex_);
      pending_ = std::move(text);
    };
  }
  ~TSearchWork() override {
    // The flag goes up before the join, which otherwise would wait for the whole search. The
    // thread uses the members, so it must end before they are destroyed; without Start there is
    // nothing to join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void Start() override {
    thread_ = std::thread([this] {
      std::vector<TDiscoveredUnit> rows = DiscoverUnits(addresses_, options_);
      // Taken only after the search, so the window can fetch texts meanwhile. Rows and done_
      // change under the same lock: whoever sees done_ finds the rows complete.
      const std::lock_guard<std::mutex> lock(mutex_);
      rows_ = std::move(rows);
      done_ = true;
      ended_.notify_all();
    });
  }
  bool WaitFinished(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // A negative timeout counts as 0 and just asks. The condition also covers a search that ended
    // before the wait began, and wake-ups without cause.
    ended_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                    [this] { return done_; });
    return done_;
  }
  std::string TakePendingText() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Hands each text out once; empty means nothing new since the last call.
    return std::exchange(pending_, std::string());
  }
  // Only raises the flag and returns at once; the thread ends when DiscoverUnits returns.
  void RequestStop() override { stop_ = true; }

  bool Stopped() const { return stop_.load(); }
  std::vector<TDiscoveredUnit> TakeRows() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Empties rows_, so a second call gets nothing.
    return std::move(rows_);
  }
  // The text the window shows before the first count.
  std::string FirstText() const {
    std::string text = progress_text_;
    // The zeros are spelled as size_t because the braced list needs one type throughout.
    for (std::size_t n : {std::size_t{0}, addresses_.size(), std::size_t{0}}) {
      const size_t star = text.find('*');
      if (star == std::string::npos) break;
      text.replace(star, 1, std::to_string(n));
    }
    return text;
  }

 private:
  std::vector<std::uint32_t> addresses_;
  TDiscoveryOptions options_;
  const std::string progress_text_;
  // Atomic because it is set and read on different threads without the mutex.
  std::atomic<bool> stop_{false};
  // Guards done_, pending_ and rows_.
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::string pending_;
  std::vector<TDiscoveredUnit> rows_;
  std::thread thread_;
};

std::string AnswerOf(const TDiscoveredUnit& u) {
  switch (u.State) {
    case TDiscoveryState::Unit:
      return u.Settings.Firmware;
    case TDiscoveryState::IpFilter:
      return LangText(kTextFindIpFilter);
    case TDiscoveryState::TcpSetupOff:
      return LangText(kTextFindTcpSetupOff);
    case TDiscoveryState::Other:
      // Leaves the switch for the "no unit" text below.
      break;
  }
  return LangText(kTextFindNoUnit);
}

}  // namespace

// Replaces byte for byte, so the length stays: "a|b&c" becomes "a?b?c".
std::string MessageParameter(std::string text) {
  for (char& c : text)
    if (c == '|' || c == '<' || c == '>' || c == '&' || c == '^' || c == '*' || c == '\xA6' ||
        c == '\r')
      c = '?';
  return text;
}

TWFU::TWFU(TComponent* owner, const std::vector<TDiscoveredUnit>& rows, const std::string& searched,
           int port)
    : TForm(owner) {
  SetName("WFU");
  SetBorderStyle(TFormBorderStyle::Dialog);
  SetBorderIcons(biSystemMenu | biHelp);
  SetClientSize(560, 260);
  WFU_Lab_Found = new TLabel(this);
  WFU_Lab_Found->SetName("WFU_Lab_Found");
  WFU_Lab_Found->SetParent(this);
  WFU_Lab_Found->SetBounds(8, 8, 544, 13);
  WFU_Lvw_Units = new TListView(this);
  WFU_Lvw_Units->SetName("WFU_Lvw_Units");
  WFU_Lvw_Units->SetParent(this);
  WFU_Lvw_Units->SetBounds(8, 44, 544, 176);
  WFU_Lab_Found->SetFocusControl(WFU_Lvw_Units);  // the list's name for a screen reader
  WFU_FOK = new TFOK(this);
  WFU_FOK->SetName("WFU_FOK");
  WFU_FOK->SetParent(this);
  WFU_FOK->SetBounds(0, 260 - 36, 560, 36);
  WFU_FOK->SetAlign(TAlign::Bottom);
  // Nothing to apply here: OK and Cancel take the places at the right.
  WFU_FOK->FOK_Btn_Apply->Hide();
  // Both places are worked out from the hidden Apply button, which must therefore keep its
  // position.
  WFU_FOK->FOK_Btn_Cancel->SetLeft(WFU_FOK->FOK_Btn_Apply->Left());
  WFU_FOK->FOK_Btn_OK->SetLeft(WFU_FOK->FOK_Btn_Apply->Left() - 81);
  WFU_FOK->FOK_Btn_OK->SetDefault(true);
  WFU_FOK->FOK_Btn_Cancel->Cancel = true;

  LangTranslate(this);
  WFU_Lab_Found->SetWordWrap(true);
  // Two parameters, parted by "\r": the port and the networks. The networks go through
  // MessageParameter so that nothing in them can end the parameter early.
  WFU_Lab_Found->SetCaption(LangMessage(std::to_string(kTextFindAnsweredOn) + "|*:" +
                                        std::to_string(port) + "\r" + MessageParameter(searched)));
  // The label's height is known only once its caption has wrapped, so the list is placed after it.
  // With the bar at 224 and a label 26 high, the list starts at 8 + 26 + 6 = 40 and is 224 - 4 -
  // 40 = 180 high.
  WFU_Lvw_Units->SetTop(WFU_Lab_Found->Top() + WFU_Lab_Found->Height() + 6);
  WFU_Lvw_Units->SetHeight(WFU_FOK->Top() - 4 - WFU_Lvw_Units->Top());
  WFU_Lvw_Units->SetColumns({LangText(kTextFindColumnAddress), LangText(kTextFindColumnMac),
                             LangText(kTextFindColumnAnswer)},
                            {110, 130});
  for (const TDiscoveredUnit& u : rows) {
    WFU_Lvw_Units->AddRow(
        {u.Address, u.State == TDiscoveryState::Unit ? u.Settings.MacAddress : "", AnswerOf(u)});
    // Filled in step with the list: a row's index there is its index here.
    addresses_.push_back(u.Address);
  }
  WFU_Lvw_Units->SetItemIndex(rows.empty() ? -1 : 0);

  auto take = [this](TComponent*) {
    const int row = WFU_Lvw_Units->ItemIndex();
    // A double click does not pass through the OK action's enabled state, so the row is checked
    // here too; -1 means none is selected.
    if (row < 0 || row >= static_cast<int>(addresses_.size())) return;
    chosen_ = addresses_[static_cast<size_t>(row)];
    SetModalResult(mrOk);
  };
  WFU_FOK->FOK_Act_OK->OnExecute = take;
  WFU_Lvw_Units->OnDblClick = take;
  WFU_FOK->FOK_Act_OK->SetEnabled(!rows.empty());
  WFU_FOK->FOK_Act_Cancel->OnExecute = [this](TComponent*) {
    chosen_.clear();
    SetModalResult(mrCancel);
  };
  SetActiveControl(WFU_Lvw_Units);
}

std::vector<std::string> NetworksToSearch(const std::vector<std::string>& given) {
  if (!given.empty()) return given;
  // A variable set to an empty text counts as not set.
  if (const char* named = std::getenv(kFindNetworksVariable); named && *named)
    return SplitNetworkList(named);
  return OwnNetworks();
}

std::string FindUnits(TCustomForm* owner, const std::vector<std::string>& networks, int port,
                      int timeoutMs) {
  if (networks.empty()) {
    ShowMessageBox(LangText(kTextFindNoNetwork) + "|I:!");
    return {};
  }
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!ParseNetworks(networks, addresses, error)) {
    // LangMessage first turns the error into plain text, then MessageParameter masks it; the other
    // way round the error's own markup would be lost.
    ShowMessageBox(std::to_string(kTextFindBadNetworks) +
                   "|*:" + MessageParameter(LangMessage(error)) + "|I:X");
    return {};
  }
  const std::string searched = Joined(networks);

  TDiscoveryOptions options;
  options.Port = port;
  options.Timeout = timeoutMs;
  // The search is the only user of the language table while it runs: the
  // guide waits in the progress window meanwhile.
  options.Text = [](int n) { return LangText(n); };
  options.Message = [](std::string_view m) { return LangMessage(m); };
  // The progress text is looked up here, before the thread exists. The addresses are moved away
  // and must not be used below.
  TSearchWork work(std::move(addresses), options, LangText(kTextFindProgress));
  {
    // The guide reacts to nothing while the search runs, as during an
    // exchange; the hold ends once the search has.
    const THeldHandlers held(owner);
    auto* window = new TWTP(owner, &work, work.FirstText(), "Buy");
    window->WTP_Btn_Cancel->SetEnabled(true);
    RunProgress(*window);
  }
  // Asked before the rows: a cancelled search ends without a message, even if units had already
  // answered.
  if (work.Stopped()) return {};
  const std::vector<TDiscoveredUnit> rows = work.TakeRows();
  if (rows.empty()) {
    ShowMessageBox(std::to_string(kTextFindNothing) + "|*:" + std::to_string(port) + "\r" +
                   MessageParameter(searched) + "|I:i");
    return {};
  }
  auto* list = new TWFU(owner, rows, searched, port);
  // A dialog of the guide: above it, and centred on it where the window
  // system places windows itself.
  list->SetTransientFor(owner);
  PlaceFormAt(*list, owner ? OwnerCentre(owner) : OwnerCentre(nullptr));
  SetFormIcon(list, "FormIcon");
  list->ShowModal();
  // A copy, since ChosenAddress refers into the form deleted next.
  std::string chosen = list->ChosenAddress();
  delete list;
  return chosen;
}
