// The guide's four pages and the settings window, drawn offscreen for the
// gallery: the settings window over a cable and over TCP, with a request
// pending so that the marks show.
#include "tools/qbgallery/setup_windows.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "config/app_settings.h"
#include "fleet/fleet.h"
#include "fleet/plan.h"
#include "fleet/unit_rows.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/units_window.h"
#include "ui/setup/wizard.h"

namespace {

// Pending events run first so that layout and painting are done before the grab. A null widget
// counts as a failed save and is reported like one.
bool SaveWidget(QWidget* w, const std::string& path) {
  QCoreApplication::processEvents();
  const bool ok = w && w->grab().save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
  return ok;
}

// The common base of the pictures: the sample rows change address, MAC and speed on their copies,
// and the settings window uses it as both current and original state.
TQuillboxParams SampleDevice() {
  TQuillboxParams p;
  p.Firmware = "Quillbox VEV51 fw 3.12 * HW 2.1 plastic case";
  p.MacAddress = "00:20:4A:8C:11:05";
  p.DownloadMethod = 1;
  p.Speed = 9600;
  p.DataBits = 8;
  p.Parity = 'N';
  p.StopBits = 1;
  p.IpAddress = "192.168.1.200";
  p.DataPort = 23;
  p.SubnetMask = "255.255.255.0";
  p.Gateway = "0.0.0.0";
  p.AccessAddress = "0.0.0.0";
  p.AccessMask = "0.0.0.0";
  p.TcpSetup = 1;
  return p;
}

// A table of a site's units: some read, one changed, one that failed with
// its reason, one that refuses administration over TCP, one never read.
std::vector<fleet::TUnitRow> SampleRows() {
  std::vector<fleet::TUnitRow> rows;
  for (int i = 0; i < 6; ++i) {
    fleet::TUnitRow row;
    row.Unit.Host = "192.168.1." + std::to_string(200 + i);
    row.Action = fleet::TRowAction::Search;
    row.Time = 1798790400 + i * 7;
    // Units 0 to 3 carry a device that was read; 4 and 5 keep Device, Mac and Firmware unset.
    if (i < 4) {
      TQuillboxConnection c;
      c.SerialMode = false;
      c.Current = SampleDevice();
      c.Current.IpAddress = row.Unit.Host;
      c.Current.MacAddress = "00:20:4A:8C:11:0" + std::to_string(i);
      if (i == 1) c.Current.Speed = 19200;
      c.CurrentShown = TFieldSet::All();
      // The row holds the connection as a line of JSON made here, so each change to c has to come
      // before this line.
      row.Device = fleet::JsonLine(fleet::ShowObject(c));
      row.Mac = c.Current.MacAddress;
      row.Firmware = c.Current.Firmware;
    }
    if (i == 1) {
      row.Action = fleet::TRowAction::Apply;
      row.State = "changed";
    } else if (i == 2) {
      row.Action = fleet::TRowAction::Apply;
      row.State = "failed";
      row.Reason = "refused-value";
    } else if (i == 4) {
      // A reason without a state: this unit was searched, and no settings were applied to it.
      row.Reason = "ip-filter";
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

bool DrawSetupWindows(const std::string& folder, const std::string& tag) {
  // Results are gathered with &=, which does not short-circuit, so one failed picture does not
  // stop the others.
  bool ok = true;
  // A full copy, because the passes below write into the program-wide settings; it is put back
  // once the wizards are gone.
  const TAppSettings kept = AppSettings();
  AppSettings().QuillboxIP = "192.168.1.200";
  // The serial pages for each model, then the TCP method's only page.
  for (int pass : {0, 1, 2}) {
    // Pass 0 is serial with model 0 (pages 1 to 4), pass 1 serial with model 1 (pages 3 and 4),
    // pass 2 TCP (page 1). The wizard gets no arguments for this, so the settings must be in place
    // before it is created.
    const int method = pass == 2 ? 1 : 0;
    AppSettings().QuillboxSetup = method;
    AppSettings().QuillboxModel = pass == 1 ? 1 : 0;
    auto* wizard = new TWPG(nullptr);
    wizard->RememberChoices = false;
    wizard->Show();
    const int first = pass == 1 ? 3 : 1;
    const int last = method == 0 ? 4 : 1;
    // Part of the file name: without it page 3 of the second model would overwrite page 3 of the
    // first.
    const char* kind = pass == 0 ? "serial_" : pass == 1 ? "serial_metal_" : "tcp_";
    for (int page = first; page <= last; ++page) {
      wizard->ShowPage(page);
      ok &= SaveWidget(wizard->Widget(),
                       folder + "WPG_" + kind + std::to_string(page) + "_" + tag + ".png");
    }
    // Closing would save the settings; the gallery only looks.
    wizard->OnClose = nullptr;
    delete wizard;
  }
  AppSettings() = kept;

  for (bool serial : {true, false}) {
    TQuillboxConnection c;
    c.SerialMode = serial;
    c.HeartBeatSupport = 1;
    c.Current = c.Original = SampleDevice();
    c.CurrentShown = TFieldSet::All();  // as the unit's screen showed it
    DeriveRequired(c, c.Current);
    // Set after DeriveRequired so that the required speed differs from the current 9600; this is
    // the pending request the picture shows.
    c.Required.Speed = 19200;
    auto* window = new TWQB(nullptr, c);
    window->Show();
    ok &= SaveWidget(window->Widget(),
                     folder + "WQB_" + (serial ? "serial_" : "tcp_") + tag + ".png");
    delete window;
  }

  auto* units = new TWUN(nullptr, 99, 2000, {"192.168.1.0/24"});
  units->AddRows(SampleRows());
  units->Show();
  ok &= SaveWidget(units->Widget(), folder + "WUN_" + tag + ".png");
  fleet::TPlan plan;
  plan.Add(fleet::TJson::parse(R"({"speed": [9600, 19200], "parity": ["N", "E"]})"));
  plan.Add(fleet::TJson::parse(R"({"speed": [4800, 19200]})"));
  // An empty object, so the plan also has an entry that names no setting. Sorting follows the last
  // Add and precedes the window.
  plan.Add(fleet::TJson::object());
  plan.SortSteps();
  auto* shown = new TWUP(nullptr, plan, 3,
                         "settings: an IP filter of 10.1.1.1 would keep this computer "
                         "(192.168.1.10) out of every unit",
                         true);
  shown->Show();
  ok &= SaveWidget(shown->Widget(), folder + "WUP_" + tag + ".png");
  delete shown;
  auto* form = new TWUF(nullptr, "");
  form->Show();
  ok &= SaveWidget(form->Widget(), folder + "WUF_" + tag + ".png");
  delete form;
  // The windows here are created without an owner, so each one is deleted by hand.
  delete units;
  return ok;
}
