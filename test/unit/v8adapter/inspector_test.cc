// The inspector's engine side, driven in-process through v8-inspector.h: a
// recording channel collects answers and events, which the test reads back
// as objects of the test context.
#include "v8-inspector.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "adapter_fixture.h"

namespace v8_inspector {
// A script run in the agent's global before the agent (inspector.cc).
std::string& ProtocolAgentTestPrelude();
}  // namespace v8_inspector

namespace {

using v8_inspector::StringBuffer;
using v8_inspector::StringView;
using v8_inspector::V8Inspector;
using v8_inspector::V8InspectorSession;

// The view points into the buffer of `text` and copies nothing, so the string must stay alive
// until the call that takes the view has finished with it. A literal passed as View("...") makes a
// temporary that lasts to the end of the full expression, which is long enough for a dispatch but
// not for a view kept in a variable.
StringView View(const std::string& text) {
  return StringView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Copies the characters out, so the result outlives the view. A 16-bit view is narrowed unit by
// unit: 0x0141 becomes 0x41. Tests that compare such texts therefore have to stay within ASCII.
std::string Text(const StringView& view) {
  if (view.is8Bit()) return std::string(reinterpret_cast<const char*>(view.characters8()), view.length());
  std::string out;
  for (size_t n = 0; n < view.length(); ++n) out.push_back(static_cast<char>(view.characters16()[n]));
  return out;
}

// Both lists only grow during a test. Send relies on that to count the answers to one message, and
// Events to search everything that was reported so far.
class RecordingChannel : public V8Inspector::Channel {
 public:
  // The buffer is owned by this call and gone when it returns, so its text is copied into the list
  // together with the call id.
  void sendResponse(int callId, std::unique_ptr<StringBuffer> message) override {
    responses.emplace_back(callId, Text(message->string()));
  }
  void sendNotification(std::unique_ptr<StringBuffer> message) override {
    notifications.push_back(Text(message->string()));
  }
  // Messages are stored as they arrive, so there is nothing held back to flush.
  void flushProtocolNotifications() override {}

  std::vector<std::pair<int, std::string>> responses;
  std::vector<std::string> notifications;
};

// Runs `on_pause` as the nested loop of a pause; a resume command ends it.
class Client : public v8_inspector::V8InspectorClient {
 public:
  // There is no real loop here: the pause lasts as long as on_pause runs, on the same stack as the
  // paused program. The callback must therefore send a resume or step command, or drop the
  // session, before it returns.
  void runMessageLoopOnPause(int) override {
    ++pauses;
    // Cleared at the start of a pause, so that the `true` left by an earlier resume cannot satisfy
    // the check below.
    quit = false;
    // Without a callback nothing can set `quit`, so a pause that a test did not plan for shows up
    // as a failure instead of passing unnoticed.
    if (on_pause) on_pause();
    EXPECT_TRUE(quit) << "the pause loop ended without a resume";
  }
  void quitMessageLoopOnPause() override { quit = true; }
  void runIfWaitingForDebugger(int group) override { ++run_if_waiting; }
  // A fixed clock: timestamps taken from it are the same in every run.
  double currentTimeMS() override { return 1000; }

  std::function<void()> on_pause;
  int pauses = 0;
  int run_if_waiting = 0;
  bool quit = false;
};

class InspectorTest : public AdapterTest {
 protected:
  // The base fixture comes first because the inspector needs its isolate, and the inspector has to
  // exist before a session can connect. Group 1 is the group that AnnounceContext files the test
  // context under; with another number the session would not belong to that context.
  void SetUp() override {
    AdapterTest::SetUp();
    inspector_ = V8Inspector::create(isolate(), &client_);
    session_ = inspector_->connect(1, &channel_, StringView(), V8Inspector::kFullyTrusted,
                                   V8Inspector::kNotWaitingForDebugger);
  }
  // The reverse of SetUp: session, then inspector, then the isolate they use. Tests may already
  // have reset either pointer, and resetting an empty unique_ptr does nothing.
  void TearDown() override {
    session_.reset();
    inspector_.reset();
    AdapterTest::TearDown();
  }

  // Sends `message` and gives the one answer it got (its text).
  std::string Send(const std::string& message) {
    // The count before the dispatch tells a new answer from an old one, so the answer has to
    // arrive before dispatchProtocolMessage returns. A command that answers later must be
    // dispatched directly, as the awaitPromise test does.
    size_t before = channel_.responses.size();
    session_->dispatchProtocolMessage(View(message));
    // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function returning
    // void. After a failure the empty string is returned, which Read turns into "<not JSON>".
    EXPECT_EQ(channel_.responses.size(), before + 1) << "for " << message;
    return channel_.responses.size() > before ? channel_.responses.back().second : std::string();
  }

  // Evaluates `expression` over the answer bound to `answer`, in a context
  // of its own: while paused, the engine runs no code of an inspected one.
  std::string Read(const std::string& answer, const std::string& expression) {
    // Made on first use and then shared by the later reads; `answer` is overwritten in its global
    // by each of them.
    if (reader_.IsEmpty()) reader_ = v8::Context::New(isolate());
    v8::Local<v8::Value> parsed;
    if (!v8::JSON::Parse(reader_, Str(answer.c_str())).ToLocal(&parsed)) return "<not JSON>";
    reader_->Global()->Set(reader_, Str("answer"), parsed).Check();
    // String() makes one kind of result out of any value: 3 gives "3" and a missing field gives
    // "undefined", which is how tests check that an id is absent. Reading a field of something
    // undefined throws and gives "<threw>", so a wrong answer fails the comparison and does not
    // stop the test.
    v8::Local<v8::Value> result = Run(("String(" + expression + ")").c_str(), reader_);
    return result.IsEmpty() ? std::string("<threw>") : ToStdString(result);
  }
  v8::Local<v8::Context> reader_;

  // Tells the inspector about the test context, as the runtime does.
  void AnnounceContext() {
    // V8ContextInfo holds views, so the name and the aux data are kept in named strings that live
    // through the contextCreated call. The 1 is the context group and must match the one the
    // session connected to.
    std::string name = "main";
    v8_inspector::V8ContextInfo info(context(), 1, View(name));
    static const std::string aux = "{\"isDefault\":true}";
    info.auxData = View(aux);
    inspector_->contextCreated(info);
  }

  // The notifications named `method` seen since the last call, as texts.
  std::vector<std::string> Events(const std::string& method) {
    // Nothing is removed from the channel, so this searches the whole history of the test each
    // time, oldest first. Callers take back() for the newest event, or compare the total number.
    // The match is on the raw text and expects no space after the colon.
    std::vector<std::string> found;
    for (const std::string& text : channel_.notifications)
      if (text.find("\"method\":\"" + method + "\"") != std::string::npos) found.push_back(text);
    return found;
  }

  // Compiles and runs `source` as the file `url`; false when it threw.
  bool RunFile(const char* source, const char* url) {
    // Takes the exception of a failing script, so that none is left pending for the next call into
    // the engine. A syntax error ends at Compile and a throw ends at Run; both give false.
    v8::TryCatch try_catch(isolate());
    // The origin is what gives the script its url, by which breakpoints, coverage and scriptParsed
    // events find it.
    v8::ScriptOrigin origin(isolate(), Str(url));
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    return v8::Script::Compile(context(), Str(source), &origin).ToLocal(&script) &&
           script->Run(context()).ToLocal(&result);
  }

  // Members are destroyed in reverse order, so the session and the inspector go before the channel
  // and the client they hold raw pointers to.
  Client client_;
  RecordingChannel channel_;
  std::unique_ptr<V8Inspector> inspector_;
  std::unique_ptr<V8InspectorSession> session_;
};

TEST_F(InspectorTest, CanDispatchMethodCoversTheEngineDomainsOnly) {
  // The match is on the domain, is case-sensitive and needs the dot: "Runtime" alone and
  // "runtime.evaluate" are both refused, and so is the empty string. The function is static and
  // needs neither session nor context.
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
    // The same method again with two bytes per character, since a StringView can carry either form
    // and the answer must not depend on it.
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
  // The codes are those of JSON-RPC: -32700 for text that does not parse, -32600 for a message
  // that is no valid request, -32601 for an unknown method. The id is echoed only when it was a
  // usable int: "7", 1.5 and 4294967296 (2^32, too large for 32 bits) come back without one, while
  // 3, 4 and 5 are repeated although the rest of the message was wrong.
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
  // One session takes the whole list. Send demands an answer for each message, so a message that
  // broke the session would fail the cases after it.
  for (const Case& c : cases) {
    std::string answer = Send(c.message);
    EXPECT_EQ(Read(answer, "answer.error.code"), std::to_string(c.code)) << c.message;
    EXPECT_EQ(Read(answer, "answer.id"), c.id) << c.message;
  }
}

TEST_F(InspectorTest, UnknownMethodsAreNamedInTheAnswer) {
  // An unknown domain, a wrong case, an unknown command in a known domain and a name without a dot
  // are all reported alike, with the full method name quoted.
  const char* cases[] = {"Nope.nothing", "runtime.evaluate", "Runtime.noSuchCommand", "Runtime"};
  for (const char* method : cases) {
    std::string answer = Send(std::string("{\"id\":9,\"method\":\"") + method + "\"}");
    EXPECT_EQ(Read(answer, "answer.error.code"), "-32601");
    EXPECT_EQ(Read(answer, "answer.error.message"), std::string("'") + method + "' wasn't found");
  }
}

TEST_F(InspectorTest, SessionsOutlivingTheInspectorAreInert) {
  // The inspector goes first here, against the order of TearDown. The dispatch must then neither
  // crash nor answer, which is why it does not go through Send, as that expects an answer.
  inspector_.reset();
  session_->dispatchProtocolMessage(View("{\"id\":1,\"method\":\"Runtime.enable\"}"));
  EXPECT_TRUE(channel_.responses.empty());
}

TEST_F(InspectorTest, RuntimeReportsContextsAndEvaluates) {
  // The context exists before Runtime.enable, so the event checked below comes from enabling:
  // contexts already known are reported at that point.
  AnnounceContext();
  EXPECT_EQ(Read(Send(R"({"id":1,"method":"Runtime.enable"})"), "JSON.stringify(answer)"),
            R"({"id":1,"result":{}})");
  std::vector<std::string> created = Events("Runtime.executionContextCreated");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(Read(created[0], "answer.params.context.name + ' ' + answer.params.context.id + ' ' + "
                             "answer.params.context.auxData.isDefault"),
            "main 1 true");

  struct Case {
    const char* expression;
    const char* read;  // over answer.result
    const char* expected;
  };
  // JSON has no way to write NaN, -0 or a bigint, so these travel as text in unserializableValue,
  // and "12n" keeps its suffix. Objects travel as an objectId with a description. A throw is still
  // a successful answer: the error is in `result`, with exceptionDetails beside it.
  const Case cases[] = {
      {"1 + 2", "r.result.type + ' ' + r.result.value", "number 3"},
      {"'text'", "r.result.value", "text"},
      {"undefined", "r.result.type", "undefined"},
      {"null", "r.result.subtype + ' ' + r.result.value", "null null"},
      {"NaN", "r.result.unserializableValue", "NaN"},
      {"-0", "r.result.unserializableValue", "-0"},
      {"12n", "r.result.type + ' ' + r.result.unserializableValue", "bigint 12n"},
      {"({a: 1})", "r.result.type + ' ' + r.result.className + ' ' + typeof r.result.objectId",
       "object Object string"},
      {"[1, 2, 3]", "r.result.subtype + ' ' + r.result.description", "array Array(3)"},
      {"new Map([[1, 2]])", "r.result.subtype + ' ' + r.result.description", "map Map(1)"},
      {"/a+b/gi", "r.result.description", "/a+b/gi"},
      {"class Point {}; new Point()", "r.result.className", "Point"},
      {"(function named(a) { return a; })", "r.result.type + ' ' + r.result.description",
       "function function named(a) { return a; }"},
      {"Symbol('tag')", "r.result.type + ' ' + r.result.description", "symbol Symbol(tag)"},
      {"throw new TypeError('bad')",
       "r.exceptionDetails.exception.className + ' ' + r.result.subtype", "TypeError error"},
      {"let lexical = 5; lexical", "r.result.value", "5"},
  };
  int id = 10;
  for (const Case& c : cases) {
    // The expression is quoted by JSON::Stringify, so quotes and backslashes in it cannot break
    // the message. The first case gives
    // {"id":10,"method":"Runtime.evaluate","params":{"expression":"1 + 2"}}.
    std::string message = R"({"id":)" + std::to_string(id++) +
                          R"(,"method":"Runtime.evaluate","params":{"expression":)" +
                          ToStdString(v8::JSON::Stringify(context(), Str(c.expression)).ToLocalChecked()) +
                          "}}";
    std::string answer = Send(message);
    // The reader text becomes the body of an arrow function over answer.result, so `r.result` in
    // the table means answer.result.result.
    EXPECT_EQ(Read(answer, std::string("(r => ") + c.read + ")(answer.result)"), c.expected)
        << c.expression << "\n" << answer;
  }

  // Getter `g` would throw if it were run. It is missing from the expected value and the command
  // still succeeds, so copying by value leaves accessors alone. The method `f` turns into an empty
  // object.
  std::string by_value = Send(
      R"x({"id":2,"method":"Runtime.evaluate","params":{"expression":"({a: [1, {b: 'x'}], f() {}, get g() { throw 1; }})","returnByValue":true}})x");
  EXPECT_EQ(Read(by_value, "JSON.stringify(answer.result.result.value)"), R"({"a":[1,{"b":"x"}],"f":{}})");
  // A cycle cannot be written as JSON, so the command is refused with an error of its own and does
  // not report an exception of the script.
  std::string cyclic = Send(
      R"({"id":3,"method":"Runtime.evaluate","params":{"expression":"var o = {}; o.o = o; o","returnByValue":true}})");
  EXPECT_EQ(Read(cyclic, "answer.error.code"), "-32000");
  // The option is refused even for a harmless expression: a caller who asks for evaluation without
  // side effects must not get one that lacks that guarantee.
  std::string side = Send(
      R"({"id":4,"method":"Runtime.evaluate","params":{"expression":"1","throwOnSideEffect":true}})");
  EXPECT_EQ(Read(side, "answer.error.code"), "-32000");
  // A parameter of the wrong type is caught before anything is evaluated, and `data` names the
  // field. An unknown contextId below is well formed, so it gets the general -32000 instead of
  // -32602.
  std::string wrong = Send(R"({"id":5,"method":"Runtime.evaluate","params":{"expression":1}})");
  EXPECT_EQ(Read(wrong, "answer.error.code + ' ' + answer.error.data"),
            "-32602 Failed to deserialize params.expression - BINDINGS: string value expected");
  std::string nowhere = Send(
      R"({"id":6,"method":"Runtime.evaluate","params":{"expression":"1","contextId":99}})");
  EXPECT_EQ(Read(nowhere, "answer.error.code"), "-32000");
}

TEST_F(InspectorTest, PropertiesCallsAndReleasedIds) {
  AnnounceContext();
  // The object has a plain property, a getter that counts its runs and a symbol key. It is put
  // into group "g", so that releasing the group later takes its id away.
  std::string made = Send(
      R"x({"id":1,"method":"Runtime.evaluate","params":{"expression":"globalThis.getterRuns = 0; ({a: 1, get b() { ++getterRuns; return 2; }, [Symbol('s')]: 3})","objectGroup":"g"}})x");
  std::string id = Read(made, "answer.result.result.objectId");
  std::string props = Send(R"({"id":2,"method":"Runtime.getProperties","params":{"objectId":")" + id +
                           R"(","ownProperties":true}})");
  // A data property carries `value` and an accessor carries `get`, so the reader prints the type
  // of the getter function for `b`. A symbol key is named by its description.
  EXPECT_EQ(Read(props, "answer.result.result.map(p => p.name + ':' + (p.value ? p.value.value : "
                        "p.get.type)).join(',')"),
            "a:1,b:function,Symbol(s):3");
  EXPECT_EQ(Read(props, "answer.result.internalProperties[0].name + ' ' + "
                        "answer.result.internalProperties[0].value.className"),
            "[[Prototype]] Object");
  // The counter lives in the test context, not in the reader context, so it is read with
  // RunString.
  EXPECT_EQ(RunString("String(getterRuns)"), "0");  // no getter ran
  std::string accessors = Send(R"({"id":3,"method":"Runtime.getProperties","params":{"objectId":")" +
                               id + R"(","ownProperties":true,"accessorPropertiesOnly":true}})");
  EXPECT_EQ(Read(accessors, "answer.result.result.map(p => p.name).join(',')"), "b");

  // `this` is the object behind the id, and the arguments arrive as real values, objects included:
  // this.a + x + y.k is 1 + 10 + 100 = 111.
  std::string called = Send(R"({"id":4,"method":"Runtime.callFunctionOn","params":{"objectId":")" + id +
                            R"(","functionDeclaration":"function (x, y) { return this.a + x + y.k; }",)"
                            R"("arguments":[{"value":10},{"value":{"k":100}}],"returnByValue":true}})");
  EXPECT_EQ(Read(called, "answer.result.result.value"), "111");

  // Releasing the group makes `id` unusable although the object itself may still be alive. The
  // messages below expect the same error for a released id as for one that was never given out.
  Send(R"({"id":5,"method":"Runtime.releaseObjectGroup","params":{"objectGroup":"g"}})");
  const char* after[] = {
      R"({"id":6,"method":"Runtime.getProperties","params":{"objectId":"ID"}})",
      R"({"id":7,"method":"Runtime.callFunctionOn","params":{"objectId":"ID","functionDeclaration":"function(){}"}})",
      R"({"id":8,"method":"Runtime.releaseObject","params":{"objectId":"ID"}})",
      R"({"id":9,"method":"Runtime.getProperties","params":{"objectId":"nothing"}})",
  };
  for (std::string message : after) {
    // Puts the real id in place of the marker. The protocol's own keys are spelled "id" and
    // "objectId", so the capital "ID" can only be the marker; the last message has none and is
    // sent as it stands.
    size_t at = message.find("ID");
    if (at != std::string::npos) message.replace(at, 2, id);
    std::string answer = Send(message);
    EXPECT_EQ(Read(answer, "answer.error.code + ' ' + answer.error.message"),
              "-32000 Could not find object with given id")
        << message;
  }
}

