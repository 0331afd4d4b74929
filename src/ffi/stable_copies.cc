#include "ffi/stable_copies.h"

#include <algorithm>
#include <cstring>

#include "util.h"

namespace vorn {
namespace ffi {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::Local;
using v8::Value;

namespace {

thread_local StableCopies* innermost = nullptr;
// How many callbacks are running script on this thread, one inside another.
thread_local int script_depth = 0;

// The bytes of a buffer that are still there: none once it was detached.
size_t LiveLength(Local<ArrayBuffer> buffer, size_t length) {
  if (buffer->WasDetached()) return 0;
  return std::min(length, buffer->ByteLength());
}

}  // namespace

StableCopies::~StableCopies() {
  if (!linked_) return;
  CHECK_EQ(innermost, this);
  innermost = outer_;
}

uint8_t* StableCopies::Add(Local<Value> value) {
  Local<ArrayBuffer> buffer;
  size_t offset = 0;
  if (value->IsArrayBufferView()) {
    Local<ArrayBufferView> view = value.As<ArrayBufferView>();
    buffer = view->Buffer();
    offset = view->ByteOffset();
  } else {
    buffer = value.As<ArrayBuffer>();
  }
  if (!linked_) {
    outer_ = innermost;
    innermost = this;
    linked_ = true;
    script_depth_ = script_depth;
  }
  for (const Entry& entry : entries_) {
    if (entry.buffer == buffer) return entry.copy() + offset;
  }
  Entry entry;
  entry.buffer = buffer;
  entry.length = buffer->ByteLength();
  entry.bytes = std::make_unique<uint8_t[]>(2 * entry.length + 1);
  if (entry.length != 0)
    std::memcpy(entry.copy(), buffer->Data(), entry.length);
  entries_.push_back(std::move(entry));
  return entries_.back().copy() + offset;
}

void StableCopies::WriteBack() {
  for (const Entry& entry : entries_) {
    size_t length = LiveLength(entry.buffer, entry.length);
    if (length != 0) std::memcpy(entry.buffer->Data(), entry.copy(), length);
  }
}

bool StableCopies::Shown() const { return script_depth > script_depth_; }

void StableCopies::TakeScriptWrites() {
  for (const Entry& entry : entries_) {
    size_t length = LiveLength(entry.buffer, entry.length);
    if (length == 0) continue;
    const uint8_t* now = static_cast<const uint8_t*>(entry.buffer->Data());
    for (size_t i = 0; i < length; ++i) {
      if (now[i] == entry.shown()[i]) continue;
      entry.copy()[i] = now[i];
      entry.shown()[i] = now[i];
    }
  }
}

void StableCopies::EnterScript() {
  // Script already running above some calls may have written to their
  // arrays since it last ran C: keep that before showing C's bytes again.
  for (StableCopies* copies = innermost; copies != nullptr;
       copies = copies->outer_) {
    if (copies->Shown()) copies->TakeScriptWrites();
  }
  script_depth++;
  if (innermost == nullptr) return;
  // Outermost first: where calls share an array, the innermost call's
  // bytes are the newest.
  std::vector<StableCopies*> chain;
  for (StableCopies* copies = innermost; copies != nullptr;
       copies = copies->outer_) {
    chain.push_back(copies);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->WriteBack();
  for (StableCopies* copies : chain) {
    for (const Entry& entry : copies->entries_) {
      size_t length = LiveLength(entry.buffer, entry.length);
      if (length != 0) std::memcpy(entry.shown(), entry.buffer->Data(), length);
    }
  }
}

void StableCopies::LeaveScript() {
  for (StableCopies* copies = innermost; copies != nullptr;
       copies = copies->outer_) {
    copies->TakeScriptWrites();
  }
  script_depth--;
}

}  // namespace ffi
}  // namespace vorn
