/*
 * Finds a needle in a haystack of one-byte or two-byte units, forwards or backwards, and returns
 * the haystack length when there is no match. SearchString wraps both in direction-aware views, so
 * the search code works on logical positions, and maps the result back to a real offset.
 * StringSearch picks its strategy from the pattern length. Longer patterns start with a cheap scan
 * that keeps a running cost and moves up to Boyer-Moore-Horspool, then to full Boyer-Moore,
 * building each table just before it is needed.
 */
#include "string_search.h"

#include <cstring>

#include "halvex.h"

namespace halvex::stringsearch {

namespace {

// For two-byte text the byte scan looks for the rarer-looking of the two
// bytes: the higher-valued one, as low values (e.g. 0x00 in Latin-range
// text) are the most common.
inline uint8_t HighestValueByte(uint16_t c) {
  uint8_t high = static_cast<uint8_t>(c >> 8);
  uint8_t low = static_cast<uint8_t>(c & 0xFF);
  return high > low ? high : low;
}

inline uint8_t HighestValueByte(uint8_t c) { return c; }

// Finds pattern[0] in subject at a position in [index, subject.length() -
// pattern.length()], in the view's direction. Returns subject.length() when
// there is none.
template <typename Char>
size_t FindFirstCharacter(Vector<const Char> pattern,
                          Vector<const Char> subject, size_t index) {
  const Char first = pattern[0];
  // The number of possible start positions. The pattern must hold at least one unit and be no
  // longer than the subject, or the unsigned subtraction wraps.
  const size_t max_n = subject.length() - pattern.length() + 1;
  const uint8_t search_byte = HighestValueByte(first);
  size_t pos = index;
  while (pos < max_n) {
    const size_t bytes = (max_n - pos) * sizeof(Char);
    const void* hit;
    if (subject.forward()) {
      hit = memchr(subject.start() + pos, search_byte, bytes);
    } else {
      // Logical positions [pos, max_n) are the physical units
      // [pattern length - 1, length - 1 - pos].
      hit = memrchr(subject.start() + pattern.length() - 1, search_byte,
                    bytes);
    }
    if (hit == nullptr) return subject.length();
    // Align a hit in either byte of a unit down to the unit's start.
    uintptr_t address = reinterpret_cast<uintptr_t>(hit);
    // The offset is taken from the subject's start, not from address zero: a hit 7 bytes in, with
    // two-byte units, moves back to byte 6, which is unit 3.
    address -= (address - reinterpret_cast<uintptr_t>(subject.start())) %
               sizeof(Char);
    size_t raw = (address - reinterpret_cast<uintptr_t>(subject.start())) /
                 sizeof(Char);
    pos = subject.forward() ? raw : subject.length() - raw - 1;
    // For one-byte units the byte hit is already the match. A two-byte hit needs the full compare,
    // as 0x41 also occurs in 0x0041 and 0x4100.
    if (sizeof(Char) == 1 || subject[pos] == first) return pos;
    ++pos;  // The byte matched but the whole unit did not.
  }
  return subject.length();
}

}  // namespace

// start_ limits the Boyer-Moore tables to the last kBMMaxShift units of the pattern, which bounds
// their set-up cost; for patterns no longer than that it is 0 and the tables cover everything.
template <typename Char>
StringSearch<Char>::StringSearch(Vector<const Char> pattern)
    : pattern_(pattern),
      start_(pattern.length() > static_cast<size_t>(kBMMaxShift)
                 ? pattern.length() - kBMMaxShift
                 : 0) {
  if (pattern.length() == 1) {
    strategy_ = SearchStrategy::kSingleChar;
  } else if (pattern.length() < kBMMinPatternLength) {
    strategy_ = SearchStrategy::kLinear;
  } else {
    strategy_ = SearchStrategy::kInitial;
  }
}

template <typename Char>
size_t StringSearch<Char>::Search(Vector<const Char> subject, size_t index) {
  switch (strategy_) {
    case SearchStrategy::kBoyerMooreHorspool:
      return BoyerMooreHorspoolSearch(subject, index);
    case SearchStrategy::kBoyerMoore:
      return BoyerMooreSearch(subject, index);
    case SearchStrategy::kInitial:
      return InitialSearch(subject, index);
    case SearchStrategy::kLinear:
      return LinearSearch(subject, index);
    case SearchStrategy::kSingleChar:
      return SingleCharSearch(subject, index);
  }
  return subject.length();
}

template <typename Char>
size_t StringSearch<Char>::SingleCharSearch(Vector<const Char> subject,
                                            size_t index) {
  return FindFirstCharacter(pattern_, subject, index);
}

template <typename Char>
size_t StringSearch<Char>::LinearSearch(Vector<const Char> subject,
                                        size_t index) {
  const size_t pattern_length = pattern_.length();
  const size_t n = subject.length() - pattern_length;
  for (size_t i = index; i <= n; ++i) {
    i = FindFirstCharacter(pattern_, subject, i);
    if (i == subject.length()) return subject.length();
    size_t j = 1;
    while (j < pattern_length && pattern_[j] == subject[i + j]) ++j;
    if (j == pattern_length) return i;
  }
  return subject.length();
}

template <typename Char>
size_t StringSearch<Char>::InitialSearch(Vector<const Char> subject,
                                         size_t index) {
  const size_t pattern_length = pattern_.length();
  // Badness counts the work done beyond one look per subject character;
  // once it turns positive a table-driven search is worth its set-up cost.
  int64_t badness = -10 - 4 * static_cast<int64_t>(pattern_length);
  const size_t n = subject.length() - pattern_length;
  for (size_t i = index; i <= n; ++i) {
    // A pattern of 20 units starts at -90. Each candidate costs 1 plus the units that matched, so
    // candidates failing at the second unit cost 2, and after 45 of them the next one triggers the
    // switch.
    ++badness;
    if (badness > 0) {
      PopulateBoyerMooreHorspoolTable();
      strategy_ = SearchStrategy::kBoyerMooreHorspool;
      return BoyerMooreHorspoolSearch(subject, i);
    }
    i = FindFirstCharacter(pattern_, subject, i);
    if (i == subject.length()) return subject.length();
    size_t j = 1;
    while (j < pattern_length && pattern_[j] == subject[i + j]) ++j;
    if (j == pattern_length) return i;
    badness += static_cast<int64_t>(j);
  }
  return subject.length();
}

template <typename Char>
size_t StringSearch<Char>::BoyerMooreHorspoolSearch(Vector<const Char> subject,
                                                    size_t start_index) {
  const int64_t subject_length = static_cast<int64_t>(subject.length());
  const int64_t pattern_length = static_cast<int64_t>(pattern_.length());
  const int64_t last_index = subject_length - pattern_length;
  int64_t badness = -pattern_length;

  const Char last_char = pattern_[pattern_length - 1];
  // How far the pattern can move once its last unit has matched but the rest has not: the distance
  // to that unit's previous occurrence. In "abcab" the last 'b' recurs at 1, so the shift is 3.
  const int64_t last_char_shift =
      pattern_length - 1 - CharOccurrence(last_char);

  int64_t index = static_cast<int64_t>(start_index);
  while (index <= last_index) {
    int64_t j = pattern_length - 1;
    Char subject_char;
    // A mismatch at the last unit moves the pattern until its latest earlier occurrence of the
    // subject's unit lines up.
    while (last_char != (subject_char = subject[index + j])) {
      int64_t shift = j - CharOccurrence(subject_char);
      index += shift;
      badness += 1 - shift;  // Never positive: skipping pays for the look.
      // Tested inside the loop, because the next look would otherwise read past the subject's end.
      if (index > last_index) return subject.length();
    }
    --j;
    while (j >= 0 && pattern_[j] == subject[index + j]) --j;
    if (j < 0) return static_cast<size_t>(index);
    index += last_char_shift;
    // Characters compared count against us, characters skipped for us.
    badness += (pattern_length - j) - last_char_shift;
    if (badness > 0) {
      PopulateBoyerMooreTable();
      strategy_ = SearchStrategy::kBoyerMoore;
      return BoyerMooreSearch(subject, static_cast<size_t>(index));
    }
  }
  return subject.length();
}

template <typename Char>
size_t StringSearch<Char>::BoyerMooreSearch(Vector<const Char> subject,
                                            size_t start_index) {
  const int64_t subject_length = static_cast<int64_t>(subject.length());
  const int64_t pattern_length = static_cast<int64_t>(pattern_.length());
  const int64_t last_index = subject_length - pattern_length;
  const int64_t start = static_cast<int64_t>(start_);

  const Char last_char = pattern_[pattern_length - 1];
  int64_t index = static_cast<int64_t>(start_index);
  while (index <= last_index) {
    int64_t j = pattern_length - 1;
    Char c;
    while (last_char != (c = subject[index + j])) {
      int64_t shift = j - CharOccurrence(c);
      index += shift;
      if (index > last_index) return subject.length();
    }
    while (j >= 0 && pattern_[j] == (c = subject[index + j])) --j;
    if (j < 0) return static_cast<size_t>(index);
    if (j < start) {
      // The mismatch lies before the part the tables describe: fall back
      // to the Horspool shift.
      index += pattern_length - 1 - CharOccurrence(last_char);
    } else {
      // The suffix from j + 1 on has matched. The bad-character shift can be zero or negative when
      // c occurs to the right of j; the good-suffix shift is positive, so taking the larger keeps
      // the search moving.
      int64_t good_suffix_shift = GoodSuffixShift(j + 1);
      int64_t bad_char_shift = j - CharOccurrence(c);
      index += good_suffix_shift > bad_char_shift ? good_suffix_shift
                                                  : bad_char_shift;
    }
  }
  return subject.length();
}

template <typename Char>
void StringSearch<Char>::PopulateBoyerMooreHorspoolTable() {
  const size_t pattern_length = pattern_.length();
  // A unit not found in the covered tail is treated as sitting just before it. With start_ at 5
  // the fill is 4, so no shift passes a possible match in the uncovered head.
  const int32_t fill = start_ == 0 ? -1 : static_cast<int32_t>(start_) - 1;
  for (int32_t& entry : bad_char_shift_table_) entry = fill;
  // Ascending order lets the latest occurrence win, giving the smallest shift. Two-byte units that
  // share a slot can only shorten a shift, not skip a match. The last position stays out, as its
  // own shift would be 0.
  for (size_t i = start_; i + 1 < pattern_length; ++i) {
    bad_char_shift_table_[static_cast<size_t>(pattern_[i]) % kAlphabetSize] =
        static_cast<int32_t>(i);
  }
}

// The standard good-suffix construction, over pattern positions start_ to
// the pattern length only.
template <typename Char>
void StringSearch<Char>::PopulateBoyerMooreTable() {
  const size_t pattern_length = pattern_.length();
  const size_t start = start_;
  const int32_t length = static_cast<int32_t>(pattern_length - start);

  // The full length is both the largest shift and the mark for an entry not yet set.
  for (size_t i = start; i < pattern_length; ++i) GoodSuffixShift(i) = length;
  GoodSuffixShift(pattern_length) = 1;
  // One past the end stops the inner loop below once no shorter suffix is left to try.
  Suffix(pattern_length) = static_cast<int32_t>(pattern_length + 1);

  const Char last_char = pattern_[pattern_length - 1];
  size_t suffix = pattern_length + 1;
  size_t i = pattern_length;
  while (i > start) {
    Char c = pattern_[i - 1];
    while (suffix <= pattern_length && c != pattern_[suffix - 1]) {
      // The suffix recurs at i with a different unit before it, so a shift of suffix - i lines the
      // two up. i runs downwards, so the first value stored is the smallest and is kept.
      if (GoodSuffixShift(suffix) == length) {
        GoodSuffixShift(suffix) = static_cast<int32_t>(suffix - i);
      }
      suffix = static_cast<size_t>(Suffix(suffix));
    }
    Suffix(--i) = static_cast<int32_t>(--suffix);
    if (suffix == pattern_length) {
      // No suffix to extend: only the last character can start one.
      while (i > start && pattern_[i - 1] != last_char) {
        if (GoodSuffixShift(pattern_length) == length) {
          GoodSuffixShift(pattern_length) =
              static_cast<int32_t>(pattern_length - i);
        }
        Suffix(--i) = static_cast<int32_t>(pattern_length);
      }
      if (i > start) Suffix(--i) = static_cast<int32_t>(--suffix);
    }
  }

  // Entries still unset fall back to the longest pattern ending that is also its beginning. For
  // "abcab" that is "ab" at 3, so entries 0 to 3 get 3; then suffix moves on to 5 and entry 4 gets
  // 5.
  if (suffix < pattern_length) {
    for (size_t k = start; k <= pattern_length; ++k) {
      if (GoodSuffixShift(k) == length) {
        GoodSuffixShift(k) = static_cast<int32_t>(suffix - start);
      }
      if (k == suffix) suffix = static_cast<size_t>(Suffix(suffix));
    }
  }
}

template class StringSearch<uint8_t>;
template class StringSearch<uint16_t>;

}  // namespace halvex::stringsearch