TEST_F(InspectorTest, AwaitPromiseAnswersOnceSettled) {
  AnnounceContext();
  // Dispatched directly because no answer is due while the promise is pending, and Send would
  // count that as a failure.
  session_->dispatchProtocolMessage(View(
      R"x({"id":1,"method":"Runtime.evaluate","params":{"expression":"new Promise(r => globalThis.settle = r)","awaitPromise":true,"returnByValue":true}})x"));
  EXPECT_TRUE(channel_.responses.empty());
  Run("settle(42)");
  // The answer is sent from a promise reaction, which is a microtask; the checkpoint runs whatever
  // is still queued, so that the answer is there to be read.
  isolate()->PerformMicrotaskCheckpoint();
  ASSERT_EQ(channel_.responses.size(), 1u);
  EXPECT_EQ(Read(channel_.responses[0].second, "answer.id + ' ' + answer.result.result.value"), "1 42");
  // This promise is already rejected when it is evaluated, so the answer has to be there when the
  // dispatch returns and Send can be used. The rejection is reported as exceptionDetails, not as a
  // protocol error.
  std::string rejected = Send(
      R"x({"id":2,"method":"Runtime.evaluate","params":{"expression":"Promise.reject(new Error('no'))","awaitPromise":true}})x");
  EXPECT_EQ(Read(rejected, "answer.result.exceptionDetails.exception.className"), "Error");
}

