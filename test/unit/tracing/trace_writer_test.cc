/*
 * Checks how trace events end up in numbered files: the naming pattern, the switch to a new file
 * once the limit is reached, and what happens when a file cannot be opened. The writer works with
 * a libuv loop supplied by the fixture. It is attached before the loop runs and destroyed before
 * the loop stops, since its destruction completes the last file. Results are read only after that.
 */
#include "tracing/trace_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tracing/tracing_controller.h"
#include "tracing_fixture.h"

namespace vorn {
namespace tracing {
namespace {

// A placeholder must match in full: "${other}" stays as it is, and in "${rotation${rotation}}"
// only the inner one matches, giving "${rotation5}". A pattern without placeholders yields the
// same name for every rotation.
TEST(TraceFilePath, ReplacesPidThenRotation) {
  const std::string pid = std::to_string(getpid());
  struct Case {
    std::string pattern;
    int rotation;
    std::string expected;
  } cases[] = {
      {"vorn_trace.${rotation}.log", 1, "vorn_trace.1.log"},
      {"vorn_trace.${rotation}.log", 2, "vorn_trace.2.log"},
      {"${pid}-${pid}-${rotation}", 1, pid + "-" + pid + "-1"},
      {"same.log", 3, "same.log"},
      {"${other}.${rotation}", 4, "${other}.4"},
      {"${rotation${rotation}}", 5, "${rotation5}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetTraceFilePath(c.pattern, c.rotation), c.expected)
        << c.pattern;
}

class TraceWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir();
    TracingController controller;
    flag_ = controller.GetCategoryGroupEnabled("vorn.test");
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Attaches the writer to the loop first and runs the loop afterwards. limit is the number of
  // events after which a file is full.
  std::unique_ptr<VornTraceWriter> Start(const std::string& pattern,
                                         int limit) {
    auto writer = std::make_unique<VornTraceWriter>(pattern, limit);
    writer->InitializeOnThread(loop_.loop());
    loop_.Run();
    return writer;
  }

  // The event lives on this stack frame, so the writer must take all it needs from it before
  // AppendTraceEvent returns.
  void Append(VornTraceWriter* writer, const char* name) {
    TraceObject event;
    event.Initialize('I', flag_, name, nullptr, 0, 0, 0, nullptr, nullptr,
                     nullptr, nullptr, 0, 0, 0);
    writer->AppendTraceEvent(&event);
  }

  std::string dir_;
  const uint8_t* flag_;
  LoopThread loop_;
  simdjson::dom::parser parser_;
};

TEST_F(TraceWriterTest, RotatedFilesAreCompleteAndHoldTheirOwnEvents) {
  // The mode check at the end expects exactly 0644, so the mask is fixed here. It belongs to the
  // whole process and is put back afterwards.
  const mode_t old_mask = umask(022);
  auto writer = Start(dir_ + "/t.${rotation}.json", 3);
  for (const char* name : {"a", "b", "c"}) Append(writer.get(), name);
  writer->Flush(true);  // the first file is full: completed here
  Append(writer.get(), "d");
  // Two events are still below the limit of 3, so this flush does not end the second file: "e"
  // joins "d" in it.
  writer->Flush(false);
  Append(writer.get(), "e");
  writer.reset();  // completes the last file
  loop_.Stop();
  umask(old_mask);

  ASSERT_EQ(ListDir(dir_), (std::vector<std::string>{"t.1.json", "t.2.json"}));
  // Names are copied out as strings because the second file reuses the parser.
  std::vector<std::string> first, second;
  for (auto event : TraceEvents(&parser_, dir_ + "/t.1.json"))
    first.push_back(NameOf(event));
  for (auto event : TraceEvents(&parser_, dir_ + "/t.2.json"))
    second.push_back(NameOf(event));
  EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(second, (std::vector<std::string>{"d", "e"}));
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/t.1.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(TraceWriterTest, NoEventNoFileAndEmptyFlushesReturnAtOnce) {
  auto writer = Start(dir_ + "/t.${rotation}.json", 3);
  writer->Flush(true);
  writer->Flush(false);
  writer.reset();
  loop_.Stop();
  // A file is created for the first event, not when the writer starts or is flushed.
  EXPECT_TRUE(ListDir(dir_).empty());
}

// A file that cannot be opened is reported once per file; the text meant
// for it is dropped and a blocking flush still returns.
TEST_F(TraceWriterTest, UnopenableFilesAreReportedAndFlushesStillReturn) {
  const std::string pattern = dir_ + "/missing/t.${rotation}.json";
  // With a limit of 1 each event fills its file, so "a" and "b" aim at files 1 and 2 and each
  // failure is reported separately.
  auto writer = Start(pattern, 1);
  testing::internal::CaptureStderr();
  Append(writer.get(), "a");
  writer->Flush(true);
  Append(writer.get(), "b");
  writer->Flush(true);
  writer.reset();
  loop_.Stop();
  // Fetched after the loop has stopped, so messages printed while it was shutting down are
  // included.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Could not open trace file " + dir_ +
                     "/missing/t.1.json: no such file or directory\n"
                     "Could not open trace file " +
                     dir_ + "/missing/t.2.json: no such file or directory\n");
  EXPECT_TRUE(ListDir(dir_).empty());
}

}  // namespace
}  // namespace tracing
}  // namespace vorn
