// Filling a new context's primordials object with the language built-ins.
#ifndef SRC_VORN_PRIMORDIALS_H_
#define SRC_VORN_PRIMORDIALS_H_

#include "v8.h"

namespace vorn {

// Copies the statics and prototype members of the language's namespaces
// and constructors (and of Promise and the typed-array prototype) onto
// `primordials` under their primordial names, with `uncurryThis` and
// `applyBind`. Empty when a step throws or the context's built-ins are not
// what they should be.
v8::Maybe<void> CopyLanguageBuiltins(v8::Local<v8::Context> context,
                                     v8::Local<v8::Object> primordials);

}  // namespace vorn

#endif  // SRC_VORN_PRIMORDIALS_H_
