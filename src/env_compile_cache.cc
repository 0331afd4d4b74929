// The environment's side of the on-disk compile cache: switching it on from
// the environment variables at load or at a script's request, and writing
// it out.
#include "compile_cache.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "vorn_credentials.h"

namespace vorn {

void Environment::InitializeCompileCache() {
  std::string dir;
  if (!credentials::SafeGetenv("VORN_COMPILE_CACHE", &dir, this) ||
      dir.empty()) {
    return;
  }
  EnableOption option = EnableOption::kDefault;
  std::string portable;
  // Only the exact value 1 selects relative keys.
  if (credentials::SafeGetenv("VORN_COMPILE_CACHE_PORTABLE", &portable, this) &&
      portable == "1") {
    option = EnableOption::kPortable;
    DebugPrint(this, NativeDebugCategory::COMPILE_CACHE,
               "[compile cache] using relative path\n");
  }
  // Failures show only as debug output.
  EnableCompileCache(dir, option);
}

CompileCacheEnableResult Environment::EnableCompileCache(
    const std::string& cache_dir, EnableOption option) {
  CompileCacheEnableResult result;
  std::string disable;
  // The veto wins over everything, an already enabled cache included.
  if (credentials::SafeGetenv("VORN_DISABLE_COMPILE_CACHE", &disable, this)) {
    result.status = CompileCacheEnableStatus::DISABLED;
    result.message = "Disabled by VORN_DISABLE_COMPILE_CACHE";
    DebugPrint(this, NativeDebugCategory::COMPILE_CACHE,
               "[compile cache] %s.\n", result.message);
    return result;
  }

  if (compile_cache_ != nullptr) {
    result.status = CompileCacheEnableStatus::ALREADY_ENABLED;
    result.cache_directory = compile_cache_->cache_dir();
    return result;
  }

  auto handler = std::make_unique<CompileCacheHandler>(this);
  result = handler->Enable(this, cache_dir, option);
  if (result.status == CompileCacheEnableStatus::ENABLED) {
    compile_cache_ = std::move(handler);
    AtExit(
        [](void* env) { static_cast<Environment*>(env)->FlushCompileCache(); },
        this);
  }
  if (!result.message.empty()) {
    DebugPrint(this, NativeDebugCategory::COMPILE_CACHE,
               "[compile cache] %s\n", result.message);
  }
  return result;
}

void Environment::FlushCompileCache() {
  if (compile_cache_ == nullptr || compile_cache_->cache_dir().empty()) return;
  compile_cache_->Persist();
}

}  // namespace vorn
