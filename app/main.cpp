// Minimal program entry until the start-up sequence and the wizard exist.
#include "util/startup.h"

#include <cstdio>

int main(int argc, char** argv) {
  UtilStartup(argc, argv);
  SetAppName("QBSetup");
  SetAppTitle("Quillbox Setup");
  SetProductName("Tarvon Pro");
  std::fprintf(stderr, "QBSetup: the setup window is not built yet.\n");
  return 1;
}