TEST_F(InspectorTest, ConsoleCallsBecomeEvents) {
  AnnounceContext();
  v8::Local<v8::Value> args[] = {Str("hello"), Run("({n: 1})")};
  std::string type = "log";
  // Sent while Runtime is disabled. No event follows, and the count of one further down shows that
  // enabling does not deliver this message afterwards.
  inspector_->consoleAPIMessage(context(), View(type), args, 2);
  EXPECT_TRUE(Events("Runtime.consoleAPICalled").empty());  // Runtime not enabled yet
  Send(R"({"id":1,"method":"Runtime.enable"})");
  type = "warning";
  inspector_->consoleAPIMessage(context(), View(type), args, 2);
  std::vector<std::string> events = Events("Runtime.consoleAPICalled");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Read(events[0], "[answer.params.type, answer.params.args[0].value, "
                            "answer.params.args[1].type, answer.params.executionContextId].join()"),
            "warning,hello,object,1");
}

TEST_F(InspectorTest, ConsoleArgumentsKeepOnlyTheNewestObjects) {
  AnnounceContext();
  Send(R"({"id":1,"method":"Runtime.enable"})");
  std::string type = "log";
  // Each message creates an object that is held for the front end. With 1100 messages the first
  // object must have been let go, while events[100], the oldest of the newest 1000, must still be
  // reachable. The HandleScope frees the local handles of each turn.
  for (int n = 0; n < 1100; ++n) {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Value> args[] = {Run("({})")};
    inspector_->consoleAPIMessage(context(), View(type), args, 1);
  }
  std::vector<std::string> events = Events("Runtime.consoleAPICalled");
  ASSERT_EQ(events.size(), 1100u);
  // Looks the logged object up by the id in its event: 'ok' while it is held, the error code once
  // it has been dropped.
  auto properties = [&](const std::string& event) {
    std::string id = Read(event, "answer.params.args[0].objectId");
    return Read(Send(R"({"id":2,"method":"Runtime.getProperties","params":{"objectId":")" + id + R"("}})"),
                "answer.error ? answer.error.code : 'ok'");
  };
  EXPECT_EQ(properties(events.front()), "-32000");  // dropped
  EXPECT_EQ(properties(events[100]), "ok");
  EXPECT_EQ(properties(events.back()), "ok");
}

TEST_F(InspectorTest, ProfilerRecordsABusyFunction) {
  AnnounceContext();
  // The steps run in order on one session and depend on each other: start needs enable, stop needs
  // a recording, and the interval can be changed only while nothing is recorded. Zero, negative
  // and string intervals are parameter errors (-32602); a command at the wrong time is -32000.
  const std::pair<const char*, const char*> steps[] = {
      {R"({"id":1,"method":"Profiler.start"})", "-32000"},  // not enabled
      {R"({"id":2,"method":"Profiler.enable"})", "ok"},
      {R"({"id":3,"method":"Profiler.stop"})", "-32000"},   // nothing recording
      {R"({"id":4,"method":"Profiler.setSamplingInterval","params":{"interval":0}})", "-32602"},
      {R"({"id":5,"method":"Profiler.setSamplingInterval","params":{"interval":-5}})", "-32602"},
      {R"({"id":6,"method":"Profiler.setSamplingInterval","params":{"interval":"1"}})", "-32602"},
      {R"({"id":7,"method":"Profiler.setSamplingInterval","params":{"interval":500}})", "ok"},
      {R"({"id":8,"method":"Profiler.start"})", "ok"},
      {R"({"id":9,"method":"Profiler.start"})", "ok"},  // already recording: no second one
      {R"({"id":10,"method":"Profiler.setSamplingInterval","params":{"interval":100}})", "-32000"},
  };
  for (const auto& [message, expected] : steps)
    EXPECT_EQ(Read(Send(message), "answer.error ? answer.error.code : 'ok'"), expected) << message;
  // Bounded by the clock, not by a number of turns, so it lasts about 300 ms on a fast or a slow
  // machine. The interval is in microseconds, so 500 allows up to about 600 samples.
  Run("function busy() { let x = 0; const end = Date.now() + 300; "
      "while (Date.now() < end) x += Math.sqrt(x + 1); return x; } busy();");
  // The recording ends here and its profile comes in this answer, so both checks below read the
  // same text. The second leaves out idle samples and then wants busy() to hold more than half of
  // the rest: of 600 running samples, at least 301.
  std::string stopped = Send(R"({"id":11,"method":"Profiler.stop"})");
  // The format's own invariants: every sample is a node, children are
  // nodes, one delta per sample, positions zero-based.
  EXPECT_EQ(Read(stopped,
                 "(p => { const ids = new Set(p.nodes.map(n => n.id)); "
                 "return p.nodes[0].callFrame.functionName === '(root)' && "
                 "p.samples.length === p.timeDeltas.length && p.samples.length > 0 && "
                 "p.samples.every(s => ids.has(s)) && "
                 "p.nodes.every(n => n.children.every(c => ids.has(c)) && "
                 "typeof n.callFrame.scriptId === 'string' && n.callFrame.lineNumber >= -1) && "
                 "p.endTime >= p.startTime; })(answer.result.profile)"),
            "true");
  // busy() owns most of the samples the thread was running for.
  EXPECT_EQ(Read(stopped,
                 "(p => { const byId = new Map(p.nodes.map(n => [n.id, n])); let busy = 0, running = 0; "
                 "for (const s of p.samples) { const name = byId.get(s).callFrame.functionName; "
                 "if (name === '(idle)') continue; ++running; if (name === 'busy') ++busy; } "
                 "return busy * 2 > running; })(answer.result.profile)"),
            "true");
  // Stopped: a second stop has nothing to give.
  EXPECT_EQ(Read(Send(R"({"id":12,"method":"Profiler.stop"})"), "answer.error.code"), "-32000");
}

