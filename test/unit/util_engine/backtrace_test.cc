// Native backtraces, the loop handle listing and the abort they end in.
#include <signal.h>
#include <uv.h>

#include <cstdio>
#include <string>

#include "debug_utils.h"
#include "engine_fixture.h"
#include "util.h"

// C linkage keeps the name unmangled; without it this declaration would refer to a different
// symbol and fail to link.
extern "C" void __DumpBacktrace(FILE* fp);

namespace {

// Reads back what was written to the same stream. The rewind is needed first: the position stands
// at the end after writing, and C requires a repositioning between output and input.
std::string ReadAll(FILE* file) {
  rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  return text;
}

using BacktraceTest = EngineTest;

TEST_F(BacktraceTest, NativeFramesAreNumberedAndSymbolised) {
  FILE* out = tmpfile();
  ASSERT_NE(nullptr, out);
  vorn::DumpNativeBacktrace(out);
  std::string text = ReadAll(out);
  fclose(out);
  // With a start position of 0, rfind can match only at index 0, so this checks that the text
  // begins with the header.
  EXPECT_EQ(0u, text.rfind("----- Native stack trace -----\n\n", 0)) << text;
  // Small frame numbers are padded to two columns.
  EXPECT_NE(std::string::npos, text.find("\n 1: 0x")) << text;
  // Frames in shared objects name the object they live in.
  EXPECT_NE(std::string::npos, text.find("libc.so")) << text;
}

TEST_F(BacktraceTest, ScriptBacktraceOnlyWithScriptFrames) {
  FILE* out = tmpfile();
  ASSERT_NE(nullptr, out);
  // No script running: nothing at all, not even the header.
  __DumpBacktrace(out);
  std::string text = ReadAll(out);
  EXPECT_EQ(std::string::npos, text.find("JavaScript stack trace")) << text;
  fclose(out);
}

// Display() adds the offset and line only once they are set: the same symbol goes from "f
// [/lib/x.so]" to "f+16 [/lib/x.so]:L3", with the offset in decimal.
TEST_F(BacktraceTest, SymbolDisplay) {
  vorn::NativeSymbolDebuggingContext::SymbolInfo info;
  EXPECT_EQ("", info.Display());
  info.name = "f";
  info.file_name = "/lib/x.so";
  EXPECT_EQ("f [/lib/x.so]", info.Display());
  info.offset = 16;
  info.line = 3;
  EXPECT_EQ("f+16 [/lib/x.so]:L3", info.Display());
  for (const std::string& library :
       vorn::NativeSymbolDebuggingContext::GetLoadedLibraries()) {
    EXPECT_FALSE(library.empty());
  }
  auto ctx = vorn::NativeSymbolDebuggingContext::New();
  EXPECT_FALSE(ctx->IsMapped(nullptr));
  int local = 0;
  // Stack memory counts as mapped too, not just loaded code.
  EXPECT_TRUE(ctx->IsMapped(&local));
}

// Both listings go to one file, so the text holds the count of 0 from the empty loop and the count
// of 1 after the timer. The timer is never started: initialising it is enough to be listed.
TEST_F(BacktraceTest, HandleListing) {
  uv_loop_t loop;
  ASSERT_EQ(0, uv_loop_init(&loop));
  FILE* out = tmpfile();
  vorn::PrintLibuvHandleInformation(&loop, out);
  uv_timer_t timer;
  uv_timer_init(&loop, &timer);
  // libuv leaves this field to its user, so it must be set before the listing looks at it. With
  // null, no "(First field)" entry may appear.
  timer.data = nullptr;
  vorn::PrintLibuvHandleInformation(&loop, out);
  std::string text = ReadAll(out);
  fclose(out);
  EXPECT_NE(std::string::npos, text.find("has 0 open handles in total\n"));
  EXPECT_NE(std::string::npos, text.find("] timer\n\tClose callback: "));
  EXPECT_EQ(std::string::npos, text.find("(First field)"));
  EXPECT_NE(std::string::npos, text.find("has 1 open handles in total\n"));
  // uv_close only requests the close, and the loop run completes it. Without that run the timer
  // would still be open and the checked close below would abort, as the death test shows.
  uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
  uv_run(&loop, UV_RUN_DEFAULT);
  vorn::CheckedUvLoopClose(&loop);
}

using BacktraceDeathTest = EngineTest;

TEST_F(BacktraceDeathTest, ClosingABusyLoopListsItsHandlesAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must die of SIGABRT itself; a plain error exit would not pass. The "(.|\n)*" parts
  // span lines, so the pattern also fixes the order: handle listing, failed assertion, native
  // stack trace.
  EXPECT_EXIT(
      {
        uv_loop_t loop;
        uv_loop_init(&loop);
        uv_timer_t timer;
        uv_timer_init(&loop, &timer);
        vorn::CheckedUvLoopClose(&loop);
      },
      testing::KilledBySignal(SIGABRT),
      "has open handles:\n\\[0x[0-9a-f]+\\] timer\n(.|\n)*"
      "has 1 open handles in total\n(.|\n)*"
      "uv_loop_close\\(\\) while having open handles(.|\n)*"
      "----- Native stack trace -----");
}

}  // namespace
