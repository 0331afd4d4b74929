/*
 * Registers the IO domain's read and close commands and hands out a resource's text piece by
 * piece. Each read looks the content up again in the shared resource manager, while offsets_
 * remembers where the next read without an offset begins. A front end repeats read until eof is
 * true; close erases the resource.
 */
#include "inspector/io_agent.h"

namespace vorn::inspector::protocol {

namespace {
constexpr int kDefaultChunkSize = 1 << 20;
}  // namespace

void IoAgent::Wire(UberDispatcher* dispatcher) {
  auto domain = std::make_unique<DomainDispatcher>("IO", dispatcher->channel());
  domain->AddCommand("read", [this](Params& params, DictionaryValue* result) {
    String handle = params.GetString("handle");
    std::optional<int> offset = params.GetOptionalInteger("offset");
    std::optional<int> size = params.GetOptionalInteger("size");
    if (params.failed()) return params.Invalid();
    String data;
    bool eof = false;
    read(handle, offset, size, &data, &eof);
    result->setString("data", data);
    result->setBoolean("eof", eof);
    return DispatchResponse::Success();
  });
  domain->AddCommand("close", [this](Params& params, DictionaryValue*) {
    String handle = params.GetString("handle");
    if (params.failed()) return params.Invalid();
    close(handle);
    return DispatchResponse::Success();
  });
  dispatcher->WireBackend(std::move(domain));
}

// With 10 bytes and a size of 4, reads without an offset return 4, 4 and 2 bytes and store 4, 8
// and 12; the fourth starts at 12 and gets empty data with eof. An explicit offset neither uses
// nor moves the stored position.
void IoAgent::read(const String& handle, std::optional<int> offset, std::optional<int> size,
                   String* data, bool* eof) {
  std::string content = resources_ != nullptr ? resources_->Get(handle) : std::string();
  int64_t position = 0;
  if (offset) {
    position = *offset;
  } else {
    auto stored = offsets_.find(handle);
    if (stored != offsets_.end()) position = stored->second;
  }
  int64_t wanted = size ? *size : kDefaultChunkSize;
  // The read that returns the last bytes does not report eof yet; the one after it does.
  if (position < 0 || position >= static_cast<int64_t>(content.size())) {
    data->clear();
    *eof = true;
    return;
  }
  size_t rest = content.size() - static_cast<size_t>(position);
  // A negative size means everything that is left.
  size_t count = wanted < 0 ? rest : std::min(rest, static_cast<size_t>(wanted));
  *data = content.substr(static_cast<size_t>(position), count);
  *eof = false;
  if (!offset) {
    // The requested size, not the bytes returned; clamped to the int range.
    int64_t next = position + (wanted < 0 ? static_cast<int64_t>(rest) : wanted);
    offsets_[handle] = static_cast<int>(std::min<int64_t>(next, INT32_MAX));
  }
}

void IoAgent::close(const String& handle) {
  if (resources_ != nullptr) resources_->Erase(handle);
}

}  // namespace vorn::inspector::protocol