TEST_F(InspectorTest, PreciseCoverageCountsCalledAndUncalledFunctions) {
  AnnounceContext();
  Send(R"({"id":1,"method":"Profiler.enable"})");
  // Before precise coverage has started, taking it is an error, whereas the best-effort query
  // below succeeds with an empty list.
  EXPECT_EQ(Read(Send(R"({"id":2,"method":"Profiler.takePreciseCoverage"})"), "answer.error.code"),
            "-32000");
  EXPECT_EQ(Read(Send(R"({"id":3,"method":"Profiler.getBestEffortCoverage"})"),
                 "answer.result.result.length"),
            "0");
  EXPECT_EQ(Read(Send(R"({"id":4,"method":"Profiler.startPreciseCoverage","params":{"callCount":true,"detailed":true}})"),
                 "typeof answer.result.timestamp"),
            "number");
  // Collection is already on when this script is loaded, so its call counts start from zero:
  // called() runs once and uncalled() not at all, but both must be listed.
  const char source[] = "function called() { return 1; }\nfunction uncalled() { return 2; }\ncalled();\n";
  ASSERT_TRUE(RunFile(source, "/app/cov.js"));
  std::string taken = Send(R"({"id":5,"method":"Profiler.takePreciseCoverage"})");
  const std::string script = "answer.result.result.find(s => s.url === '/app/cov.js')";
  // The first range of a function covers the whole function, so its count is the number of calls.
  const std::string count =
      "(name => { const f = " + script + ".functions.find(f => f.functionName === name); "
      "return f.ranges[0].count; })";
  EXPECT_EQ(Read(taken, count + "('called')"), "1");
  EXPECT_EQ(Read(taken, count + "('uncalled')"), "0");
  // A function's range cuts its own text out of the source.
  std::string range = Read(taken, "(f => f.ranges[0].startOffset + ' ' + f.ranges[0].endOffset)(" + script +
                                      ".functions.find(f => f.functionName === 'uncalled'))");
  // The range is read as "32 65": the first line takes 31 characters and a newline, and the second
  // function is 33 long. The second strtoul starts at the blank, which it skips.
  size_t start = std::strtoul(range.c_str(), nullptr, 10);
  size_t end = std::strtoul(range.c_str() + range.find(' '), nullptr, 10);
  // Checked with ASSERT before the substr, which throws when its start lies beyond the text.
  // sizeof counts the closing NUL, hence the - 1.
  ASSERT_LE(start, end);
  ASSERT_LE(end, sizeof(source) - 1);
  EXPECT_EQ(std::string(source).substr(start, end - start),
            "function uncalled() { return 2; }");
  EXPECT_EQ(Read(Send(R"({"id":6,"method":"Profiler.getBestEffortCoverage"})"),
                 "!!answer.result.result.find(s => s.url === '/app/cov.js')"),
            "true");
  // Stopping returns the profiler to the state at the start of the test, where taking precise
  // coverage is refused.
  Send(R"({"id":7,"method":"Profiler.stopPreciseCoverage"})");
  EXPECT_EQ(Read(Send(R"({"id":8,"method":"Profiler.takePreciseCoverage"})"), "answer.error.code"),
            "-32000");
}

// The snapshot's notifications, joined: {"progress": [...], "text": "..."}.
std::string SnapshotEvents(const std::vector<std::string>& notifications) {
  // Gives one JSON array of the raw HeapProfiler events in the order they arrived, so that Read
  // can bind the whole list to `answer`. A size of 1 means only the bracket has been written, so
  // the first event gets no comma.
  std::string list = "[";
  for (const std::string& text : notifications) {
    if (text.find("\"HeapProfiler.") == std::string::npos) continue;
    if (list.size() > 1) list += ",";
    list += text;
  }
  return list + "]";
}

