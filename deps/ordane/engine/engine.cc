// OpenSSL engines. The engine interface is deprecated in OpenSSL 3 but still
// built into Debian's library; this file alone uses it.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/engine.h>

#include "ordane.h"

namespace ordane {

namespace {
ENGINE* AsEngine(void* engine) { return static_cast<ENGINE*>(engine); }
// Set after the first registration and not cleared again.
bool engines_initialized = false;
}  // namespace

EnginePointer::EnginePointer(void* engine, bool finish_on_release)
    : engine_(engine), finish_on_release_(finish_on_release) {}

EnginePointer::EnginePointer(EnginePointer&& other) noexcept
    : engine_(other.engine_), finish_on_release_(other.finish_on_release_) {
  // The source is emptied so that its destructor does not release the reference this object now
  // holds.
  other.engine_ = nullptr;
  other.finish_on_release_ = false;
}

EnginePointer& EnginePointer::operator=(EnginePointer&& other) noexcept {
  // Without this test a self-move would release the engine and then lose the pointer.
  if (this == &other) return *this;
  reset(other.engine_, other.finish_on_release_);
  other.engine_ = nullptr;
  other.finish_on_release_ = false;
  return *this;
}

EnginePointer::~EnginePointer() { reset(); }

// Releases the held engine before taking the new one. The flag picks the call that matches the
// kind of reference: ENGINE_finish for a functional one, ENGINE_free for a structural one.
void EnginePointer::reset(void* engine, bool finish_on_release) {
  if (engine_ != nullptr) {
    if (finish_on_release_) {
      ENGINE_finish(AsEngine(engine_));
    } else {
      ENGINE_free(AsEngine(engine_));
    }
  }
  engine_ = engine;
  finish_on_release_ = finish_on_release;
}

// The caller takes over the reference, and must know itself which kind it is, as the flag is
// cleared here.
void* EnginePointer::release() {
  void* engine = engine_;
  engine_ = nullptr;
  finish_on_release_ = false;
  return engine;
}

EnginePointer EnginePointer::getEngineByName(const char* name,
                                             CryptoErrorList* errors) {
  MarkPopErrorOnReturn mark(errors);
  EnginePointer engine(ENGINE_by_id(name));
  if (!engine) {
    // Not a built-in engine: try it as a shared object.
    engine = EnginePointer(ENGINE_by_id("dynamic"));
    if (engine) {
      // SO_PATH has to be set before LOAD, which uses it to find the library and turns the generic
      // loader into the loaded engine.
      if (!ENGINE_ctrl_cmd_string(AsEngine(engine.engine_), "SO_PATH", name,
                                  0) ||
          !ENGINE_ctrl_cmd_string(AsEngine(engine.engine_), "LOAD", nullptr,
                                  0)) {
        // Drops the loader on failure, so the caller gets an empty pointer rather than an engine
        // with nothing loaded.
        engine.reset();
      }
    }
  }
  return engine;
}

void EnginePointer::initEnginesOnce() {
  if (engines_initialized) return;
  // Loading comes first because registration covers the engines already in OpenSSL's list.
  ENGINE_load_builtin_engines();
  ENGINE_register_all_complete();
  engines_initialized = true;
}

bool EnginePointer::setAsDefault(uint32_t flags, CryptoErrorList* errors) {
  if (engine_ == nullptr) return false;
  ClearErrorOnReturn clear(errors);
  return ENGINE_set_default(AsEngine(engine_), flags) != 0;
}

bool EnginePointer::init(bool finish_on_release) {
  if (engine_ == nullptr) return false;
  if (finish_on_release) finish_on_release_ = true;
  return ENGINE_init(AsEngine(engine_)) == 1;
}

// OpenSSL refuses to load a key from an engine that is not initialized, so init() must have
// succeeded first. The two nulls pass no UI method and no callback data.
EVPKeyPointer EnginePointer::loadPrivateKey(const char* key_name) {
  if (engine_ == nullptr) return {};
  return EVPKeyPointer(
      ENGINE_load_private_key(AsEngine(engine_), key_name, nullptr, nullptr));
}

}  // namespace ordane
