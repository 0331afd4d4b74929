// Shadow realms. The engine of this build has no ShadowRealm, so the
// runtime builds it: each ShadowRealm object owns a realm of its own over a
// new context, bootstrapped with a reduced set of scripts, and only
// primitives and wrapped functions cross between it and its creator.
#ifndef SRC_VORN_SHADOW_REALM_H_
#define SRC_VORN_SHADOW_REALM_H_

#include "vorn_realm.h"

namespace vorn {

class Environment;
class IsolateData;

namespace shadow_realm {

// The realm of one ShadowRealm object. It never keeps its context alive:
// the script object holds the context's global, the realm holds the
// context and its values weakly (each value lives as a private property of
// the global), and once the context is collected the realm is deleted on
// the environment's thread. The environment's cleanup deletes the realms
// still alive.
class ShadowRealm final : public Realm {
 public:
  // A bootstrapped realm, or null with the exception pending.
  static ShadowRealm* New(Environment* env);
  ~ShadowRealm() override;

  SET_MEMORY_INFO_NAME(ShadowRealm)
  SET_SELF_SIZE(ShadowRealm)

  v8::MaybeLocal<v8::Value> BootstrapRealm() override;

#define V(PropertyName, TypeName)                    \
  v8::Local<TypeName> PropertyName() const override; \
  void set_##PropertyName(v8::Local<TypeName> value) override;
  PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V

 private:
  ShadowRealm(Environment* env, v8::Local<v8::Context> context);

  static void WeakCallback(const v8::WeakCallbackInfo<ShadowRealm>& data);
  static void DeleteMe(void* data);

#define V(PropertyName, TypeName) v8::Global<TypeName> PropertyName##_;
  PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V
};

// makeShadowRealm, shadowRealmEvaluate, shadowRealmImportValue and
// shadowRealmWrap, on the contextify binding.
void CreatePerIsolateProperties(IsolateData* isolate_data,
                                v8::Local<v8::ObjectTemplate> target);

}  // namespace shadow_realm
}  // namespace vorn

#endif  // SRC_VORN_SHADOW_REALM_H_
