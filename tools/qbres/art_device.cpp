// The model pictures and help drawings of the setup guide.
#include "resources/canvas.h"
#include "tools/qbres/art_parts.h"

std::vector<TNamedBitmap> DrawDevicePictures() { return {}; }

std::string DrawFormIcon() { return {}; }
