// mirrel: a high-dynamic-range histogram of non-negative 64-bit samples.
//
// Values are counted in buckets whose width grows with the value, so that
// every recorded value is kept to a fixed number of significant decimal
// figures (1 to 5) over the whole range from `lowest` to `highest`. Bucket
// b covers the values [2^b, 2^(b+1)) times the unit, split in equal
// sub-buckets; the first bucket is exact. Memory is fixed at creation.
//
// Not thread-safe: callers that share a histogram lock around it.
#ifndef MIRREL_H_
#define MIRREL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirrel {

class Histogram {
 public:
  // Returns null when the options are refused: lowest below 1, highest
  // below twice lowest, or figures outside 1 to 5.
  static std::unique_ptr<Histogram> Create(int64_t lowest, int64_t highest,
                                           int figures);

  // False when the value lies outside [0, highest]: nothing is counted.
  bool Record(int64_t value) { return RecordMany(value, 1); }
  bool RecordMany(int64_t value, int64_t count);
  void Reset();

  // Adds every sample of `other`; returns how many did not fit this one.
  int64_t Add(const Histogram& other);

  int64_t total_count() const { return total_count_; }
  int64_t lowest() const { return lowest_; }
  int64_t highest() const { return highest_; }
  int figures() const { return figures_; }

  // Smallest recorded value's bucket start; INT64_MAX when empty.
  int64_t Min() const;
  // Largest recorded value's bucket end; 0 when empty.
  int64_t Max() const;
  // Over the bucket middles; NaN when empty.
  double Mean() const;
  double Stddev() const;
  // The bucket end of the sample at percentile p (clamped to 100); 0 when
  // empty.
  int64_t ValueAtPercentile(double p) const;

  // Walks the percentiles 0, 50, 75, 87.5, ... (ticks_per_half steps for
  // every halving of the distance to 100), then 100 itself.
  class PercentileIterator {
   public:
    PercentileIterator(const Histogram& histogram, int ticks_per_half);
    bool Next();
    double percentile() const { return percentile_; }
    // Start of the bucket holding the sample at percentile().
    int64_t value() const { return value_; }

   private:
    bool StepBucket();

    const Histogram& histogram_;
    int ticks_per_half_;
    int32_t index_ = -1;
    int64_t count_ = 0;
    int64_t cumulative_ = 0;
    int64_t value_ = 0;
    double percentile_ = 0;
    double target_ = 0;
    bool seen_last_ = false;
  };

  // Bytes held by the histogram and its counts.
  size_t MemorySize() const;

  int64_t LowestEquivalent(int64_t value) const;
  int64_t HighestEquivalent(int64_t value) const;
  int64_t MedianEquivalent(int64_t value) const;

 private:
  Histogram() = default;

  int32_t BucketIndex(int64_t value) const;
  int32_t CountsIndex(int64_t value) const;
  int64_t ValueAtIndex(int32_t index) const;
  int64_t EquivalentRangeSize(int64_t value) const;

  int64_t lowest_ = 1;
  int64_t highest_ = 0;
  int figures_ = 3;
  int32_t unit_magnitude_ = 0;
  int32_t sub_bucket_half_count_magnitude_ = 0;
  int32_t sub_bucket_half_count_ = 0;
  int32_t sub_bucket_count_ = 0;
  int64_t sub_bucket_mask_ = 0;
  int32_t bucket_count_ = 0;
  int64_t min_value_ = INT64_MAX;
  int64_t max_value_ = 0;
  int64_t total_count_ = 0;
  std::vector<int64_t> counts_;
};

}  // namespace mirrel

#endif  // MIRREL_H_
