// The "buffer" binding's callbacks, shared between its source files.
#ifndef SRC_VORN_BUFFER_BINDING_H_
#define SRC_VORN_BUFFER_BINDING_H_

#include <cstdint>

#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace Buffer {

// undefined gives `def`; a negative integer gives false (the caller throws
// "Index out of range"); a throwing conversion gives Nothing.
v8::Maybe<bool> ParseArrayIndex(Environment* env, v8::Local<v8::Value> arg,
                                size_t def, size_t* ret);

void IndexOfString(const v8::FunctionCallbackInfo<v8::Value>& args);
void IndexOfBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
void SlowIndexOfNumber(const v8::FunctionCallbackInfo<v8::Value>& args);

// The result of a search start computation: -1 when nothing can match.
int64_t ComputeSearchStart(int64_t length, int64_t byte_offset,
                           int64_t needle_length, bool forward);

// Installs the per-encoding slice and write methods.
void InstallStringMethods(v8::Local<v8::Context> context,
                          v8::Local<v8::Object> target);
// Their external references, in the binding's order.
void RegisterStringExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace Buffer
}  // namespace vorn

#endif  // SRC_VORN_BUFFER_BINDING_H_
