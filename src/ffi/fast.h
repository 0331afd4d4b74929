// Fast foreign calls. The engine here has no path from optimised script
// code into C functions, so a fast function is a native entry of its own
// that reads its arguments straight from the call and enters the generated
// trampoline without libffi. The metadata keeps the engine-style description
// of that entry next to the trampoline.
#ifndef SRC_FFI_FAST_H_
#define SRC_FFI_FAST_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ffi/jit_memory.h"
#include "ffi/types.h"
#include "v8-fast-api-calls.h"
#include "v8.h"

namespace vorn {
namespace ffi {

enum class FastFFIType : uint8_t {
  kVoid = 0,
  kInt8 = 1,
  kUint8 = 2,
  kInt16 = 3,
  kUint16 = 4,
  kInt32 = 5,
  kUint32 = 6,
  kInt64 = 7,
  kUint64 = 8,
  kFloat32 = 9,
  kFloat64 = 10,
  kPointer = 11,
  kBuffer = 12,
};

std::optional<FastFFIType> FastScalarTypeFromName(std::string_view name);
std::optional<FastFFIType> FastArgTypeFromName(std::string_view name);
v8::CTypeInfo::Type ToV8Type(FastFFIType kind);
bool NeedsBigIntRepresentation(FastFFIType kind);

struct FastFFIMetadata {
  FastTrampoline trampoline{nullptr, 0};
  std::vector<v8::CTypeInfo> arg_info;
  std::unique_ptr<v8::CFunctionInfo> c_function_info;
  v8::CFunction c_function;
  bool library_guard = false;
  // What the native entry needs per call.
  std::vector<FastFFIType> arg_kinds;
  FastFFIType return_kind = FastFFIType::kVoid;
  bool has_buffer = false;

  FastFFIMetadata() = default;
  FastFFIMetadata(const FastFFIMetadata&) = delete;
  FastFFIMetadata& operator=(const FastFFIMetadata&) = delete;
  ~FastFFIMetadata();
};

bool IsJitMemorySupported();
bool IsFastCallSupported();
bool IsFastLibraryGuardSupported();
std::unique_ptr<FastFFIMetadata> CreateFastFFIMetadata(const FFIFunction& fn,
                                                       const bool* closed_flag,
                                                       v8::Isolate* isolate);
bool SignatureNeedsRawPointerConversions(const FFIFunction& fn);
bool SignatureNeedsFastIntegerValidation(const FFIFunction& fn);
bool SignatureNeedsFastBufferInvoke(const FFIFunction& fn);
bool IsPointerTypeName(std::string_view name);
bool IsBufferTypeName(std::string_view name);
std::shared_ptr<FFIFunction> CloneWithRawPointerArgNames(
    const std::shared_ptr<FFIFunction>& fn);
std::shared_ptr<FFIFunction> CloneWithFastBufferArgNames(
    const std::shared_ptr<FFIFunction>& fn);
uintptr_t PointerFromValue(v8::Local<v8::Value> value);
// The address FastBufferSubstitutes gives argument `index`, or 0.
uintptr_t BufferSubstitute(uint32_t index);

// Runs the trampoline with the converted arguments: `gp` holds the integer
// values (buffer arguments as their local handles, then the options pointer),
// `fp` the float ones (a float32 in the low 4 bytes). Returns the raw result
// register: rax, or xmm0 for float kinds.
uint64_t CallFastTrampoline(const FastFFIMetadata& metadata,
                            const uint64_t gp[6], const double fp[8]);
// While alive, the trampoline's buffer conversion answers these addresses
// (by argument index; 0 for none) instead of the arguments' own: stable
// copies of bytes the collector can move. A nested fast call sets its own
// and the outer ones come back when it ends.
class FastBufferSubstitutes {
 public:
  explicit FastBufferSubstitutes(const uintptr_t* addresses);
  ~FastBufferSubstitutes();
  FastBufferSubstitutes(const FastBufferSubstitutes&) = delete;
  FastBufferSubstitutes& operator=(const FastBufferSubstitutes&) = delete;

 private:
  const uintptr_t* previous_;
};

// Set by the guard routines when they threw; cleared by the caller.
bool TakeFastCallThrew();
void MarkFastCallThrew();

}  // namespace ffi
}  // namespace vorn

#endif  // SRC_FFI_FAST_H_