namespace halvex {

template <typename Char>
size_t SearchString(const Char* haystack, size_t haystack_length,
                    const Char* needle, size_t needle_length,
                    size_t start_index, bool is_forward) {
  if (haystack_length < needle_length) return haystack_length;
  stringsearch::Vector<const Char> subject(haystack, haystack_length,
                                           is_forward);
  stringsearch::Vector<const Char> pattern(needle, needle_length, is_forward);
  const size_t diff = haystack_length - needle_length;
  size_t relative_start;
  if (is_forward) {
    // No occurrence can start past diff; answering here also keeps the
    // scans below from running outside the haystack.
    if (start_index > diff) return haystack_length;
    relative_start = start_index;
  } else {
    // Backwards, start_index is the highest offset where a match may begin. With 10 units and a
    // needle of 3, diff is 7 and an offset of 5 becomes logical 2; one past diff starts at 0.
    relative_start = start_index > diff ? 0 : diff - start_index;
  }
  stringsearch::StringSearch<Char> search(pattern);
  size_t pos = search.Search(subject, relative_start);
  // Checked before the mapping, since diff - pos would wrap for the not-found value. A backward
  // hit at logical 2 maps back to 7 - 2 = 5.
  if (pos == haystack_length) return haystack_length;
  return is_forward ? pos : diff - pos;
}

template size_t SearchString<uint8_t>(const uint8_t*, size_t, const uint8_t*,
                                      size_t, size_t, bool);
template size_t SearchString<uint16_t>(const uint16_t*, size_t,
                                       const uint16_t*, size_t, size_t, bool);

}  // namespace halvex
