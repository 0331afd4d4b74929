// The "ffi" binding: shared libraries opened by scripts, their C functions
// called through libffi or a generated trampoline, script functions handed
// to C as callbacks, and raw memory access by address.
#ifndef SRC_VORN_FFI_H_
#define SRC_VORN_FFI_H_

#include <ffi.h>
#include <pthread.h>
#include <uv.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base_object.h"
#include "ffi/fast.h"
#include "ffi/types.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace ffi {

class DynamicLibrary;

// One registered callback: a libffi closure that runs a script function.
struct FFICallback {
  // Owner and environment are plain pointers that do not keep their targets alive, so both targets
  // must outlast each use made of them through this record.
  DynamicLibrary* owner = nullptr;
  Environment* env = nullptr;
  pthread_t thread_id{};
  v8::Global<v8::Function> fn;
  // libffi hands out a closure as two addresses, which may differ: `closure` is the writable one,
  // used to prepare and free it, and `code` is the executable one that C may call. Swapping them
  // breaks on systems that keep writable and executable mappings apart.
  ffi_closure* closure = nullptr;
  void* code = nullptr;
  ffi_cif cif{};
  // ffi_prep_cif stores a pointer to the argument type array and does not copy it. This vector
  // therefore has to live as long as `cif` and must not grow once `cif` is prepared.
  std::vector<ffi_type*> args;
  ffi_type* return_type = &ffi_type_void;
  // Set when the library closed or the callback was unregistered; the
  // record may live on until the foreign call running it returns.
  bool released = false;

  // Declaring a destructor suppresses the implicit move, and v8::Global cannot be copied, so a
  // record stays at one address and changes hands through unique_ptr.
  ~FFICallback();
};

class FFIFunctionInfo : public BaseObject {
 public:
  // The extra slot starts where the fields of BaseObject end, so it cannot overwrite them. If the
  // base used slots 0 and 1, this would be slot 2 and the count 3. Object templates for this class
  // must reserve kInternalFieldCount slots.
  static constexpr int kLibraryField = BaseObject::kInternalFieldCount;
  static constexpr int kInternalFieldCount = kLibraryField + 1;

  static BaseObjectPtr<FFIFunctionInfo> Create(Environment* env,
                                               std::shared_ptr<FFIFunction> fn,
                                               v8::Local<v8::Object> library);
  FFIFunctionInfo(Environment* env, v8::Local<v8::Object> object,
                  std::shared_ptr<FFIFunction> fn);

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "FFIFunctionInfo"; }
  size_t SelfSize() const override { return sizeof(*this); }

  // Shared ownership: the same FFIFunction can also sit in DynamicLibrary::functions_, and it
  // stays allocated until the last holder lets go.
  std::shared_ptr<FFIFunction> fn;
  // Holding the store here keeps its memory allocated for at least as long as this object, even if
  // the script drops its buffer.
  std::shared_ptr<v8::BackingStore> sb_backing;
  std::unique_ptr<FastFFIMetadata> fast_metadata;
  std::unique_ptr<FastFFIMetadata> fast_buffer_metadata;
};

class DynamicLibrary : public BaseObject {
 public:
  // What PrepareFunction fills in and ApplyCacheFlags later takes. Both flags start as false, so
  // caching has to be asked for explicitly.
  struct PreparedFunction {
    std::shared_ptr<FFIFunction> fn;
    bool should_cache_symbol = false;
    bool should_cache_function = false;
  };

