// A front-end channel that records what the dispatcher sends, and a way to
// dispatch one message and read its answer, for the protocol kit's tests.
#ifndef TEST_UNIT_INSPECTOR_PROTOCOL_RECORDING_CHANNEL_H_
#define TEST_UNIT_INSPECTOR_PROTOCOL_RECORDING_CHANNEL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/protocol/dispatcher.h"

namespace vorn::test {

using inspector::protocol::Dispatchable;
using inspector::protocol::FrontendChannel;
using inspector::protocol::Serializable;
using inspector::protocol::UberDispatcher;

class RecordingChannel : public FrontendChannel {
 public:
  void SendProtocolResponse(int call_id,
                            std::unique_ptr<Serializable> message) override {
    responses.push_back(ToJSON(*message));
  }
  void SendProtocolNotification(
      std::unique_ptr<Serializable> message) override {
    notifications.push_back(ToJSON(*message));
  }
  void FallThrough(int call_id, std::string_view method,
                   std::span<const uint8_t>) override {
    fell_through.push_back(std::string(method));
  }
  void FlushProtocolNotifications() override { ++flushes; }

  std::vector<std::string> responses;
  std::vector<std::string> notifications;
  std::vector<std::string> fell_through;
  int flushes = 0;
};

// Dispatches `message`; the last answer the channel holds, or "<none>".
inline std::string Send(UberDispatcher& uber, RecordingChannel& channel,
                        const std::string& message) {
  Dispatchable dispatchable(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  EXPECT_TRUE(dispatchable.ok()) << message;
  uber.Dispatch(dispatchable).Run();
  return channel.responses.empty() ? "<none>" : channel.responses.back();
}

}  // namespace vorn::test

#endif  // TEST_UNIT_INSPECTOR_PROTOCOL_RECORDING_CHANNEL_H_