TEST_F(InspectorTest, HeapSnapshotStreamsChunksAndIdsLeadBackToObjects) {
  AnnounceContext();
  // What the test looks for is held from globalThis, so that it is reachable when the snapshot is
  // taken. The arrow function uses `held`, which keeps the scope of outer() alive after the call;
  // the end of the test looks for that scope.
  Run("class Fresh {}\n globalThis.kept = [new Fresh(), new Fresh(), new Fresh()];\n"
      "function outer() { let held = {}; return () => held; }\n globalThis.closure = outer();");
  Send(R"({"id":1,"method":"HeapProfiler.enable"})");
  std::string taken = Send(R"({"id":2,"method":"HeapProfiler.takeHeapSnapshot","params":{"reportProgress":true}})");
  EXPECT_EQ(Read(taken, "JSON.stringify(answer.result)"), "{}");
  // In the check below, firstChunk is also the number of events before the first chunk. If it
  // equals the number of progress events, they all came earlier: with three of them, the first
  // chunk is at index 3.
  std::string events = SnapshotEvents(channel_.notifications);
  // Progress first, the last one finished; then chunks of at most 64 KiB
  // that join into one document.
  EXPECT_EQ(Read(events,
                 "(list => { const firstChunk = list.findIndex(e => e.method.endsWith('Chunk')); "
                 "const progress = list.filter(e => e.method.endsWith('Progress')); "
                 "return firstChunk > 0 && progress.length === firstChunk && "
                 "progress[progress.length - 1].params.finished === true && "
                 "list.slice(firstChunk).every(e => e.method === 'HeapProfiler.addHeapSnapshotChunk' "
                 "&& e.params.chunk.length <= 65536); })(answer)"),
            "true");
  // A piece of script that the reads below splice in; it joins the chunks and parses the snapshot.
  // Nodes lie in one flat number array, node_fields.length numbers to a record; these reads use
  // slot 1 as an index into `strings`, slot 2 as the id and slot 4 as the number of edges.
  const std::string snapshot =
      "JSON.parse(answer.filter(e => e.method.endsWith('Chunk')).map(e => e.params.chunk).join(''))";
  // Node records are whole, and the three instances are there by name.
  EXPECT_EQ(Read(events,
                 "(s => { const f = s.snapshot.meta.node_fields.length; const names = s.strings; "
                 "let fresh = 0; for (let i = 0; i < s.nodes.length; i += f) "
                 "if (names[s.nodes[i + 1]] === 'Fresh' && s.nodes[i] === 3) ++fresh; "
                 "return s.nodes.length % f === 0 && s.nodes.length / f === s.snapshot.node_count && fresh; })(" +
                     snapshot + ")"),
            "3");

  // An object's id is the one the snapshot gave it, and leads back to it.
  std::string evaluated =
      Send(R"({"id":3,"method":"Runtime.evaluate","params":{"expression":"kept[1]"}})");
  std::string object_id = Read(evaluated, "answer.result.result.objectId");
  // Goes from an object id of the protocol to the id of the same object in the heap snapshot. The
  // two kinds are not interchangeable, although both are sent under the name objectId.
  std::string heap_id = Read(Send(R"({"id":4,"method":"HeapProfiler.getHeapObjectId","params":{"objectId":")" +
                                  object_id + R"("}})"),
                             "answer.result.heapSnapshotObjectId");
  if (!std::getenv("VORN_ADAPTER_STRESS")) {  // stress compacts: objects move, ids change
    EXPECT_EQ(Read(events, "(s => { const f = s.snapshot.meta.node_fields.length; "
                           "for (let i = 0; i < s.nodes.length; i += f) "
                           "if (String(s.nodes[i + 2]) === '" + heap_id + "') return s.strings[s.nodes[i + 1]]; "
                           "return 'none'; })(" + snapshot + ")"),
              "Fresh");
  }
  // The way back: the heap id gives a fresh object id. The class name alone would fit any of the
  // three instances, so callFunctionOn then checks that it is kept[1] itself.
  std::string found = Send(R"({"id":5,"method":"HeapProfiler.getObjectByHeapObjectId","params":{"objectId":")" +
                           heap_id + R"(","objectGroup":"heap"}})");
  EXPECT_EQ(Read(found, "answer.result.result.className"), "Fresh");
  // The id it got is a usable object id.
  std::string again = Read(found, "answer.result.result.objectId");
  EXPECT_EQ(Read(Send(R"({"id":6,"method":"Runtime.callFunctionOn","params":{"objectId":")" + again +
                      R"(","functionDeclaration":"function() { return this === kept[1]; }","returnByValue":true}})"),
                 "answer.result.result.value"),
            "true");

  // Engine scope objects and unknown or malformed ids are not available.
  std::vector<std::string> refused = {"2", "0", "abc", "-1", "99999999999999999999999", ""};
  // The scope object holding outer()'s `held`.
  std::string scope_id = Read(events, "(s => { const f = s.snapshot.meta.node_fields.length; "
                                      "const ef = s.snapshot.meta.edge_fields.length; let edge = 0; "
                                      "for (let i = 0; i < s.nodes.length; i += f) { const n = s.nodes[i + 4]; "
                                      "for (let e = edge; e < edge + n * ef; e += ef) "
                                      "if (s.edges[e] === 0 && s.strings[s.edges[e + 1]] === 'held') return String(s.nodes[i + 2]); "
                                      "edge += n * ef; } return 'none'; })(" + snapshot + ")");
  // Edges are flat as well and follow the order of the nodes: a node with n edges owns the next n
  // * ef numbers. The search must therefore move `edge` on after each node, including those it has
  // no interest in, or later edges would be credited to the wrong node.
  EXPECT_NE(scope_id, "none") << "the closure's scope is in the snapshot";
  // Left out under stress, where objects move and the id from the snapshot may no longer stand for
  // the scope.
  if (!std::getenv("VORN_ADAPTER_STRESS")) refused.push_back(scope_id);
  int id = 10;
  // Numbers that name no available object, text, a negative number, one too long for any integer
  // type and an empty string must all end in the same refusal.
  for (const std::string& bad : refused) {
    std::string answer = Send(R"({"id":)" + std::to_string(id++) +
                              R"(,"method":"HeapProfiler.getObjectByHeapObjectId","params":{"objectId":")" + bad + R"("}})");
    EXPECT_EQ(Read(answer, "answer.error.code + ' ' + answer.error.message"), "-32000 Object is not available")
        << bad;
  }
  // Releasing the object id also cuts it off from the heap commands, although kept[1] is still
  // reachable in the program.
  Send(R"({"id":30,"method":"Runtime.releaseObject","params":{"objectId":")" + object_id + R"("}})");
  EXPECT_EQ(Read(Send(R"({"id":31,"method":"HeapProfiler.getHeapObjectId","params":{"objectId":")" + object_id +
                      R"("}})"),
                 "answer.error.message"),
            "Could not find object with given id");
  EXPECT_EQ(Read(Send(R"({"id":32,"method":"HeapProfiler.collectGarbage"})"), "JSON.stringify(answer.result)"),
            "{}");
}

TEST_F(InspectorTest, HeapSamplingFindsTheAllocatingFunction) {
  AnnounceContext();
  // Declared before the session that writes to it, so that it is destroyed after it.
  RecordingChannel other_channel;
  std::unique_ptr<V8InspectorSession> other = inspector_->connect(
      1, &other_channel, StringView(), V8Inspector::kFullyTrusted, V8Inspector::kNotWaitingForDebugger);
  // Returns the newest answer of the second session. Unlike Send it does not count answers.
  auto other_send = [&](const std::string& message) {
    other->dispatchProtocolMessage(View(message));
    return other_channel.responses.empty() ? std::string() : other_channel.responses.back().second;
  };
  // Order matters here too: the first two steps need a state without sampling, the rejected
  // intervals must not start any, and the last one must find the 256-byte sampling running.
  // Sampling is exclusive across sessions, as the second session's refused start shows.
  const std::pair<const char*, const char*> steps[] = {
      {R"({"id":1,"method":"HeapProfiler.getSamplingProfile"})", "-32000"},  // nothing sampled
      {R"({"id":2,"method":"HeapProfiler.stopSampling"})", "-32000"},
      {R"({"id":3,"method":"HeapProfiler.startSampling","params":{"samplingInterval":0}})", "-32602"},
      {R"({"id":4,"method":"HeapProfiler.startSampling","params":{"samplingInterval":-8}})", "-32602"},
      {R"({"id":5,"method":"HeapProfiler.startSampling","params":{"samplingInterval":"64"}})", "-32602"},
      {R"({"id":6,"method":"HeapProfiler.startSampling","params":{"samplingInterval":256}})", "ok"},
      {R"({"id":7,"method":"HeapProfiler.startSampling"})", "-32000"},  // one at a time
  };
  for (const auto& [message, expected] : steps)
    EXPECT_EQ(Read(Send(message), "answer.error ? answer.error.code : 'ok'"), expected) << message;
  // Another session can neither start a second profile nor read this one.
  EXPECT_EQ(Read(other_send(R"({"id":1,"method":"HeapProfiler.startSampling"})"), "answer.error.code"), "-32000");
  EXPECT_EQ(Read(other_send(R"({"id":2,"method":"HeapProfiler.getSamplingProfile"})"), "answer.error.code"),
            "-32000");

  // The global array keeps the 20000 objects reachable, so a collection cannot take them away
  // before the profile is read. allocate() is on the first line of the script, hence the
  // lineNumber 0 below.
  Run("globalThis.kept = []; function allocate() { for (let i = 0; i < 20000; i++) kept.push({i}); }\n"
      "allocate();");
  // The tree is whole, every sample names a node, and allocate() holds
  // sampled bytes.
  const std::string check =
      "(p => { const nodes = new Map(); const walk = (n) => { nodes.set(n.id, n); n.children.forEach(walk); }; "
      "walk(p.head); const allocate = [...nodes.values()].find(n => n.callFrame.functionName === 'allocate'); "
      "return p.head.callFrame.functionName === '(root)' && p.samples.length > 0 && "
      "p.samples.every(s => nodes.has(s.nodeId) && s.size > 0) && !!allocate && allocate.selfSize > 0 && "
      "allocate.callFrame.lineNumber === 0; })(answer.result.profile)";
  // Reading the profile leaves sampling on, since stopSampling afterwards must still deliver a
  // profile that passes the same check. After the stop there is none left to read.
  EXPECT_EQ(Read(Send(R"({"id":8,"method":"HeapProfiler.getSamplingProfile"})"), check), "true");
  EXPECT_EQ(Read(Send(R"({"id":9,"method":"HeapProfiler.stopSampling"})"), check), "true");
  EXPECT_EQ(Read(Send(R"({"id":10,"method":"HeapProfiler.getSamplingProfile"})"), "answer.error.code"), "-32000");

  // A session that leaves while sampling lets the next one start.
  EXPECT_EQ(Read(other_send(R"({"id":3,"method":"HeapProfiler.startSampling"})"), "answer.error ? 'refused' : 'ok'"),
            "ok");
  // Destroying the session has to end its sampling; otherwise the start below would be refused as
  // a second one.
  other.reset();
  EXPECT_EQ(Read(Send(R"({"id":11,"method":"HeapProfiler.startSampling"})"), "answer.error ? 'refused' : 'ok'"),
            "ok");
  // Disabling the domain ends the sampling as well, so the request after it finds no profile.
  EXPECT_EQ(Read(Send(R"({"id":12,"method":"HeapProfiler.disable"})"), "answer.error ? 'refused' : 'ok'"), "ok");
  EXPECT_EQ(Read(Send(R"({"id":13,"method":"HeapProfiler.getSamplingProfile"})"), "answer.error.code"), "-32000");
}

