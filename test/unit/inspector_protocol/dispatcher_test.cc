// The protocol kit's dispatcher: message checks, command lookup, parameter
// errors and answers, through a recording channel.
#include "inspector/protocol/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_channel.h"

namespace {

using namespace vorn::inspector::protocol;
using vorn::test::RecordingChannel;

// Feeds raw messages to a dispatcher with one small "Test" domain whose commands each stand for
// one outcome: success, parameter error, server error, fall-through and teardown during a call.
// The fixture's Send plays the session: it checks the message, answers malformed ones itself,
// dispatches the others and returns the response that this message added. Commands and tests share
// channel_, uber_ and calls_, so the tests compare counts before and after a message rather than
// totals. The span made here only views the string, which must outlive its use.
std::span<const uint8_t> Bytes(const std::string& text) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Builds the domain completely before WireBackend takes ownership of it; afterwards the tests
  // reach it only through uber_.
  void SetUp() override {
    auto domain = std::make_unique<DomainDispatcher>("Test", &channel_);
    domain->AddCommand("echo", [this](Params& params, DictionaryValue* result) {
      String text = params.GetString("text");
      // Optional means it may be absent, not that it may have another type: "times":1.5 marks the
      // parameters as failed just as a missing "text" does.
      std::optional<int> times = params.GetOptionalInteger("times");
      // The reads record errors instead of stopping, so this check has to follow the last read and
      // precede any effect. That is why the rows with bad parameters expect 0 calls.
      if (params.failed()) return params.Invalid();
      ++calls_;
      result->setString("text", text);
      if (times) result->setInteger("times", *times);
      return DispatchResponse::Success();
    });
    domain->AddCommand("disable", [this](Params&, DictionaryValue*) {
      ++calls_;
      return DispatchResponse::Success();
    });
    domain->AddCommand("fail", [](Params&, DictionaryValue*) {
      return DispatchResponse::ServerError("it failed");
    });
    // Gives the command back undecided: no response is sent, and the channel's FallThrough
    // receives the method name.
    domain->AddCommand("elsewhere", [](Params&, DictionaryValue*) {
      return DispatchResponse::FallThrough();
    });
    domain->AddCommand("teardown", [this](Params&, DictionaryValue*) {
      // Destroys the dispatcher, and with it this domain, while its own command is still running.
      // The Success returned next must not become a response.
      uber_.reset();
      return DispatchResponse::Success();
    });
    uber_ = std::make_unique<UberDispatcher>(&channel_);
    uber_->WireBackend(std::move(domain));
  }

  // Dispatches `message` as a session does; gives the one answer.
  std::string Send(const std::string& message) {
    // Remembered so that an answer to an earlier message is not taken for this one's.
    size_t before = channel_.responses.size();
    Dispatchable dispatchable(Bytes(message));
    // Messages that fail the basic checks never reach uber_. If an integer id could be read, the
    // error carries it, as for {"id":13}; otherwise the error has no id, as for "id":"1". Both
    // forms go through SendProtocolResponse, so both are counted as answers.
    if (!dispatchable.ok()) {
      channel_.SendProtocolResponse(
          dispatchable.CallId(),
          dispatchable.HasCallId()
              ? CreateErrorResponse(dispatchable.CallId(), dispatchable.status())
              : CreateErrorNotification(dispatchable.status()));
    } else {
      uber_->Dispatch(dispatchable).Run();
    }
    return channel_.responses.size() == before + 1 ? channel_.responses.back() : "<none>";
  }

  // Outlives uber_, which holds a pointer to it, because members are destroyed in reverse order.
  RecordingChannel channel_;
  std::unique_ptr<UberDispatcher> uber_;
  // Raised only by "disable" and by "echo" once its parameters are accepted. The "fail" handler
  // does not touch it, so that row expects 0 although the handler runs.
  int calls_ = 0;
};

