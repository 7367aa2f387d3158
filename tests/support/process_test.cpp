// The one way the tests start programs: what a test relies on when it
// hands a program its input and environment and reads what it wrote, and
// that nothing it started outlives it.
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ChildProcess, InputBothOutputsAndTheExitCode) {
  const TRun run =
      RunProgram("sh", {"-c", "read x; echo out:$x; echo err >&2; exit 3"}, "hello\n", 10000);
  EXPECT_EQ(run.out, "out:hello\n");
  EXPECT_EQ(run.err, "err\n");
  EXPECT_EQ(run.code, 3);
}

// A runtime reads the first or the last of two entries of one name; the
// test's value must be the only one.
TEST(ChildProcess, AnEntryGivenReplacesTheInheritedOne) {
  setenv("QB_PROBE", "inherited", 1);
  const TRun run = RunProgram("env", {}, "", 10000, {"QB_PROBE=given"});
  unsetenv("QB_PROBE");
  EXPECT_TRUE(Has(run.out, "QB_PROBE=given\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "QB_PROBE=inherited")) << run.out;
  EXPECT_EQ(run.out.find("QB_PROBE="), run.out.rfind("QB_PROBE="));
}

TEST(ChildProcess, ErrorsWithTheOutputKeepTheirOrder) {
  TChildOptions o;
  o.caught = {1};
  o.errorsWithOutput = true;
  TChildProcess child("sh", {"-c", "echo 1; echo 2 >&2; echo 3"}, o);
  EXPECT_TRUE(child.ReadToEnd(10000));
  EXPECT_EQ(child.Output(), "1\n2\n3\n");
  EXPECT_EQ(child.WaitExit(10000), 0);
}

// Xvfb writes its display number on a descriptor it is given.
TEST(ChildProcess, ADescriptorOtherThanTheOutputs) {
  TChildOptions o;
  o.caught = {3};
  TChildProcess child("sh", {"-c", "echo 7 >&3"}, o);
  EXPECT_EQ(child.NextLine(10000, 3), "7");
  EXPECT_EQ(child.NextLine(100, 3), "");
}

TEST(ChildProcess, StopEndsAChildThatIgnoresSigterm) {
  TChildProcess child("sh", {"-c", "trap '' TERM; echo ready; exec sleep 600"});
  ASSERT_EQ(child.NextLine(10000), "ready");
  EXPECT_TRUE(child.Running());
  EXPECT_EQ(child.Stop(300), -1) << "ended by SIGKILL";
  EXPECT_FALSE(child.Running());
}

TEST(ChildProcess, AProgramThatCannotStart) {
  TChildProcess child("/nonexistent/program", {});
  EXPECT_FALSE(child.Started());
  EXPECT_EQ(RunProgram("/nonexistent/program", {}).code, -1);
}

}  // namespace
