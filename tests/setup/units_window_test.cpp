// The Units window against simulated units on loopback, beside qbsetup-cli
// on a twin of the same fleet: both faces of the fleet core must end each
// unit in the same state for the same reason, action after action, and the
// reports both write must be well-formed pages (python3's html.parser)
// that hold every unit. Then the plan and the guards' refusals, Cancel, and
// a row opened in the settings window.
#include "ui/setup/units_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fleet/apply.h"
#include "fleet/reasons.h"
#include "lang/lang.h"
#include "setup/setup_fixture.h"
#include "sim/device.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/kit/progress_window.h"
#include "ui/platform/dialogs.h"
#include "ui/setup/settings_window.h"

namespace {

// Checks that a page parses as HTML with every element closed, and prints
// each row of its table of units: "host:port|state|reason".
constexpr const char* kReportRows = R"PY(
import sys
from html.parser import HTMLParser
VOID = {"meta", "br", "link", "img", "input", "hr"}
class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.rows, self.row, self.cell, self.body = [], [], None, None, False
    def handle_starttag(self, tag, attrs):
        if tag in VOID:
            return
        self.open.append(tag)
        if tag == "tbody":
            self.body = True
        elif tag == "tr" and self.body:
            self.row = []
        elif tag == "td" and self.row is not None:
            self.cell = ""
    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1] != tag:
            sys.exit("</%s> closes %s at line %d" % (tag, self.open[-1:] or "nothing",
                                                    self.getpos()[0]))
        self.open.pop()
        if tag == "td" and self.row is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None
        elif tag == "tbody":
            self.body = False
    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
page.close()
if page.open:
    sys.exit("not closed: %s" % page.open)
# The state and the reason by their codes, which their words follow.
for r in page.rows:
    print("%s:%s|%s|%s" % (r[0], r[1], r[4].split(" ")[0], r[5].split(" ")[0]))
)PY";

