#include "ui/kit/placement.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ui/kit/images.h"
#include "ui/kit/whatsit.h"
#include "ui/platform/stdctrls.h"
#include "util/text.h"

TPoint ClientCentreOnScreen(const TCustomForm& form) {
  // A shown window: where the window manager really has its client area.
  if (TRect r; form.ClientRectOnScreen(r))
    return TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2};
  const TRect m = form.FrameMargins();
  return TPoint{form.Left() + m.Left + form.ClientWidth() / 2,
                form.Top() + m.Top + form.ClientHeight() / 2};
}

namespace {

TPanel* FindBasePanel(TCustomForm& form) {
  TPanel* found = nullptr;
  ForEachOwned(&form, [&](TComponent* c) {
    if (found) return;
    if (auto* p = dynamic_cast<TPanel*>(c)) {
      const std::string& n = p->Name();
      if (n.size() >= 8 && SameText(n.substr(n.size() - 8), "Pnl_Base")) found = p;
    }
  });
  return found;
}

bool IsSizeable(const TCustomForm& form) {
  return form.BorderStyle() == TFormBorderStyle::Sizeable ||
         form.BorderStyle() == TFormBorderStyle::SizeToolWin;
}

}  // namespace

TPoint OwnerCentre(const TComponent* control) {
  const TRect wa = Screen().WorkAreaRect();
  const auto* c = dynamic_cast<const TControl*>(control);
  if (!c || !c->HasWidget()) return TPoint{wa.Width() / 2, wa.Height() / 2};
  TPoint p;
  if (const auto* f = dynamic_cast<const TCustomForm*>(c))
    p = ClientCentreOnScreen(*f);
  else
    p = c->ClientToScreen(TPoint{c->ClientWidth() / 2, c->ClientHeight() / 2});
  return TPoint{p.X - wa.Left, p.Y - wa.Top};
}

namespace {

// KeepInWorkArea for the window at (left, top): the window is moved once,
// straight to where it ends up. A window manager asked to move it twice in
// a row may report the first place after the second.
void KeepInWorkAreaAt(TCustomForm& form, int left, int top) {
  const TRect wa = Screen().WorkAreaRect();
  int width = form.Width(), height = form.Height();
  if (height > wa.Height()) {
    height = wa.Height();
    TPanel* base = FindBasePanel(form);
    if (base && !IsSizeable(form)) {
      // The base panel keeps its designed size inside a window that now
      // scrolls no longer but can be sized by the user down to the screen.
      base->SetAlign(TAlign::None);
      form.SetBorderStyle(TFormBorderStyle::Sizeable);
      form.SetClientSize(base->Width(), wa.Height() - form.FrameHeight());
      width = form.Width();
      height = wa.Height();
      form.SetFixedClientSize(base->Width(), std::max(0, height - form.FrameHeight()));
      left -= (width - base->Width()) / 2;
    }
  }
  width = std::min(width, wa.Width());
  if (left + width > wa.Right) left = wa.Right - width;
  if (top + height > wa.Bottom) top = wa.Bottom - height;
  if (left < wa.Left) left = wa.Left;
  if (top < wa.Top) top = wa.Top;
  if (left != form.Left() || top != form.Top() || width != form.Width() || height != form.Height())
    form.SetBounds(left, top, width, height);
}

}  // namespace

void KeepInWorkArea(TCustomForm& form) { KeepInWorkAreaAt(form, form.Left(), form.Top()); }

namespace {

void PlaceNow(TCustomForm& form, TPoint point) {
  const TRect wa = Screen().WorkAreaRect();
  if (IsSizeable(form)) {
    const int cw = std::min(form.ClientWidth(), wa.Width() - 20);
    const int ch = std::min(form.ClientHeight(), wa.Height() - 20);
    if (cw != form.ClientWidth() || ch != form.ClientHeight())
      form.SetClientSize(std::max(0, cw), std::max(0, ch));
    KeepInWorkAreaAt(form, wa.Left + (wa.Width() - form.Width()) / 2,
                     wa.Top + (wa.Height() - form.Height()) / 2);
  } else {
    // 64-bit sums: the point may come from a markup with any number in it.
    const TRect m = form.FrameMargins();
    const long long l = static_cast<long long>(wa.Left) + point.X - form.ClientWidth() / 2 - m.Left;
    const long long t = static_cast<long long>(wa.Top) + point.Y - form.ClientHeight() / 2 - m.Top;
    auto clampInt = [](long long v) {
      return static_cast<int>(std::clamp<long long>(v, -1000000, 1000000));
    };
    KeepInWorkAreaAt(form, clampInt(l), clampInt(t));
  }
}

}  // namespace

void PlaceFormAt(TCustomForm& form, TPoint point) {
  form.Position = TPosition::Default;
  PlaceNow(form, point);
  // Until the window is on the screen its frame is a guess (the frame of an
  // earlier window, or none). Once the window manager has framed it, the
  // same placement is made with the real frame: the client area stays on
  // the point unless the frame would leave the work area.
  TCustomForm* f = &form;
  form.OnFrameKnown = [f, point](TComponent*) { PlaceNow(*f, point); };
}

int ShowFormAt(TCustomForm* form, TPoint point, TPoint& offset, bool modal) {
  if (!form) return 0;
  PlaceFormAt(*form, TPoint{point.X + offset.X, point.Y + offset.Y});
  // The user's move is measured from where the window stood once the window
  // manager had framed and placed it, never from before: the frame's own
  // shift is no move of the user's, and a window closed before it was ever
  // on the screen was not moved at all.
  struct Shown {
    bool onScreen = false;
    TPoint centre;
  };
  auto shown = std::make_shared<Shown>();
  TNotifyEvent place = form->OnFrameKnown;
  form->OnFrameKnown = [form, shown, place](TComponent* sender) {
    if (place) place(sender);
    shown->onScreen = true;
    shown->centre = ClientCentreOnScreen(*form);
  };
  TPoint* remembered = &offset;
  TCloseEvent previous = form->OnClose;
  form->OnClose = [form, shown, remembered, previous](TComponent* sender, TCloseAction& action) {
    // At a fractional scale the window system may give a position back a
    // pixel off from the one asked for; a pixel each way is no move of the
    // user's, and counted it would add up over many showings.
    if (const TPoint now = ClientCentreOnScreen(*form);
        shown->onScreen && Screen().WindowPlacesKnown() &&
        (std::abs(now.X - shown->centre.X) > 1 || std::abs(now.Y - shown->centre.Y) > 1)) {
      remembered->X += now.X - shown->centre.X;
      remembered->Y += now.Y - shown->centre.Y;
    }
    if (previous) previous(sender, action);
    action = TCloseAction::Free;
    UnregisterWhatsitTree(form);
  };
  Screen().SetCursor(crDefault);
  SetFormIcon(form, "FormIcon");
  ForceForeground(*form);
  if (modal) return form->ShowModal();
  form->Show();
  ForceForeground(*form);
  return 0;
}

bool ForceForeground(TCustomForm& form) { return form.BringToForeground(); }
