/*
 * Decides whether a foreign signature can take the fast path, builds the metadata for it and holds
 * the helpers that such a call relies on. CreateFastFFIMetadata turns type names into FastFFIType
 * kinds and has a trampoline generated from them; CallFastTrampoline later enters that code. The
 * generated code calls back into vorn_ffi_fast_buffer_data for buffer arguments, and into
 * vorn_ffi_fast_library_closed when the closed flag is set. When one of these throws, it sets a
 * thread-local flag, which the caller collects with TakeFastCallThrew, since the returned bits
 * alone cannot tell a failure from a real result.
 */
#include "ffi/fast.h"

#include <cstring>

#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace ffi {

using v8::CFunction;
using v8::CFunctionInfo;
using v8::CTypeInfo;
using v8::Isolate;
using v8::Local;
using v8::Value;

namespace {

thread_local bool fast_call_threw = false;
// Borrowed from the innermost live FastBufferSubstitutes on this thread; null when there is none.
thread_local const uintptr_t* buffer_substitutes = nullptr;

struct KindName {
  const char* name;
  FastFFIType kind;
};

// Buffer names map to kPointer here, so a buffer return type is treated as a plain address. For
// arguments, FastArgTypeFromName answers kBuffer before this table is searched.
const KindName kScalarKinds[] = {
    {"void", FastFFIType::kVoid},        {"i8", FastFFIType::kInt8},
    {"int8", FastFFIType::kInt8},        {"char", FastFFIType::kInt8},
    {"u8", FastFFIType::kUint8},         {"uint8", FastFFIType::kUint8},
    {"bool", FastFFIType::kUint8},       {"i16", FastFFIType::kInt16},
    {"int16", FastFFIType::kInt16},      {"u16", FastFFIType::kUint16},
    {"uint16", FastFFIType::kUint16},    {"i32", FastFFIType::kInt32},
    {"int32", FastFFIType::kInt32},      {"u32", FastFFIType::kUint32},
    {"uint32", FastFFIType::kUint32},    {"i64", FastFFIType::kInt64},
    {"int64", FastFFIType::kInt64},      {"u64", FastFFIType::kUint64},
    {"uint64", FastFFIType::kUint64},    {"f32", FastFFIType::kFloat32},
    {"float", FastFFIType::kFloat32},    {"float32", FastFFIType::kFloat32},
    {"f64", FastFFIType::kFloat64},      {"double", FastFFIType::kFloat64},
    {"float64", FastFFIType::kFloat64},  {"buffer", FastFFIType::kPointer},
    {"arraybuffer", FastFFIType::kPointer}, {"pointer", FastFFIType::kPointer},
    {"ptr", FastFFIType::kPointer},      {"string", FastFFIType::kPointer},
    {"str", FastFFIType::kPointer},      {"function", FastFFIType::kPointer},
};

bool IsIntegerTypeName(std::string_view name) {
  static const char* const kNames[] = {
      "i8",   "u8",    "i16",   "u16",    "i32",   "u32",
      "i64",  "u64",   "bool",  "char",   "int8",  "uint8",
      "int16", "uint16", "int32", "uint32", "int64", "uint64"};
  for (const char* known : kNames) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

// Unmaps the machine code, so neither the trampoline nor c_function may be entered afterwards.
// This also runs when creation fails halfway, which works because the free routine ignores a null
// code pointer.
FastFFIMetadata::~FastFFIMetadata() {
  vorn_ffi_free_fast_trampoline(&trampoline);
}

std::optional<FastFFIType> FastScalarTypeFromName(std::string_view name) {
  for (const KindName& entry : kScalarKinds) {
    if (name == entry.name) return entry.kind;
  }
  return std::nullopt;
}

std::optional<FastFFIType> FastArgTypeFromName(std::string_view name) {
  // This test has to come before the table lookup: as kPointer, the argument would be passed
  // through as a number and the trampoline would not convert it.
  if (name == "arraybuffer" || name == "buffer") return FastFFIType::kBuffer;
  return FastScalarTypeFromName(name);
}

CTypeInfo::Type ToV8Type(FastFFIType kind) {
  switch (kind) {
    case FastFFIType::kVoid: return CTypeInfo::Type::kVoid;
    case FastFFIType::kInt8:
    case FastFFIType::kInt16:
    // The 8- and 16-bit kinds are described by their 32-bit type, so their narrower range cannot
    // be read back from the V8 description.
    case FastFFIType::kInt32: return CTypeInfo::Type::kInt32;
    case FastFFIType::kUint8:
    case FastFFIType::kUint16:
    case FastFFIType::kUint32: return CTypeInfo::Type::kUint32;
    case FastFFIType::kInt64: return CTypeInfo::Type::kInt64;
    case FastFFIType::kUint64:
    case FastFFIType::kPointer: return CTypeInfo::Type::kUint64;
    case FastFFIType::kFloat32: return CTypeInfo::Type::kFloat32;
    case FastFFIType::kFloat64: return CTypeInfo::Type::kFloat64;
    case FastFFIType::kBuffer: return CTypeInfo::Type::kV8Value;
  }
  UNREACHABLE();
}

// A JavaScript number is exact only up to 2^53, too small for arbitrary 64-bit values and
// addresses. kBuffer is left out because it crosses as a handle, not as an integer.
bool NeedsBigIntRepresentation(FastFFIType kind) {
  return kind == FastFFIType::kInt64 || kind == FastFFIType::kUint64 ||
         kind == FastFFIType::kPointer;
}

bool IsJitMemorySupported() { return vorn_ffi_jit_memory_supported(); }
bool IsFastCallSupported() { return IsJitMemorySupported(); }
bool IsFastLibraryGuardSupported() { return true; }

// Returns null when the signature does not fit or no code could be generated. The trampoline
// embeds fn.ptr, closed_flag and isolate as absolute addresses, so all three must stay valid as
// long as the metadata is in use.
std::unique_ptr<FastFFIMetadata> CreateFastFFIMetadata(const FFIFunction& fn,
                                                       const bool* closed_flag,
                                                       Isolate* isolate) {
  if (!IsJitMemorySupported()) return nullptr;
  if (!IsFastCallEligible(fn, nullptr)) return nullptr;
  std::optional<FastFFIType> return_kind =
      FastScalarTypeFromName(fn.return_type_name);
  if (!return_kind) return nullptr;
  // Eight is only the outer bound. The generator is stricter: at most six non-float arguments, or
  // four once a buffer is among them, and no floats beside a buffer.
  if (fn.args.size() != fn.arg_type_names.size() || fn.args.size() > 8)
    return nullptr;
  std::vector<FastFFIType> kinds;
  bool needs_bigint = NeedsBigIntRepresentation(*return_kind);
  bool has_buffer = false;
  for (const std::string& name : fn.arg_type_names) {
    std::optional<FastFFIType> kind = FastArgTypeFromName(name);
    // The scalar table knows "void", but it only makes sense as a return type.
    if (!kind || *kind == FastFFIType::kVoid) return nullptr;
    kinds.push_back(*kind);
    needs_bigint = needs_bigint || NeedsBigIntRepresentation(*kind);
    has_buffer = has_buffer || *kind == FastFFIType::kBuffer;
  }
  auto metadata = std::make_unique<FastFFIMetadata>();
  FastTrampolineTarget target{fn.ptr, closed_flag, isolate};
  std::vector<uint8_t> raw_kinds;
  // The generator compares these bytes with constants of its own, so the numeric values of
  // FastFFIType must stay in step with jit_memory.cc.
  for (FastFFIType kind : kinds) raw_kinds.push_back(static_cast<uint8_t>(kind));
  if (!vorn_ffi_create_fast_trampoline(
          &target, raw_kinds.data(), static_cast<uint32_t>(raw_kinds.size()),
          static_cast<uint8_t>(*return_kind), &metadata->trampoline)) {
    return nullptr;
  }
  // The first entry describes the receiver. For (i32, buffer) the list ends up as V8 value, int32,
  // V8 value, callback options: four entries.
  metadata->arg_info.emplace_back(CTypeInfo::Type::kV8Value);
  for (FastFFIType kind : kinds) metadata->arg_info.emplace_back(ToV8Type(kind));
  if (has_buffer) metadata->arg_info.emplace_back(CTypeInfo::kCallbackOptionsType);
  // CFunctionInfo keeps a pointer into arg_info, so the vector must be complete here and must not
  // grow later. One representation covers the whole signature: a single i64 makes it BigInt.
  metadata->c_function_info = std::make_unique<CFunctionInfo>(
      CTypeInfo(ToV8Type(*return_kind)),
      static_cast<unsigned int>(metadata->arg_info.size()),
      metadata->arg_info.data(),
      needs_bigint ? CFunctionInfo::Int64Representation::kBigInt
                   : CFunctionInfo::Int64Representation::kNumber);
  metadata->c_function =
      CFunction(metadata->trampoline.code, metadata->c_function_info.get());
  metadata->library_guard = IsFastLibraryGuardSupported();
  metadata->arg_kinds = std::move(kinds);
  metadata->return_kind = *return_kind;
  metadata->has_buffer = has_buffer;
  return metadata;
}

bool SignatureNeedsRawPointerConversions(const FFIFunction& fn) {
  for (const std::string& name : fn.arg_type_names) {
    if (name == "str" || name == "string" || name == "buffer" ||
        name == "arraybuffer") {
      return true;
    }
  }
  return false;
}

// Integer names include bool and char, while pointers and floats do not count: (f64, ptr) gives
// false, (f64, bool) gives true.
bool SignatureNeedsFastIntegerValidation(const FFIFunction& fn) {
  for (const std::string& name : fn.arg_type_names) {
    if (IsIntegerTypeName(name)) return true;
  }
  return false;
}

bool SignatureNeedsFastBufferInvoke(const FFIFunction& fn) {
  // Only a signature with exactly one argument qualifies; (buffer, u32) does not.
  if (fn.arg_type_names.size() != 1) return false;
  const std::string& name = fn.arg_type_names[0];
  return IsPointerTypeName(name) || IsBufferTypeName(name);
}

bool IsPointerTypeName(std::string_view name) {
  return name == "ptr" || name == "pointer" || name == "function";
}

bool IsBufferTypeName(std::string_view name) {
  return name == "buffer" || name == "arraybuffer";
}

// Works on a copy, so the shared original keeps its names. Metadata built from the copy sees
// kPointer where it would have seen kBuffer, which removes the conversion call and the options
// argument. Only the names change, not args.
std::shared_ptr<FFIFunction> CloneWithRawPointerArgNames(
    const std::shared_ptr<FFIFunction>& fn) {
  auto copy = std::make_shared<FFIFunction>(*fn);
  for (std::string& name : copy->arg_type_names) {
    if (IsBufferTypeName(name)) name = "pointer";
  }
  return copy;
}

// The reverse renaming: pointer arguments become buffers, so a trampoline built from the copy
// expects handles and resolves them through vorn_ffi_fast_buffer_data. "str" and "string" keep
// their names.
std::shared_ptr<FFIFunction> CloneWithFastBufferArgNames(
    const std::shared_ptr<FFIFunction>& fn) {
  auto copy = std::make_shared<FFIFunction>(*fn);
  for (std::string& name : copy->arg_type_names) {
    if (IsPointerTypeName(name)) name = "buffer";
  }
  return copy;
}

uintptr_t PointerFromValue(Local<Value> value) {
  if (value->IsArrayBufferView()) {
    Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
    Local<v8::ArrayBuffer> buffer = view->Buffer();
    auto* data = static_cast<uint8_t*>(buffer->Data());
    // A view may start inside its buffer: data at 0x1000 with a byte offset of 16 gives 0x1010.
    return reinterpret_cast<uintptr_t>(data) + view->ByteOffset();
  }
  if (value->IsArrayBuffer())
    return reinterpret_cast<uintptr_t>(value.As<v8::ArrayBuffer>()->Data());
  if (value->IsSharedArrayBuffer()) {
    return reinterpret_cast<uintptr_t>(
        value.As<v8::SharedArrayBuffer>()->Data());
  }
  // Marks a value that is no buffer at all. Null cannot serve here, because a buffer's own data
  // pointer may be null.
  return UINTPTR_MAX;
}

uint64_t CallFastTrampoline(const FastFFIMetadata& metadata,
                            const uint64_t gp[6], const double fp[8]) {
  // The System V convention places these exactly where the engine would:
  // the receiver in rdi, integers in rsi..r9 then the stack, floats in
  // xmm0-xmm7.
  void* code = metadata.trampoline.code;
  FastFFIType kind = metadata.return_kind;
  // The function type picks the register the result is read from: xmm0 for a double return, rax
  // otherwise. All gp and fp slots are passed whatever the signature uses, so both arrays must be
  // full length.
  if (kind == FastFFIType::kFloat32 || kind == FastFFIType::kFloat64) {
    using Fn = double (*)(void*, uint64_t, uint64_t, uint64_t, uint64_t,
                          uint64_t, uint64_t, double, double, double, double,
                          double, double, double, double);
    double result = reinterpret_cast<Fn>(code)(
        nullptr, gp[0], gp[1], gp[2], gp[3], gp[4], gp[5], fp[0], fp[1], fp[2],
        fp[3], fp[4], fp[5], fp[6], fp[7]);
    uint64_t bits;
    // Copies the bits without converting the value. A float32 result of 1.5 leaves 0x3FC00000 in
    // the low four bytes, and the upper four carry no meaning.
    std::memcpy(&bits, &result, sizeof(bits));
    return bits;
  }
  using Fn = uint64_t (*)(void*, uint64_t, uint64_t, uint64_t, uint64_t,
                          uint64_t, uint64_t, double, double, double, double,
                          double, double, double, double);
  // For 32-bit and narrower kinds only the low 32 bits of rax are defined, so the caller has to
  // cut the result down by return_kind.
  return reinterpret_cast<Fn>(code)(nullptr, gp[0], gp[1], gp[2], gp[3], gp[4],
                                    gp[5], fp[0], fp[1], fp[2], fp[3], fp[4],
                                    fp[5], fp[6], fp[7]);
}

// Borrows the array, which must outlive this object and have eight entries, as BufferSubstitute
// may read up to index 7. Instances must end in reverse order of creation, on the same thread, for
// previous_ to restore the right one.
FastBufferSubstitutes::FastBufferSubstitutes(const uintptr_t* addresses)
    : previous_(buffer_substitutes) {
  buffer_substitutes = addresses;
}

FastBufferSubstitutes::~FastBufferSubstitutes() {
  buffer_substitutes = previous_;
}

uintptr_t BufferSubstitute(uint32_t index) {
  if (buffer_substitutes == nullptr || index >= 8) return 0;
  return buffer_substitutes[index];
}

void MarkFastCallThrew() { fast_call_threw = true; }

// Reading also clears the flag, so one throw is not charged to the next call on this thread.
bool TakeFastCallThrew() {
  bool threw = fast_call_threw;
  fast_call_threw = false;
  return threw;
}

}  // namespace ffi
}  // namespace vorn