TEST_F(DispatcherTest, AnswersTable) {
  struct Case {
    std::string message;
    std::string answer;
    int calls;  // backend calls it makes
  };
  // The position in a type error is the zero-based offset of the bad value in the message: 46
  // characters precede the 5 in the row with id 4, and 58 precede the 1.5 in the row with id 5. A
  // missing field is reported at 0. Command names are case-sensitive, unknown parameters are
  // ignored, and params that are not an object fail without a "data" text.
  const Case cases[] = {
      {R"({"id":1,"method":"Test.echo","params":{"text":"hi"}})",
       R"({"id":1,"result":{"text":"hi"}})", 1},
      {R"({"id":2,"method":"Test.echo","params":{"text":"hi","times":3,"extra":true}})",
       R"({"id":2,"result":{"text":"hi","times":3}})", 1},
      {R"({"id":3,"method":"Test.echo","params":{}})",
       R"({"id":3,"error":{"code":-32602,"message":"Invalid parameters","data":"Failed to deserialize params.text - BINDINGS: mandatory field missing at position 0"}})",
       0},
      {R"({"id":4,"method":"Test.echo","params":{"text":5}})",
       R"({"id":4,"error":{"code":-32602,"message":"Invalid parameters","data":"Failed to deserialize params.text - BINDINGS: string value expected at position 46"}})",
       0},
      {R"({"id":5,"method":"Test.echo","params":{"text":"a","times":1.5}})",
       R"({"id":5,"error":{"code":-32602,"message":"Invalid parameters","data":"Failed to deserialize params.times - BINDINGS: int32 value expected at position 58"}})",
       0},
      {R"({"id":6,"method":"Test.echo"})",
       R"({"id":6,"error":{"code":-32602,"message":"Invalid parameters","data":"Failed to deserialize params.text - BINDINGS: mandatory field missing at position 0"}})",
       0},
      {R"({"id":7,"method":"Test.disable","params":{"whatever":[1]}})", R"({"id":7,"result":{}})", 1},
      {R"({"id":8,"method":"Test.fail"})",
       R"({"id":8,"error":{"code":-32000,"message":"it failed"}})", 0},
      {R"({"id":9,"method":"Test.Echo"})",
       R"({"id":9,"error":{"code":-32601,"message":"'Test.Echo' wasn't found"}})", 0},
      {R"({"id":10,"method":"Other.echo"})",
       R"({"id":10,"error":{"code":-32601,"message":"'Other.echo' wasn't found"}})", 0},
      {R"({"id":11,"method":"Test"})",
       R"({"id":11,"error":{"code":-32601,"message":"'Test' wasn't found"}})", 0},
      {R"({"id":12,"method":"Test.echo","params":[1]})",
       R"({"id":12,"error":{"code":-32602,"message":"Invalid parameters"}})", 0},
      {R"({"method":"Test.echo"})",
       R"({"error":{"code":-32600,"message":"Message must have integer 'id' property"}})", 0},
      {R"({"id":"1","method":"Test.echo"})",
       R"({"error":{"code":-32600,"message":"Message must have integer 'id' property"}})", 0},
      {R"({"id":1.5,"method":"Test.echo"})",
       R"({"error":{"code":-32600,"message":"Message must have integer 'id' property"}})", 0},
      {R"({"id":13})",
       R"({"id":13,"error":{"code":-32600,"message":"Message must have string 'method' property"}})",
       0},
      {R"([])", R"({"error":{"code":-32600,"message":"Message must be an object"}})", 0},
      {R"({"id":1,)", R"({"error":{"code":-32700,"message":"Message must be valid JSON"}})", 0},
  };
  for (const Case& c : cases) {
    // calls_ keeps growing across the rows, so each row is judged by its difference.
    int before = calls_;
    EXPECT_EQ(Send(c.message), c.answer) << c.message;
    EXPECT_EQ(calls_ - before, c.calls) << c.message;
  }
}

TEST_F(DispatcherTest, CborMessagesAreDispatchedLikeJson) {
  auto message = DictionaryValue::create();
  message->setInteger("id", 21);
  message->setString("method", "Test.echo");
  auto params = DictionaryValue::create();
  params->setString("text", "cbor");
  message->setObject("params", std::move(params));
  std::vector<uint8_t> bytes = message->Serialize();
  // The encoded bytes can include zeros; building the string from a range keeps them, where a C
  // string would end at the first one. The answer is still compared as JSON because the channel
  // converts what it records.
  EXPECT_EQ(Send(std::string(bytes.begin(), bytes.end())), R"({"id":21,"result":{"text":"cbor"}})");
}

TEST_F(DispatcherTest, FallThroughGoesToTheChannel) {
  EXPECT_EQ(Send(R"({"id":3,"method":"Test.elsewhere"})"), "<none>");
  EXPECT_EQ(channel_.fell_through, std::vector<std::string>{"Test.elsewhere"});
}

TEST_F(DispatcherTest, NothingIsSentAfterTheSessionWasTornDown) {
  EXPECT_EQ(Send(R"({"id":3,"method":"Test.teardown"})"), "<none>");
}

TEST_F(DispatcherTest, EventsAndMethodList) {
  // This domain has no channel at all, and its event must neither crash nor show up among the
  // notifications checked below.
  auto domain = std::make_unique<DomainDispatcher>("Quiet", nullptr);
  domain->SendEvent("nothing");  // no channel: dropped
  auto loud = std::make_unique<DomainDispatcher>("Loud", &channel_);
  auto params = DictionaryValue::create();
  params->setInteger("n", 1);
  loud->SendEvent("happened", std::move(params));
  // An event sent without parameters still carries an empty "params" object.
  loud->SendEvent("bare");
  loud->Flush();
  EXPECT_EQ(channel_.notifications,
            (std::vector<std::string>{R"({"method":"Loud.happened","params":{"n":1}})",
                                      R"({"method":"Loud.bare","params":{}})"}));
  EXPECT_EQ(channel_.flushes, 1);
  // The list is sorted and has the domain prefix; the commands were added in another order, "echo"
  // first.
  EXPECT_EQ(uber_->Methods(),
            (std::vector<std::string>{"Test.disable", "Test.echo", "Test.elsewhere", "Test.fail",
                                      "Test.teardown"}));
}

}  // namespace
