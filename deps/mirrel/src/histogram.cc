// Bucket layout: with H = 2^k sub-buckets per half bucket (the smallest
// power of two that keeps `figures` decimal figures exact), bucket 0 holds
// the values [0, 2H) one unit apart and bucket b > 0 the values
// [H 2^b, 2H 2^b) in steps of 2^b units. The counts array stores bucket 0
// whole and only the upper half of every later bucket, since its lower
// half is the previous bucket's range.
#include "mirrel.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace mirrel {

namespace {

// Gives the smallest exponent whose power of two is at least value: 2000 gives 11, since 1024 is
// too small and 2048 is enough.
int32_t CeilLog2(int64_t value) {
  int32_t magnitude = 0;
  while ((int64_t{1} << magnitude) < value) magnitude++;
  return magnitude;
}

}  // namespace

std::unique_ptr<Histogram> Histogram::Create(int64_t lowest, int64_t highest,
                                             int figures) {
  // Comparing with highest / 2 instead of doubling lowest keeps the check from overflowing.
  if (lowest < 1 || figures < 1 || figures > 5 || lowest > highest / 2) {
    return nullptr;
  }
  std::unique_ptr<Histogram> h(new Histogram());
  h->lowest_ = lowest;
  h->highest_ = highest;
  h->figures_ = figures;
  // Twice 10^figures, so that the upper half of a bucket still has at least 10^figures steps.
  // Three figures ask for 2000, rounded up to 2048 sub-buckets with 1024 in each half.
  int64_t single_unit_range = 2;
  for (int i = 0; i < figures; i++) single_unit_range *= 10;
  // Rounds lowest down to a power of two, which becomes the unit: a lowest of 1000 gives magnitude
  // 9, a unit of 512.
  h->unit_magnitude_ = 63 - std::countl_zero(static_cast<uint64_t>(lowest));
  int32_t count_magnitude = CeilLog2(single_unit_range);
  h->sub_bucket_half_count_magnitude_ = std::max(count_magnitude, 1) - 1;
  // Keeps the end of bucket 0, computed below, at 2^62 or less, so that it fits in an int64_t.
  if (h->unit_magnitude_ + h->sub_bucket_half_count_magnitude_ > 61) {
    return nullptr;
  }
  h->sub_bucket_count_ = 1 << (h->sub_bucket_half_count_magnitude_ + 1);
  h->sub_bucket_half_count_ = h->sub_bucket_count_ / 2;
  h->sub_bucket_mask_ = static_cast<int64_t>(h->sub_bucket_count_ - 1)
                        << h->unit_magnitude_;

  // Buckets until the first value past `highest` is out of reach.
  int64_t smallest_untrackable =
      static_cast<int64_t>(h->sub_bucket_count_) << h->unit_magnitude_;
  int32_t buckets = 1;
  while (smallest_untrackable <= highest) {
    // Another doubling would overflow, and one more bucket already reaches INT64_MAX.
    if (smallest_untrackable > INT64_MAX / 2) {
      buckets++;
      break;
    }
    smallest_untrackable <<= 1;
    buckets++;
  }
  h->bucket_count_ = buckets;
  // Bucket 0 takes two halves and each later bucket one, hence buckets + 1. With lowest 1, highest
  // 3600000 and three figures there are 12 buckets and 13 * 1024 slots.
  h->counts_.assign(static_cast<size_t>(buckets + 1) * h->sub_bucket_half_count_,
                    0);
  return h;
}

// Counts the bits of the value beyond those bucket 0 can hold. Or-ing in the mask sets a floor on
// that bit count, so small values, zero included, land in bucket 0 rather than a negative one.
// With a unit of 1 and 2048 sub-buckets, 5000 needs 13 bits and falls in bucket 13 - 11 = 2.
int32_t Histogram::BucketIndex(int64_t value) const {
  int32_t pow2_ceiling =
      64 - std::countl_zero(static_cast<uint64_t>(value | sub_bucket_mask_));
  return pow2_ceiling - unit_magnitude_ -
         (sub_bucket_half_count_magnitude_ + 1);
}