std::vector<std::string> ReportRows(const std::string& file) {
  const TRun run = RunProgram("python3", {"-c", kReportRows, file});
  EXPECT_EQ(run.code, 0) << file << " is no well-formed page: " << run.err << run.out;
  std::vector<std::string> rows;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// One unit of the mixed fleet: how its simulator is made (none: a port
// nobody listens on).
struct TUnitKind {
  const char* what;
  bool listens = true;
  std::function<void(qbsim::SimOptions&)> make = {};
};

const TUnitKind kFleet[] = {
    {"changes"},
    {"already matches", true, [](qbsim::SimOptions& o) { o.config.Speed = 19200; }},
    {"refuses the speed", true, [](qbsim::SimOptions& o) { o.faults.refuse = {"&B"}; }},
    {"IP filter keeps this computer out", true,
     [](qbsim::SimOptions& o) { o.config.AccessAddress = o.config.AccessMask = "10.9.9.9"; }},
    {"TCP setup off", true, [](qbsim::SimOptions& o) { o.config.TcpSetup = 0; }},
    {"nobody listens", false},
    {"another unit after its restart", true,
     [](qbsim::SimOptions& o) { o.faults.macAfterRestart = "00:20:4A:00:00:99"; }},
};
constexpr std::size_t kFleetSize = std::size(kFleet);

// The units of kFleet on loopback, and their hosts file.
struct TFleet {
  std::vector<std::unique_ptr<qbsim::SimDevice>> sims;
  std::vector<int> ports;
  std::vector<std::unique_ptr<TRefusingPort>> refusing;
  std::string hosts;

  explicit TFleet(const std::string& file) {
    std::string lines;
    for (std::size_t i = 0; i < kFleetSize; ++i) {
      int port = 0;
      if (kFleet[i].listens) {
        qbsim::SimOptions o;
        o.tcpAddress = "127.0.0.1";
        o.restartMs = 100;
        o.config.IpAddress = "127.0.0.1";
        o.config.MacAddress = "00:20:4A:00:00:0" + std::to_string(i);
        if (kFleet[i].make) kFleet[i].make(o);
        sims.push_back(std::make_unique<qbsim::SimDevice>(o));
        std::string error;
        EXPECT_TRUE(sims.back()->Start(&error)) << error;
        port = sims.back()->TcpPort();
      } else {
        sims.push_back(nullptr);
        refusing.push_back(std::make_unique<TRefusingPort>());
        port = refusing.back()->Port();
      }
      ports.push_back(port);
      lines += "127.0.0.1:" + std::to_string(port) + "\n";
    }
    hosts = file;
    WriteWholeFile(file, lines);
  }
};

struct UnitsWindowTest : SetupTest {
  TWUN* window = nullptr;
  void SetUp() override {
    SetupTest::SetUp();
    window = new TWUN(nullptr, kDefaultServicePort, 2000, {"127.0.0.1"});
    window->Show();
  }
  void TearDown() override {
    delete window;
    TestChooserHook = nullptr;
    SetupTest::TearDown();
  }
  void SelectAll() {
    window->WUN_Grd_Units->SelectAllRows();
    ASSERT_EQ(window->WUN_Grd_Units->SelectedRows().size(), window->Rows().size());
  }
  bool Ends(int ms = 60000) {
    return WaitFor([&] { return !window->Running(); }, ms);
  }
  // Each row's "state|reason", in the table's order.
  std::vector<std::string> States() const {
    std::vector<std::string> out;
    for (const fleet::TUnitRow& r : window->Rows()) out.push_back(r.State + "|" + r.Reason);
    return out;
  }
};

// The mixed fleet through both faces, one action after another on two twin
// fleets, each face on its own twin: read, back up, apply (with its plan,
// agreed to), restore from the backups (the same).
TEST_F(UnitsWindowTest, TheToolAndTheWindowEndEveryUnitAlikeActionAfterAction) {
  TempDir dir;
  TFleet forTool(dir.file("tool.hosts")), forWindow(dir.file("window.hosts"));
  ASSERT_TRUE(window->AddHostsFile(forWindow.hosts));
  ASSERT_EQ(window->Rows().size(), kFleetSize);
  WriteWholeFile(dir.file("desired.json"), R"({"speed": 19200})");

  const struct {
    const char* action;
    std::vector<std::string> tool;  // its arguments after --hosts FILE --json
    std::function<void(const std::string& report)> window;
    std::vector<std::string> expected;  // state|reason by unit of kFleet
  } steps[] = {
      {"read",
       {"show"},
       [&](const std::string&) { window->ReadSelected(); },
       {"unchanged|", "unchanged|", "unchanged|", "failed|ip-filter", "failed|tcp-setup-off",
        "failed|connect-refused", "unchanged|"}},
      {"back up",
       {"backup", dir.file("tool-backups")},
       [&](const std::string&) { window->BackUpSelected(dir.file("window-backups")); },
       {"unchanged|", "unchanged|", "unchanged|", "failed|ip-filter", "failed|tcp-setup-off",
        "failed|connect-refused", "unchanged|"}},
      {"apply",
       {"apply", dir.file("desired.json")},
       [&](const std::string&) {
         fleet::TDesired desired;
         std::string error;
         ASSERT_TRUE(fleet::ReadDesiredFile(dir.file("desired.json"), false, desired, error));
         window->ApplyToSelected(desired, false);
       },
       {"changed|", "unchanged|", "failed|refused-value", "failed|ip-filter",
        "failed|tcp-setup-off", "failed|connect-refused", "unverified|other-unit"}},
      {"restore",
       {"apply", dir.file("tool-backups")},
       [&](const std::string&) { window->RestoreSelected(dir.file("window-backups"), false); },
       {"changed|", "unchanged|", "unchanged|", "failed|ip-filter", "failed|tcp-setup-off",
        "failed|connect-refused", "skipped|no-backup"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    // The tool, with its report.
    std::vector<std::string> args = {"--hosts", forTool.hosts, "--json", "--report",
                                     dir.file(std::string("tool-") + step.action + ".html")};
    args.insert(args.end(), step.tool.begin(), step.tool.end());
    const TRun tool = RunCli(args, "", 120000);
    EXPECT_EQ(tool.code, 1) << tool.err;
    std::vector<std::string> toolRows = ReportRows(args[4]);
    ASSERT_EQ(toolRows.size(), kFleetSize) << tool.out << tool.err;

    // The window: a change shows its plan first, which is agreed to.
    SelectAll();
    ModalScript script(120000);
    const bool changes =
        std::string(step.action) == "apply" || step.action == std::string("restore");
    if (changes)
      script.When<TWUP>("the plan", [&](TWUP& plan) {
        EXPECT_TRUE(plan.WUP_Btn_Go->Enabled());
        EXPECT_EQ(plan.WUP_Lvw_Plan->RowCount(), 1);
        // A restore puts back the backup's fields by their names.
        EXPECT_EQ(plan.WUP_Lvw_Plan->Cell(0, 0),
                  std::string(step.action) == "apply" ? "speed" : "Speed");
        plan.WUP_Btn_Go->Click();
      });
    step.window("");
    ASSERT_TRUE(WaitFor([&] { return script.Finished() && !window->Running(); }, 120000))
        << script.Waiting();
    const std::string report = dir.file(std::string("window-") + step.action + ".html");
    ASSERT_TRUE(window->ExportLastRun(report));
    std::vector<std::string> windowRows = ReportRows(report);
    ASSERT_EQ(windowRows.size(), kFleetSize);

    for (std::size_t i = 0; i < kFleetSize; ++i) {
      SCOPED_TRACE(kFleet[i].what);
      const std::string toolUnit = "127.0.0.1:" + std::to_string(forTool.ports[i]) + "|";
      const std::string windowUnit = "127.0.0.1:" + std::to_string(forWindow.ports[i]) + "|";
      EXPECT_EQ(toolRows[i], toolUnit + step.expected[i]);
      EXPECT_EQ(windowRows[i], windowUnit + step.expected[i]);
      EXPECT_EQ(States()[i], step.expected[i]) << "the row as the table shows it";
    }
  }
  // The change reached only the units it was for.
  EXPECT_EQ(forWindow.sims[0]->Config().Speed, 9600u) << "restored";
  EXPECT_EQ(forWindow.sims[2]->Config().Speed, 9600u) << "refused";
}

// Before a change: the guards on what is set, then the plan read off the
// units' own screens. A refusal that only the user's word may lift (a
// filter, TCP setup off) leaves the plan's OK off until the user ticks it;
// one address for several units, or network keys without the network
// identity, holds. Nothing is sent while the plan is open, and Cancel sends
// nothing either.
TEST_F(UnitsWindowTest, ThePlanShowsEachKeysChangesAndTheGuardsRefusals) {
  TempDir dir;
  std::vector<std::unique_ptr<qbsim::SimDevice>> sims;
  std::string hosts;
  for (unsigned speed : {9600u, 9600u, 19200u}) {
    qbsim::SimOptions o;
    o.tcpAddress = "127.0.0.1";
    o.config.IpAddress = "127.0.0.1";
    o.config.Speed = speed;
    o.config.MacAddress = "00:20:4A:00:01:0" + std::to_string(sims.size());
    sims.push_back(std::make_unique<qbsim::SimDevice>(o));
    std::string error;
    ASSERT_TRUE(sims.back()->Start(&error)) << error;
    hosts += "127.0.0.1:" + std::to_string(sims.back()->TcpPort()) + "\n";
  }
  WriteWholeFile(dir.file("hosts"), hosts);
  ASSERT_TRUE(window->AddHostsFile(dir.file("hosts")));

  const struct {
    const char* what;
    std::vector<std::string> settings;
    bool netChanges;
    std::vector<std::string> plan;  // key|now|then|units
    const char* refusal;            // a part of it; empty: none
    bool overrulable;
  } cases[] = {
      {"a speed for all", {"speed=19200"}, false, {"speed|9600|19200|2"}, "", false},
      {"one address for three units",
       {"ip=127.0.0.9"},
       true,
       {"ip|127.0.0.1|127.0.0.9|3"},
       "would go to every one of the 3 units",
       false},
      {"a mask without the network identity", {"mask=255.255.0.0"}, false, {}, "mask", false},
      {"a filter that keeps this computer out",
       {"access=10.9.9.9"},
       false,
       {"access|0.0.0.0|10.9.9.9|3"},
       "127.0.0.1",
       true},
      {"TCP setup off", {"tcpsetup=off"}, false, {"tcpsetup|on|off|3"}, "tcpsetup", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    for (auto& sim : sims) sim->ClearReceivedLines();
    fleet::TDesired desired;
    std::string error;
    ASSERT_TRUE(fleet::ParseSettings(k.settings, desired.Settings, error)) << error;
    desired.FileName = "form";
    SelectAll();
    ModalScript script(60000);
    std::vector<std::string> shown;
    bool goAtFirst = false, goTicked = false, tickOffered = false;
    std::string refusalShown;
    script.When<TWUP>("the plan", [&](TWUP& plan) {
      for (int r = 0; r < plan.WUP_Lvw_Plan->RowCount(); ++r)
        shown.push_back(plan.WUP_Lvw_Plan->Cell(r, 0) + "|" + plan.WUP_Lvw_Plan->Cell(r, 1) + "|" +
                        plan.WUP_Lvw_Plan->Cell(r, 2) + "|" + plan.WUP_Lvw_Plan->Cell(r, 3));
      refusalShown = plan.WUP_Lab_Refusal->Caption();
      goAtFirst = plan.WUP_Btn_Go->Enabled();
      tickOffered = plan.WUP_Chb_Yes->Visible();
      if (tickOffered) plan.WUP_Chb_Yes->SetChecked(true);
      goTicked = plan.WUP_Btn_Go->Enabled();
      plan.WUP_Btn_Cancel->Click();
    });
    window->ApplyToSelected(desired, k.netChanges);
    // Refused without a change to show, the plan still shows the refusal.
    ASSERT_TRUE(WaitFor([&] { return !window->Running() && script.Finished(); }, 60000))
        << script.Waiting();
    EXPECT_EQ(shown, k.plan);
    EXPECT_EQ(window->LastRefusal().find(k.refusal) != std::string::npos, true)
        << window->LastRefusal();
    EXPECT_EQ(refusalShown.empty(), std::string(k.refusal).empty()) << refusalShown;
    EXPECT_EQ(tickOffered, k.overrulable);
    EXPECT_EQ(goAtFirst, std::string(k.refusal).empty());
    EXPECT_EQ(goTicked, std::string(k.refusal).empty() || k.overrulable);
    // Read, judged, and nothing typed but the loading's lines.
    for (auto& sim : sims)
      for (const qbsim::ReceivedLine& line : sim->ReceivedLines())
        EXPECT_TRUE(line.text.empty() || line.text == "&C?") << "typed: " << line.text;
    for (const fleet::TUnitRow& r : window->Rows()) EXPECT_EQ(r.Action, fleet::TRowAction::Check);
  }
  EXPECT_EQ(sims[0]->Config().Speed, 9600u);
  EXPECT_EQ(sims[0]->Config().TcpSetup, 1u);
}

// Cancel starts no new unit and lets those running end: with two units at a
// time and slow units, the two begun end as read, the rest are not
// contacted, cancelled; Run again after Select failed takes those.
TEST_F(UnitsWindowTest, CancelLetsTheUnitsRunningEndAndStartsNoOther) {
  TempDir dir;
  std::vector<std::unique_ptr<qbsim::SimDevice>> sims;
  std::string hosts;
  for (int i = 0; i < 6; ++i) {
    qbsim::SimOptions o;
    o.tcpAddress = "127.0.0.1";
    o.config.MacAddress = "00:20:4A:00:02:0" + std::to_string(i);
    o.faults.slowPromptMs = 400;
    sims.push_back(std::make_unique<qbsim::SimDevice>(o));
    std::string error;
    ASSERT_TRUE(sims.back()->Start(&error)) << error;
    hosts += "127.0.0.1:" + std::to_string(sims.back()->TcpPort()) + "\n";
  }
  WriteWholeFile(dir.file("hosts"), hosts);
  ASSERT_TRUE(window->AddHostsFile(dir.file("hosts")));
  window->Parallel = 2;
  SelectAll();
  window->ReadSelected();
  ASSERT_TRUE(window->Running());
  ASSERT_TRUE(WaitFor(
      [&] { return !sims[0]->ReceivedLines().empty() && !sims[1]->ReceivedLines().empty(); },
      20000));
  window->WUN_Act_Cancel->Execute();
  EXPECT_FALSE(window->WUN_Act_Cancel->Enabled()) << "asked once";
  ASSERT_TRUE(Ends());
  const std::vector<std::string> expected = {"unchanged|",
                                             "unchanged|",
                                             "not-contacted|cancelled",
                                             "not-contacted|cancelled",
                                             "not-contacted|cancelled",
                                             "not-contacted|cancelled"};
  EXPECT_EQ(States(), expected);
  for (int i = 2; i < 6; ++i) EXPECT_TRUE(sims[static_cast<size_t>(i)]->ReceivedLines().empty());
  EXPECT_NE(window->SummaryText().find("2 unchanged, 4 not contacted"), std::string::npos)
      << window->SummaryText();

  window->WUN_Act_SelectFailed->Execute();
  EXPECT_EQ(window->WUN_Grd_Units->SelectedRows(), (std::vector<int>{2, 3, 4, 5}));
  window->WUN_Act_RunAgain->Execute();
  ASSERT_TRUE(Ends());
  EXPECT_EQ(States(), std::vector<std::string>(6, "unchanged|"));
}

// Enter on a row opens the unit in the settings window; once it closes, the
// row shows what the unit holds now, also what changed behind the table.
TEST_F(UnitsWindowTest, EnterOpensTheRowInTheSettingsWindowAndTheRowFollows) {
  qbsim::SimOptions o;
  o.tcpAddress = "127.0.0.1";
  qbsim::SimDevice sim(o);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  TempDir dir;
  WriteWholeFile(dir.file("hosts"), "127.0.0.1:" + std::to_string(sim.TcpPort()) + "\n");
  ASSERT_TRUE(window->AddHostsFile(dir.file("hosts")));
  SelectAll();
  window->ReadSelected();
  ASSERT_TRUE(Ends());
  ASSERT_EQ(fleet::UnitCell(window->Rows()[0], fleet::TUnitColumn::Speed), "9600");
  const TRun set = RunCli(
      {"--tcp", "127.0.0.1:" + std::to_string(sim.TcpPort()), "--quiet", "set", "speed=38400"});
  ASSERT_EQ(set.code, 0) << set.err;
  ASSERT_TRUE(WaitFor([&] { return !sim.Away(); }, 10000));

  ModalScript script;
  std::string shownSpeed;
  script.When<TWQB>("the settings window", [&](TWQB& w) {
    shownSpeed = w.CurrentOf(TParamField::Speed)->Text();
    w.WQB_FOK->FOK_Btn_Cancel->Click();
  });
  window->WUN_Grd_Units->SetCurrentRow(0);
  window->WUN_Grd_Units->SetFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(window->WUN_Grd_Units->View(), &enter);
  ASSERT_TRUE(WaitFor(
      [&] { return script.Finished() && window->Rows()[0].Action == fleet::TRowAction::Settings; },
      30000))
      << script.Waiting();
  EXPECT_EQ(shownSpeed, "38400");
  EXPECT_EQ(fleet::UnitCell(window->Rows()[0], fleet::TUnitColumn::Speed), "38400");
  EXPECT_EQ(window->Rows()[0].State, "unchanged") << "nothing was changed in the window";
}

// Every control the keyboard reaches has a name a screen reader reads: the
// caption of a button or check box, the label of an edit or list, the
// grid's own.
TEST_F(UnitsWindowTest, EveryControlTheKeyboardReachesHasAName) {
  std::vector<std::string> nameless;
  ForEachOwned(window, [&](TComponent* c) {
    auto* control = dynamic_cast<TWinControl*>(c);
    if (!control || !control->HasWidget() || !(control->Widget()->focusPolicy() & Qt::TabFocus))
      return;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control->Widget());
    if (!a || a->text(QAccessible::Name).trimmed().isEmpty()) nameless.push_back(control->Name());
  });
  EXPECT_EQ(nameless, std::vector<std::string>{});
}

// The form of settings has a tick for every key of set, each named in every
// language: a key whose tick the language data leaves out is named.
TEST_F(UnitsWindowTest, EveryKeyOfTheFormHasItsTickInEveryLanguage) {
  for (const char* code : {"cz", "en", "sk"}) {
    ASSERT_TRUE(LangLoad(code)) << code;
    auto* form = new TWUF(nullptr, "");
    const auto rows = SettableRows();
    ASSERT_EQ(form->WUF_Chb.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string caption = form->WUF_Chb[i]->Caption();
      EXPECT_TRUE(!caption.empty() && !caption.starts_with("???"))
          << code << ": " << rows[i]->Key << " (" << form->WUF_Chb[i]->Name() << ") has no caption";
    }
    delete form;
  }
  ASSERT_TRUE(LangLoad("en"));
}

// Every state and reason a result can carry is named in the language's
// words in the table (Czech: English words may be spelled as the codes),
// never as the code the tool prints.
TEST_F(UnitsWindowTest, EveryStateAndReasonHasItsWordsInTheTable) {
  SetLangCurrentCode("cz");
  LangInit();
  std::vector<fleet::TUnitRow> rows;
  for (const fleet::TReasonRow& reason : fleet::Reasons()) {
    fleet::TUnitRow row;
    row.Unit.Host = "10.0.0." + std::to_string(rows.size() + 1);
    row.Action = fleet::TRowAction::Apply;
    row.Reason = std::string(reason.Code);
    row.State =
        fleet::OutcomeName(static_cast<fleet::TOutcome>(rows.size() % fleet::kOutcomeCount));
    rows.push_back(row);
  }
  window->AddRows(rows);
  const QAbstractItemModel* model = window->WUN_Grd_Units->View()->model();
  ASSERT_EQ(model->rowCount(), static_cast<int>(rows.size()));
  for (int r = 0; r < model->rowCount(); ++r) {
    const fleet::TUnitRow& row = window->Rows()[static_cast<size_t>(r)];
    const std::string reason =
        model->data(model->index(r, static_cast<int>(fleet::TUnitColumn::Reason)))
            .toString()
            .toStdString();
    const std::string state =
        model->data(model->index(r, static_cast<int>(fleet::TUnitColumn::State)))
            .toString()
            .toStdString();
    EXPECT_NE(reason, row.Reason) << "no words for the reason " << row.Reason;
    EXPECT_FALSE(reason.empty()) << row.Reason;
    EXPECT_NE(state, row.State) << "no words for the state " << row.State;
  }
}

// ---------------------------------------------------------------- desktop

// On an X server of the test's own with a window manager, at 1x and at 2x
// (each a run of this binary of its own, as Qt takes the scale at start):
// the window framed inside the work area, and a read of two units done
// from the keyboard alone: Ctrl+A in the table, then the Read button's
// accelerator.
TEST_F(UnitsWindowTest, DISABLED_OnADesktopFromTheKeyboard) {
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  std::vector<std::unique_ptr<qbsim::SimDevice>> sims;
  std::string hosts;
  for (int i = 0; i < 2; ++i) {
    qbsim::SimOptions o;
    o.tcpAddress = "127.0.0.1";
    o.config.MacAddress = "00:20:4A:00:03:0" + std::to_string(i);
    sims.push_back(std::make_unique<qbsim::SimDevice>(o));
    std::string error;
    ASSERT_TRUE(sims.back()->Start(&error)) << error;
    hosts += "127.0.0.1:" + std::to_string(sims.back()->TcpPort()) + "\n";
  }
  TempDir dir;
  WriteWholeFile(dir.file("hosts"), hosts);
  ASSERT_TRUE(window->AddHostsFile(dir.file("hosts")));
  window->ShowOver(nullptr);
  window->Activate();
  ASSERT_TRUE(WaitFor([&] { return window->FrameKnown() && window->Active(); }, 20000));
  const QRect area = window->Widget()->screen()->availableGeometry();
  ASSERT_TRUE(WaitFor([&] { return area.contains(window->Widget()->frameGeometry()); }, 20000))
      << "frame " << window->Widget()->frameGeometry().x() << ","
      << window->Widget()->frameGeometry().y() << " " << window->Widget()->frameGeometry().width()
      << "x" << window->Widget()->frameGeometry().height() << " outside the work area "
      << area.width() << "x" << area.height();

  window->WUN_Grd_Units->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return window->WUN_Grd_Units->Focused(); }, 10000));
  QTest::keyClick(window->WUN_Grd_Units->View(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(window->WUN_Grd_Units->SelectedRows(), (std::vector<int>{0, 1}));
  // The accelerator clicks the button the way a key press does, a moment
  // later.
  QTest::keyClick(window->WUN_Grd_Units->View(), Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return window->Rows()[1].Action == fleet::TRowAction::Read; }, 30000))
      << "Alt+R reads the units selected";
  EXPECT_EQ(States(), (std::vector<std::string>{"unchanged|", "unchanged|"}));
}

struct TScale {
  const char* name;
  const char* env;
};
void PrintTo(const TScale& scale, std::ostream* os) { *os << scale.name; }

class UnitsOnDesktop : public ::testing::TestWithParam<TScale> {};

TEST_P(UnitsOnDesktop, FramedInTheWorkAreaAndWorkedFromTheKeyboard) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  TXServer x("1600x1400x24");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x.StartWindowManager(30, 40)) << "openbox did not start:\n"
                                            << x.WindowManagerOutput();
  std::vector<std::string> env = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"};
  if (*GetParam().env) env.push_back(GetParam().env);
  const TRun run = RunProgram("/proc/self/exe",
                              {"--gtest_also_run_disabled_tests",
                               "--gtest_filter=UnitsWindowTest.DISABLED_OnADesktopFromTheKeyboard"},
                              "", 120000, env);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(Scales, UnitsOnDesktop,
                         ::testing::Values(TScale{"1x", ""}, TScale{"2x", "QT_SCALE_FACTOR=2"}),
                         [](const auto& scale) { return std::string(scale.param.name); });

}  // namespace
