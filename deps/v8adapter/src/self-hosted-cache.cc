// The engine's self-hosted code cache: one per process, reused by every
// isolate that does not share a parent runtime.
//
// The engine checks little of what it decodes: a wrong build id or a short
// buffer make it compile instead, but damaged bytes in the middle crashed it.
// So the bytes sit behind a header of ours (the engine build that made them
// and a checksum of the payload), checked once per buffer before the engine
// sees it. The engine borrows the payload for the life of the process, so
// every buffer handed to it is kept until exit.
#include <cstring>
#include <mutex>
#include <vector>

#include "code_cache.h"
#include "internal.h"

namespace v8::internal {

// The cache the executable carries: generated at build time into the
// adapter library, or empty (tools/no-self-hosted-cache.cc).
void EmbeddedSelfHostedCodeCache(const uint8_t** data, size_t* length);

namespace {

constexpr uint32_t kMagic = 0x31485356;  // "VSH1"

struct Header {
  uint32_t magic;
  uint32_t id_length;  // engine build id bytes right after the header
  uint64_t payload_length;
  uint64_t payload_checksum;
};
static_assert(sizeof(Header) == 24, "header size is part of the format");

constexpr size_t Padded(size_t length) { return (length + 7) & ~size_t{7}; }

size_t PayloadOffset(size_t id_length) { return sizeof(Header) + Padded(id_length); }

struct Verdict {
  const uint8_t* data;
  size_t length;
  const uint8_t* payload;  // null when rejected
  size_t payload_length;
};

struct ProcessCache {
  std::mutex mutex;
  bool set = false;  // Set() overrides the default sources
  SelfHostedCodeCache::Bytes given;
  // Made by the first isolate that compiled; never freed or changed after.
  std::vector<uint8_t>* produced = nullptr;
  // One verdict per buffer checked; payloads copied to align them.
  std::vector<Verdict> verdicts;
  std::vector<std::unique_ptr<uint64_t[]>> aligned_copies;
};

ProcessCache& Process() {
  static ProcessCache* cache = new ProcessCache();  // lives until exit
  return *cache;
}

// The payload the engine may decode, or null. Called with the lock held.
const uint8_t* Check(ProcessCache& process, const uint8_t* data, size_t length,
                     size_t* payload_length) {
  for (const Verdict& verdict : process.verdicts) {
    if (verdict.data == data && verdict.length == length) {
      *payload_length = verdict.payload_length;
      return verdict.payload;
    }
  }
  Verdict verdict{data, length, nullptr, 0};
  Header header;
  const std::string& id = EngineBuildId();
  if (data != nullptr && length >= sizeof(Header)) {
    std::memcpy(&header, data, sizeof(header));
    size_t offset = PayloadOffset(header.id_length);
    if (header.magic == kMagic && header.id_length == id.size() && offset <= length &&
        header.payload_length == length - offset &&
        std::memcmp(data + sizeof(Header), id.data(), id.size()) == 0 &&
        // The executable's own bytes are as sound as its code.
        (InProgramImage(data, length) ||
         Checksum(data + offset, header.payload_length) == header.payload_checksum)) {
      const uint8_t* payload = data + offset;
      if (reinterpret_cast<uintptr_t>(payload) % alignof(uint64_t) != 0) {
        // The engine reads the payload in place and falls back to compiling
        // when it is not aligned.
        auto copy = std::make_unique<uint64_t[]>((header.payload_length + 7) / 8);
        std::memcpy(copy.get(), payload, header.payload_length);
        payload = reinterpret_cast<const uint8_t*>(copy.get());
        process.aligned_copies.push_back(std::move(copy));
      }
      verdict.payload = payload;
      verdict.payload_length = header.payload_length;
    }
  }
  process.verdicts.push_back(verdict);
  *payload_length = verdict.payload_length;
  return verdict.payload;
}

// The engine's writer: keeps the first cache produced in this process.
bool Produce(JSContext* cx, JS::SelfHostedCache bytes) {
  ProcessCache& process = Process();
  std::lock_guard<std::mutex> lock(process.mutex);
  if (process.produced != nullptr) return true;
  const std::string& id = EngineBuildId();
  size_t offset = PayloadOffset(id.size());
  auto* out = new std::vector<uint8_t>(offset + bytes.size(), 0);
  Header header{kMagic, static_cast<uint32_t>(id.size()), bytes.size(),
                Checksum(bytes.data(), bytes.size())};
  std::memcpy(out->data(), &header, sizeof(header));
  std::memcpy(out->data() + sizeof(Header), id.data(), id.size());
  std::memcpy(out->data() + offset, bytes.data(), bytes.size());
  process.produced = out;
  return true;
}

}  // namespace

bool InitSelfHostedCode(IsolateImpl* impl, bool shares_parent) {
  JSContext* cx = impl->cx;
  if (shares_parent) {
    // The engine takes the parent runtime's code and ignores any cache.
    impl->self_hosted_origin = SelfHostedCodeCache::Origin::kParentRuntime;
    return JS::InitSelfHostedCode(cx);
  }
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  bool have_produced;
  {
    ProcessCache& process = Process();
    std::lock_guard<std::mutex> lock(process.mutex);
    if (process.set) {
      payload = Check(process, process.given.data, process.given.length, &payload_length);
    } else {
      const uint8_t* embedded = nullptr;
      size_t embedded_length = 0;
      EmbeddedSelfHostedCodeCache(&embedded, &embedded_length);
      if (embedded_length != 0)
        payload = Check(process, embedded, embedded_length, &payload_length);
      if (payload == nullptr && process.produced != nullptr)
        payload = Check(process, process.produced->data(), process.produced->size(),
                        &payload_length);
    }
    have_produced = process.produced != nullptr;
  }
  if (payload != nullptr) {
    impl->self_hosted_origin = SelfHostedCodeCache::Origin::kCache;
    return JS::InitSelfHostedCode(cx, JS::SelfHostedCache(payload, payload_length));
  }
  impl->self_hosted_origin = SelfHostedCodeCache::Origin::kCompiled;
  return JS::InitSelfHostedCode(cx, nullptr, have_produced ? nullptr : Produce);
}

}  // namespace v8::internal

