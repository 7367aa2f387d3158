// The baseline of the start-up benchmark: the least a Qt Widgets program
// shows, a dialog of the guide's size with a line of text and a button.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle("Minimal dialog");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("A minimal Qt dialog"));
  layout->addWidget(new QPushButton("Close"));
  dialog.resize(362, 297);
  dialog.show();
  return app.exec();
}
