// Several units through the engine at once, in one process: what the
// exchanges share (texts, the start-up values, appends to one file) must
// hold up, which the thread sanitizer run checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fleet/apply.h"
#include "fleet/fleet.h"
#include "sim/device.h"
#include "support/temp_dir.h"
#include "tools/qbsetup-cli/cli.h"

namespace {

TEST(FleetInProcess, UnitsLoadAndChangeSideBySide) {
  TempDir dir;
  std::vector<std::unique_ptr<qbsim::SimDevice>> sims;
  std::vector<fleet::TUnit> units;
  for (int i = 0; i < 6; ++i) {
    qbsim::SimOptions options;
    options.tcpAddress = "127.0.0.1";
    options.restartMs = 100;
    options.config.IpAddress = "127.0.0.1";
    options.config.MacAddress = "00:20:4A:00:00:0" + std::to_string(i);
    sims.push_back(std::make_unique<qbsim::SimDevice>(options));
    std::string error;
    ASSERT_TRUE(sims.back()->Start(&error)) << error;
    fleet::TUnit unit;
    unit.Host = "127.0.0.1";
    unit.Port = sims.back()->TcpPort();
    units.push_back(unit);
  }
  fleet::TOptions o;
  o.Json = true;
  o.Timeout = 2000;
  o.TraceFile = dir.file("trace.txt");
  cli::StartLanguage(o);
  fleet::TDesired desired;
  std::string error;
  ASSERT_TRUE(fleet::ParseSettings({"speed=19200", "flow=rts/cts"}, desired.Settings, error));

  std::FILE* out = std::tmpfile();
  fleet::TFleetIo io;
  io.Out = out;
  io.Err = out;
  fleet::TFleetSummary s = fleet::RunFleet(
      units, 6, [&](const fleet::TUnit& u) { return fleet::ApplyToUnit(u, o, desired); }, io);
  std::fclose(out);
  EXPECT_EQ(s.Changed, 6);
  EXPECT_EQ(s.Failed, 0) << fleet::SummaryText(s);
  for (auto& sim : sims) {
    EXPECT_EQ(sim->Config().Speed, 19200u);
    EXPECT_EQ(sim->Config().FlowControl, 1);
  }
  // Each unit traced into a file of its own.
  EXPECT_TRUE(FileExists(dir.file("trace.127.0.0.1-" + std::to_string(units[0].Port) + ".txt")));
}

}  // namespace
