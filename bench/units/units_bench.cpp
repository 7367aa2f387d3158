// The Units window with many units, against qbsetup-cli on the same fleet
// in the same run: UNITS simulated units (in this process, each on an
// address of its own in 127.0.0.0/22, all on one port), searched, filled
// into the table and changed by each face in turn. Prints each face's times
// and the ratios to the tool's own run time:
//   - search of the /22: the window's (until its last row is shown) against
//     discover's;
//   - apply of a new speed to every unit: the window's run against the
//     tool's (the window's plan, a check of every unit, is timed apart);
//   - the time from the last unit's result to its row shown, and the
//     longest wait of any unit's result for its row;
//   - the time to fill the table with the units of a hosts file and draw it;
//   - the longest the window thread was busy without a pause (a 10 ms timer
//     that should never wait much longer) during the window's apply.
// Offscreen (QT_QPA_PLATFORM=offscreen); the texts come from build/bin/QBSetup.
//   qb_bench_units BUILD_BIN_DIR [UNITS] [PARALLEL]
// Both faces run PARALLEL units at a time (default 100: every unit waits
// some 3 s for its restart).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fleet/apply.h"
#include "lang/lang.h"
#include "resources/modules.h"
#include "sim/device.h"
#include "ui/kit/message_dialog.h"
#include "ui/lang/translate.h"
#include "ui/setup/units_window.h"
#include "util/startup.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs the event loop until done holds (or the minutes pass).
bool Until(const std::function<bool()>& done, int minutes = 10) {
  const auto end = Clock::now() + std::chrono::minutes(minutes);
  while (!done()) {
    if (Clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A program run to its end; its wall time, or a negative time when it failed
// to start.
double RunTimed(const std::string& command) {
  const auto start = Clock::now();
  const int r = std::system(command.c_str());
  if (r == -1) return -1;
  return Seconds(Clock::now() - start);
}

std::string Address(int i) {
  return "127.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qb_bench_units BUILD_BIN_DIR [UNITS] [PARALLEL]\n");
    return 2;
  }
  const std::string bin = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int parallel = argc > 3 ? std::atoi(argv[3]) : 100;
  if (count < 1 || count > 1000 || parallel < 1 || parallel > 1000) {
    std::fprintf(stderr, "qb_bench_units: UNITS is 1 ... 1000 (a /22), PARALLEL 1 ... 1000\n");
    return 2;
  }
  // Each unit holds a listener and a link or two: more than the usual soft
  // limit of descriptors.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  UtilStartup(argc, argv);
  QApplication app(argc, argv);
  SetAppName("QBSetup");
  SetAppTitle("Quillbox Setup");
  SetProductName(kProductName);
  SetRunningProgramFile(bin + "/QBSetup");
  InstallLangHooks();
  SetLangFilePrefix(ProductName());
  SetLangCurrentCode("en");
  LangInit();
  SetMessageSoundPlayer([](const std::string&) {});

  // The fleet: the first unit takes a free port, the others the same port.
  std::vector<std::unique_ptr<qbsim::SimDevice>> sims;
  int port = 0;
  for (int i = 0; i < count; ++i) {
    qbsim::SimOptions o;
    o.tcpAddress = Address(i);
    o.tcpPort = static_cast<std::uint16_t>(port);
    o.restartMs = 100;
    o.config.IpAddress = Address(i);
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:20:4A:00:%02X:%02X", i >> 8, i & 0xff);
    o.config.MacAddress = mac;
    auto sim = std::make_unique<qbsim::SimDevice>(o);
    std::string error;
    if (!sim->Start(&error)) {
      std::fprintf(stderr, "qb_bench_units: unit %d at %s did not start: %s\n", i,
                   Address(i).c_str(), error.c_str());
      return 1;
    }
    port = sim->TcpPort();
    sims.push_back(std::move(sim));
  }
  const std::string network = "127.0.0.0/22";
  char folder[] = "/tmp/qb-bench-units-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;
  const std::string cli = bin + "/qbsetup-cli";
  std::printf("%d units at %s port %d, %d at a time\n", count, network.c_str(), port, parallel);

  // The tool.
  const double toolSearch =
      RunTimed(cli + " discover " + network + " --port " + std::to_string(port) +
               " --json --quiet > " + dir + "/units.jsonl 2>/dev/null");
  std::FILE* desired = std::fopen((dir + "/tool.json").c_str(), "w");
  std::fputs("{\"speed\": 19200}\n", desired);
  std::fclose(desired);
  const double toolApply = RunTimed(
      cli + " --hosts " + dir + "/units.jsonl --json --quiet --parallel " +
      std::to_string(parallel) + " apply " + dir + "/tool.json > " + dir + "/tool.out 2>/dev/null");

  // The window: the search.
  auto* window = new TWUN(nullptr, port, 2000, {network});
  window->Parallel = parallel;
  window->Show();
  QApplication::processEvents();
  auto start = Clock::now();
  window->Search();
  Until([&] { return !window->Running(); });
  window->WUN_Grd_Units->View()->viewport()->repaint();
  const double windowSearch = Seconds(Clock::now() - start);
  const std::size_t found = window->Rows().size();

  // The window: the apply, its plan agreed to as soon as it shows.
  fleet::TDesired speed;
  std::string error;
  fleet::ParseSettings({"speed=38400"}, speed.Settings, error);
  speed.FileName = "bench";
  window->WUN_Grd_Units->SelectAllRows();
  QTimer agree;
  agree.setInterval(5);
  Clock::time_point applyStart{};
  QObject::connect(&agree, &QTimer::timeout, [&] {
    for (TCustomForm* f : Screen().Forms())
      if (auto* plan = dynamic_cast<TWUP*>(f); plan && plan->Modal() && plan->Showing()) {
        applyStart = Clock::now();
        plan->WUP_Btn_Go->Click();
      }
  });
  agree.start();
  // The window thread's longest stretch without a pause, from a timer that
  // asks to run every 10 ms.
  QTimer beat;
  beat.setInterval(10);
  Clock::time_point lastBeat = Clock::now();
  Clock::duration longestBusy{};
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    if (applyStart != Clock::time_point{}) longestBusy = std::max(longestBusy, now - lastBeat);
    lastBeat = now;
  });
  beat.start();
  start = Clock::now();
  window->ApplyToSelected(speed, false);
  Until([&] { return applyStart != Clock::time_point{} && !window->Running(); });
  window->WUN_Grd_Units->View()->viewport()->repaint();
  const Clock::time_point applyEnd = Clock::now();
  const double windowCheck = Seconds(applyStart - start);
  const double windowApply = Seconds(applyEnd - applyStart);
  agree.stop();
  beat.stop();
  int changed = 0;
  for (const fleet::TUnitRow& r : window->Rows()) changed += r.State == "changed";
  // The last result: handed over when the run's thread ended; its row shows
  // once the window has taken it.
  const double resultWait = Seconds(window->LongestResultWait());
  delete window;

  // Filling a fresh table from the hosts file the tool's search wrote.
  auto* fresh = new TWUN(nullptr, port, 2000, {network});
  fresh->Show();
  QApplication::processEvents();
  start = Clock::now();
  fresh->AddHostsFile(dir + "/units.jsonl");
  fresh->WUN_Grd_Units->View()->viewport()->repaint();
  QApplication::processEvents();
  const double fill = Seconds(Clock::now() - start);
  const std::size_t filled = fresh->Rows().size();
  start = Clock::now();
  fresh->WUN_Grd_Units->SortBy(static_cast<int>(fleet::TUnitColumn::Mac), false);
  fresh->WUN_Grd_Units->View()->viewport()->repaint();
  const double sort = Seconds(Clock::now() - start);
  delete fresh;
  if (std::system(("rm -rf " + dir).c_str()) != 0)
    std::fprintf(stderr, "%s left behind\n", dir.c_str());

  std::printf("search   tool %8.3f s   window %8.3f s (%zu rows)   ratio %.2f\n", toolSearch,
              windowSearch, found, windowSearch / toolSearch);
  std::printf("apply    tool %8.3f s   window %8.3f s (%d changed)   ratio %.2f\n", toolApply,
              windowApply, changed, windowApply / toolApply);
  std::printf("plan     window %8.3f s (a check of every unit)   ratio to the tool's apply %.2f\n",
              windowCheck, windowCheck / toolApply);
  std::printf("result to its row, longest %8.3f s   ratio to the tool's apply %.4f\n", resultWait,
              resultWait / toolApply);
  std::printf(
      "fill %zu rows %8.3f s   sort them %8.3f s   ratio of the fill to the tool's apply %.4f\n",
      filled, fill, sort, fill / toolApply);
  std::printf("window thread busy at most %8.3f s at a time during the apply\n",
              Seconds(longestBusy));
  return 0;
}
