#ifndef SRC_VORN_SYMBOLS_H_
#define SRC_VORN_SYMBOLS_H_

// The internal binding "symbols": the isolate's public symbols, so native
// code and the built-in scripts use the very same values.

#include "v8.h"

namespace vorn::symbols {

void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);

}  // namespace vorn::symbols

#endif  // SRC_VORN_SYMBOLS_H_
