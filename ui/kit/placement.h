#pragma once
// Where dialogs appear: centred over their owner, kept inside the screen's
// work area, and remembering how far the user moved them.
#include "ui/platform/forms.h"

// The centre of a control's client area in screen coordinates relative to
// the work area's top-left corner; for anything that is not a control (or
// null), the centre of the work area.
TPoint OwnerCentre(const TComponent* control);

// The centre of a form's client area in screen coordinates.
TPoint ClientCentreOnScreen(const TCustomForm& form);

// Pulls the right and bottom edges back into the work area, then pushes the
// left and top edges in. A window taller than the work area becomes as tall
// as it; one with a panel "Pnl_Base" and no sizeable border becomes sizeable
// around that panel. The width is limited to the work area's.
void KeepInWorkArea(TCustomForm& form);

// Places a form as ShowFormAt does, without showing it: a sizeable form is
// centred in the work area (its client area at most the work area less 20
// pixels each way); any other has its client area centred on point (work
// area coordinates). Then KeepInWorkArea.
void PlaceFormAt(TCustomForm& form, TPoint point);

// Places the form at point + offset, shows it (modally when asked) and
// frees it after it closes. When it closes, offset grows by how far the user
// moved it, so the next window shown with the same offset appears where the
// user left this one, and the what's-it help forgets its controls. offset must outlive the form (a
// static of the caller). Returns the modal result (0 when not modal).
int ShowFormAt(TCustomForm* form, TPoint point, TPoint& offset, bool modal);

// Brings the window to the front and activates it (restoring it when
// minimised); true when it is the active window afterwards.
bool ForceForeground(TCustomForm& form);
