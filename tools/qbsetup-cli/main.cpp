// qbsetup-cli: see tools/qbsetup-cli/cli.h and --help.
#include <string>
#include <vector>

#include "tools/qbsetup-cli/cli.h"
#include "util/output_text.h"
#include "util/startup.h"

int main(int argc, char** argv) {
  cli::WatchInterrupts();
  UtilStartup(argc, argv);
  // What people read is written in the character set of their locale.
  SetOutputCodeset(LocaleCodeset());
  return cli::Run(std::vector<std::string>(argv + 1, argv + argc));
}
