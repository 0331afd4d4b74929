// One DNS question asked through a resolver channel for a script. c-ares
// completions only store the outcome and queue an immediate; the reply is
// parsed and "oncomplete" called from that immediate, never from inside
// c-ares.
#ifndef SRC_CARES_QUERY_H_
#define SRC_CARES_QUERY_H_

#include <ares.h>

#include <optional>
#include <string>
#include <vector>

#include "async_wrap.h"
#include "base_object.h"
#include "cares_channel.h"

namespace vorn {
namespace cares_wrap {

// A query's outcome: raw reply bytes for the record kinds, the names of a
// host entry for reverse lookups.
struct ResponseData {
  int status = ARES_SUCCESS;
  bool is_host = false;
  std::vector<std::string> host_aliases;
  std::vector<unsigned char> buf;
};

class QueryWrap : public AsyncWrap {
 public:
  QueryWrap(ChannelWrap* channel, v8::Local<v8::Object> req_wrap_obj,
            const char* trace_name);
  ~QueryWrap() override;

  // Submits a record query of `type` in class IN.
  void AresQuery(const std::string& name, int dnsclass, int type);
  // The begin of this query's trace span (the end is written at
  // completion).
  void TraceBegin(const char* name, const char* family = nullptr);
  // Submits a reverse lookup of an address (4 or 16 bytes).
  void AresReverse(const unsigned char* address, int length, int family);
  // True when the name may be looked up; otherwise the refusal is queued.
  bool CheckPermission(const std::string& name);

  // Reports success; `extra` may be empty.
  void CallOnComplete(v8::Local<v8::Value> answer,
                      v8::Local<v8::Value> extra = v8::Local<v8::Value>());

  // The kind's parse; see cares_record_parse.cc.
  virtual std::optional<int> Parse(ResponseData* response) = 0;

  ChannelWrap* channel() const { return channel_.get(); }

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "QueryWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  static void RecordCallback(void* arg, int status, int timeouts,
                             unsigned char* answer, int length);
  static void HostCallback(void* arg, int status, int timeouts,
                           hostent* host);
  // Clears the callback cell; null when the query is gone already.
  static QueryWrap* TakeFromCell(void* arg);
  QueryWrap** MakeCallbackPointer();
  void QueueResponseCallback(int status);
  void QueuePermissionModelResponseCallback(const std::string& name);
  void AfterResponse();
  void ParseError(int status);
  void InsufficientPermissionError(const std::string& name);

  BaseObjectPtr<ChannelWrap> channel_;
  std::unique_ptr<ResponseData> response_data_;
  const char* trace_name_;
  QueryWrap** callback_ptr_ = nullptr;
};

// Installs the 14 query methods on the channel's prototype.
void AddQueryMethods(v8::Isolate* isolate,
                     v8::Local<v8::FunctionTemplate> channel);
void RegisterQueryExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace cares_wrap
}  // namespace vorn

#endif  // SRC_CARES_QUERY_H_
