// Maybe<T>: a result that is empty when an exception is pending.
#ifndef V8ADAPTER_V8_MAYBE_H_
#define V8ADAPTER_V8_MAYBE_H_

#include <type_traits>
#include <utility>

#include "v8-forward.h"
#include "v8-local-handle.h"

namespace v8 {

// Pairs a flag with a value stored inline, so emptiness needs no special value of T. The
// constructors are private: instances start from Nothing, Just or JustVoid. Callers then either
// branch (To, FromMaybe) or unwrap with FromJust, ToChecked or Check, which abort when empty.
template <class T>
class Maybe {
 public:
  bool IsNothing() const { return !has_value_; }
  bool IsJust() const { return has_value_; }

  void Check() const {
    if (!IsJust()) api_internal::FromJustIsNothing();
  }
  T ToChecked() const { return FromJust(); }
  // Leaves *out untouched when empty, unlike MaybeLocal::ToLocal, which clears it.
  bool To(T* out) const {
    if (IsJust()) *out = value_;
    return IsJust();
  }
  T FromJust() const& {
    if (!IsJust()) api_internal::FromJustIsNothing();
    return value_;
  }
  // Chosen for temporaries, so the value is moved out; ToChecked is const and copies.
  T FromJust() && {
    if (!IsJust()) api_internal::FromJustIsNothing();
    return std::move(value_);
  }
  T FromMaybe(const T& default_value) const {
    return has_value_ ? value_ : default_value;
  }

  bool operator==(const Maybe& other) const {
    // The values are compared only when both sides hold one; two empty ones are equal.
    return IsJust() == other.IsJust() && (!IsJust() || value_ == other.value_);
  }
  bool operator!=(const Maybe& other) const { return !operator==(other); }

 private:
  // value_() means T must be default-constructible even for Nothing.
  Maybe() : has_value_(false), value_() {}
  explicit Maybe(const T& t) : has_value_(true), value_(t) {}
  explicit Maybe(T&& t) : has_value_(true), value_(std::move(t)) {}

  bool has_value_;
  T value_;

  template <class U> friend Maybe<U> Nothing();
  template <class U> friend Maybe<std::decay_t<U>> Just(U&& u);
};

template <class T>
inline Maybe<T> Nothing() {
  return Maybe<T>();
}

// For an int lvalue T deduces as int&; decay makes the result Maybe<int>.
template <class T>
inline Maybe<std::decay_t<T>> Just(T&& t) {
  return Maybe<std::decay_t<T>>(std::forward<T>(t));
}

template <>
class Maybe<void> {
 public:
  bool IsNothing() const { return !is_valid_; }
  bool IsJust() const { return is_valid_; }
  void Check() const {
    if (!IsJust()) api_internal::FromJustIsNothing();
  }
  bool operator==(const Maybe& other) const {
    return IsJust() == other.IsJust();
  }
  bool operator!=(const Maybe& other) const { return !operator==(other); }

 private:
  // Tells the valid constructor apart from the default one, which Nothing<void>() uses.
  struct JustTag {};
  Maybe() : is_valid_(false) {}
  explicit Maybe(JustTag) : is_valid_(true) {}
  bool is_valid_;

  template <class U> friend Maybe<U> Nothing();
  friend Maybe<void> JustVoid();
};

inline Maybe<void> JustVoid() { return Maybe<void>(Maybe<void>::JustTag()); }

}  // namespace v8

#endif  // V8ADAPTER_V8_MAYBE_H_
