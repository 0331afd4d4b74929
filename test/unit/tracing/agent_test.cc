/*
 * Drives the tracing agent from start to stop and checks both the live category flags and the JSON
 * file left behind. Each test gets its own agent writing into a scratch directory. Events pass
 * from AddTraceEvent through the agent to the file, which is parsed only after StopTracing, when
 * it is complete. The flag bytes are shared state: a category holds a pointer to its byte, and
 * starting, stopping, enabling and disabling change what that pointer reads.
 */
#include "tracing/agent.h"

#include <filesystem>

#include "tracing/trace_event.h"
#include "tracing_fixture.h"

namespace vorn {
namespace tracing {
namespace {

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir();
    agent_ = Agent::CreateDefault();
    // Set before any StartTracing, so that the trace files land in the scratch directory that
    // TearDown removes.
    legacy()->set_file_pattern(dir_ + "/trace.${rotation}.log");
  }
  void TearDown() override {
    agent_.reset();
    std::filesystem::remove_all(dir_);
  }

  LegacyTracingAgent* legacy() {
    // An unchecked cast: it relies on CreateDefault returning a LegacyTracingAgent.
    return static_cast<LegacyTracingAgent*>(agent_.get());
  }
  // Looks the group up afresh on each call and tests only the kEnabledMask bits, so other bits in
  // the byte do not count.
  bool Enabled(const char* group) {
    return (*TraceEventHelper::GetCategoryGroupEnabled(group) &
            kEnabledMask) != 0;
  }

