#ifndef SRC_DEBUG_UTILS_INL_H_
#define SRC_DEBUG_UTILS_INL_H_

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "debug_utils.h"
#include "util.h"

namespace v8 {
template <class T>
class Local;
class Value;
}  // namespace v8

namespace vorn {

namespace format_internal {

template <typename T>
struct IsLocal : std::false_type {};
template <typename T>
struct IsLocal<v8::Local<T>> : std::true_type {};

template <typename T>
inline constexpr bool kAlwaysFalse = false;

// A string gets its UTF-8 text in double quotes; anything else its detail
// string. Uses the current isolate and context.
std::string ScriptValueText(v8::Local<v8::Value> value);
// The C library's "%p" rendering.
std::string PointerText(const void* pointer);

}  // namespace format_internal

// Octal (3 bits per digit) or hexadecimal (4) digits of a 64-bit value; no
// prefix, no leading zeros.
template <unsigned kBitsPerDigit>
inline std::string ToBaseString(uint64_t value) {
  static_assert(kBitsPerDigit == 3 || kBitsPerDigit == 4);
  constexpr uint64_t kMask = (uint64_t{1} << kBitsPerDigit) - 1;
  char digits[64];
  char* end = digits + sizeof(digits);
  char* p = end;
  do {
    *--p = "0123456789abcdef"[value & kMask];
    value >>= kBitsPerDigit;
  } while (value != 0);
  return std::string(p, end);
}

struct ToStringHelper {
  // The plain text form ("d", "i", "s", "u") of one argument.
  template <typename Arg>
  static std::string Convert(const Arg& arg) {
    using T = std::remove_cv_t<std::remove_reference_t<Arg>>;
    if constexpr (std::is_same_v<T, bool>) {
      return arg ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char*> ||
                         std::is_same_v<T, const char*>) {
      return arg != nullptr ? std::string(arg) : std::string("(null)");
    } else if constexpr (std::is_array_v<T>) {
      static_assert(
          std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>,
          "only char arrays can be formatted");
      return std::string(arg, strnlen(arg, std::extent_v<T>));
    } else if constexpr (std::is_same_v<T, std::string>) {
      return arg;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
      return arg.native();
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      return std::string(arg);
    } else if constexpr (std::is_base_of_v<MaybeStackBuffer<char>, T>) {
      // Utf8Value, BufferValue: every byte, NULs included.
      return std::string(arg.out(), arg.length());
    } else if constexpr (std::is_enum_v<T>) {
      return std::to_string(static_cast<std::underlying_type_t<T>>(arg));
    } else if constexpr (std::is_integral_v<T>) {
      return std::to_string(arg);
    } else if constexpr (std::is_floating_point_v<T>) {
      return std::to_string(arg);
    } else if constexpr (format_internal::IsLocal<T>::value) {
      return format_internal::ScriptValueText(v8::Local<v8::Value>(arg));
    } else if constexpr (std::is_pointer_v<T>) {
      return arg != nullptr ? "true" : "false";
    } else {
      static_assert(format_internal::kAlwaysFalse<T>,
                    "argument type cannot be formatted");
    }
  }
};

namespace format_internal {

// "o" and "x": digits for integers and booleans (negative values as their
// 64-bit two's complement), the plain text for everything else.
template <unsigned kBitsPerDigit, typename Arg>
inline std::string BaseText(const Arg& arg) {
  using T = std::remove_cv_t<std::remove_reference_t<Arg>>;
  if constexpr (std::is_same_v<T, bool>) {
    return arg ? "1" : "0";
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return ToBaseString<kBitsPerDigit>(
        static_cast<uint64_t>(static_cast<int64_t>(arg)));
  } else if constexpr (std::is_integral_v<T>) {
    return ToBaseString<kBitsPerDigit>(static_cast<uint64_t>(arg));
  } else {
    return ToStringHelper::Convert(arg);
  }
}

template <typename Arg>
inline std::string PointerArgText(Arg&& arg) {
  if constexpr (std::is_pointer_v<std::remove_reference_t<Arg>>) {
    return PointerText(static_cast<const void*>(arg));
  } else {
    CHECK(std::is_pointer_v<typename std::remove_reference_t<Arg>>);
    return std::string();
  }
}

}  // namespace format_internal

// The step with no argument left: only "%%" may remain.
inline std::string SPrintFImpl(std::string_view format) {
  size_t offset = format.find('%');
  if (offset == std::string_view::npos) return std::string(format);
  CHECK_LT(offset + 1, format.size());
  CHECK_EQ(format[offset + 1], '%');  // a directive without an argument
  return std::string(format.substr(0, offset + 1)) +
         SPrintFImpl(format.substr(offset + 2));
}

// One step: the first argument goes to the first recognised directive.
template <typename Arg, typename... Args>
std::string SPrintFImpl(std::string_view format, Arg&& item, Args&&... args) {
  size_t offset = format.find('%');
  CHECK_NE(offset, std::string_view::npos);  // an argument without directive
  std::string ret(format.substr(0, offset));
  size_t n = offset + 1;
  while (n < format.size() && (format[n] == 'l' || format[n] == 'z')) n++;
  if (n == format.size()) {
    ret += '%';
    return ret + SPrintFImpl(std::string_view(), std::forward<Arg>(item),
                             std::forward<Args>(args)...);
  }
  switch (format[n]) {
    case '%':
      ret += '%';
      return ret + SPrintFImpl(format.substr(n + 1), std::forward<Arg>(item),
                               std::forward<Args>(args)...);
    case 'd':
    case 'i':
    case 's':
    case 'u':
      ret += ToStringHelper::Convert(item);
      break;
    case 'o':
      ret += format_internal::BaseText<3>(item);
      break;
    case 'x':
      ret += format_internal::BaseText<4>(item);
      break;
    case 'X':
      ret += ToUpper(format_internal::BaseText<4>(item));
      break;
    case 'p':
      ret += format_internal::PointerArgText(std::forward<Arg>(item));
      break;
    default:
      // Unrecognised: keep the "%", rescan from the byte after it (the
      // modifiers are dropped) and let the argument wait.
      ret += '%';
      return ret + SPrintFImpl(format.substr(n), std::forward<Arg>(item),
                               std::forward<Args>(args)...);
  }
  return ret + SPrintFImpl(format.substr(n + 1), std::forward<Args>(args)...);
}

template <typename... Args>
inline std::string SPrintF(std::string_view format, Args&&... args) {
  return SPrintFImpl(format, std::forward<Args>(args)...);
}

template <typename... Args>
inline void FPrintF(FILE* file, std::string_view format, Args&&... args) {
  FWrite(file, SPrintF(format, std::forward<Args>(args)...));
}

// ---------------------------------------------------------------------------
// Debug output

template <typename... Args>
inline void DebugPrint(EnabledDebugList* list, NativeDebugCategory category,
                       std::string_view format, Args&&... args) {
  if (!UNLIKELY(list->is_enabled(category))) return;
  if constexpr (sizeof...(Args) == 0) {
    // Printed verbatim: a "%" in a message without arguments is text.
    FPrintF(stderr, "%s", format);
  } else {
    FPrintF(stderr, format, std::forward<Args>(args)...);
  }
}

namespace debug_internal {
// Names T in a way that depends on the pack, so member accesses below are
// checked only where a caller instantiates them.
template <typename T, typename...>
using Dependent = T;
// Dependent on the template parameter so that this header needs only the
// forward declarations; the callers have the complete types.
template <typename EnvironmentType>
inline EnabledDebugList* ListOf(EnvironmentType* env) {
  return env->enabled_debug_list();
}
template <typename AsyncWrapType>
inline Environment* EnvironmentOf(AsyncWrapType* async_wrap) {
  return async_wrap->env();
}
template <typename AsyncWrapType>
inline NativeDebugCategory CategoryOf(AsyncWrapType* async_wrap) {
  return static_cast<NativeDebugCategory>(async_wrap->provider_type());
}
template <typename AsyncWrapType>
inline std::string DiagnosticNameOf(AsyncWrapType* async_wrap) {
  return async_wrap->diagnostic_name();
}
// "<diagnostic name> <message>\n". The name is an argument, never part of
// the format: a "%" in it must not be read as a directive.
template <typename... Args>
inline std::string AsyncWrapDebugText(const std::string& name,
                                      const char* format, Args&&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return SPrintF("%s %s\n", name, format);
  } else {
    std::string message_format = std::string("%s ") + format + "\n";
    return SPrintF(message_format, name, std::forward<Args>(args)...);
  }
}

}  // namespace debug_internal

