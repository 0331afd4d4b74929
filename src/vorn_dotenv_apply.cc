// Applying a .env store to an environment's variables; apart from the
// engine-free parser so that option handling links without the engine.
#include "env-inl.h"
#include "util.h"
#include "vorn_dotenv.h"
#include "vorn_env_var.h"

namespace vorn {

bool Dotenv::SetEnvironment(Environment* env) const {
  v8::Isolate* isolate = env->isolate();
  v8::HandleScope scope(isolate);
  for (const auto& [key, value] : store_) {
    v8::Local<v8::String> name;
    if (!v8::String::NewFromUtf8(isolate, key.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(key.size()))
             .ToLocal(&name)) {
      return false;
    }
    if (!env->env_vars()->Get(isolate, name).IsEmpty()) continue;
    v8::Local<v8::String> text;
    if (!v8::String::NewFromUtf8(isolate, value.data(),
                                 v8::NewStringType::kNormal,
                                 static_cast<int>(value.size()))
             .ToLocal(&text)) {
      return false;
    }
    env->env_vars()->Set(isolate, name, text);
  }
  return true;
}

}  // namespace vorn