  DynamicLibrary(Environment* env, v8::Local<v8::Object> object);
  ~DynamicLibrary() override;

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  // V8 calls these through plain function pointers, so they are static and have to find their
  // library from `args`.
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPath(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSymbols(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSymbol(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFunction(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFunctions(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CloseMethod(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RegisterCallback(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void UnregisterCallback(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RefCallback(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void UnrefCallback(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void InvokeFunction(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InvokeFunctionSB(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InvokeFast(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InvokeFastBuffer(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  // Has the handler signature that libffi requires of a closure. `args` holds pointers to the
  // argument values, and `user_data` is the one route back to C++ state. For integer results
  // narrower than ffi_arg, libffi expects a whole ffi_arg to be written to `ret`.
  static void InvokeCallback(ffi_cif* cif, void* ret, void** args,
                             void* user_data);

  bool ResolveSymbol(Environment* env, const std::string& name, void** address);
  bool PrepareFunction(Environment* env, const std::string& name,
                       v8::Local<v8::Object> signature,
                       PreparedFunction* out);
  v8::MaybeLocal<v8::Function> CreateFunction(Environment* env,
                                              const std::string& name,
                                              std::shared_ptr<FFIFunction> fn);
  void Close();
  // The handle doubles as the state flag. `handle_` is value-initialised, so an object for which
  // no library has been opened also counts as closed.
  bool is_closed() const { return handle_.handle == nullptr; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "DynamicLibrary"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  void ApplyCacheFlags(const std::string& name, const PreparedFunction& p);
  FFICallback* FindCallback(Environment* env,
                            const v8::FunctionCallbackInfo<v8::Value>& args);
  // The callback named by `args` whose function is still held, or null
  // with an error thrown.
  static FFICallback* HeldCallback(const v8::FunctionCallbackInfo<v8::Value>& args);
  void ListFunctions(const v8::FunctionCallbackInfo<v8::Value>& args);

  uv_lib_t handle_{};
  std::string path_;
  std::unordered_map<std::string, void*> symbols_;
  std::unordered_map<std::string, std::shared_ptr<FFIFunction>> functions_;
  // The map owns the records through unique_ptr, so a rehash moves pointers and not records.
  // libffi keeps raw pointers to a record's `cif`, which would dangle if the record itself moved.
  std::unordered_map<void*, std::unique_ptr<FFICallback>> callbacks_;
};

// Applies the FFI permission; false after throwing the access error.
bool CheckFFIPermission(Environment* env);

// Counts foreign calls in progress on this thread. Callbacks released while
// one runs are freed only when the outermost call returns, so foreign code
// never returns into freed closure memory.
class ForeignCallScope {
 public:
  // Meant as a stack object around a foreign call. If a call runs a callback that makes another
  // call, the count goes 1, 2, 1, 0, and released callbacks are freed at 0.
  ForeignCallScope();
  ~ForeignCallScope();
  ForeignCallScope(const ForeignCallScope&) = delete;
  ForeignCallScope& operator=(const ForeignCallScope&) = delete;
};
// Takes ownership, so the caller moves the record out of its container first and must not use a
// raw pointer to it afterwards.
void ReleaseCallback(std::unique_ptr<FFICallback> callback);

// Raw memory: the binding's buffer functions, getters and setters, in the
// binding's order.
#define FFI_BUFFER_METHODS(V)                                               \
  V(toString, ToString)                                                     \
  V(toBuffer, ToBuffer)                                                     \
  V(toArrayBuffer, ToArrayBuffer)                                           \
  V(exportBytes, ExportBytes)                                               \
  V(getRawPointer, GetRawPointer)
// Each entry pairs the script name with the C++ function name. A new accessor needs an entry here
// and a definition under the second name.
#define FFI_ACCESSOR_METHODS(V)                                             \
  V(getInt8, GetInt8)                                                       \
  V(getUint8, GetUint8)                                                     \
  V(getInt16, GetInt16)                                                     \
  V(getUint16, GetUint16)                                                   \
  V(getInt32, GetInt32)                                                     \
  V(getUint32, GetUint32)                                                   \
  V(getInt64, GetInt64)                                                     \
  V(getUint64, GetUint64)                                                   \
  V(getFloat32, GetFloat32)                                                 \
  V(getFloat64, GetFloat64)                                                 \
  V(setInt8, SetInt8)                                                       \
  V(setUint8, SetUint8)                                                     \
  V(setInt16, SetInt16)                                                     \
  V(setUint16, SetUint16)                                                   \
  V(setInt32, SetInt32)                                                     \
  V(setUint32, SetUint32)                                                   \
  V(setInt64, SetInt64)                                                     \
  V(setUint64, SetUint64)                                                   \
  V(setFloat32, SetFloat32)                                                 \
  V(setFloat64, SetFloat64)
// Turns each list entry into a function declaration, which keeps the declarations in step with the
// lists.
#define V(script_name, native_name) \
  void native_name(const v8::FunctionCallbackInfo<v8::Value>& args);
FFI_BUFFER_METHODS(V)
FFI_ACCESSOR_METHODS(V)
#undef V
// The pointer-address validation: an unsigned 64-bit BigInt.
v8::Maybe<uint64_t> GetValidatedPointerAddress(Environment* env,
                                               v8::Local<v8::Value> value,
                                               const char* name);

}  // namespace ffi
}  // namespace vorn

#endif  // SRC_VORN_FFI_H_
