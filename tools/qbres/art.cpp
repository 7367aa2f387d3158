#include "tools/qbres/art.h"

std::vector<TPicture> DrawAllPictures() { return {}; }
