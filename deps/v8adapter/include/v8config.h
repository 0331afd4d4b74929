// Attribute macros used across the public headers.
#ifndef V8ADAPTER_V8CONFIG_H_
#define V8ADAPTER_V8CONFIG_H_

#define V8_EXPORT
#define V8_INLINE inline __attribute__((always_inline))
#define V8_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#define V8_NODISCARD [[nodiscard]]
#define V8_DEPRECATED(message) [[deprecated(message)]]
// Expands to nothing, so marked declarations raise no warning, unlike V8_DEPRECATED.
#define V8_DEPRECATE_SOON(message)
// The double negation turns a truthy value such as 4 into 1, the value the hint expects.
#define V8_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define V8_UNLIKELY(condition) __builtin_expect(!!(condition), 0)

#endif  // V8ADAPTER_V8CONFIG_H_
