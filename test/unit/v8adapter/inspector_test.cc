// The inspector's engine side, driven in-process through v8-inspector.h: a
// recording channel collects answers and events, which the test reads back
// as objects of the test context.
#include "v8-inspector.h"

#include <string>
#include <utility>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8_inspector::StringBuffer;
using v8_inspector::StringView;
using v8_inspector::V8Inspector;
using v8_inspector::V8InspectorSession;

StringView View(const std::string& text) {
  return StringView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Text(const StringView& view) {
  if (view.is8Bit()) return std::string(reinterpret_cast<const char*>(view.characters8()), view.length());
  std::string out;
  for (size_t n = 0; n < view.length(); ++n) out.push_back(static_cast<char>(view.characters16()[n]));
  return out;
}

class RecordingChannel : public V8Inspector::Channel {
 public:
  void sendResponse(int callId, std::unique_ptr<StringBuffer> message) override {
    responses.emplace_back(callId, Text(message->string()));
  }
  void sendNotification(std::unique_ptr<StringBuffer> message) override {
    notifications.push_back(Text(message->string()));
  }
  void flushProtocolNotifications() override {}

  std::vector<std::pair<int, std::string>> responses;
  std::vector<std::string> notifications;
};

class Client : public v8_inspector::V8InspectorClient {};

class InspectorTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    inspector_ = V8Inspector::create(isolate(), &client_);
    session_ = inspector_->connect(1, &channel_, StringView(), V8Inspector::kFullyTrusted,
                                   V8Inspector::kNotWaitingForDebugger);
  }
  void TearDown() override {
    session_.reset();
    inspector_.reset();
    AdapterTest::TearDown();
  }

  // Sends `message` and gives the one answer it got (its text).
  std::string Send(const std::string& message) {
    size_t before = channel_.responses.size();
    session_->dispatchProtocolMessage(View(message));
    EXPECT_EQ(channel_.responses.size(), before + 1) << "for " << message;
    return channel_.responses.size() > before ? channel_.responses.back().second : std::string();
  }

  // Evaluates `expression` over the answer bound to `answer` in the test
  // context.
  std::string Read(const std::string& answer, const std::string& expression) {
    v8::Local<v8::Object> global = context()->Global();
    v8::Local<v8::Value> parsed;
    if (!v8::JSON::Parse(context(), Str(answer.c_str())).ToLocal(&parsed)) return "<not JSON>";
    global->Set(context(), Str("answer"), parsed).Check();
    return RunString(("String(" + expression + ")").c_str());
  }

  Client client_;
  RecordingChannel channel_;
  std::unique_ptr<V8Inspector> inspector_;
  std::unique_ptr<V8InspectorSession> session_;
};

TEST_F(InspectorTest, CanDispatchMethodCoversTheEngineDomainsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"Runtime.evaluate", true},     {"Debugger.enable", true},
      {"Console.enable", true},       {"Profiler.start", true},
      {"HeapProfiler.enable", true},  {"Schema.getDomains", true},
      {"VornRuntime.enable", false},  {"Network.enable", false},
      {"runtime.evaluate", false},    {"Runtime", false},
      {"", false},
  };
  for (const auto& [method, expected] : cases) {
    std::string text(method);
    EXPECT_EQ(V8InspectorSession::canDispatchMethod(View(text)), expected) << method;
    std::u16string wide(text.begin(), text.end());
    EXPECT_EQ(V8InspectorSession::canDispatchMethod(
                  StringView(reinterpret_cast<const uint16_t*>(wide.data()), wide.size())),
              expected)
        << method << " (16-bit)";
  }
}

TEST_F(InspectorTest, MalformedMessagesGetErrorAnswersAndTheSessionStaysUsable) {
  struct Case {
    const char* message;
    int code;
    const char* id;  // the answer's id, as text
  };
  const Case cases[] = {
      {"not json", -32700, "undefined"},
      {"[1,2]", -32600, "undefined"},
      {"{\"method\":\"Runtime.enable\"}", -32600, "undefined"},
      {"{\"id\":\"7\",\"method\":\"Runtime.enable\"}", -32600, "undefined"},
      {"{\"id\":1.5,\"method\":\"Runtime.enable\"}", -32600, "undefined"},
      {"{\"id\":4294967296,\"method\":\"Runtime.enable\"}", -32600, "undefined"},
      {"{\"id\":3}", -32600, "3"},
      {"{\"id\":4,\"method\":17}", -32600, "4"},
      {"{\"id\":5,\"method\":\"Nope.nothing\"}", -32601, "5"},
      {"\xff\xfe{", -32700, "undefined"},
  };
  for (const Case& c : cases) {
    std::string answer = Send(c.message);
    EXPECT_EQ(Read(answer, "answer.error.code"), std::to_string(c.code)) << c.message;
    EXPECT_EQ(Read(answer, "answer.id"), c.id) << c.message;
  }
}

TEST_F(InspectorTest, UnknownMethodsAreNamedInTheAnswer) {
  const char* cases[] = {"Nope.nothing", "runtime.evaluate", "Runtime.noSuchCommand", "Runtime"};
  for (const char* method : cases) {
    std::string answer = Send(std::string("{\"id\":9,\"method\":\"") + method + "\"}");
    EXPECT_EQ(Read(answer, "answer.error.code"), "-32601");
    EXPECT_EQ(Read(answer, "answer.error.message"), std::string("'") + method + "' wasn't found");
  }
}

TEST_F(InspectorTest, SessionsOutlivingTheInspectorAreInert) {
  inspector_.reset();
  session_->dispatchProtocolMessage(View("{\"id\":1,\"method\":\"Runtime.enable\"}"));
  EXPECT_TRUE(channel_.responses.empty());
}

}  // namespace
