#pragma once
// The frame a window manager on X puts around a window, as it announces it
// on the window itself (_NET_FRAME_EXTENTS): left, top, right and bottom in
// the window's logical pixels. Qt's own idea of the frame can stay at zero
// when it asked before the window manager had framed the window.
#include <functional>
#include <optional>

#include "ui/platform/graphics.h"

class QWidget;

// Nothing when the program does not run on X, the window has no native
// window yet, or the window manager has not announced a frame.
std::optional<TRect> AnnouncedFrame(const QWidget& window);

// Calls changed with the X window whose announced frame changed (set or
// replaced), on the user-interface thread; nothing happens off X. Once per
// program.
void WatchAnnouncedFrames(std::function<void(unsigned long window)> changed);
