// The runtime's own small domains on the protocol kit: VornRuntime and IO
// over the network resource store.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "inspector/io_agent.h"
#include "inspector/network_resource_manager.h"
#include "inspector/runtime_agent.h"
#include "recording_channel.h"

namespace {

using namespace vorn::inspector::protocol;
using vorn::inspector::NetworkResourceManager;
using vorn::test::Send;
using Channel = vorn::test::RecordingChannel;

// Drives RuntimeAgent and IoAgent as a front end would: JSON goes through UberDispatcher to a
// wired agent, and the recorded answers and notifications are compared as exact text. The runtime
// part calls the agent directly between protocol messages, because its events depend on state that
// both sides change. The IO part reads from a NetworkResourceManager that test and agent share, so
// the test fills the store before it sends a read and can look into it after a close.
TEST(VornRuntimeAgentTest, WaitingEvents) {
  Channel channel;
  UberDispatcher uber(&channel);
  RuntimeAgent agent;
  agent.Wire(&uber);
  const std::string waiting = R"({"method":"VornRuntime.waitingForDebugger","params":{}})";

  agent.setWaitingForDebugger();  // not enabled yet: nothing
  EXPECT_TRUE(channel.notifications.empty());
  EXPECT_EQ(Send(uber, channel, R"({"id":1,"method":"VornRuntime.enable"})"), R"({"id":1,"result":{}})");
  // Enabling again while still waiting repeats the event, so a front end that asks twice is told
  // twice.
  Send(uber, channel, R"({"id":2,"method":"VornRuntime.enable"})");
  EXPECT_EQ(channel.notifications, (std::vector<std::string>{waiting, waiting}));
  agent.unsetWaitingForDebugger();
  Send(uber, channel, R"({"id":3,"method":"VornRuntime.enable"})");
  // Still the two earlier events: once the waiting state is unset, enable reports nothing.
  EXPECT_EQ(channel.notifications.size(), 2u);
  agent.setWaitingForDebugger();  // enabled: at once
  EXPECT_EQ(channel.notifications.size(), 3u);

  EXPECT_FALSE(agent.notifyWaitingForDisconnect());
  EXPECT_EQ(Send(uber, channel, R"({"id":4,"method":"VornRuntime.notifyWhenWaitingForDisconnect"})"),
            R"({"id":4,"error":{"code":-32602,"message":"Invalid parameters","data":"Failed to deserialize params.enabled - BINDINGS: mandatory field missing at position 0"}})");
  // The rejected message left the flag unset; a parameter error must not change the agent.
  EXPECT_FALSE(agent.notifyWaitingForDisconnect());
  Send(uber, channel, R"({"id":5,"method":"VornRuntime.notifyWhenWaitingForDisconnect","params":{"enabled":true}})");
  Send(uber, channel, R"({"id":6,"method":"VornRuntime.disable"})");  // keeps the flag
  // The return value tells the caller whether the event was sent. It depends on this flag alone,
  // so it is true here although the domain was disabled just before.
  EXPECT_TRUE(agent.notifyWaitingForDisconnect());
  EXPECT_EQ(channel.notifications.back(), R"({"method":"VornRuntime.waitingForDisconnect","params":{}})");
  Send(uber, channel, R"({"id":7,"method":"VornRuntime.notifyWhenWaitingForDisconnect","params":{"enabled":false}})");
  EXPECT_FALSE(agent.notifyWaitingForDisconnect());
}

TEST(NetworkResourceManagerTest, PutReplacesAndEraseForgets) {
  NetworkResourceManager manager;
  manager.Put("a", "x");
  manager.Put("a", "y");
  EXPECT_EQ(manager.Get("a"), "y");
  manager.Erase("a");
  // Erasing a key that is already gone must be harmless; Get then gives the same empty string as
  // for a key never stored.
  manager.Erase("a");
  EXPECT_EQ(manager.Get("a"), "");
  // Writers on other threads (workers) see the same store.
  std::thread writer([&] { manager.Put("w", "from a worker"); });
  // Joining first makes the write complete before Get, so the result does not depend on timing.
  writer.join();
  EXPECT_EQ(manager.Get("w"), "from a worker");
}

class IoAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = std::make_shared<NetworkResourceManager>();
    resources_->Put("three", "abc");
    resources_->Put("five", "12345");
    agent_ = std::make_unique<IoAgent>(resources_);
    agent_->Wire(&uber_);
  }
  // "data/eof" of one read.
  std::string Read(const std::string& params) {
    std::string answer = Send(uber_, channel_, R"({"id":1,"method":"IO.read","params":)" + params + "}");
    auto value = vorn::inspector::JsonUtil::parseJSON(std::string_view(answer));
    DictionaryValue* result = DictionaryValue::cast(value.get())->getObject("result");
    // An error answer has no "result" object and is returned whole, which lets a caller search it
    // for the error code.
    if (result == nullptr) return answer;
    String data;
    bool eof = false;
    result->getString("data", &data);
    result->getBoolean("eof", &eof);
    return data + "/" + (eof ? "eof" : "more");
  }

  std::shared_ptr<NetworkResourceManager> resources_;
  Channel channel_;
  // Declared after channel_ because it takes its address; members are destroyed in reverse, so
  // agent and dispatcher go before the channel.
  UberDispatcher uber_{&channel_};
  std::unique_ptr<IoAgent> agent_;
};

