#pragma once
// Readers of our own for the two picture files the first window reads: the
// program's icon (an icon file) and the default style's group-box frame (a
// PNG file). Qt reads both as well, but through its image plugins: the first
// picture read that way loads and asks the plugins in turn and pulls in the
// PNG library's gamma code and the colour-space tables, which would be most
// of what the window's start-up holds beyond a plain dialog. These readers
// give the very image Qt's own readers give for the common forms of these
// files, and a null image for anything else, which the caller then hands to
// Qt.
#include <QByteArray>
#include <QImage>

// The first picture of an icon file whose pictures are uncompressed device
// independent bitmaps of 1, 4, 8, 24 or 32 bits: 1 to 8 bits take the
// transparent pixels from the icon's mask, 24 bits are opaque, 32 bits take
// their own alpha (as Qt's icon reader does). Null for another form (a PNG
// picture inside the icon, compression, 16 bits) and for damaged data.
QImage ReadIconFile(const QByteArray& data);

// A non-interlaced PNG file of 8-bit RGB or RGBA samples, as Format_RGB32 or
// Format_ARGB32. Null for another form (grey levels, a palette, 16 bits,
// interlacing, a transparent colour) and for damaged data, the checksums
// included.
QImage ReadPngFile(const QByteArray& data);
