/*
 * Exercises Histogram through its public calls, from the options Create accepts to recording,
 * merging, resetting and percentile queries. Tests build their histograms with Make, whose
 * defaults span 1 to INT64_MAX at three figures, and Walk drains a PercentileIterator into pairs
 * for comparison. Tests share no state, and the random samples come from a fixed seed, so a
 * failure repeats.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "mirrel.h"

namespace {

using mirrel::Histogram;

std::unique_ptr<Histogram> Make(int64_t lowest = 1, int64_t highest = INT64_MAX,
                                int figures = 3) {
  auto h = Histogram::Create(lowest, highest, figures);
  EXPECT_NE(h, nullptr);
  return h;
}

TEST(MirrelHistogram, RefusesBadOptions) {
  struct Case {
    int64_t lowest, highest;
    int figures;
    bool ok;
  } cases[] = {
      {0, 100, 3, false},  {-1, 100, 3, false}, {10, 15, 3, false},
      {10, 20, 3, true},   {1, 100, 0, false},  {1, 100, 6, false},
      {1, 100, 5, true},   {1, INT64_MAX, 3, true},
      {INT64_MAX / 4, INT64_MAX, 5, false},  // unit plus precision too wide
  };
  // For a lowest of 10 the table refuses a highest of 15 and accepts 20, so the narrowest usable
  // range ends somewhere between them.
  for (const Case& c : cases) {
    EXPECT_EQ(Histogram::Create(c.lowest, c.highest, c.figures) != nullptr,
              c.ok)
        << c.lowest << " " << c.highest << " " << c.figures;
  }
}

TEST(MirrelHistogram, EmptyAnswers) {
  auto h = Make();
  EXPECT_EQ(h->total_count(), 0);
  EXPECT_EQ(h->Min(), INT64_MAX);
  EXPECT_EQ(h->Max(), 0);
  EXPECT_TRUE(std::isnan(h->Mean()));
  EXPECT_TRUE(std::isnan(h->Stddev()));
  EXPECT_EQ(h->ValueAtPercentile(50), 0);
  Histogram::PercentileIterator it(*h, 1);
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.percentile(), 100);
  EXPECT_FALSE(it.Next());
}

TEST(MirrelHistogram, SmallValuesAreExact) {
  auto h = Make();
  for (int v = 1; v <= 100; v++) ASSERT_TRUE(h->Record(v));
  EXPECT_EQ(h->total_count(), 100);
  EXPECT_EQ(h->Min(), 1);
  EXPECT_EQ(h->Max(), 100);
  EXPECT_DOUBLE_EQ(h->Mean(), 50.5);
  // This is the population deviation: sqrt((100 * 100 - 1) / 12) is 28.866, while dividing by 99
  // instead of 100 would give 29.011 and fail.
  EXPECT_NEAR(h->Stddev(), 28.866, 0.001);
  // Both ends are clamped: 1e-9 still answers the first recorded value, and 250 answers as 100
  // does.
  std::pair<double, int64_t> table[] = {
      {1e-9, 1}, {1, 1}, {25, 25}, {50, 50}, {99, 99}, {100, 100}, {250, 100}};
  for (auto [p, want] : table) EXPECT_EQ(h->ValueAtPercentile(p), want) << p;
}

// Every value lands in a bucket narrower than its 10^-figures share, and
// the bucket bounds enclose it, across the whole range.
TEST(MirrelHistogram, BucketsKeepTheSignificantFigures) {
  std::mt19937_64 random(7);
  for (int figures = 1; figures <= 5; figures++) {
    auto h = Make(1, INT64_MAX, figures);
    for (int i = 0; i < 2000; i++) {
      int shift = static_cast<int>(random() % 63);
      // The total shift runs from 1 to 63, which clears the sign bit and spreads samples over many
      // magnitudes; a result of 0 is raised to 1.
      int64_t v = static_cast<int64_t>(random() >> (1 + shift));
      if (v < 1) v = 1;
      int64_t low = h->LowestEquivalent(v);
      int64_t high = h->HighestEquivalent(v);
      ASSERT_LE(low, v);
      ASSERT_GE(high, v);
      double width = static_cast<double>(high) - static_cast<double>(low);
      // For example, with 3 figures a value of 5000 may share its bucket with values at most 5
      // apart.
      ASSERT_LE(width, static_cast<double>(v) * std::pow(10.0, -figures))
          << figures << " " << v;
    }
  }
}

TEST(MirrelHistogram, RangeEdges) {
  auto full = Make();
  EXPECT_TRUE(full->Record(INT64_MAX));
  EXPECT_EQ(full->Max(), INT64_MAX);  // no overflow at the top bucket
  EXPECT_FALSE(full->Record(-1));
  EXPECT_TRUE(full->Record(0));
  EXPECT_EQ(full->Min(), 0);

  auto narrow = Make(1, 100, 3);
  EXPECT_TRUE(narrow->Record(100));
  EXPECT_FALSE(narrow->Record(101));
  EXPECT_FALSE(narrow->Record(1000));
  EXPECT_EQ(narrow->total_count(), 1);

  // A unit above 1: values below it share the first sub-bucket.
  auto coarse = Make(1000, INT64_MAX, 3);
  EXPECT_TRUE(coarse->Record(5));
  // Min reports the low end of the sub-bucket, so the recorded 5 comes back as 0.
  EXPECT_EQ(coarse->Min(), 0);
}

TEST(MirrelHistogram, AddCountsWhatDoesNotFit) {
  auto narrow = Make(1, 100, 3);
  auto wide = Make();
  narrow->Record(50);
  narrow->Record(7);
  wide->Record(10);
  wide->Record(5000);
  wide->Record(5000);
  EXPECT_EQ(wide->Add(*narrow), 0);
  EXPECT_EQ(wide->total_count(), 5);
  EXPECT_EQ(wide->Min(), 7);
  auto narrow2 = Make(1, 100, 3);
  // Add returns the number of dropped recordings, not of distinct values: 5000 was recorded twice,
  // so 2 are lost while 7, 10 and 50 arrive.
  EXPECT_EQ(narrow2->Add(*wide), 2);
  EXPECT_EQ(narrow2->total_count(), 3);
  EXPECT_EQ(narrow2->Max(), 50);
}

TEST(MirrelHistogram, ResetForgetsEverything) {
  auto h = Make();
  h->Record(12345);
  h->Reset();
  EXPECT_EQ(h->total_count(), 0);
  EXPECT_EQ(h->Min(), INT64_MAX);
  EXPECT_EQ(h->Max(), 0);
  h->Record(3);
  EXPECT_EQ(h->Min(), 3);
  EXPECT_EQ(h->Max(), 3);
}

std::vector<std::pair<double, int64_t>> Walk(const Histogram& h) {
  std::vector<std::pair<double, int64_t>> steps;
  Histogram::PercentileIterator it(h, 1);
  while (it.Next()) {
    steps.emplace_back(it.percentile(), it.value());
    // Stopping at 10001 entries turns an endless walk into a failure of the caller's limit of 200
    // instead of a hang.
    if (steps.size() > 10000) break;  // a stalled walk fails below
  }
  return steps;
}

TEST(MirrelHistogram, PercentileWalkHalvesTheDistance) {
  auto h = Make();
  for (int v = 1; v <= 100; v++) h->Record(v);
  auto steps = Walk(*h);
  ASSERT_GE(steps.size(), 5u);
  ASSERT_LT(steps.size(), 200u);
  // With one tick per halving the percentiles go 0, 50, 75, 87.5; the last needs 87.5 of 100
  // counts, which rounds up to the value 88.
  std::pair<double, int64_t> head[] = {{0, 1}, {50, 50}, {75, 75}, {87.5, 88}};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(steps[i], head[i]) << i;
  EXPECT_EQ(steps.back(), std::make_pair(100.0, int64_t{100}));
  // The final step is left out, so the closing 100 may repeat the percentile before it.
  for (size_t i = 1; i + 1 < steps.size(); i++)
    EXPECT_LT(steps[i - 1].first, steps[i].first);
}

TEST(MirrelHistogram, PercentileWalkEndsForOneRepeatedValue) {
  for (int ticks : {1, 5}) {
    auto h = Make();
    for (int i = 0; i < 1000; i++) h->Record(42);
    Histogram::PercentileIterator it(*h, ticks);
    size_t steps = 0;
    while (it.Next() && steps < 100000) {
      steps++;
      EXPECT_EQ(it.value(), 42);
    }
    EXPECT_LT(steps, 100000u);
    // The iterator keeps its last percentile after Next has returned false.
    EXPECT_EQ(it.percentile(), 100);
  }
}

}  // namespace
