// The requests a Network session has seen, with their request and response
// bodies, bounded per request and per session: the oldest entries leave
// first when the session's total is exceeded.
#ifndef VORN_SRC_INSPECTOR_NETWORK_REQUESTS_BUFFER_H_
#define VORN_SRC_INSPECTOR_NETWORK_REQUESTS_BUFFER_H_

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "inspector/protocol/values.h"

namespace vorn::inspector {

// How a body goes to the front end: as text, or base64-encoded.
enum class Charset { kUTF8 = 0, kBinary = 1 };

class RequestEntry {
 public:
  RequestEntry(double timestamp, Charset request_charset, bool has_post_data,
               size_t resource_limit)
      : timestamp_(timestamp),
        request_finished_(!has_post_data),
        request_charset_(request_charset),
        resource_limit_(resource_limit) {}

  // Both bodies count against one limit; a chunk past it is dropped.
  void push_request_data_blob(const protocol::Binary& chunk) {
    if (!Fits(chunk.size())) return;
    request_chunks_.push_back(chunk);
    request_bytes_ += chunk.size();
  }
  void push_response_data_blob(const protocol::Binary& chunk) {
    if (!Fits(chunk.size())) return;
    response_chunks_.push_back(chunk);
    response_bytes_ += chunk.size();
  }

  protocol::Binary request_body() const { return protocol::Binary::concat(request_chunks_); }
  protocol::Binary response_body() const { return protocol::Binary::concat(response_chunks_); }
  void clear_response_data() {
    response_chunks_.clear();
    response_bytes_ = 0;
  }

  size_t buffer_size() const { return request_bytes_ + response_bytes_; }
  double timestamp() const { return timestamp_; }
  bool request_finished() const { return request_finished_; }
  void set_request_finished() { request_finished_ = true; }
  bool response_finished() const { return response_finished_; }
  void set_response_finished() { response_finished_ = true; }
  bool streaming() const { return streaming_; }
  void set_streaming() { streaming_ = true; }
  Charset request_charset() const { return request_charset_; }
  Charset response_charset() const { return response_charset_; }
  void set_response_charset(Charset charset) { response_charset_ = charset; }

 private:
  bool Fits(size_t size) const {
    size_t used = buffer_size();
    return used <= resource_limit_ && size <= resource_limit_ - used;
  }

  double timestamp_;
  bool request_finished_;
  bool response_finished_ = false;
  bool streaming_ = false;
  Charset request_charset_;
  Charset response_charset_ = Charset::kBinary;
  size_t resource_limit_;
  size_t request_bytes_ = 0;
  std::vector<protocol::Binary> request_chunks_;
  size_t response_bytes_ = 0;
  std::vector<protocol::Binary> response_chunks_;
};

class RequestsBuffer {
  using List = std::list<std::pair<std::string, RequestEntry>>;

 public:
  explicit RequestsBuffer(size_t total_limit) : total_limit_(total_limit) {}
  RequestsBuffer(const RequestsBuffer&) = delete;
  RequestsBuffer& operator=(const RequestsBuffer&) = delete;

  // A found entry. When it is released, the buffer accounts for the bytes
  // the entry gained or lost and evicts the oldest entries while the total
  // is over the limit (the found entry included).
  class Ref {
   public:
    Ref(RequestsBuffer* buffer, List::iterator it, bool found)
        : buffer_(buffer), it_(it), found_(found),
          size_at_lookup_(found ? it->second.buffer_size() : 0) {}
    ~Ref() {
      if (found_) buffer_->Account(size_at_lookup_, it_->second.buffer_size());
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    explicit operator bool() const { return found_; }
    RequestEntry* operator->() const { return &it_->second; }
    RequestEntry& operator*() const { return it_->second; }

   private:
    RequestsBuffer* buffer_;
    List::iterator it_;
    bool found_;
    size_t size_at_lookup_;
  };

  bool contains(const std::string& id) const { return index_.count(id) != 0; }

  // False when the id is already buffered (nothing changes then).
  bool emplace(const std::string& id, RequestEntry entry) {
    if (contains(id)) return false;
    entries_.emplace_front(id, std::move(entry));
    index_.emplace(id, entries_.begin());
    return true;
  }

  Ref find(const std::string& id) {
    auto it = index_.find(id);
    if (it == index_.end()) return Ref(this, entries_.end(), false);
    return Ref(this, it->second, true);
  }

  void erase(const std::string& id) {
    auto it = index_.find(id);
    if (it == index_.end()) return;
    total_bytes_ -= it->second->second.buffer_size();
    entries_.erase(it->second);
    index_.erase(it);
  }

  size_t total_bytes() const { return total_bytes_; }
  size_t size() const { return entries_.size(); }

 private:
  void Account(size_t before, size_t after) {
    if (before == after) return;
    total_bytes_ = total_bytes_ + after - before;
    while (total_bytes_ > total_limit_ && !entries_.empty()) {
      auto& oldest = entries_.back();
      total_bytes_ -= oldest.second.buffer_size();
      index_.erase(oldest.first);
      entries_.pop_back();
    }
  }

  size_t total_limit_;
  size_t total_bytes_ = 0;
  List entries_;  // newest first
  std::map<std::string, List::iterator> index_;
};

}  // namespace vorn::inspector

#endif  // VORN_SRC_INSPECTOR_NETWORK_REQUESTS_BUFFER_H_