// Continuing with 5000 in bucket 2: its sub-bucket is 5000 >> 2 = 1250, and the slot is (3 << 10)
// + (1250 - 1024) = 3298. In bucket 0 the last term may be negative, which brings the value 5 to
// slot 5.
int32_t Histogram::CountsIndex(int64_t value) const {
  int32_t bucket = BucketIndex(value);
  int32_t sub_bucket =
      static_cast<int32_t>(value >> (bucket + unit_magnitude_));
  return ((bucket + 1) << sub_bucket_half_count_magnitude_) +
         (sub_bucket - sub_bucket_half_count_);
}

// Inverse of CountsIndex, giving the lowest value of a slot: 3298 splits into bucket 2 and
// sub-bucket 226 + 1024 = 1250, and 1250 << 2 is 5000.
int64_t Histogram::ValueAtIndex(int32_t index) const {
  int32_t bucket = (index >> sub_bucket_half_count_magnitude_) - 1;
  int32_t sub_bucket =
      (index & (sub_bucket_half_count_ - 1)) + sub_bucket_half_count_;
  // The first half of bucket 0 comes out as bucket -1, because its sub-buckets have no half count
  // to add back.
  if (bucket < 0) {
    sub_bucket -= sub_bucket_half_count_;
    bucket = 0;
  }
  return static_cast<int64_t>(sub_bucket) << (bucket + unit_magnitude_);
}

int64_t Histogram::EquivalentRangeSize(int64_t value) const {
  int32_t bucket = BucketIndex(value);
  int64_t sub_bucket = value >> (bucket + unit_magnitude_);
  int32_t adjusted = sub_bucket >= sub_bucket_count_ ? bucket + 1 : bucket;
  return int64_t{1} << (unit_magnitude_ + adjusted);
}

// Clears the bits the bucket cannot resolve, so 5003 becomes 5000 when the step is 4.
int64_t Histogram::LowestEquivalent(int64_t value) const {
  int32_t bucket = BucketIndex(value);
  int64_t sub_bucket = value >> (bucket + unit_magnitude_);
  return sub_bucket << (bucket + unit_magnitude_);
}

int64_t Histogram::HighestEquivalent(int64_t value) const {
  // Unsigned: the top bucket of a full-range histogram ends at 2^63 - 1.
  uint64_t next = static_cast<uint64_t>(LowestEquivalent(value)) +
                  static_cast<uint64_t>(EquivalentRangeSize(value));
  return static_cast<int64_t>(next - 1);
}

// For a step of 4 starting at 5000 this is 5002; a step of 1 gives the value itself.
int64_t Histogram::MedianEquivalent(int64_t value) const {
  return LowestEquivalent(value) + (EquivalentRangeSize(value) >> 1);
}

bool Histogram::RecordMany(int64_t value, int64_t count) {
  if (value < 0 || value > highest_) return false;
  int32_t index = CountsIndex(value);
  if (index < 0 || static_cast<size_t>(index) >= counts_.size()) return false;
  counts_[index] += count;
  total_count_ += count;
  // Zero is left out of min_value_; Min() detects it through slot 0 instead.
  if (value != 0 && value < min_value_) min_value_ = value;
  if (value > max_value_) max_value_ = value;
  return true;
}

void Histogram::Reset() {
  std::fill(counts_.begin(), counts_.end(), 0);
  total_count_ = 0;
  min_value_ = INT64_MAX;
  max_value_ = 0;
}

// Replays each occupied slot at its lowest value, so samples keep only the resolution of the other
// histogram. A slot whose start is refused here is dropped with its whole count.
int64_t Histogram::Add(const Histogram& other) {
  int64_t dropped = 0;
  for (size_t i = 0; i < other.counts_.size(); i++) {
    int64_t count = other.counts_[i];
    if (count == 0) continue;
    if (!RecordMany(other.ValueAtIndex(static_cast<int32_t>(i)), count)) {
      dropped += count;
    }
  }
  return dropped;
}

int64_t Histogram::Min() const {
  if (total_count_ == 0) return INT64_MAX;
  // Slot 0 spans a whole unit, so with a unit of 512 a sample of 300 is also reported as 0.
  if (counts_[0] > 0) return 0;
  return LowestEquivalent(min_value_);
}

int64_t Histogram::Max() const {
  if (max_value_ == 0) return 0;
  return HighestEquivalent(max_value_);
}

double Histogram::Mean() const {
  if (total_count_ == 0) return NAN;
  double total = 0;
  for (size_t i = 0; i < counts_.size(); i++) {
    if (counts_[i] == 0) continue;
    int64_t value = ValueAtIndex(static_cast<int32_t>(i));
    total += static_cast<double>(counts_[i]) *
             static_cast<double>(MedianEquivalent(value));
  }
  return total / static_cast<double>(total_count_);
}

