// Code caches recorded from a real start (see v8-start-up-code-cache.h).
//
// Each function built-in compiled while recording keeps its text and has
// the engine's incremental encoder on its script: every function compiled
// later (the functions that run) is added to the script's stencil. When the
// isolate goes, the sources are compressed (the engine does that on its
// helper threads after a collection) and each stencil is written out with
// the functions that ran compiled and the rest lazy.
#include "v8-start-up-code-cache.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "code_cache.h"
#include "scripting.h"

namespace v8 {

namespace internal {

namespace {

std::atomic<StartUpCodeCache::Sink> recording_sink{nullptr};

struct RecordedScript {
  std::string resource_name;
  StaticSourceText body;
  std::unique_ptr<JS::PersistentRootedScript> script;
};

struct Recording {
  std::vector<RecordedScript> scripts;
};

void FinishRecording(IsolateImpl* isolate, void* data) {
  std::unique_ptr<Recording> recording(static_cast<Recording*>(data));
  JSContext* cx = isolate->cx;
  StartUpCodeCache::Sink sink = recording_sink.load();
  if (sink == nullptr) return;
  // The engine compresses a source after a collection, on a helper thread,
  // and puts the compressed form in place at a later one. A source still
  // uncompressed when the wait ends is written as it is: the cache is as
  // sound, only larger.
  for (int i = 0; i < 8; ++i) {
    JS_GC(cx);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (RecordedScript& recorded : recording->scripts) {
    JS::RootedScript script(cx, recorded.script->get());
    JSAutoRealm realm(cx, script);
    JS::TranscodeBuffer buffer;
    if (!JS::FinishIncrementalEncoding(cx, script, buffer)) {
      JS_ClearPendingException(cx);
      continue;
    }
    // The header names the body, as for a cache made from the text.
    JS::RootedString body(
        cx, JS_NewStringCopyUTF8N(
                cx, JS::UTF8Chars(recorded.body.utf8, recorded.body.length)));
    std::unique_ptr<ScriptCompiler::CachedData> cache(
        body == nullptr ? nullptr
                        : WrapEncodedStencil(
                              cx, buffer, CodeCacheKind::kFunction, body, {}));
    JS_ClearPendingException(cx);
    if (cache != nullptr)
      sink(recorded.resource_name.c_str(), cache->data,
           static_cast<size_t>(cache->length));
  }
}

}  // namespace

bool RecordingStartUp() { return recording_sink.load() != nullptr; }

bool RecordStartUpScript(JSContext* cx, const char* resource_name,
                         const StaticSourceText& body, JS::HandleScript script,
                         JS::Stencil* stencil) {
  IsolateImpl* isolate = ImplOf(cx);
  if (isolate->start_up_recording == nullptr) {
    isolate->start_up_recording = new Recording();
    isolate->teardown_hooks.emplace_back(FinishRecording,
                                         isolate->start_up_recording);
  }
  RefPtr<JS::Stencil> initial(stencil);
  if (!JS::StartIncrementalEncoding(cx, std::move(initial))) return false;
  auto* recording = static_cast<Recording*>(isolate->start_up_recording);
  recording->scripts.push_back(
      {resource_name, body,
       std::make_unique<JS::PersistentRootedScript>(cx, script)});
  return true;
}

}  // namespace internal

void StartUpCodeCache::Record(Sink sink) {
  internal::recording_sink.store(sink);
}

bool StartUpCodeCache::Recording() { return internal::RecordingStartUp(); }

}  // namespace v8
