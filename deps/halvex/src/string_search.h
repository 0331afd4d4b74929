// Adaptive substring search behind halvex::SearchString. It starts with a
// memchr-driven scan for the first character and moves to Boyer-Moore-
// Horspool, then full Boyer-Moore, only once a work counter shows the
// simpler method losing. Searching backward runs the same code over
// reversed views of both texts.
#ifndef HALVEX_SRC_STRING_SEARCH_H_
#define HALVEX_SRC_STRING_SEARCH_H_

#include <cstddef>
#include <cstdint>

#include "check.h"

namespace halvex::stringsearch {

// A view of a text, read front to back or back to front.
template <typename T>
class Vector {
 public:
  Vector(T* data, size_t length, bool is_forward)
      : start_(data), length_(length), is_forward_(is_forward) {
    HALVEX_CHECK(length > 0 && data != nullptr);
  }

  T* start() const { return start_; }
  size_t length() const { return length_; }
  bool forward() const { return is_forward_; }

  T& operator[](size_t index) const {
    return start_[is_forward_ ? index : length_ - index - 1];
  }

 private:
  T* start_;
  size_t length_;
  bool is_forward_;
};

enum class SearchStrategy {
  kBoyerMooreHorspool,
  kBoyerMoore,
  kInitial,
  kLinear,
  kSingleChar,
};

// One object per search call: it owns the shift tables, so concurrent
// searches never share state.
template <typename Char>
class StringSearch {
 public:
  // Tables cover at most the last kBMMaxShift pattern characters.
  static constexpr int kBMMaxShift = 250;
  // Two-byte characters fall into class c mod kAlphabetSize.
  static constexpr int kAlphabetSize = 256;
  static constexpr size_t kBMMinPatternLength = 8;

  explicit StringSearch(Vector<const Char> pattern);

  // Position of the pattern in subject at or after index (in the view's own
  // direction), or subject.length() when there is none.
  size_t Search(Vector<const Char> subject, size_t index);

 private:
  size_t SingleCharSearch(Vector<const Char> subject, size_t index);
  size_t LinearSearch(Vector<const Char> subject, size_t index);
  size_t InitialSearch(Vector<const Char> subject, size_t index);
  size_t BoyerMooreHorspoolSearch(Vector<const Char> subject, size_t index);
  size_t BoyerMooreSearch(Vector<const Char> subject, size_t index);

  void PopulateBoyerMooreHorspoolTable();
  void PopulateBoyerMooreTable();

  int32_t CharOccurrence(Char c) const {
    return bad_char_shift_table_[static_cast<size_t>(c) % kAlphabetSize];
  }
  // The good-suffix tables are indexed by pattern position less start_.
  int32_t& GoodSuffixShift(size_t position) {
    return good_suffix_shift_table_[position - start_];
  }
  int32_t& Suffix(size_t position) { return suffix_table_[position - start_]; }

  int32_t bad_char_shift_table_[kAlphabetSize];
  int32_t good_suffix_shift_table_[kBMMaxShift + 1];
  int32_t suffix_table_[kBMMaxShift + 1];
  Vector<const Char> pattern_;
  SearchStrategy strategy_;
  size_t start_;
};

}  // namespace halvex::stringsearch

#endif  // HALVEX_SRC_STRING_SEARCH_H_