// Population deviation, dividing by the full count. It uses the same bucket middles as Mean(), so
// the two stay consistent.
double Histogram::Stddev() const {
  if (total_count_ == 0) return NAN;
  double mean = Mean();
  double deviation_total = 0;
  for (size_t i = 0; i < counts_.size(); i++) {
    if (counts_[i] == 0) continue;
    double deviation =
        static_cast<double>(MedianEquivalent(ValueAtIndex(static_cast<int32_t>(i)))) -
        mean;
    deviation_total += deviation * deviation * static_cast<double>(counts_[i]);
  }
  return std::sqrt(deviation_total / static_cast<double>(total_count_));
}

int64_t Histogram::ValueAtPercentile(double p) const {
  double requested = std::min(std::max(p, 0.0), 100.0);
  // Turns the percentile into a rank rounded to the nearest sample: with 10 samples, 99 gives 9.9
  // + 0.5, cut to rank 10.
  int64_t wanted = static_cast<int64_t>(
      requested / 100.0 * static_cast<double>(total_count_) + 0.5);
  // A rank of 0 would match the first slot even if it were empty; rank 1 makes percentile 0 find
  // the smallest sample.
  wanted = std::max<int64_t>(wanted, 1);
  int64_t seen = 0;
  for (size_t i = 0; i < counts_.size(); i++) {
    seen += counts_[i];
    if (seen >= wanted) {
      return HighestEquivalent(ValueAtIndex(static_cast<int32_t>(i)));
    }
  }
  return 0;
}

size_t Histogram::MemorySize() const {
  return sizeof(*this) + counts_.capacity() * sizeof(int64_t);
}

// Keeps a reference, so the histogram must outlive the iterator. At least one tick is forced
// because Next() divides by the tick count.
Histogram::PercentileIterator::PercentileIterator(const Histogram& histogram,
                                                  int ticks_per_half)
    : histogram_(histogram), ticks_per_half_(std::max(ticks_per_half, 1)) {}

// Stops once all samples are accumulated, which leaves value_ on the last occupied slot for the
// closing step.
bool Histogram::PercentileIterator::StepBucket() {
  if (cumulative_ >= histogram_.total_count_) return false;
  index_++;
  if (static_cast<size_t>(index_) >= histogram_.counts_.size()) return false;
  count_ = histogram_.counts_[index_];
  cumulative_ += count_;
  value_ = histogram_.ValueAtIndex(index_);
  return true;
}

bool Histogram::PercentileIterator::Next() {
  // An empty histogram comes straight here and yields a single step at 100 with value 0.
  if (cumulative_ >= histogram_.total_count_) {
    // Every sample seen: one closing step at 100.
    if (seen_last_) return false;
    seen_last_ = true;
    percentile_ = 100;
    return true;
  }
  if (index_ == -1 && !StepBucket()) return false;
  // The current slot is tested before moving on, so one slot holding many samples can answer
  // several targets in successive calls.
  do {
    double reached = 100.0 * static_cast<double>(cumulative_) /
                     static_cast<double>(histogram_.total_count_);
    // Leading empty slots have reached 0 percent, which would satisfy the first target of 0; the
    // count test skips them.
    if (count_ != 0 && target_ <= reached) {
      percentile_ = target_;
      // Steps halve with every halving of the distance to 100.
      double remaining = 100.0 - target_;
      if (remaining <= 0) {
        target_ = INFINITY;
      } else {
        // With one tick per half, target 0 gives 1 halving and a step of 100 / 2, target 50 gives
        // 2 and a step of 100 / 4, and 75 gives 3 and 12.5.
        int64_t halvings =
            static_cast<int64_t>(std::log2(100.0 / remaining)) + 1;
        double ticks =
            static_cast<double>(ticks_per_half_) * std::exp2(halvings);
        double next = target_ + 100.0 / ticks;
        // Rounding can stall the step just below 100: jump to it instead.
        if (next > target_) target_ = next;
        else target_ = target_ < 100 ? 100 : INFINITY;
      }
      return true;
    }
  } while (StepBucket());
  if (seen_last_) return false;
  seen_last_ = true;
  percentile_ = 100;
  return true;
}

}  // namespace mirrel
