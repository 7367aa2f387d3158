// qbsetup-cli: see tools/qbsetup-cli/cli.h and --help.
#include <string>
#include <vector>

#include "tools/qbsetup-cli/cli.h"
#include "util/startup.h"

int main(int argc, char** argv) {
  cli::WatchInterrupts();
  UtilStartup(argc, argv);
  // The program name is dropped, so argc must be at least 1.
  return cli::Run(std::vector<std::string>(argv + 1, argv + argc));
}
