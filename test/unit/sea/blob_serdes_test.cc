/*
 * Checks that binary fields written by the blob serializer come back unchanged, that damaged input
 * makes the reader fail within its bounds, and that the debug trace shows the right amount of
 * data. A writer appends to its sink, and a reader is given a view of those bytes. The fields
 * carry no type tags, so reads must repeat the types and the order of the writes. A reader reports
 * trouble through failed() and counts the bytes it has used in read_total.
 */
#include "blob_serdes.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vorn {
namespace {

// The base takes the derived class as its template argument, so a concrete type is needed to use
// it; only the debug switch is passed on.
class TestWriter : public BlobSerializer<TestWriter> {
 public:
  explicit TestWriter(bool debug = false) : BlobSerializer(debug) {}
};

class TestReader : public BlobDeserializer<TestReader> {
 public:
  explicit TestReader(std::string_view input, bool debug = false)
      : BlobDeserializer(debug, input) {}
};

// The view borrows the vector's storage, so the vector must outlive it and must not grow
// meanwhile. The explicit size keeps zero bytes inside the data.
std::string_view View(const std::vector<char>& bytes) {
  return {bytes.data(), bytes.size()};
}

TEST(BlobSerdes, RoundTripsEveryFieldKindInMachineOrder) {
  TestWriter writer;
  // Each write returns the number of bytes it added, here just the size of the type.
  EXPECT_EQ(writer.WriteArithmetic<uint32_t>(0x0143da19), 4u);
  EXPECT_EQ(writer.WriteArithmetic<int8_t>(-3), 1u);
  // Strings carry an eight-byte length in front: 8 + 0 here and 8 + 3 = 11 for "abc" below.
  EXPECT_EQ(writer.WriteStringView("", StringLogMode::kWithContent), 8u);
  EXPECT_EQ(writer.WriteStringView("abc", StringLogMode::kPointerOnly), 11u);
  EXPECT_EQ(writer.WriteVector(std::vector<uint64_t>{}), 8u);
  // An eight-byte count and two eight-byte elements make 24.
  EXPECT_EQ(writer.WriteVector(std::vector<uint64_t>{7, 9}), 24u);
  // The count takes 8 bytes, "x" takes 8 + 1 and the empty string its length alone, 25 in all.
  EXPECT_EQ(writer.WriteVector(std::vector<std::string>{"x", ""}), 8u + 9 + 8);
  const std::vector<char>& bytes = writer.sink;
  // This must stop the test on failure, since the next check reads four bytes from the buffer.
  ASSERT_GE(bytes.size(), 4u);
  // The low byte comes first, so the expected text holds on little-endian machines.
  EXPECT_EQ(std::string(bytes.data(), 4), std::string("\x19\xda\x43\x01", 4));
  // The empty string is its eight-byte zero length alone.
  EXPECT_EQ(std::string(bytes.data() + 5, 8), std::string(8, '\0'));

  TestReader reader(View(bytes));
  EXPECT_EQ(reader.ReadArithmetic<uint32_t>(), 0x0143da19u);
  EXPECT_EQ(reader.ReadArithmetic<int8_t>(), -3);
  std::string_view empty = reader.ReadStringView(StringLogMode::kWithContent);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(reader.ReadStringView(StringLogMode::kPointerOnly), "abc");
  EXPECT_TRUE(reader.ReadVector<uint64_t>().empty());
  EXPECT_EQ(reader.ReadVector<uint64_t>(), (std::vector<uint64_t>{7, 9}));
  EXPECT_EQ(reader.ReadVector<std::string>(),
            (std::vector<std::string>{"x", ""}));
  EXPECT_FALSE(reader.failed());
  // Every byte is accounted for: 4 + 1 + 8 + 11 + 8 + 24 + 25 = 81.
  EXPECT_EQ(reader.read_total, bytes.size());
}

// Blobs cut short or with lengths and counts larger than what is left must
// fail without touching bytes beyond the input.
TEST(BlobSerdes, OverrunsFailWithoutReadingPastTheInput) {
  TestWriter writer;
  writer.WriteStringView("hello", StringLogMode::kWithContent);
  writer.WriteVector(std::vector<uint32_t>{1, 2, 3});
  std::vector<char> full = writer.sink;

  // The full blob has 33 bytes, 8 + 5 for the string and 8 + 12 for the vector. Each cut from 0 to
  // 32 lacks at least the last byte, so one of the two reads has to fail.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    // A copy of exactly cut bytes, so any read past it is a heap overrun
    // the sanitizer build would catch.
    std::vector<char> part(full.begin(), full.begin() + cut);
    TestReader reader(View(part));
    reader.ReadStringView(StringLogMode::kWithContent);
    reader.ReadVector<uint32_t>();
    EXPECT_TRUE(reader.failed()) << "cut at " << cut;
    EXPECT_LE(reader.read_total, cut);
  }

  // Eight bytes remain after the length, so 9 is one too many. The other value tests for
  // wraparound: adding it to offset 8 in 64 bits gives 7, which would look in range.
  struct Case {
    const char* name;
    uint64_t count;
  } huge[] = {{"length past the end", 9}, {"count near 2^64", ~uint64_t{0}}};
  for (const Case& c : huge) {
    std::vector<char> bytes(8 + 8);
    std::memcpy(bytes.data(), &c.count, 8);
    TestReader strings(View(bytes));
    EXPECT_TRUE(strings.ReadStringView(StringLogMode::kPointerOnly).empty());
    EXPECT_TRUE(strings.failed()) << c.name;
    TestReader vectors(View(bytes));
    EXPECT_TRUE(vectors.ReadVector<uint64_t>().empty());
    EXPECT_TRUE(vectors.failed()) << c.name;
    // With a count of 9, the eight zero bytes left would decode as one empty string before the
    // input ran out. The result must still be empty, not partly filled.
    TestReader string_vectors(View(bytes));
    EXPECT_TRUE(string_vectors.ReadVector<std::string>().empty());
    EXPECT_TRUE(string_vectors.failed()) << c.name;
  }
}

TEST(BlobSerdes, TraceShowsValuesAndKeepsBinaryPayloadsOut) {
  // Capturing has to start before the writer is used, because the debug trace goes to stderr.
  testing::internal::CaptureStderr();
  TestWriter writer(true);
  std::vector<uint8_t> many(17, 5);
  writer.WriteArithmetic(many.data(), many.size());
  writer.WriteStringView("", StringLogMode::kWithContent);
  writer.WriteStringView("SECRETPAYLOAD", StringLogMode::kPointerOnly);
  TestReader reader(View(writer.sink), true);
  std::vector<uint8_t> back(17);
  reader.ReadArithmetic(back.data(), back.size());
  reader.ReadStringView(StringLogMode::kWithContent);
  reader.ReadStringView(StringLogMode::kPointerOnly);
  std::string trace = testing::internal::GetCapturedStderr();
  // Only fragments are searched for, so other text in the trace may change. Seventeen elements are
  // enough for the writer to cut its list short, and the reader shows just the first one.
  EXPECT_NE(trace.find("count=17: { 5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,...}"),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("{ 5, ... }, read 17 bytes"), std::string::npos);
  EXPECT_NE(trace.find("WriteStringView() wrote an empty view"),
            std::string::npos);
  EXPECT_NE(trace.find("ReadStringView() read an empty view"),
            std::string::npos);
  // Both the write and the read used kPointerOnly, so the content must appear in neither trace.
  EXPECT_EQ(trace.find("SECRETPAYLOAD"), std::string::npos);
}

}  // namespace
}  // namespace vorn
