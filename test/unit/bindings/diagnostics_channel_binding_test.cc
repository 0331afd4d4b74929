// Native channels: one index per name, the shared subscriber counts and
// their growth, linking before and after the link function arrives, and
// publishing only while somebody subscribes and scripts may run.
#include "env_fixture.h"
#include "vorn_diagnostics_channel.h"

namespace {

using vorn::diagnostics_channel::BindingData;
using vorn::diagnostics_channel::Channel;

class DiagnosticsChannelBindingTest : public EnvironmentTest {
 protected:
  // A fresh binding object, made as the registry makes it.
  void Binding() {
    v8::Local<v8::Object> binding =
        MakeBinding(&BindingData::CreatePerIsolateProperties,
                    &BindingData::CreatePerContextProperties);
    SetGlobal("binding", binding);
  }
  // A link function that makes a script channel recording its messages.
  void Link() {
    // Each link is noted as name@index, and each message as name:message, so one joined string
    // shows both what happened and in which order.
    Run("globalThis.linked = [];"
        "globalThis.messages = [];"
        "binding.linkNativeChannel((name, index) => {"
        "  linked.push(name + '@' + index);"
        "  return { publish(m) { messages.push(name + ':' + m); } };"
        "});");
  }
  void Subscribe(const Channel* channel, int count) {
    // Looks the array up on the binding every time, because growth replaces it with another
    // object.
    Run("binding.subscribers[" + std::to_string(channel->index()) +
        "] = " + std::to_string(count));
  }
  void Publish(Channel* channel, const char* text) {
    channel->Publish(env_, Str(text));
  }
};

TEST_F(DiagnosticsChannelBindingTest, NoBindingNoChannel) {
  EXPECT_EQ(nullptr, Channel::Get(env_, "a"));
}

TEST_F(DiagnosticsChannelBindingTest, OneChannelAndIndexPerName) {
  Binding();
  Channel* a = Channel::Get(env_, "a");
  Channel* b = Channel::Get(env_, "b");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, Channel::Get(env_, "a"));
  EXPECT_EQ(0u, a->index());
  EXPECT_EQ(1u, b->index());
  EXPECT_EQ("true,1024",
            RunToString("[binding.subscribers instanceof Uint32Array,"
                        " binding.subscribers.length].join()"));
}

TEST_F(DiagnosticsChannelBindingTest, LinksEarlierChannelsThenNewOnes) {
  Binding();
  Channel* early = Channel::Get(env_, "early");
  EXPECT_FALSE(early->linked());
  Link();
  EXPECT_TRUE(early->linked());
  Channel* late = Channel::Get(env_, "late");
  EXPECT_TRUE(late->linked());
  // The earlier channel is linked when the function arrives and the later one when it is first
  // requested, which gives this order.
  EXPECT_EQ("early@0,late@1", RunToString("linked.join()"));
}

TEST_F(DiagnosticsChannelBindingTest, StoppingEnvironmentLinksNothing) {
  Binding();
  Link();
  env_->set_stopping(true);
  Channel* channel = Channel::Get(env_, "late");
  // Cleared before the checks, because they run script again.
  env_->set_stopping(false);
  ASSERT_NE(nullptr, channel);
  EXPECT_FALSE(channel->linked());
  EXPECT_EQ("", RunToString("linked.join()"));
}

TEST_F(DiagnosticsChannelBindingTest, LinkFunctionThatFailsIsAskedAgain) {
  Binding();
  // The first call returns 42, which is no object, so the channel stays unlinked; the second
  // returns an object and links it. Two tries are therefore expected for the one name.
  Run("globalThis.tries = 0;"
      "binding.linkNativeChannel(() => ++tries === 1 ? 42 : {});");
  EXPECT_FALSE(Channel::Get(env_, "x")->linked());
  EXPECT_TRUE(Channel::Get(env_, "x")->linked());
  EXPECT_EQ("2", RunToString("String(tries)"));
}

TEST_F(DiagnosticsChannelBindingTest, PublishesOnlyToSubscribedChannels) {
  Binding();
  Link();
  Channel* channel = Channel::Get(env_, "c");
  struct Case {
    int subscribers;
    bool stopping;
    const char* message;
    const char* want;
  };
  // The rows change count and stopping in turn on the same channel: m1 arrives with one
  // subscriber, m2 is dropped only because the environment is stopping, and m4 shows that delivery
  // resumes after the count has been zero.
  for (const Case& c : {Case{0, false, "m0", ""},
                        Case{1, false, "m1", "c:m1"},
                        Case{1, true, "m2", ""},
                        Case{0, false, "m3", ""},
                        Case{2, false, "m4", "c:m4"}}) {
    Run("messages.length = 0");
    Subscribe(channel, c.subscribers);
    env_->set_stopping(c.stopping);
    Publish(channel, c.message);
    env_->set_stopping(false);
    EXPECT_EQ(c.want, RunToString("messages.join()")) << c.message;
  }
}

TEST_F(DiagnosticsChannelBindingTest, ChannelWithoutPublishIsNeverCalled) {
  Binding();
  // The returned value is an object, so linking succeeds, but its publish property is a number and
  // cannot be called.
  Run("binding.linkNativeChannel(() => ({ publish: 1 }))");
  Channel* channel = Channel::Get(env_, "p");
  Subscribe(channel, 1);
  Publish(channel, "m");  // must neither throw nor crash
  EXPECT_TRUE(channel->linked());
}

TEST_F(DiagnosticsChannelBindingTest, SubscriberArrayGrowsKeepingCounts) {
  Binding();
  // Holds on to the first array, so that the test can tell whether it has been replaced, and marks
  // slot 3 to see whether counts are carried over.
  Run("globalThis.before = binding.subscribers;"
      "before[3] = 7;");
  // The names n0 to n1023 take indexes 0 to 1023, which fills the array exactly without making it
  // grow.
  for (int i = 0; i < 1024; i++)
    ASSERT_NE(nullptr, Channel::Get(env_, ("n" + std::to_string(i)).c_str()));
  EXPECT_EQ("1024,true", RunToString("[binding.subscribers.length,"
                                     " binding.subscribers === before].join()"));
  // Index 1024 is the first past the end, so the length doubles to 2048 in a new array that still
  // has the 7.
  Channel* extra = Channel::Get(env_, "n1024");
  EXPECT_EQ(1024u, extra->index());
  EXPECT_EQ("2048,false,7",
            RunToString("[binding.subscribers.length,"
                        " binding.subscribers === before,"
                        " binding.subscribers[3]].join()"));
  // Stored in the new array, so a native side still reading the old one would miss it.
  Subscribe(extra, 1);
  EXPECT_TRUE(extra->HasSubscribers());
}

}  // namespace