  std::string dir_;
  Agent::Pointer agent_;
  // Parsed elements point into the parser's own memory, so it must outlive them, and the next
  // parse invalidates them.
  simdjson::dom::parser parser_;
};

TEST_F(AgentTest, ControllerExistsOnlyWhileTheAgentDoes) {
  EXPECT_EQ(Agent::GetInstance(), agent_.get());
  EXPECT_EQ(TraceEventHelper::GetTracingController(),
            agent_->GetTracingController());
  agent_.reset();
  EXPECT_EQ(Agent::GetInstance(), nullptr);
  EXPECT_EQ(TraceEventHelper::GetTracingController(), nullptr);
  // With no agent the lookup still returns a pointer that can be read, to a byte of 0, so trace
  // points need no null check. An event added in that state is dropped and gets handle 0.
  EXPECT_EQ(*TraceEventHelper::GetCategoryGroupEnabled("vorn.test"), 0);
  EXPECT_EQ(AddTraceEvent('I', TraceEventHelper::GetCategoryGroupEnabled("x"),
                          "dropped"),
            0u);
}

TEST_F(AgentTest, FileTracingRecordsItsCategoriesWithMetadata) {
  static TraceCategory on("vorn.one");
  static TraceCategory off("vorn.two");
  // The flag byte is live: the cached pointer sees recording start.
  EXPECT_FALSE(on.enabled());
  agent_->StartTracing("vorn.one");
  EXPECT_TRUE(on.enabled());
  EXPECT_FALSE(off.enabled());
  // A comma-separated group is enabled as soon as one of its members is; "vorn" itself was not
  // started.
  EXPECT_TRUE(Enabled("vorn,vorn.one"));
  EXPECT_EQ(agent_->GetEnabledCategories(), "vorn.one");

  TraceArgs args;
  // 5000000000 does not fit in 32 bits, and the quote has to be escaped in the file to come back
  // intact from the parser.
  args.Int("big", 5000000000LL).String("text", "a\"b");
  AddTraceEvent('C', on.flag(), "counter", 0, 0, &args);
  AddTraceEvent('I', off.flag(), "not recorded");
  { ScopedTraceEvent scoped(&on, "scoped"); }
  // A second start does not make a second writer.
  agent_->StartTracing("vorn.two");
  // The second start is ignored altogether: its category is not added to the running writer
  // either.
  EXPECT_FALSE(off.enabled());
  agent_->StopTracing();
  EXPECT_FALSE(on.enabled());
  EXPECT_EQ(agent_->GetEnabledCategories(), "");

  // Rotation numbers begin at 1, and a single file shows that there was only one writer.
  ASSERT_EQ(ListDir(dir_), std::vector<std::string>{"trace.1.log"});
  // The file also holds metadata events and no order is assumed, so each expected event is ticked
  // off when met.
  bool saw_counter = false, saw_scoped = false, saw_version = false;
  for (simdjson::dom::element event :
       TraceEvents(&parser_, dir_ + "/trace.1.log")) {
    for (const char* field : {"pid", "tid", "ts", "ph", "cat", "name", "args"})
      EXPECT_FALSE(event[field].error()) << field;
    const std::string name = NameOf(event);
    EXPECT_NE(name, "not recorded");
    if (name == "counter") {
      saw_counter = true;
      EXPECT_EQ(int64_t(event["args"]["big"]), 5000000000LL);
      EXPECT_EQ(std::string_view(event["args"]["text"]), "a\"b");
      EXPECT_EQ(std::string_view(event["cat"]), "vorn.one");
    } else if (name == "scoped") {
      saw_scoped = true;
      // The scope's start and end are stored as one complete event, not as a B and E pair.
      EXPECT_EQ(std::string_view(event["ph"]), "X");
    } else if (name == "version") {
      saw_version = true;
      EXPECT_EQ(std::string_view(event["cat"]), "__metadata");
      EXPECT_EQ(std::string_view(event["ph"]), "M");
    }
  }
  EXPECT_TRUE(saw_counter);
  EXPECT_TRUE(saw_scoped);
  EXPECT_TRUE(saw_version);
}

TEST_F(AgentTest, CategoriesEnabledTwiceStayUntilDisabledTwice) {
  // Starts the writer with no categories, so the ones seen below come from the handle alone.
  agent_->StartTracing("");
  WriterHandle* handle = agent_->GetDefaultWriterHandle();
  handle->Enable({"b", "a"});
  handle->Enable({"a"});
  // Listed once each and in sorted order, although "a" was enabled twice and "b" came first.
  EXPECT_EQ(agent_->GetEnabledCategories(), "a,b");
  handle->Disable({"a"});
  EXPECT_TRUE(Enabled("a"));
  // "a" was enabled twice and disabled once, so one enable was left; this call removes it together
  // with the single one of "b".
  handle->Disable({"a", "b"});
  EXPECT_FALSE(Enabled("a"));
  EXPECT_FALSE(Enabled("b"));
  agent_->StopTracing();
  // After a stop, a start makes a new writer.
  agent_->StartTracing("c");
  EXPECT_TRUE(Enabled("c"));
  agent_->StopTracing();
}

// Viewers pair async and flow events by id: the id is written for those
// phases even when a call site forgets the has-id flag, and only for them.
TEST_F(AgentTest, AsyncPhasesAlwaysWriteTheirId) {
  static TraceCategory category("vorn.ids");
  agent_->StartTracing("vorn.ids");
  // [phase, id, flags, id expected in the file]
  const struct {
    char phase;
    uint64_t id;
    unsigned int flags;
    // Null means that the event must have no id field, as for 'I', whose id 3 is given without the
    // flag.
    const char* id_text;
  } cases[] = {
      {'b', 42, 0, "0x2a"},     {'e', 42, 0, "0x2a"},
      {'n', 7, 0, "0x7"},       {'S', 5, kFlagHasId, "0x5"},
      {'s', 9, 0, "0x9"},       {'I', 3, 0, nullptr},
      {'C', 0, 0, nullptr},     {'B', 0, 0, nullptr},
  };
  std::string names[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); i++) {
    names[i] = std::string("event") + std::to_string(i);
    // The names are built at run time, not literals, hence kFlagCopy. It is added to the case's
    // flags, so it does not disturb the has-id bit under test.
    AddTraceEvent(cases[i].phase, category.flag(), names[i].c_str(),
                  cases[i].id, cases[i].flags | kFlagCopy);
  }
  agent_->StopTracing();
  size_t seen = 0;
  for (simdjson::dom::element event :
       TraceEvents(&parser_, dir_ + "/trace.1.log")) {
    const std::string name = NameOf(event);
    for (size_t i = 0; i < std::size(cases); i++) {
      // Metadata events match none of the names and fall through.
      if (name != names[i]) continue;
      seen++;
      if (cases[i].id_text == nullptr) {
        EXPECT_TRUE(event["id"].error()) << name;
      } else {
        EXPECT_EQ(std::string_view(event["id"]), cases[i].id_text) << name;
      }
    }
  }
  // Without this count, an event missing from the file would go unnoticed.
  EXPECT_EQ(seen, std::size(cases));
}

}  // namespace
}  // namespace tracing
}  // namespace vorn
