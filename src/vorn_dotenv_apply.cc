// Applying a .env store to an environment's variables; apart from the
// engine-free parser so that option handling links without the engine.
#include "env-inl.h"
#include "vorn_dotenv.h"
#include "vorn_env_var.h"

namespace vorn {

void Dotenv::SetEnvironment(Environment* env) const {
  env->env_vars()->SetMissing(env->isolate(), store_);
}

}  // namespace vorn