TEST_F(IoAgentTest, ReadsTable) {
  struct Case {
    const char* params;
    const char* expected;
  };
  // Rows run in order against one agent, which keeps a read position per handle. For "five", two
  // reads of size 2 move it from 0 to 4, the read with an offset leaves it there, and the next
  // read gives the last "5". That read still says "more": eof comes only with the following, empty
  // read. Size 0 gives no data either, yet is not eof.
  const Case cases[] = {
      {R"({"handle":"three"})", "abc/more"},
      {R"({"handle":"three"})", "/eof"},
      {R"({"handle":"five","size":2})", "12/more"},
      {R"({"handle":"five","size":2})", "34/more"},
      {R"({"handle":"five","offset":0,"size":2})", "12/more"},  // does not move the position
      {R"({"handle":"five","size":2})", "5/more"},
      {R"({"handle":"five","size":2})", "/eof"},
      {R"({"handle":"five","offset":-1})", "/eof"},
      {R"({"handle":"five","offset":1,"size":0})", "/more"},
      {R"({"handle":"five","offset":3,"size":-1})", "45/more"},
      {R"({"handle":"never"})", "/eof"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.params), c.expected) << c.params;
  EXPECT_EQ(Read("{}").find("-32602") != std::string::npos, true);
}

TEST_F(IoAgentTest, NegativeSizeReadsToTheEndAndThenStops) {
  // Reading on without an offset after a read of "no limit" reaches the end
  // instead of going back.
  EXPECT_EQ(Read(R"({"handle":"five","size":-1})"), "12345/more");
  // The first read delivered five characters and left the position at 5, so nothing remains.
  EXPECT_EQ(Read(R"({"handle":"five","size":-1})"), "/eof");
}

TEST_F(IoAgentTest, CloseRemovesTheResourceForEveryone) {
  EXPECT_EQ(Send(uber_, channel_, R"({"id":2,"method":"IO.close","params":{"handle":"three"}})"),
            R"({"id":2,"result":{}})");
  EXPECT_EQ(resources_->Get("three"), "");
  // The explicit offset 0 would give "abc" if the text were still stored, so eof here comes from
  // the missing resource and not from a read position.
  EXPECT_EQ(Read(R"({"handle":"three","offset":0})"), "/eof");
  EXPECT_EQ(Send(uber_, channel_, R"({"id":3,"method":"IO.close","params":{"handle":"none"}})"),
            R"({"id":3,"result":{}})");
}

}  // namespace
