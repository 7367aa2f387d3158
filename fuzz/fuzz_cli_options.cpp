// The command line of qbsetup-cli, options and commands beyond the settings:
// whatever the arguments (separated by NUL bytes in the input), reading them
// ends with the options or with one short message that names what is wrong,
// never throws, and what it takes keeps to the ranges of --help.
#include <string>
#include <vector>

#include "fleet/unit.h"
#include "fuzz/fuzz_support.h"
#include "tools/qbsetup-cli/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> args;
  std::string_view rest = fuzz::Bytes(data, size);
  while (!rest.empty() && args.size() < 64) {
    auto [arg, after] = fuzz::SplitOnce(rest, std::string_view("\0", 1));
    args.emplace_back(arg);
    rest = after;
  }

  fleet::TOptions o;
  std::string error;
  if (!cli::ParseOptions(args, o, error)) {
    // A value is quoted shortly, however long it was.
    QB_FUZZ_REQUIRE(!error.empty() && error.size() < 512);
    return 0;
  }
  QB_FUZZ_REQUIRE(error.empty());
  if (o.Help || o.Version || o.ListKeys || o.ListOptions || o.ListCommands || o.HelpMan) return 0;
  QB_FUZZ_REQUIRE(!o.Command.empty());
  QB_FUZZ_REQUIRE(o.Port >= 1 && o.Port <= 65535);
  QB_FUZZ_REQUIRE(o.Timeout >= 100 && o.Timeout <= 600000);
  QB_FUZZ_REQUIRE(o.Parallel >= 0 && o.Parallel <= 4096);
  QB_FUZZ_REQUIRE(o.Retry >= 0 && o.Retry <= 10);
  QB_FUZZ_REQUIRE(!o.Tcp || !o.Host.empty());
  if (o.Command == "set" || o.Command == "script") {
    std::vector<fleet::TSetting> settings;
    if (fleet::ParseSettings(o.Arguments, settings, error)) {
      for (const fleet::TSetting& s : settings) QB_FUZZ_REQUIRE(fleet::CheckValue(s, error));
    }
  }
  return 0;
}