namespace v8 {

SelfHostedCodeCache::Bytes SelfHostedCodeCache::Current() {
  using internal::Process;
  internal::ProcessCache& process = Process();
  std::lock_guard<std::mutex> lock(process.mutex);
  if (process.set) return process.given;
  const uint8_t* embedded = nullptr;
  size_t embedded_length = 0;
  internal::EmbeddedSelfHostedCodeCache(&embedded, &embedded_length);
  size_t payload_length;
  if (embedded_length != 0 &&
      internal::Check(process, embedded, embedded_length, &payload_length) != nullptr)
    return {embedded, embedded_length};
  if (process.produced != nullptr) return {process.produced->data(), process.produced->size()};
  return {};
}

void SelfHostedCodeCache::Set(const uint8_t* data, size_t length) {
  internal::ProcessCache& process = internal::Process();
  std::lock_guard<std::mutex> lock(process.mutex);
  process.set = true;
  process.given = {length != 0 ? data : nullptr, length};
  // A buffer given again is checked again (aligned copies stay: the engine
  // may still be using one).
  std::erase_if(process.verdicts, [data](const internal::Verdict& verdict) {
    return verdict.data == data;
  });
}

void SelfHostedCodeCache::Reset() {
  internal::ProcessCache& process = internal::Process();
  std::lock_guard<std::mutex> lock(process.mutex);
  process.set = false;
  process.given = {};
}

SelfHostedCodeCache::Origin SelfHostedCodeCache::OriginOf(Isolate* isolate) {
  return internal::ImplOf(isolate)->self_hosted_origin;
}

}  // namespace v8
