#pragma once
// What a screen reader sees of the controls: the role, name, description and
// states each control reports on the desktop's accessibility bus. Qt answers
// for most controls by itself; the component layer adds what only it knows:
// that a window is a dialog or the program's main window, that a radio
// button kept exclusive by the layer is still a radio button, that a
// read-only field is read-only, and the text a control draws itself (a
// message, the guide's instructions, the progress text) as text a screen
// reader can read.
#include <string>

class QWidget;

enum class TAccessibleRole {
  Default,       // as Qt's own interface says
  Window,        // a window of its own: a frame, or a dialog when transient
  Alert,         // a message dialog
  RadioButton,   // a radio button exclusive through the layer, not Qt
  CheckBox,      // a check box whose toggle is a click, as the window hears it
  StaticText,    // a picture that shows text: the text, read only
  ReadOnlyText,  // a read-only field: its text, not editable
  ComboBox,      // a list: named by its label, its value as its text
  ProgressBar,   // a busy indicator without a value
  Filler,        // a container without a name of its own (never its group's title)
};

// Installs the layer's interfaces once (the application object does).
void InstallAccessibility();
// The role the layer reports for widget; Default leaves it to Qt.
void SetAccessibleRole(QWidget* widget, TAccessibleRole role);
// A dialog's role follows whether it belongs to another window.
void SetAccessibleDialog(QWidget* window, bool dialog);
// The text of a StaticText widget (its name, and the text a screen reader
// reads); a change is announced.
void SetAccessibleText(QWidget* widget, const std::string& text);
