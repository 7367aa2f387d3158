/*
 * Reads the frame sizes a window manager publishes as a property on a window, and reports when
 * that property gets a new value. Both entry points first make sure that Qt runs on xcb and has a
 * connection, then share one cached atom for the property's name. The reader makes a blocking
 * round trip to the X server and turns device pixels into logical ones. The watcher looks through
 * the events Qt receives and passes on just the window's id, so the sizes have to be read
 * separately.
 */
#include "ui/platform/x11_frame.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The request takes only an atom that already exists (the 1), so XCB_ATOM_NONE comes back while no
// client has made the name. That answer is not kept: the next call asks again.
xcb_atom_t FrameExtentsAtom(xcb_connection_t* connection) {
  static xcb_atom_t atom = XCB_ATOM_NONE;
  if (atom != XCB_ATOM_NONE) return atom;
  const char name[] = "_NET_FRAME_EXTENTS";
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
  if (reply) {
    atom = reply->atom;
    std::free(reply);
  }
  return atom;
}

}  // namespace

std::optional<TRect> AnnouncedFrame(const QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  const QWindow* handle = window.windowHandle();
  if (!handle) return std::nullopt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return std::nullopt;
  const xcb_atom_t atom = FrameExtentsAtom(connection);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(handle->winId()), atom,
                       XCB_ATOM_CARDINAL, 0, 4),
      nullptr);
  if (!reply) return std::nullopt;
  std::optional<TRect> frame;
  // A missing property comes back with format 0 and no data, so it leaves frame empty, as does one
  // without exactly four 32-bit values.
  if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
    std::uint32_t v[4];  // left, right, top, bottom in device pixels
    std::memcpy(v, xcb_get_property_value(reply), sizeof v);
    const double ratio = handle->devicePixelRatio() > 0 ? handle->devicePixelRatio() : 1.0;
    // Rounded up: a frame taken too thin would let the window leave the
    // work area by the difference.
    auto logical = [ratio](std::uint32_t px) {
      // At ratio 1.5, 5 pixels give 3.33 and so 4. The 1e-9 keeps a quotient that rounding error
      // put just above a whole number from going up by one.
      return static_cast<int>(std::ceil(static_cast<double>(px) / ratio - 1e-9));
    };
    frame = TRect{logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3])};
  }
  std::free(reply);
  return frame;
}

namespace {

class FrameAnnouncements : public QAbstractNativeEventFilter {
 public:
  FrameAnnouncements(xcb_atom_t atom, std::function<void(unsigned long)> changed)
      : atom_(atom), changed_(std::move(changed)) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before
    // comparing.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->atom == atom_ && property->state == XCB_PROPERTY_NEW_VALUE)
      changed_(property->window);
    // False even for a match: Qt still has to handle the event itself.
    return false;
  }

 private:
  xcb_atom_t atom_;
  std::function<void(unsigned long)> changed_;
};

}  // namespace

void WatchAnnouncedFrames(std::function<void(unsigned long window)> changed) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const xcb_atom_t atom = FrameExtentsAtom(connection);
  if (atom == XCB_ATOM_NONE) return;
  // Lives as long as the application; Qt forgets it when it goes.
  static FrameAnnouncements* filter = nullptr;
  if (filter) return;
  filter = new FrameAnnouncements(atom, std::move(changed));
  QCoreApplication::instance()->installNativeEventFilter(filter);
}
