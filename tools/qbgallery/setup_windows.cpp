// The guide's four pages and the settings window, drawn offscreen for the
// gallery: the settings window over a cable and over TCP, with a request
// pending so that the marks show.
#include "tools/qbgallery/setup_windows.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdio>

#include "config/app_settings.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/wizard.h"

namespace {

bool SaveWidget(QWidget* w, const std::string& path) {
  QCoreApplication::processEvents();
  const bool ok = w && w->grab().save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
  return ok;
}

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

}  // namespace

bool DrawSetupWindows(const std::string& folder, const std::string& tag) {
  bool ok = true;
  const TAppSettings kept = AppSettings();
  AppSettings().QuillboxIP = "192.168.1.200";
  // The serial pages for each model, then the TCP method's only page.
  for (int pass : {0, 1, 2}) {
    const int method = pass == 2 ? 1 : 0;
    AppSettings().QuillboxSetup = method;
    AppSettings().QuillboxModel = pass == 1 ? 1 : 0;
    auto* wizard = new TWPG(nullptr);
    wizard->RememberChoices = false;
    wizard->Show();
    const int first = pass == 1 ? 3 : 1;
    const int last = method == 0 ? 4 : 1;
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
    c.Required.Speed = 19200;
    auto* window = new TWQB(nullptr, c);
    window->Show();
    ok &= SaveWidget(window->Widget(),
                     folder + "WQB_" + (serial ? "serial_" : "tcp_") + tag + ".png");
    delete window;
  }
  return ok;
}