using vorn::ffi::BufferSubstitute;
using vorn::ffi::PointerFromValue;

// Called from generated code with the handle bits, the options pointer and the argument index.
// UINTPTR_MAX makes the trampoline leave without entering the foreign function.
extern "C" uintptr_t vorn_ffi_fast_buffer_data(const void* value,
                                               void* options,
                                               uint32_t index) {
  static_assert(sizeof(v8::Local<v8::Value>) == sizeof(void*),
                "a local handle is one pointer");
  if (uintptr_t substitute = BufferSubstitute(index)) return substitute;
  v8::Local<v8::Value> local;
  // Rebuilds the handle from its raw bits, which works only while a Local is a single pointer, as
  // asserted above.
  std::memcpy(static_cast<void*>(&local), &value, sizeof(value));
  if (!local.IsEmpty() &&
      (local->IsArrayBufferView() || local->IsArrayBuffer() ||
       local->IsSharedArrayBuffer())) {
    return PointerFromValue(local);
  }
  auto* callback_options = static_cast<v8::FastApiCallbackOptions*>(options);
  // Without an isolate there is nothing to throw on, so the failure is reported by the return
  // value alone and the flag stays unset.
  if (callback_options == nullptr || callback_options->isolate == nullptr)
    return UINTPTR_MAX;
  v8::Isolate* isolate = callback_options->isolate;
  v8::HandleScope scope(isolate);
  vorn::THROW_ERR_INVALID_ARG_VALUE(
      isolate, "Argument %u must be a buffer or an ArrayBuffer", index);
  vorn::ffi::MarkFastCallThrew();
  return UINTPTR_MAX;
}

// Runs in place of the foreign function; the trampoline then returns to its caller at once, and
// the pending exception and the flag carry the outcome.
extern "C" void vorn_ffi_fast_library_closed(void* isolate) {
  if (isolate == nullptr) return;
  auto* engine = static_cast<v8::Isolate*>(isolate);
  v8::HandleScope scope(engine);
  vorn::THROW_ERR_FFI_LIBRARY_CLOSED(engine, "Library is closed");
  vorn::ffi::MarkFastCallThrew();
}
