// Shared main of every test binary. GUI tests need a platform plugin that
// works without a display; set it here too so the binaries also run when
// started by hand or by ctest's discovery step.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
