#include "ares_channel_holder.h"

#include <ares.h>
#include <gtest/gtest.h>

#include "cares_channel.h"

namespace vorn {
namespace cares_wrap {
namespace {

int FailingInit(ares_channel*, ares_options*, int) { return ARES_ENOMEM; }

int init_calls = 0;
int SucceedsOnce(ares_channel* channel, ares_options* options, int mask) {
  return init_calls++ == 0 ? ares_init_options(channel, options, mask)
                           : ARES_ENOMEM;
}

bool LibraryHeld() { return AresLibraryReferences() > 0; }

TEST(AresChannelHolderTest, SetupAndDestroy) {
  ASSERT_FALSE(LibraryHeld());
  {
    AresChannelHolder holder;
    ares_options options = {};
    ASSERT_EQ(holder.Setup(&options, 0), ARES_SUCCESS);
    EXPECT_NE(holder.get(), nullptr);
    EXPECT_TRUE(LibraryHeld());
    // Destroying keeps the reference for the next set-up.
    holder.Destroy();
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_TRUE(LibraryHeld());
    ASSERT_EQ(holder.Setup(&options, 0), ARES_SUCCESS);
  }
  EXPECT_FALSE(LibraryHeld());
}

// A set-up that fails after the library was taken leaves no channel and
// gives the reference back exactly once: a second holder's reference
// survives both the failure and the failed holder's destruction.
TEST(AresChannelHolderTest, FailedSetupReleasesTheLibraryOnce) {
  ASSERT_FALSE(LibraryHeld());
  AresChannelHolder working;
  ares_options options = {};
  ASSERT_EQ(working.Setup(&options, 0), ARES_SUCCESS);
  {
    AresChannelHolder failing(FailingInit);
    EXPECT_EQ(failing.Setup(&options, 0), ARES_ENOMEM);
    EXPECT_EQ(failing.get(), nullptr);
    EXPECT_FALSE(failing.holds_library());
  }
  EXPECT_EQ(AresLibraryReferences(), 1);

  // The re-setup path: the channel is destroyed, the new one fails.
  {
    init_calls = 0;
    AresChannelHolder resetup(SucceedsOnce);
    ASSERT_EQ(resetup.Setup(&options, 0), ARES_SUCCESS);
    resetup.Destroy();
    EXPECT_EQ(resetup.Setup(&options, 0), ARES_ENOMEM);
    EXPECT_EQ(resetup.get(), nullptr);
    EXPECT_FALSE(resetup.holds_library());
  }
  EXPECT_EQ(AresLibraryReferences(), 1);
  working.Destroy();
}

TEST(ChannelWrapOptionsTest, OptionsAndTimerPeriod) {
  ares_options options;
  int mask = ChannelWrap::FillOptions(&options, 500, 3, 0, nullptr);
  EXPECT_EQ(mask, ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES |
                      ARES_OPT_SOCK_STATE_CB);
  EXPECT_EQ(options.flags, ARES_FLAG_NOCHECKRESP);
  EXPECT_EQ(options.timeout, 500);
  EXPECT_EQ(options.tries, 3);
  // The cap on the time-out applies to the first try.
  ChannelWrap::FillOptions(&options, 5000, 3, 2000, nullptr);
  EXPECT_EQ(options.timeout, 2000);
  ChannelWrap::FillOptions(&options, -1, 3, 2000, nullptr);
  EXPECT_EQ(options.timeout, 2000);
  ChannelWrap::FillOptions(&options, 1000, 3, 2000, nullptr);
  EXPECT_EQ(options.timeout, 1000);
  for (auto [timeout, period] : {std::pair{500, 500}, {0, 1000}, {-1, 1000},
                                 {5000, 1000}, {1000, 1000}, {1, 1}}) {
    EXPECT_EQ(ChannelWrap::TimerPeriod(timeout), uint64_t(period)) << timeout;
  }
}

}  // namespace
}  // namespace cares_wrap
}  // namespace vorn