TEST_F(InspectorTest, RunIfWaitingReachesTheClient) {
  Send(R"({"id":1,"method":"Runtime.runIfWaitingForDebugger"})");
  EXPECT_EQ(client_.run_if_waiting, 1);
}

// A small program for the debugging tests, lines numbered from 0.
constexpr char kProgram[] =
    "function add(a, b) {\n"        // 0
    "  const sum = a + b;\n"        // 1
    "  return sum;\n"               // 2
    "}\n"                           // 3
    "function main() {\n"           // 4
    "  let total = 0;\n"            // 5
    "  total = add(total, 2);\n"    // 6
    "  total = add(total, 3);\n"    // 7
    "  globalThis.result = total;\n"  // 8
    "}\n"                           // 9
    "main();\n";                    // 10

// A pause runs through the fixture like this: a script hits a stop, the session reports
// Debugger.paused, then the engine enters client_.runMessageLoopOnPause, which calls on_pause.
// That callback sends commands to the paused session, and a resume or step command sets `quit`.
// Because the event comes before the loop, on_pause can read it with Events().back().
class DebuggerTest : public InspectorTest {
 protected:
  // The context is announced before the domains are enabled, so that both start out knowing it.
  void SetUp() override {
    InspectorTest::SetUp();
    AnnounceContext();
    Send(R"({"id":1,"method":"Runtime.enable"})");
    Send(R"({"id":2,"method":"Debugger.enable"})");
  }

  // The location of the newest Debugger.paused event: "line:column
  // function".
  std::string PausedAt() {
    // Takes the innermost frame of the newest event, with lines and columns counted from 0, for
    // example "6:2 main". Events stay recorded, so after a resume this still gives the last place
    // and not the present state.
    std::vector<std::string> paused = Events("Debugger.paused");
    if (paused.empty()) return "<not paused>";
    return Read(paused.back(), "(f => f.location.lineNumber + ':' + f.location.columnNumber + ' ' + "
                               "f.functionName)(answer.params.callFrames[0])");
  }

  // Numbers its messages from 100, clear of the ids SetUp uses. `params` is pasted in unquoted and
  // has to be a complete JSON object.
  std::string Command(const std::string& method, const std::string& params = "{}") {
    return Send(R"({"id":)" + std::to_string(next_id_++) + R"(,"method":")" + method +
                R"(","params":)" + params + "}");
  }

  int next_id_ = 100;
};

TEST_F(DebuggerTest, ScriptsAreReportedWithTheirSource) {
  ASSERT_TRUE(RunFile(kProgram, "/app/prog.js"));
  std::vector<std::string> parsed = Events("Debugger.scriptParsed");
  std::string id;
  // Finds the script by url, because its id is assigned by the engine. The loop after it checks
  // the events that carry this id.
  for (const std::string& event : parsed) {
    if (Read(event, "answer.params.url") == "/app/prog.js") id = Read(event, "answer.params.scriptId");
  }
  ASSERT_FALSE(id.empty());
  for (const std::string& event : parsed) {
    if (Read(event, "answer.params.scriptId") != id) continue;
    EXPECT_EQ(Read(event, "[answer.params.startLine, answer.params.endLine, "
                          "answer.params.executionContextId, answer.params.length].join()"),
              "0,11,1," + std::to_string(sizeof(kProgram) - 1));
  }
  std::string source = Command("Debugger.getScriptSource", R"({"scriptId":")" + id + R"("})");
  EXPECT_EQ(Read(source, "answer.result.scriptSource"), kProgram);
  EXPECT_EQ(Read(Command("Debugger.getScriptSource", R"({"scriptId":"nope"})"), "answer.error.code"),
            "-32000");

  // A second session enabling later hears of the script too.
  RecordingChannel other;
  // This session enables the debugger after the script has run, so it can learn of the script only
  // through events sent on enabling.
  auto late = inspector_->connect(1, &other, StringView(), V8Inspector::kFullyTrusted,
                                  V8Inspector::kNotWaitingForDebugger);
  late->dispatchProtocolMessage(View(R"({"id":1,"method":"Debugger.enable"})"));
  bool seen = false;
  for (const std::string& event : other.notifications)
    seen = seen || event.find("\"url\":\"/app/prog.js\"") != std::string::npos;
  EXPECT_TRUE(seen);
}

TEST_F(DebuggerTest, PendingBreakpointResolvesStepsAndEvaluates) {
  std::string set = Command("Debugger.setBreakpointByUrl", R"({"url":"/app/prog.js","lineNumber":6})");
  EXPECT_EQ(Read(set, "answer.result.locations.length"), "0");  // pending: no script yet
  std::string breakpoint = Read(set, "answer.result.breakpointId");

  std::vector<std::string> seen;
  // One entry for each expected pause. An entry has to end with a command that lets the program go
  // on; the engine then runs to the next stop and on_pause calls the next entry.
  std::vector<std::function<void()>> steps = {
      [&] {
        // The stop comes before the statement runs, so `total` is still 0: the evaluation gives 0
        // + 40 and the scope lists total=0.
        seen.push_back(PausedAt());
        std::string paused = Events("Debugger.paused").back();
        EXPECT_EQ(Read(paused, "answer.params.hitBreakpoints[0]"), breakpoint);
        EXPECT_EQ(Read(paused, "answer.params.callFrames[0].scopeChain.map(s => s.type).join()"),
                  "local,global");
        std::string frame = Read(paused, "answer.params.callFrames[0].callFrameId");
        std::string local = Command("Debugger.evaluateOnCallFrame",
                                    R"({"callFrameId":")" + frame + R"(","expression":"total + 40"})");
        EXPECT_EQ(Read(local, "answer.result.result.value"), "40");
        std::string scope = Read(paused, "answer.params.callFrames[0].scopeChain[0].object.objectId");
        std::string vars = Command("Runtime.getProperties", R"({"objectId":")" + scope + R"("})");
        EXPECT_EQ(Read(vars, "answer.result.result.map(p => p.name + '=' + p.value.value).join()"),
                  "total=0");
        Command("Debugger.stepOver");
      },
      [&] {
        seen.push_back(PausedAt());
        Command("Debugger.stepInto");
      },
      [&] {
        seen.push_back(PausedAt());
        Command("Debugger.stepOut");
      },
      [&] {
        seen.push_back(PausedAt().substr(0, 1));  // back in main, mid-statement
        Command("Debugger.stepOver");
      },
      [&] {
        seen.push_back(PausedAt());
        std::string frame = Read(Events("Debugger.paused").back(),
                                 "answer.params.callFrames[0].callFrameId");
        Command("Debugger.setVariableValue",
                R"({"scopeNumber":0,"variableName":"total","newValue":{"value":100},"callFrameId":")" +
                    frame + R"("})");
        Command("Debugger.resume");
      },
  };
  size_t step = 0;
  // A pause beyond the planned five is simply resumed, so that the program can end. It would not
  // appear in `seen`, but the number of resumed events below would no longer be 5.
  client_.on_pause = [&] {
    if (step < steps.size()) steps[step++]();
    else Command("Debugger.resume");
  };
  ASSERT_TRUE(RunFile(kProgram, "/app/prog.js"));
  EXPECT_EQ(Events("Debugger.breakpointResolved").size(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"6:2 main", "7:2 main", "1:14 add", "7", "8:2 main"}));
  EXPECT_EQ(RunString("String(result)"), "100");  // the changed local was used
  EXPECT_EQ(Events("Debugger.resumed").size(), 5u);

  // Removed, the breakpoint no longer stops the program.
  Command("Debugger.removeBreakpoint", R"({"breakpointId":")" + breakpoint + R"("})");
  // on_pause is still set, so a breakpoint left behind would be resumed quietly; the unchanged
  // pause counter is what proves that none was hit.
  int pauses = client_.pauses;
  Run("main()");
  EXPECT_EQ(client_.pauses, pauses);
}

