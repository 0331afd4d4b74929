// Fast-call descriptions: a C entry point plus the C types of its result and
// parameters. The engine here has no path from optimised script code into
// such functions, so templates accept these records and always call the slow
// callback; the records exist so that bindings can describe their fast twins
// and register their addresses like any other external reference.
#ifndef V8ADAPTER_V8_FAST_API_CALLS_H_
#define V8ADAPTER_V8_FAST_API_CALLS_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-memory-span.h"

namespace v8 {

class CTypeInfo {
 public:
  enum class Type : uint8_t {
    kVoid,
    kBool,
    kUint8,
    kInt32,
    kUint32,
    kInt64,
    kUint64,
    kFloat32,
    kFloat64,
    kPointer,
    kV8Value,
    kSeqOneByteString,
    kApiObject,
    kAny,
  };
  // The trailing options parameter (FastApiCallbackOptions&).
  static constexpr Type kCallbackOptionsType =
      Type(static_cast<uint8_t>(Type::kAny) + 1);

  enum class SequenceType : uint8_t {
    kScalar,
    kIsSequence,
    kIsTypedArray,
    kIsArrayBuffer,
  };

  enum class Flags : uint8_t {
    kNone = 0,
    kAllowSharedBit = 1 << 0,
    kEnforceRangeBit = 1 << 1,
    kClampBit = 1 << 2,
    kIsRestrictedBit = 1 << 3,
  };

  explicit constexpr CTypeInfo(Type type, Flags flags = Flags::kNone)
      : type_(type), sequence_type_(SequenceType::kScalar), flags_(flags) {}
  constexpr CTypeInfo(Type type, SequenceType sequence_type,
                      Flags flags = Flags::kNone)
      : type_(type), sequence_type_(sequence_type), flags_(flags) {}

  constexpr Type GetType() const { return type_; }
  constexpr SequenceType GetSequenceType() const { return sequence_type_; }
  constexpr Flags GetFlags() const { return flags_; }

 private:
  Type type_;
  SequenceType sequence_type_;
  Flags flags_;
};

class CFunctionInfo {
 public:
  // How 64-bit integers cross into script: as Number or as BigInt.
  enum class Int64Representation : uint8_t { kNumber = 0, kBigInt = 1 };

  CFunctionInfo(const CTypeInfo& return_info, unsigned int arg_count,
                const CTypeInfo* arg_info,
                Int64Representation repr = Int64Representation::kNumber)
      : return_info_(return_info),
        repr_(repr),
        arg_count_(arg_count),
        arg_info_(arg_info) {}

  const CTypeInfo& ReturnInfo() const { return return_info_; }
  // The options parameter, when last, is not counted as an argument.
  unsigned int ArgumentCount() const {
    return HasOptions() ? arg_count_ - 1 : arg_count_;
  }
  Int64Representation GetInt64Representation() const { return repr_; }
  const CTypeInfo& ArgumentInfo(unsigned int index) const {
    return arg_info_[index];
  }
  bool HasOptions() const {
    return arg_count_ > 0 && arg_info_[arg_count_ - 1].GetType() ==
                                 CTypeInfo::kCallbackOptionsType;
  }

 private:
  const CTypeInfo return_info_;
  const Int64Representation repr_;
  const unsigned int arg_count_;
  const CTypeInfo* arg_info_;
};

// What the engine passes last to a fast function that asks for it.
struct FastApiCallbackOptions {
  Isolate* isolate = nullptr;
  Local<Value> data;
};

// A sequential one-byte string handed to a fast function.
struct FastOneByteString {
  const char* data;
  uint32_t length;
};

namespace internal {

// Maps a C++ parameter or result type to its description. Types the
// descriptions do not name map to kAny; nothing reads them beyond
// registration.
template <typename T, typename = void>
struct CTypeOf {
  static constexpr CTypeInfo::Type kType = CTypeInfo::Type::kAny;
};
template <>
struct CTypeOf<void> {
  static constexpr auto kType = CTypeInfo::Type::kVoid;
};
template <>
struct CTypeOf<bool> {
  static constexpr auto kType = CTypeInfo::Type::kBool;
};
template <>
struct CTypeOf<uint8_t> {
  static constexpr auto kType = CTypeInfo::Type::kUint8;
};
template <>
struct CTypeOf<int32_t> {
  static constexpr auto kType = CTypeInfo::Type::kInt32;
};
template <>
struct CTypeOf<uint32_t> {
  static constexpr auto kType = CTypeInfo::Type::kUint32;
};
template <>
struct CTypeOf<int64_t> {
  static constexpr auto kType = CTypeInfo::Type::kInt64;
};
template <>
struct CTypeOf<uint64_t> {
  static constexpr auto kType = CTypeInfo::Type::kUint64;
};
template <>
struct CTypeOf<float> {
  static constexpr auto kType = CTypeInfo::Type::kFloat32;
};
template <>
struct CTypeOf<double> {
  static constexpr auto kType = CTypeInfo::Type::kFloat64;
};
template <>
struct CTypeOf<void*> {
  static constexpr auto kType = CTypeInfo::Type::kPointer;
};
template <class T>
struct CTypeOf<Local<T>> {
  static constexpr auto kType = CTypeInfo::Type::kV8Value;
};
template <>
struct CTypeOf<const FastOneByteString&> {
  static constexpr auto kType = CTypeInfo::Type::kSeqOneByteString;
};
template <>
struct CTypeOf<FastApiCallbackOptions&> {
  static constexpr auto kType = CTypeInfo::kCallbackOptionsType;
};

template <CFunctionInfo::Int64Representation Repr, typename R, typename... Args>
struct CFunctionInfoOf {
  static constexpr CTypeInfo kArgs[sizeof...(Args) + 1] = {
      CTypeInfo(CTypeOf<Args>::kType)..., CTypeInfo(CTypeInfo::Type::kVoid)};
  static const CFunctionInfo& Get() {
    static const CFunctionInfo info(CTypeInfo(CTypeOf<R>::kType),
                                    sizeof...(Args), kArgs, Repr);
    return info;
  }
};

}  // namespace internal

class CFunction {
 public:
  constexpr CFunction() = default;
  CFunction(const void* address, const CFunctionInfo* type_info)
      : address_(address), type_info_(type_info) {}

  const CTypeInfo& ReturnInfo() const { return type_info_->ReturnInfo(); }
  const CTypeInfo& ArgumentInfo(unsigned int index) const {
    return type_info_->ArgumentInfo(index);
  }
  unsigned int ArgumentCount() const { return type_info_->ArgumentCount(); }
  const void* GetAddress() const { return address_; }
  CFunctionInfo::Int64Representation GetInt64Representation() const {
    return type_info_->GetInt64Representation();
  }
  const CFunctionInfo* GetTypeInfo() const { return type_info_; }

  // Describes `func` from its own signature.
  template <typename R, typename... Args>
  static CFunction Make(R (*func)(Args...),
                        CFunctionInfo::Int64Representation int64_rep =
                            CFunctionInfo::Int64Representation::kNumber) {
    const CFunctionInfo* info =
        int64_rep == CFunctionInfo::Int64Representation::kBigInt
            ? &internal::CFunctionInfoOf<
                  CFunctionInfo::Int64Representation::kBigInt, R,
                  Args...>::Get()
            : &internal::CFunctionInfoOf<
                  CFunctionInfo::Int64Representation::kNumber, R,
                  Args...>::Get();
    return CFunction(reinterpret_cast<const void*>(func), info);
  }

 private:
  const void* address_ = nullptr;
  const CFunctionInfo* type_info_ = nullptr;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_FAST_API_CALLS_H_
