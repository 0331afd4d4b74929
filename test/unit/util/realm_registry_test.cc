#include "vorn_realm_registry.h"

#include <thread>

#include "gtest/gtest.h"

namespace vorn {
namespace {

struct Data {};

// Realms are only keys here, never dereferenced.
Realm* FakeRealm(int n) { return reinterpret_cast<Realm*>(0x1000 * n); }

TEST(RealmRegistry, NewestDataServesAndOnlyItUnlistsTheRealm) {
  using Registry = RealmRegistry<Data>;
  Data first, second, other;
  EXPECT_EQ(Registry::Get(FakeRealm(1)), nullptr);
  EXPECT_EQ(Registry::Get(nullptr), nullptr);

  Registry::Add(FakeRealm(1), &first);
  Registry::Add(FakeRealm(2), &other);
  // The realm loads the binding again: the newer data serves it, and the
  // older one going away leaves it listed.
  Registry::Add(FakeRealm(1), &second);
  EXPECT_EQ(Registry::Get(FakeRealm(1)), &second);
  Registry::Remove(FakeRealm(1), &first);
  EXPECT_EQ(Registry::Get(FakeRealm(1)), &second);

  Registry::Remove(FakeRealm(1), &second);
  EXPECT_EQ(Registry::Get(FakeRealm(1)), nullptr);
  EXPECT_EQ(Registry::Get(FakeRealm(2)), &other);
  Registry::Remove(FakeRealm(2), &other);
  EXPECT_EQ(Registry::Get(FakeRealm(2)), nullptr);
  // Removing from an emptied registry is harmless.
  Registry::Remove(FakeRealm(2), &other);
}

TEST(RealmRegistry, EachThreadSeesOnlyItsOwnRealms) {
  using Registry = RealmRegistry<Data>;
  Data mine, theirs;
  Registry::Add(FakeRealm(1), &mine);
  Data* seen_there = &mine;
  std::thread worker([&] {
    seen_there = Registry::Get(FakeRealm(1));
    Registry::Add(FakeRealm(1), &theirs);
    Registry::Remove(FakeRealm(1), &theirs);
  });
  worker.join();
  EXPECT_EQ(seen_there, nullptr);
  EXPECT_EQ(Registry::Get(FakeRealm(1)), &mine);
  Registry::Remove(FakeRealm(1), &mine);
}

}  // namespace
}  // namespace vorn
