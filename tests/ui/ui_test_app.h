#pragma once
// Widget tests need one QApplication for the whole binary, made before the
// first test and never freed (components may outlive a test's scope until
// the application object frees them).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

#include "ui/platform/forms.h"

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "qb_ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    SetUiFontFamily("DejaVu Sans");
    return a;
  }();
  return *app;
}

// Runs the event loop until pred holds or the deadline passes; true when it
// held.
inline bool WaitFor(const std::function<bool()>& pred, int deadline_ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs action from the event loop once a modal loop has started; a watchdog
// closes every modal window after deadline_ms so a failing test cannot hang.
inline void AfterShow(std::function<void()> action, int deadline_ms = 10000) {
  QTimer::singleShot(0, qApp, std::move(action));
  QTimer::singleShot(deadline_ms, qApp, [] {
    for (TCustomForm* f : Screen().Forms())
      if (f->Modal()) f->SetModalResult(mrAbort);
  });
}
