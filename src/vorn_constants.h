// The "constants" binding: numeric constants of the system, libuv, OpenSSL
// and the trace-event format, grouped as the public modules expose them.
#ifndef SRC_VORN_CONSTANTS_H_
#define SRC_VORN_CONSTANTS_H_

#include "v8.h"

namespace vorn {
namespace constants {

// Each fills `target` with its group's read-only, undeletable constants.
void DefineErrnoConstants(v8::Local<v8::Object> target);
void DefineSignalConstants(v8::Local<v8::Object> target);
void DefinePriorityConstants(v8::Local<v8::Object> target);
void DefineFsConstants(v8::Local<v8::Object> target);
void DefineCryptoConstants(v8::Local<v8::Object> target);
void DefineDLOpenConstants(v8::Local<v8::Object> target);
void DefineTraceConstants(v8::Local<v8::Object> target);
void DefineInternalConstants(v8::Local<v8::Object> target);

void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> unused,
                                v8::Local<v8::Context> context, void* priv);

}  // namespace constants
}  // namespace vorn

#endif  // SRC_VORN_CONSTANTS_H_
