// Regular expressions.
#ifndef V8ADAPTER_V8_REGEXP_H_
#define V8ADAPTER_V8_REGEXP_H_

#include <cstdint>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-object.h"

namespace v8 {

class RegExp : public Object {
 public:
  enum Flags {
    kNone = 0,
    kGlobal = 1 << 0,
    kIgnoreCase = 1 << 1,
    kMultiline = 1 << 2,
    kSticky = 1 << 3,
    kUnicode = 1 << 4,
    kDotAll = 1 << 5,
    kLinear = 1 << 6,
    kHasIndices = 1 << 7,
    kUnicodeSets = 1 << 8,
  };
  static constexpr int kFlagCount = 9;

  V8_WARN_UNUSED_RESULT static MaybeLocal<RegExp> New(Local<Context> context,
                                                      Local<String> pattern, Flags flags);
  // The engine has no backtrack limit; the limit is accepted and ignored.
  V8_WARN_UNUSED_RESULT static MaybeLocal<RegExp> NewWithBacktrackLimit(
      Local<Context> context, Local<String> pattern, Flags flags, uint32_t backtrack_limit);
  // The match result array, or null.
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> Exec(Local<Context> context, Local<String> subject);
  Local<String> GetSource() const;
  Flags GetFlags() const;
  static RegExp* Cast(Value* value) { return static_cast<RegExp*>(value); }
};

}  // namespace v8

#endif  // V8ADAPTER_V8_REGEXP_H_
