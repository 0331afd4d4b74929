// The engine library exports an abort() of its own that dies with SIGSEGV;
// programs linking the adapter must still abort with SIGABRT.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

TEST(AbortDeathTest, AbortRaisesSigabrt) {
  EXPECT_EXIT(std::abort(), ::testing::KilledBySignal(SIGABRT), "");
}