TEST_F(DebuggerTest, BreakpointsOnKnownScriptsAndConditions) {
  ASSERT_TRUE(RunFile(kProgram, "/app/prog.js"));
  std::string set = Command("Debugger.setBreakpointByUrl",
                            R"({"urlRegex":"prog\\.js$","lineNumber":1,"condition":"a === 5"})");
  EXPECT_EQ(Read(set, "answer.result.locations.map(l => l.lineNumber + ':' + l.columnNumber).join()"),
            "1:14");
  std::vector<std::string> seen;
  client_.on_pause = [&] {
    std::string frame = Read(Events("Debugger.paused").back(), "answer.params.callFrames[0].callFrameId");
    seen.push_back(Read(Command("Debugger.evaluateOnCallFrame",
                                R"({"callFrameId":")" + frame + R"(","expression":"a + ',' + b"})"),
                        "answer.result.result.value"));
    Command("Debugger.resume");
  };
  // The condition is evaluated in the frame of add(): the call with a = 1 runs through, the two
  // with a = 5 stop.
  Run("add(1, 2); add(5, 6); add(5, 7);");
  EXPECT_EQ(seen, (std::vector<std::string>{"5,6", "5,7"}));

  // Switches breakpoints off without removing them; `seen` staying at two entries shows that the
  // matching call was not stopped.
  Command("Debugger.setBreakpointsActive", R"({"active":false})");
  Run("add(5, 6)");
  EXPECT_EQ(seen.size(), 2u);
  Command("Debugger.setBreakpointsActive", R"({"active":true})");

  // Refused with -32000: no url at all, both kinds of url, a regular expression that does not
  // compile, and a breakpoint that exists already. The last one depends on the Command after this
  // table, which sets it first. A missing lineNumber is a parameter error, -32602.
  const char* bad[] = {
      R"({"lineNumber":1})",
      R"({"url":"a","urlRegex":"b","lineNumber":1})",
      R"({"urlRegex":"(","lineNumber":1})",
      R"({"url":"/app/prog.js","lineNumber":1,"condition":"a === 5"})",  // already set (same place)
  };
  Command("Debugger.setBreakpointByUrl", R"({"url":"/app/prog.js","lineNumber":1,"condition":"a === 5"})");
  for (const char* params : bad)
    EXPECT_EQ(Read(Command("Debugger.setBreakpointByUrl", params), "answer.error.code"), "-32000") << params;
  EXPECT_EQ(Read(Command("Debugger.setBreakpointByUrl", R"({"url":"x"})"), "answer.error.code"), "-32602");

  std::string possible = Command("Debugger.getPossibleBreakpoints",
      R"({"start":{"scriptId":")" +
      Read(set, "answer.result.locations[0].scriptId") + R"(","lineNumber":1},"end":{"scriptId":")" +
      Read(set, "answer.result.locations[0].scriptId") + R"(","lineNumber":3}})");
  EXPECT_EQ(Read(possible, "answer.result.locations.map(l => l.lineNumber + ':' + l.columnNumber).join()"),
            "1:14,2:2");
}

TEST_F(DebuggerTest, DebuggerStatementsAndExceptions) {
  struct Case {
    const char* state;
    const char* program;
    const char* expected;  // reasons of the pauses, in order
  };
  // An empty `expected` means no pause at all. The flag after "exception:" is the event's
  // `uncaught`. In the first case the state "none" ignores the throw, but the debugger statement
  // still stops.
  const Case cases[] = {
      {"none", "debugger; try { throw new Error('c'); } catch (e) {}", "other"},
      {"uncaught", "try { throw new Error('c'); } catch (e) {}", ""},
      {"all", "try { throw new Error('c'); } catch (e) {}", "exception:false"},
      {"caught", "try { throw new Error('c'); } catch (e) {}", "exception:false"},
      {"uncaught", "function f() { throw new Error('u'); } f();", "exception:true"},
      {"all", "function g() { throw new Error('u'); } g();", "exception:true"},
  };
  for (const Case& c : cases) {
    Command("Debugger.setPauseOnExceptions", std::string(R"({"state":")") + c.state + R"("})");
    std::vector<std::string> reasons;
    client_.on_pause = [&] {
      std::string paused = Events("Debugger.paused").back();
      std::string reason = Read(paused, "answer.params.reason");
      if (reason == "exception") reason += ":" + Read(paused, "answer.params.data.uncaught");
      reasons.push_back(reason);
      Command("Debugger.resume");
    };
    // The result is not checked, because the programs that throw give false. The TryCatch inside
    // RunFile does not count as a handler: their pauses are still expected to say uncaught.
    RunFile(c.program, "/app/exceptions.js");
    std::string joined;
    for (const std::string& reason : reasons) joined += (joined.empty() ? "" : ",") + reason;
    EXPECT_EQ(joined, c.expected) << c.state << ": " << c.program;
  }
  EXPECT_EQ(Read(Command("Debugger.setPauseOnExceptions", R"({"state":"sometimes"})"), "answer.error.code"),
            "-32000");

  // Skipping all pauses lets `debugger;` pass.
  Command("Debugger.setSkipAllPauses", R"({"skip":true})");
  // Taken after the cases above, which have paused several times, so only the difference counts.
  int pauses = client_.pauses;
  Run("debugger;");
  EXPECT_EQ(client_.pauses, pauses);
}

TEST_F(DebuggerTest, PauseCommandsOutsideAPauseAreRefused) {
  // Nothing is paused here, so there is no frame to step from. The evaluation below names a frame
  // id that no pause has given out.
  for (const char* method : {"Debugger.resume", "Debugger.stepOver", "Debugger.stepInto",
                             "Debugger.stepOut"})
    EXPECT_EQ(Read(Command(method), "answer.error.code"), "-32000") << method;
  EXPECT_EQ(Read(Command("Debugger.evaluateOnCallFrame", R"({"callFrameId":"1.frame.0","expression":"1"})"),
                 "answer.error.code"),
            "-32000");
}

TEST_F(DebuggerTest, PauseOnNextStatementAndDisconnectWhilePaused) {
  std::string reason = "Break on start";
  // Called on the session directly and not as a protocol message. It arms a pause for the next
  // code that runs, and the given reason has to come back unchanged in the event.
  session_->schedulePauseOnNextStatement(View(reason), StringView());
  // Drops the session from inside its own pause. That must still end the loop, as Client checks
  // `quit` once this callback returns. From then on session_ is null, so the rest of the test must
  // not use Send or Command.
  client_.on_pause = [&] {
    EXPECT_EQ(Read(Events("Debugger.paused").back(), "answer.params.reason"), "Break on start");
    // The front end goes away: the program must go on.
    session_.reset();
  };
  ASSERT_TRUE(RunFile("globalThis.after = 1;", "/app/start.js"));
  EXPECT_EQ(client_.pauses, 1);
  EXPECT_EQ(RunString("String(after)"), "1");
  // Nothing pauses any more.
  Run("debugger;");
  EXPECT_EQ(client_.pauses, 1);
}

TEST_F(DebuggerTest, PauseCommandStopsTheNextCode) {
  // No code is running yet, so the command can only arm a pause. It works once: the first Run
  // stops, the second goes through.
  Command("Debugger.pause");
  client_.on_pause = [&] { Command("Debugger.resume"); };
  Run("globalThis.x = 1;");
  EXPECT_EQ(client_.pauses, 1);
  Run("globalThis.x = 2;");
  EXPECT_EQ(client_.pauses, 1);
}


// The runtime's async tasks: where the engine knows no async parent, the
// running task's scheduling stack (and its scheduler's) becomes the
// parent of console stack traces, only while a session asks for depth.
class AsyncTaskTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    AnnounceContext();
    Send(R"({"id":1,"method":"Runtime.enable"})");
    Send(R"({"id":2,"method":"Debugger.enable"})");
    // A V8 callback is a plain function pointer, so the lambdas below cannot capture the fixture
    // and reach it through this static. It has to be set before any script calls them.
    current = this;
    // schedule(n) reports a task named "Timeout" from inside the running script, so the stack at
    // that moment is the one that gets recorded. The closing `false` says the task does not recur.
    Define("schedule", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
      std::string name = "Timeout";
      current->inspector_->asyncTaskScheduled(View(name), current->Task(info), false);
    });
    Define("log", [](const v8::FunctionCallbackInfo<v8::Value>&) {
      std::string type = "log";
      v8::Local<v8::Value> args[] = {current->Str("x")};
      current->inspector_->consoleAPIMessage(current->context(), View(type), args, 1);
    });
  }
  void Define(const char* name, v8::FunctionCallback callback) {
    v8::Local<v8::Function> fn = v8::Function::New(context(), callback).ToLocalChecked();
    context()->Global()->Set(context(), Str(name), fn).Check();
  }
  // The task pointer serves as a key, made from the script's number by doubling: schedule(1) is
  // pointer 2, schedule(2) is 4. The tests must pass the doubled number to asyncTaskStarted and
  // its relatives.
  void* Task(const v8::FunctionCallbackInfo<v8::Value>& info) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(info[0]->Int32Value(context()).FromJust() * 2));
  }
  // The chain of the last console event's parents: "description:function,...|...".
  std::string LastParents() {
    std::vector<std::string> events = Events("Runtime.consoleAPICalled");
    if (events.empty()) return "<none>";
    return Read(events.back(),
                "(function (t) { const out = []; for (t = t.parent; t; t = t.parent) "
                "out.push(t.description + ':' + t.callFrames.map((f) => f.functionName).join(',')); "
                "return out.join('|'); })(answer.params.stackTrace)");
  }
  static AsyncTaskTest* current;
};
AsyncTaskTest* AsyncTaskTest::current = nullptr;