template <typename... Args>
inline void DebugPrint(Environment* env, NativeDebugCategory category,
                       std::string_view format, Args&&... args) {
  using Env = debug_internal::Dependent<Environment, Args...>;
  DebugPrint(debug_internal::ListOf<Env>(env), category, format,
             std::forward<Args>(args)...);
}

template <typename... Args>
inline void DebugPrint(AsyncWrap* async_wrap, const char* format,
                       Args&&... args) {
  using Wrap = debug_internal::Dependent<AsyncWrap, Args...>;
  using Env = debug_internal::Dependent<Environment, Args...>;
  Environment* env = debug_internal::EnvironmentOf<Wrap>(async_wrap);
  NativeDebugCategory category = debug_internal::CategoryOf<Wrap>(async_wrap);
  if (!UNLIKELY(debug_internal::ListOf<Env>(env)->is_enabled(category))) {
    return;
  }
  UnconditionalAsyncWrapDebug(async_wrap, format, std::forward<Args>(args)...);
}

template <typename... Args>
void UnconditionalAsyncWrapDebug(AsyncWrap* async_wrap, const char* format,
                                 Args&&... args) {
  using Wrap = debug_internal::Dependent<AsyncWrap, Args...>;
  using Env = debug_internal::Dependent<Environment, Args...>;
  Environment* env = debug_internal::EnvironmentOf<Wrap>(async_wrap);
  NativeDebugCategory category = debug_internal::CategoryOf<Wrap>(async_wrap);
  if (!debug_internal::ListOf<Env>(env)->is_enabled(category)) return;
  FWrite(stderr, debug_internal::AsyncWrapDebugText(
                     debug_internal::DiagnosticNameOf<Wrap>(async_wrap), format,
                     std::forward<Args>(args)...));
}

namespace per_process {
template <typename... Args>
inline void DebugPrint(NativeDebugCategory category, std::string_view format,
                       Args&&... args) {
  ::vorn::DebugPrint(&enabled_debug_list, category, format,
                     std::forward<Args>(args)...);
}
}  // namespace per_process

}  // namespace vorn

#endif  // SRC_DEBUG_UTILS_INL_H_
