// A c-ares resolver channel owned by a script object ("ChannelWrap"),
// driven from the environment's loop: one poll handle per c-ares socket
// and one repeating timer for c-ares's time-outs.
#ifndef SRC_CARES_CHANNEL_H_
#define SRC_CARES_CHANNEL_H_

#include <ares.h>
#include <uv.h>

#include <unordered_map>

#include "ares_channel_holder.h"
#include "async_wrap.h"
#include "memory_tracker.h"

namespace vorn {
namespace cares_wrap {

class ChannelWrap;

// Watches one c-ares socket.
struct VornAresTask final : public MemoryRetainer {
  static VornAresTask* Create(ChannelWrap* channel, ares_socket_t sock);

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "VornAresTask"; }
  size_t SelfSize() const override { return sizeof(*this); }

  ChannelWrap* channel;
  ares_socket_t sock;
  uv_poll_t poll_handle;
};

class ChannelWrap final : public AsyncWrap {
 public:
  ChannelWrap(Environment* env, v8::Local<v8::Object> object, int timeout,
              int tries, int max_timeout);
  ~ChannelWrap() override;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetServers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetServers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetLocalAddress(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Cancel(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Builds the c-ares channel; a failure's name comes back in `error`.
  int Setup();
  // Before each query: a lone loopback server that refused the last query
  // may have been replaced in the system configuration, so the channel is
  // made again.
  void EnsureServers();
  void ModifyActivityQueryCount(int delta);

  // Null while no channel exists (a failed re-setup).
  ares_channel cares_channel() const { return holder_.get(); }
  void set_query_last_ok(bool ok) { last_query_ok_ = ok; }
  int active_query_count() const { return active_query_count_; }
  uv_timer_t* timer_handle() const { return timer_handle_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "ChannelWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

  // The c-ares options for these settings; returns the option mask.
  static int FillOptions(ares_options* options, int timeout, int tries,
                         int max_timeout, void* sock_state_data);
  // The timer period for a per-try time-out.
  static uint64_t TimerPeriod(int timeout);

 private:
  static void SockStateCallback(void* data, ares_socket_t sock, int read,
                                int write);
  static void PollCallback(uv_poll_t* handle, int status, int events);
  static void TimeoutCallback(uv_timer_t* handle);
  void StartTimer();
  void CloseTimer();
  void CloseTask(VornAresTask* task);

  uv_timer_t* timer_handle_ = nullptr;
  AresChannelHolder holder_;
  bool last_query_ok_ = true;
  bool servers_are_default_ = true;
  const int timeout_;
  const int tries_;
  const int max_timeout_;
  int active_query_count_ = 0;
  std::unordered_map<ares_socket_t, VornAresTask*> task_list_;
};

}  // namespace cares_wrap
}  // namespace vorn

#endif  // SRC_CARES_CHANNEL_H_
