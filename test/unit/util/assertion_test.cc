// The assertion forms: what each records and the report a failure prints.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "util.h"
#include "vorn_errors.h"

namespace {

// Death test patterns are regular expressions, so the report text has to be escaped before it can
// match itself: "(off) < (5)" becomes "\(off\) < \(5\)". A line break is not in the escaped set
// and passes through unchanged.
std::string Literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// Called inside the assertions so that the recorded text can be told from the value: the report
// must read "Zero()", not "0".
int Zero() { return 0; }
const int* NullPointer() { return nullptr; }

// The report test spells out this function's signature and the operand name "left", so renaming
// either one, or adding a parameter, means changing the pattern there too.
void FailCheckEq(int left) { CHECK_EQ(left, Zero()); }
// A frame of its own in the native stack.
__attribute__((noinline)) void FailOutOfLine(int left) {
  CHECK_EQ(left, Zero());
}

TEST(AssertionDeathTest, FormsRecordTheirSourceText) {
  // In this style the child process starts the test binary again and runs the test from its top up
  // to the death statement, so the setup before that statement runs in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The value 10 makes each comparison below false: 10 is neither below 5 nor above 50, and
  // CHECK_NE compares it with 10 itself.
  int off = 10;
  // Each form runs inside a lambda in parentheses: the forms expand to text
  // with commas, which EXPECT_DEATH would otherwise split.
  EXPECT_DEATH(([&] { CHECK(Zero() == 1); }()),
               Literal("Assertion failed: Zero() == 1\n"));
  // The pattern ends at the expression, so whatever the comparison forms print after it is left
  // open, unlike the CHECK and UNREACHABLE patterns, which demand the line break at once.
  EXPECT_DEATH(([&] { CHECK_EQ(off, Zero()); }()),
               Literal("Assertion failed: (off) == (Zero())"));
  EXPECT_DEATH(([&] { CHECK_NE(off, 10); }()),
               Literal("Assertion failed: (off) != (10)"));
  EXPECT_DEATH(([&] { CHECK_LT(off, 5); }()),
               Literal("Assertion failed: (off) < (5)"));
  EXPECT_DEATH(([&] { CHECK_LE(off, 5); }()),
               Literal("Assertion failed: (off) <= (5)"));
  EXPECT_DEATH(([&] { CHECK_GT(off, 50); }()),
               Literal("Assertion failed: (off) > (50)"));
  EXPECT_DEATH(([&] { CHECK_GE(off, 50); }()),
               Literal("Assertion failed: (off) >= (50)"));
  EXPECT_DEATH(([&] { CHECK_NOT_NULL(NullPointer()); }()),
               Literal("Assertion failed: (NullPointer()) != nullptr"));
  EXPECT_DEATH(([&] { UNREACHABLE(); }()),
               Literal("Assertion failed: \"Unreachable code reached\"\n"));
  // The recorded text is the source of the arguments, so the three string literals appear side by
  // side with their quotes instead of as one joined message.
  EXPECT_DEATH(([&] { UNREACHABLE("Invalid flush value"); }()),
               Literal("Assertion failed: \"Unreachable code reached\" \": \" "
                       "\"Invalid flush value\"\n"));
}

TEST(AssertionDeathTest, ReportNamesProcessFunctionAndPosition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "\n  #  <title>[<pid>]: <function> at ../<file>:<line>\n  #  Assertion
  // failed: ...\n\n", then the native backtrace.
  const std::string pattern =
      "\n  #  [^\n]*\\[[0-9]+\\]: " +
      Literal(
          "void {anonymous}::FailCheckEq(int) at ../test/unit/util/"
          "assertion_test.cc:") +
      "[0-9]+\n" + Literal("  #  Assertion failed: (left) == (Zero())\n\n") +
      Literal("----- Native stack trace -----\n\n") + " 1: 0x";
  // Process title, pid and line number are matched by shape alone, so neither the way the run was
  // started nor an edit that moves FailCheckEq breaks the test. The first frame listed must carry
  // the number 1.
  EXPECT_DEATH(FailCheckEq(3), pattern);
}

// Frames are listed from the innermost outwards, so Assert has to come before its caller
// FailOutOfLine. The ".*" between them may run over line breaks, and the tail asks for an offset
// after the function name.
TEST(AssertionDeathTest, NativeStackNamesOurOwnFunctions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Neither function is exported: only the file's own symbol table names
  // them.
  EXPECT_DEATH(FailOutOfLine(3),
               Literal("----- Native stack trace -----") + ".*" +
                   Literal("vorn::Assert(vorn::AssertionInfo const&)+") +
                   ".*" + Literal("::FailOutOfLine(int)") +
                   "[^\n]*\\+[0-9]+ \\[");
}

TEST(AssertionDeathTest, EndsWithSigabrt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The engine library's own abort() would end it with SIGSEGV.
  EXPECT_EXIT(FailCheckEq(1), testing::KilledBySignal(SIGABRT),
              "Assertion failed");
  // Abort called directly, with no assertion before it, has to end the process with the same
  // signal.
  EXPECT_EXIT(vorn::Abort(), testing::KilledBySignal(SIGABRT), "");
}

TEST(AssertionDeathTest, ReportReplacesMissingSiteFields) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The two null fields are the source location and the function name. The report must put
  // placeholders there instead of reading through the null pointers.
  static const vorn::AssertionInfo info = {nullptr, "cond", nullptr};
  EXPECT_DEATH(vorn::Assert(info),
               Literal(": (unknown function) at (unknown source location)\n"
                       "  #  Assertion failed: cond\n"));
}