TEST_F(AsyncTaskTest, RunningTasksGiveTheirSchedulingStacks) {
  // The depth is set before anything is scheduled, because stacks are recorded at scheduling time
  // and only while a depth is set.
  Send(R"({"id":3,"method":"Debugger.setAsyncCallStackDepth","params":{"maxDepth":8}})");
  ASSERT_TRUE(RunFile("function outerScheduler() { schedule(1); }\nouterScheduler();", "outer.js"));
  inspector_->asyncTaskStarted(reinterpret_cast<void*>(2));
  // Inside task 1, a second task is scheduled: it chains to the first.
  ASSERT_TRUE(RunFile("function innerScheduler() { schedule(2); }\ninnerScheduler();", "inner.js"));
  // The first task ends before the second one starts. Its stack must still appear in the chain, so
  // the link between them was made when the second was scheduled.
  inspector_->asyncTaskFinished(reinterpret_cast<void*>(2));
  inspector_->asyncTaskStarted(reinterpret_cast<void*>(4));
  ASSERT_TRUE(RunFile("function inTask() { log(); }\ninTask();", "task.js"));
  // Nearest parent first: log() runs in the task that innerScheduler scheduled, and that one was
  // scheduled in the task of outerScheduler. The comma at the end of each part comes from the
  // script's top-level frame, whose function name is empty.
  EXPECT_EQ(LastParents(), "Timeout:innerScheduler,|Timeout:outerScheduler,");
  inspector_->asyncTaskFinished(reinterpret_cast<void*>(4));

  // Outside any task, and in a cancelled one, nothing is added.
  ASSERT_TRUE(RunFile("log();", "plain.js"));
  EXPECT_EQ(LastParents(), "");
  ASSERT_TRUE(RunFile("schedule(3);", "cancelled.js"));
  // Cancelling discards the recorded stack, so starting the same key afterwards finds nothing to
  // attach.
  inspector_->asyncTaskCanceled(reinterpret_cast<void*>(6));
  inspector_->asyncTaskStarted(reinterpret_cast<void*>(6));
  ASSERT_TRUE(RunFile("log();", "plain.js"));
  EXPECT_EQ(LastParents(), "");
  inspector_->asyncTaskFinished(reinterpret_cast<void*>(6));
}

TEST_F(AsyncTaskTest, NothingIsRecordedWithoutDepth) {
  // No depth has been set at this point, so the stack is not recorded, and setting one afterwards
  // cannot bring it back.
  ASSERT_TRUE(RunFile("function scheduler() { schedule(1); }\nscheduler();", "a.js"));
  Send(R"({"id":3,"method":"Debugger.setAsyncCallStackDepth","params":{"maxDepth":8}})");
  inspector_->asyncTaskStarted(reinterpret_cast<void*>(2));
  ASSERT_TRUE(RunFile("log();", "b.js"));
  EXPECT_EQ(LastParents(), "");
  inspector_->asyncTaskFinished(reinterpret_cast<void*>(2));
  // Depth 0 forgets what was recorded.
  ASSERT_TRUE(RunFile("function scheduler() { schedule(5); }\nscheduler();", "c.js"));
  Send(R"({"id":4,"method":"Debugger.setAsyncCallStackDepth","params":{"maxDepth":0}})");
  // Raising the depth again must not revive the task scheduled before the 0, which is started here
  // under its key 10, from schedule(5).
  Send(R"({"id":5,"method":"Debugger.setAsyncCallStackDepth","params":{"maxDepth":8}})");
  inspector_->asyncTaskStarted(reinterpret_cast<void*>(10));
  ASSERT_TRUE(RunFile("log();", "d.js"));
  EXPECT_EQ(LastParents(), "");
}

}  // namespace

// The agent's own faults are reported on stderr, not passed over like the
// engine's refusals: a TypeError in a command and an exception in a
// Debugger hook. The prelude breaks what the agent relies on so that its
// own code throws; each command still answers and the program goes on.
class AgentFaultTest : public DebuggerTest {
 protected:
  // Set in the constructor because gtest calls SetUp after it, and SetUp creates the inspector;
  // the prelude must be in place by then. The two replacements return undefined, so agent code
  // that uses the result as an object throws a TypeError.
  AgentFaultTest() {
    v8_inspector::ProtocolAgentTestPrelude() = R"(
      Object.defineProperty(Debugger.Object.prototype, 'getOwnPropertyNames',
                            {value() { return undefined; }});
      Object.defineProperty(Debugger.Script.prototype, 'source', {get() { return undefined; }});
    )";
  }
  // The prelude is one string shared by the whole process. If it were not emptied, tests that run
  // later would get the broken agent too.
  ~AgentFaultTest() override {
    v8_inspector::ProtocolAgentTestPrelude().clear();
  }
};

TEST_F(AgentFaultTest, TypeErrorsInCommandsAndHooksAreReported) {
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // The first case reaches the replaced getOwnPropertyNames through Runtime.getProperties, which
  // must still answer with a result. The second loads a new script, which brings the agent's hook
  // to the replaced `source`; the script must still run to its end.
  const Case cases[] = {
      {"a command's catch",
       [&] {
         std::string value = Command("Runtime.evaluate",
                                     R"json({"expression":"({a: 1})"})json");
         std::string id = Read(value, "answer.result.result.objectId");
         std::string properties = Command("Runtime.getProperties",
                                          R"({"objectId":")" + id + R"("})");
         EXPECT_EQ(Read(properties, "'result' in answer"), "true");
       }},
      {"a Debugger hook",
       [&] { EXPECT_TRUE(RunFile("var fresh = 1;", "/app/fresh.js")); }},
  };
  for (const Case& c : cases) {
    // Captured separately for each case, so that the report of one cannot stand in for the other.
    // gtest allows one capture at a time, so it must be collected before the next turn.
    testing::internal::CaptureStderr();
    c.run();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("inspector protocol agent: TypeError"),
              std::string::npos)
        << c.what << ": " << printed;
  }
}
