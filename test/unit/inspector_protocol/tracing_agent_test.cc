// The VornTracing domain's answers that need no trace agent: the category
// list, the refusals of start in their order, and stop's tracingComplete.
// Collection itself is tested end to end (test/js/inspector).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/main_thread_interface.h"
#include "inspector/tracing_agent.h"
#include "recording_channel.h"

namespace {

using namespace vorn::inspector::protocol;
using vorn::inspector::MainThreadHandle;
using vorn::test::Send;
using Channel = vorn::test::RecordingChannel;

// Sends VornTracing commands to a TracingAgent that cannot reach a main thread, and checks the
// answers it can give by itself. Each test wires its own agent to its own channel and dispatcher;
// only the handle comes from the fixture. Responses and notifications are recorded in separate
// lists, so the tests fix what is sent but not the order between an answer and an event.
class TracingAgentTest : public ::testing::Test {
 protected:
  // A handle whose interface is gone: nothing can be posted, so stop
  // answers directly.
  std::shared_ptr<MainThreadHandle> handle_ =
      std::make_shared<MainThreadHandle>(nullptr);
};

TEST_F(TracingAgentTest, CategoriesAreTheFixedTwenty) {
  Channel channel;
  UberDispatcher uber(&channel);
  TracingAgent agent(true, handle_);
  agent.Wire(&uber);
  // Compared as exact text, so adding, renaming or reordering a category fails here.
  EXPECT_EQ(Send(uber, channel, R"({"id":1,"method":"VornTracing.getCategories"})"),
            R"({"id":1,"result":{"categories":["vorn","vorn.async_hooks","vorn.bootstrap",)"
            R"("vorn.console","vorn.dns.native","vorn.environment","vorn.fs.async","vorn.fs.sync",)"
            R"("vorn.fs_dir.async","vorn.fs_dir.sync","vorn.http","vorn.net.native","vorn.perf",)"
            R"("vorn.perf.timerify","vorn.perf.usertiming","vorn.promises.rejections",)"
            R"("vorn.threadpoolwork.async","vorn.threadpoolwork.sync","vorn.vm.script","v8"]}})");
  // Not a command of the domain.
  EXPECT_EQ(Send(uber, channel, R"({"id":2,"method":"VornTracing.disable"})"),
            R"({"id":2,"error":{"code":-32601,"message":"'VornTracing.disable' wasn't found"}})");
}

TEST_F(TracingAgentTest, StartRefusesInOrder) {
  struct Case {
    bool main_thread;
    const char* params;
    const char* answer;
  };
  // The two rows with an empty category list show the order: on the main thread the empty list is
  // refused, elsewhere the thread is refused first. The rows above them vary the shape of the
  // parameters: traceConfig missing or not an object, the list missing or not an array, an element
  // that is not a string, and a number as recordMode.
  const Case cases[] = {
      {true, "{}", "-32602"},
      {true, R"({"traceConfig":[]})", "-32602"},
      {true, R"({"traceConfig":{}})", "-32602"},
      {true, R"({"traceConfig":{"includedCategories":"vorn"}})", "-32602"},
      {true, R"({"traceConfig":{"includedCategories":["vorn",1]}})", "-32602"},
      {true, R"({"traceConfig":{"includedCategories":["vorn"],"recordMode":7}})", "-32602"},
      {true, R"({"traceConfig":{"includedCategories":[]}})",
       R"({"code":-32600,"message":"At least one category should be enabled"})"},
      {false, R"({"traceConfig":{"includedCategories":[]}})",
       R"({"code":-32600,"message":"Tracing properties can only be changed through main thread sessions"})"},
      {false, R"({"traceConfig":{"includedCategories":["vorn"]}})",
       R"({"code":-32600,"message":"Tracing properties can only be changed through main thread sessions"})"},
  };
  // A new agent for each row, so no refusal can depend on the one before it.
  for (const Case& c : cases) {
    Channel channel;
    UberDispatcher uber(&channel);
    TracingAgent agent(c.main_thread, handle_);
    agent.Wire(&uber);
    std::string answer = Send(uber, channel,
                              std::string(R"({"id":1,"method":"VornTracing.start","params":)") + c.params + "}");
    // The length of the expected text selects the check. "-32602" has six characters and is looked
    // up as a code anywhere in the answer; anything longer must be the complete error object. A
    // new row with a code of another length would be compared as an object.
    if (std::string(c.answer).size() == 6)
      EXPECT_NE(answer.find(std::string("\"code\":") + c.answer), std::string::npos) << c.params << answer;
    else
      EXPECT_EQ(answer, std::string(R"({"id":1,"error":)") + c.answer + "}") << c.params;
    // A refused start must not announce anything either.
    EXPECT_TRUE(channel.notifications.empty());
  }
}

TEST_F(TracingAgentTest, StopAlwaysCompletes) {
  Channel channel;
  UberDispatcher uber(&channel);
  TracingAgent agent(true, handle_);
  agent.Wire(&uber);
  // Tracing was never started, yet both stops succeed, and the second behaves like the first.
  for (int id = 1; id <= 2; ++id) {
    EXPECT_EQ(Send(uber, channel, R"({"id":)" + std::to_string(id) + R"(,"method":"VornTracing.stop"})"),
              R"({"id":)" + std::to_string(id) + R"(,"result":{}})");
  }
  // One tracingComplete for each stop, so a front end waiting for the event is not left hanging.
  EXPECT_EQ(channel.notifications,
            (std::vector<std::string>(2, R"({"method":"VornTracing.tracingComplete","params":{}})")));
}

}  // namespace
