// Script proxies (new Proxy(target, handler)).
#ifndef V8ADAPTER_V8_PROXY_H_
#define V8ADAPTER_V8_PROXY_H_

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-object.h"

namespace v8 {

// Gives native code a typed view of a script proxy: New builds one over a target and handler, and
// the accessors read that state back.
class Proxy : public Object {
 public:
  // Null once revoked.
  Local<Value> GetTarget();
  Local<Value> GetHandler();
  bool IsRevoked() const;
  V8_WARN_UNUSED_RESULT static MaybeLocal<Proxy> New(Local<Context> context,
                                                     Local<Object> local_target,
                                                     Local<Object> local_handler);
  // Unchecked downcast, so the caller must already know the value is a proxy.
  static Proxy* Cast(Value* value) { return static_cast<Proxy*>(value); }
};

}  // namespace v8

#endif  // V8ADAPTER_V8_PROXY_H_