// The "^" ties each pattern to the very start of the child's output, so nothing may be printed
// ahead of the report. With a null location the space after it goes too, giving "FATAL ERROR: went
// wrong".
TEST(FatalErrorDeathTest, OneOrTwoValueForm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(vorn::OnFatalError("v8::Loc", "went wrong"),
               "^" + Literal("FATAL ERROR: v8::Loc went wrong\n") +
                   Literal("----- Native stack trace -----"));
  EXPECT_DEATH(vorn::OnFatalError(nullptr, "went wrong"),
               "^" + Literal("FATAL ERROR: went wrong\n----- Native"));
}

// The heap flag picks between the two descriptions, and the detail adds a "Reason:" line. The
// first pattern runs straight on to the stack trace, so without a detail that line must be absent.
TEST(FatalErrorDeathTest, OutOfMemoryReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  v8::OOMDetails heap;
  heap.is_heap_oom = true;
  EXPECT_DEATH(vorn::OOMErrorHandler("v8::Heap", heap),
               "^" + Literal("FATAL ERROR: v8::Heap Allocation failed - "
                             "JavaScript heap out of memory\n----- Native"));
  v8::OOMDetails process;
  process.detail = "mmap failed";
  EXPECT_DEATH(vorn::OOMErrorHandler(nullptr, process),
               "^" + Literal("FATAL ERROR: Allocation failed - process out of "
                             "memory\nReason: mmap failed\n----- Native"));
  EXPECT_FALSE(vorn::is_in_oom.load());  // only the child ran out
}

// The break is added even when the text already ends in one, which is why "two\n" leaves an empty
// line behind it. "100% %s" must come out as it is, so the text may not be used as a format.
TEST(PrintToStderrAndFlushTest, AddsExactlyOneLineBreak) {
  testing::internal::CaptureStderr();
  vorn::PrintToStderrAndFlush("one");
  vorn::PrintToStderrAndFlush("two\n");
  vorn::PrintToStderrAndFlush("100% %s");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "one\ntwo\n\n100% %s\n");
}

TEST(ProcessNameTest, TitleAndPid) {
  std::string name = vorn::GetHumanReadableProcessName();
  std::string suffix = "[" + std::to_string(getpid()) + "]";
  // Both sizes are unsigned: if the name were shorter than the suffix, the subtraction below would
  // wrap and substr would throw. For pid 42 the name has to end in "[42]"; the title before it
  // depends on how the test was started and is not compared.
  ASSERT_GE(name.size(), suffix.size());
  EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace
