// The type layer of the foreign-function interface: signature objects parsed
// into libffi types, script values converted to C values and back, the
// shared-buffer slot format and the rules that pick a function's call path.
#ifndef SRC_FFI_TYPES_H_
#define SRC_FFI_TYPES_H_

#include <ffi.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "v8.h"

namespace vorn {

class Environment;

namespace ffi {

struct FunctionSignature {
  ffi_type* return_type = &ffi_type_void;
  std::vector<ffi_type*> args;
  std::string return_type_name = "void";
  std::vector<std::string> arg_type_names;
};

// One prepared foreign function, shared by every script function made for
// it. Calls are allowed only while `closed` is false and `ptr` is set.
struct FFIFunction {
  bool closed = false;
  void* ptr = nullptr;
  ffi_cif cif{};
  std::vector<ffi_type*> args;
  ffi_type* return_type = &ffi_type_void;
  std::vector<std::string> arg_type_names;
  std::string return_type_name = "void";
};

enum class FFIArgumentResult {
  kConverted = 0,
  // A script string for a pointer parameter: the caller supplies the
  // address of a NUL-terminated copy.
  kNeedsStringConversion = 1,
  // A view or buffer whose bytes the collector can move: the caller passes
  // a stable copy for the call (StableCopies).
  kNeedsStableCopy = 2,
};

// The descriptor of a type name, or null for a name outside the table.
ffi_type* TypeFromName(std::string_view name);
v8::Maybe<ffi_type*> ToFFIType(Environment* env, std::string_view name);
v8::Maybe<FunctionSignature> ParseFunctionSignature(
    Environment* env, std::string_view function_name,
    v8::Local<v8::Object> signature);
bool SignaturesMatch(const FFIFunction& fn, ffi_type* return_type,
                     const std::vector<ffi_type*>& args);
bool ThrowIfContainsNullBytes(Environment* env, std::string_view text,
                              std::string_view label);
bool GetStrictSignedInteger(v8::Local<v8::Value> value, int64_t min,
                            int64_t max, int64_t* out);
bool GetStrictUnsignedInteger(v8::Local<v8::Value> value, uint64_t max,
                              uint64_t* out);

v8::Maybe<FFIArgumentResult> ToFFIArgument(Environment* env, unsigned index,
                                           ffi_type* type,
                                           v8::Local<v8::Value> value,
                                           void* storage);
v8::Local<v8::Value> ToJSArgument(v8::Isolate* isolate, ffi_type* type,
                                  const void* storage);
size_t GetFFIReturnValueStorageSize(ffi_type* type);
bool ToJSReturnValue(Environment* env,
                     const v8::FunctionCallbackInfo<v8::Value>& args,
                     ffi_type* type, const void* result);
v8::Local<v8::Value> ReturnValueToJS(v8::Isolate* isolate, ffi_type* type,
                                     const void* result);
bool ToFFIReturnValue(v8::Local<v8::Value> value, ffi_type* type,
                      void* storage);

// Shared-buffer format and call-path eligibility.
bool IsSBEligibleFFIType(ffi_type* type);
bool IsSBEligibleSignature(const FFIFunction& fn);
bool SignatureHasPointerArgs(const FFIFunction& fn);
void ReadFFIArgFromBuffer(ffi_type* type, const uint8_t* data, size_t offset,
                          void* out);
void WriteFFIReturnToBuffer(ffi_type* type, const void* result, uint8_t* data,
                            size_t offset);
bool IsFastCallEligible(const FFIFunction& fn, std::string* reason);

}  // namespace ffi
}  // namespace vorn

#endif  // SRC_FFI_TYPES_H_
