// The printf-style formatter: texts by argument kind and directive, and the
// assertion failures for formats that do not match their arguments.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "debug_utils-inl.h"
#include "gtest/gtest.h"
#include "util.h"

namespace {

using vorn::SPrintF;

// Matches `text` literally inside gtest's POSIX extended regular expressions.
std::string Literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each regex operator gets a backslash, so "(offset)" becomes "\(offset\)". Unescaped, the
    // parentheses would group and the pattern would look for plain "offset".
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// Gives the pattern for an abort message: a fixed prefix plus the failed condition as printed. A
// death test searches stderr for it, so other text may stand before and after.
std::string AssertionText(std::string_view condition) {
  return Literal(std::string("Assertion failed: ") + std::string(condition));
}

// The negative enumerator forces a signed underlying type, which both enumerators share.
enum TestCategory { kThree = 3, kMinusTwo = -2 };

TEST(SPrintFTest, PercentAndLengthModifiers) {
  EXPECT_EQ(SPrintF("100%%"), "100%");
  EXPECT_EQ(SPrintF("%%"), "%");
  EXPECT_EQ(SPrintF("no directives"), "no directives");
  EXPECT_EQ(SPrintF(""), "");
  // "%" plus modifiers plus "%" is one "%" and consumes nothing.
  EXPECT_EQ(SPrintF("%lz%%s", 7), "%7");
  // Neither the letter nor the length modifiers narrow the argument: its own C++ type decides the
  // text. That is why the largest size_t prints in full even under "%d", where C's printf would
  // read an int.
  for (const char* format :
       {"%d", "%i", "%s", "%u", "%ld", "%lu", "%lld", "%zu", "%zd", "%lzld"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(SPrintF(format, 42), "42");
    EXPECT_EQ(SPrintF(format, -42L), "-42");
    EXPECT_EQ(SPrintF(format, size_t{18446744073709551615u}),
              "18446744073709551615");
  }
}

// An unrecognised directive consumes no argument. In the last case "%c" and "%f" stay as text, and
// the 1 waits for "%s".
TEST(SPrintFTest, UnrecognisedDirectivesAreText) {
  EXPECT_EQ(SPrintF("%q%s", "x"), "%qx");
  EXPECT_EQ(SPrintF("%lq%s", "x"), "%qx");  // the "l" is dropped
  EXPECT_EQ(SPrintF("%c%f%s", 1), "%c%f1");
}

TEST(SPrintFTest, Integers) {
  // Signedness follows the argument, so "%u" prints -5 as it is.
  EXPECT_EQ(SPrintF("%d %u %s", -5, -5, -5), "-5 -5 -5");
  EXPECT_EQ(SPrintF("%o %x %X", 255u, 255u, 255u), "377 ff FF");
  EXPECT_EQ(SPrintF("%d%o%x%X", 0, 0, 0u, 0L), "0000");
  // A negative int is widened to 64 bits before its digits are taken, which gives sixteen f's here
  // and not eight. In octal the same 64 bits make 22 digits: a leading 1 for the top bit, then 21
  // sevens for the other 63.
  EXPECT_EQ(SPrintF("%x", -1), "ffffffffffffffff");
  EXPECT_EQ(SPrintF("%x", -1L), "ffffffffffffffff");
  EXPECT_EQ(SPrintF("%o", -1), "1777777777777777777777");
  EXPECT_EQ(SPrintF("%X", -1LL), "FFFFFFFFFFFFFFFF");
  // A character type is a number here: 65, not "A".
  EXPECT_EQ(SPrintF("%d", static_cast<unsigned char>(65)), "65");
  EXPECT_EQ(SPrintF("%x", uint64_t{0xdeadbeef12}), "deadbeef12");
  // The magnitude of INT64_MIN does not fit in int64_t, so a formatter that simply negated the
  // value would overflow.
  EXPECT_EQ(SPrintF("%d", INT64_MIN), "-9223372036854775808");
}

// Booleans are words under "%d" and "%s" but digits under the hex and octal directives.
// Enumerators print as signed decimals even under "%x": kMinusTwo gives "-2", where a plain int -1
// gives its two's complement digits.
TEST(SPrintFTest, BooleansAndEnumerations) {
  EXPECT_EQ(SPrintF("%d %s %x %o %X", true, true, true, true, true),
            "true true 1 1 1");
  EXPECT_EQ(SPrintF("%d %x", false, false), "false 0");
  EXPECT_EQ(SPrintF("%x %o %d", kThree, kThree, kThree), "3 3 3");
  EXPECT_EQ(SPrintF("%d %x", kMinusTwo, kMinusTwo), "-2 -2");
}

TEST(SPrintFTest, Strings) {
  const char* null_text = nullptr;
  const char* hello = "hello";
  // A character array is read as a C string, so the text ends at the first NUL and the "c" behind
  // it must not appear.
  char buffer[256] = {'a', 'b', '\0', 'c'};
  std::string owned("own");
  // The explicit length keeps the NUL inside the view; built from the pointer alone, it would end
  // after "a".
  std::string_view with_nul("a\0b", 3);
  std::filesystem::path path("/tmp/x");

  EXPECT_EQ(SPrintF("%s", null_text), "(null)");
  // "%X" upper-cases whatever text the argument gives, the null placeholder included.
  EXPECT_EQ(SPrintF("%X", null_text), "(NULL)");
  EXPECT_EQ(SPrintF("%s|%x|%o", hello, hello, hello), "hello|hello|hello");
  EXPECT_EQ(SPrintF("%X", hello), "HELLO");
  EXPECT_EQ(SPrintF("[%s]", buffer), "[ab]");
  EXPECT_EQ(SPrintF("%s %X", owned, owned), "own OWN");
  EXPECT_EQ(SPrintF("%s", with_nul), std::string("a\0b", 3));
  EXPECT_EQ(SPrintF("%s", path), "/tmp/x");
  // UTF-8 bytes are left alone by upper-casing.
  EXPECT_EQ(SPrintF("%X", "\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9");
  // An argument's text is never scanned for directives.
  EXPECT_EQ(SPrintF("%s", "%s %d %"), "%s %d %");
  // The inserted "%s" is not a new directive, so "b" goes to the second one in the format.
  EXPECT_EQ(SPrintF("%s-%s", "%s", "b"), "%s-b");
}

TEST(SPrintFTest, Pointers) {
  int target = 0;
  void* pointer = &target;
  void* null_pointer = nullptr;
  const char* text = "t";
  char expected[32];

  // The text of "%p" is up to the C library, null included, so the expected values come from
  // snprintf on the same platform.
  snprintf(expected, sizeof(expected), "%p", pointer);
  EXPECT_EQ(SPrintF("%p", pointer), expected);
  // Under "%p" a char pointer shows its address and not its string. The cast is there because C's
  // "%p" takes a void pointer.
  snprintf(expected, sizeof(expected), "%p", static_cast<const void*>(text));
  EXPECT_EQ(SPrintF("%p", text), expected);
  snprintf(expected, sizeof(expected), "%p", null_pointer);
  EXPECT_EQ(SPrintF("%p", null_pointer), expected);
  // Other pointers are booleans under the text directives.
  EXPECT_EQ(SPrintF("%s %s %X", pointer, null_pointer, pointer),
            "true false TRUE");
}

// The "%%" in the middle takes no argument, so 'c' still reaches the last "%s" and prints as its
// code, 99.
TEST(SPrintFTest, ManyArgumentsInOrder) {
  EXPECT_EQ(SPrintF("%s:%d:%x:%s:%%:%s", "a", 1, 255, std::string("b"), 'c'),
            "a:1:ff:b:%:99");
}

TEST(FPrintFTest, OneWriteAndNothingForEmptyText) {
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  ASSERT_NE(stream, nullptr);
  vorn::FPrintF(stream, "");
  // A memory stream updates its size and data pointer only on a flush or a close, so this must
  // come before the size is read.
  fflush(stream);
  EXPECT_EQ(size, 0u);
  vorn::FPrintF(stream, "%s=%d\n", "x", 5);
  // Closing brings the data and size up to date and leaves the buffer to the caller, who has to
  // free it.
  fclose(stream);
  EXPECT_EQ(std::string(data, size), "x=5\n");
  free(data);
}

using SPrintFDeathTest = ::testing::Test;

TEST_F(SPrintFDeathTest, MismatchedFormatsAbort) {
  // This style runs the test binary afresh for each death check instead of carrying on in a forked
  // copy of the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The failure when an argument is left and the search for its directive reaches the end of the
  // format. "%5d" ends here too: widths are not understood, so "%5" is plain text and no further
  // "%" follows.
  const std::string no_directive =
      AssertionText("(offset) != (std::string_view::npos)");
  EXPECT_DEATH(SPrintF("%5d", 1), no_directive);
  EXPECT_DEATH(SPrintF("plain", 1), no_directive);
  EXPECT_DEATH(SPrintF("", 1), no_directive);
  EXPECT_DEATH(SPrintF("abc%", 1), no_directive);
  EXPECT_DEATH(SPrintF("%s", 1, 2), no_directive);

  // Once the arguments run out, the rest of the format may hold only "%%". Here the second "%s" is
  // left over.
  EXPECT_DEATH(SPrintF("%s %s", 1),
               AssertionText("(format[offset + 1]) == ('%')"));
  // Modifiers are skipped only while an argument is waiting. With none, the "l" right after the
  // "%" already fails the check.
  EXPECT_DEATH(SPrintF("%l%"), AssertionText("(format[offset + 1]) == ('%')"));
  // The "%" is at offset 3 of 4 characters, so 3 + 1 < 4 fails before the next character is read.
  EXPECT_DEATH(SPrintF("abc%"),
               AssertionText("(offset + 1) < (format.size())"));

  EXPECT_DEATH(SPrintF("%p", 5),
               AssertionText(
                   "std::is_pointer_v<typename std::remove_reference_t<Arg>>"));
  // A literal is passed as an array, not a pointer, so it fails where a const char* variable is
  // accepted.
  EXPECT_DEATH(SPrintF("%p", "literal"),
               AssertionText(
                   "std::is_pointer_v<typename std::remove_reference_t<Arg>>"));
}

}  // namespace
