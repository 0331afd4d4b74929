// The stubs of libraries loaded on first use, on small libraries of our
// own: arguments of every kind reach the first call, first calls race from
// many threads, load hooks run once and in order, and libraries can be put
// into the global scope.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lazy_library.h"

extern "C" {
double call_args_mix(void);
double call_args_sum(void);
int call_args_loads(void);
long call_race_twice(long value);
double call_race_sum(double a, double b);
long call_hooked_twice(long value);
int call_hooked_loads(void);
long call_first_twice(long value);
}

namespace {

using vorn::lazylib::IsDeferred;
using vorn::lazylib::IsLoaded;

bool Mapped(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(LazyLibraryTest, ArgumentsOfEveryKindReachTheFirstCall) {
  ASSERT_TRUE(IsDeferred("lazytest_args"));
  EXPECT_FALSE(IsLoaded("lazytest_args"));
  EXPECT_FALSE(Mapped("liblazytest_args.so.1"));
  const double expected = 1 + 20 + 300 + 4000 + 5e4 + 6e5 + 0.5 + 0.5 +
                          0.375 + 4 + 10 + 18 + 28 + 40 + 7e6 + 4.5;
  // The first call goes through the resolver, the second straight on.
  EXPECT_EQ(call_args_mix(), expected);
  EXPECT_TRUE(IsLoaded("lazytest_args"));
  EXPECT_TRUE(Mapped("liblazytest_args.so.1"));
  EXPECT_EQ(call_args_mix(), expected);
  // Variadic, with doubles: %al survives the resolver.
  EXPECT_EQ(call_args_sum(), 6.0);
  EXPECT_EQ(call_args_loads(), 1);
  // Loaded on its own: lookups in the whole process do not see it.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "args_mix"), nullptr);
  // The other libraries stay unloaded.
  EXPECT_FALSE(Mapped("liblazytest_race.so.1"));
}

TEST(LazyLibraryTest, FirstCallsRaceFromManyThreads) {
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; t++) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (long i = 0; i < 2000; i++) {
        long value = i * 16 + t;
        if (call_race_twice(value) != 2 * value) wrong++;
        if (call_race_sum(value, 0.5) != value + 0.5) wrong++;
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(IsLoaded("lazytest_race"));
}

std::vector<std::string> hook_log;

void FirstHook() {
  hook_log.push_back("first " + std::to_string(call_first_twice(1)));
}

void HookedHook() {
  hook_log.push_back(std::string("hooked, first loaded: ") +
                     (IsLoaded("lazytest_first") ? "yes" : "no"));
  // The hook's own calls into its library go straight through.
  hook_log.push_back("hooked " + std::to_string(call_hooked_twice(21)));
}

TEST(LazyLibraryTest, HooksRunOnceInOrderBeforeTheFirstCallGoesOn) {
  vorn::lazylib::SetLoadHook("lazytest_first", FirstHook);
  vorn::lazylib::SetLoadHook("lazytest_hooked", HookedHook);
  EXPECT_TRUE(hook_log.empty());
  // The hooked library names the first one to load before it.
  EXPECT_EQ(call_hooked_loads(), 1);
  EXPECT_EQ(hook_log, (std::vector<std::string>{
                          "first 2", "hooked, first loaded: yes", "hooked 42"}));
  EXPECT_EQ(call_hooked_twice(5), 10);
  EXPECT_EQ(call_first_twice(6), 12);
  EXPECT_EQ(hook_log.size(), 3u);
}

TEST(LazyLibraryTest, MakeAllGlobalPutsEveryLibraryInTheGlobalScope) {
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "race_twice"), nullptr);
  vorn::lazylib::MakeAllGlobal();
  for (const char* key :
       {"lazytest_args", "lazytest_race", "lazytest_first", "lazytest_hooked"}) {
    EXPECT_TRUE(IsLoaded(key)) << key;
  }
  auto twice = reinterpret_cast<long (*)(long)>(dlsym(RTLD_DEFAULT, "race_twice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(4), 8);
  EXPECT_EQ(call_race_twice(4), 8);
}

TEST(LazyLibraryTest, UnknownNamesAnswerAsLinkedLibraries) {
  EXPECT_FALSE(IsDeferred("crypto"));
  EXPECT_TRUE(IsLoaded("crypto"));
  vorn::lazylib::Load("crypto");  // nothing to do
  vorn::lazylib::SetLoadHook("crypto", [] { FAIL(); });
}

}  // namespace
