// The Network domain's request buffers: the per-request limit shared by
// both bodies, and eviction of the oldest entries past the session total.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/network_requests_buffer.h"

namespace {

using vorn::inspector::Charset;
using vorn::inspector::RequestEntry;
using vorn::inspector::RequestsBuffer;
using vorn::inspector::protocol::Binary;

// Checks byte accounting at two levels: a RequestEntry refuses chunks that would take its two
// bodies together past its own limit, and a RequestsBuffer drops whole entries, oldest first, when
// the sum over all entries passes the total. Tests add entries with emplace, grow them through the
// Ref that find returns, and then compare total_bytes with sums worked out by hand. Only chunk
// sizes matter, so the contents are a fill byte.
Binary Bytes(size_t size, uint8_t fill = 'x') {
  return Binary::fromVector(std::vector<uint8_t>(size, fill));
}

// The default limit is far above the totals of 10 and 100 used in the buffer tests, so only the
// session total takes effect there.
RequestEntry Entry(size_t limit = 5 * 1024 * 1024) {
  return RequestEntry(1.0, Charset::kUTF8, false, limit);
}

TEST(RequestEntryTest, OneLimitForBothBodies) {
  struct Case {
    const char* name;
    size_t limit;
    std::vector<std::pair<bool, size_t>> chunks;  // (is request, size)
    size_t request_bytes, response_bytes;
  };
  const size_t kMiB = 1024 * 1024;
  // Chunks are kept whole or dropped whole. In the second row 4 MiB of post data leave 1 MiB: the
  // 2 MiB chunk is refused, then the 1 MiB chunk fits exactly.
  const Case cases[] = {
      {"exactly the limit is kept", 5 * kMiB, {{false, 5 * kMiB}, {false, 1}}, 0, 5 * kMiB},
      {"post data leaves the rest", 5 * kMiB, {{true, 4 * kMiB}, {false, 2 * kMiB}, {false, kMiB}},
       4 * kMiB, kMiB},
      {"limit 0 keeps nothing but empty chunks", 0, {{false, 1}, {true, 0}}, 0, 0},
      {"an over-limit chunk does not block smaller ones", 10, {{false, 11}, {false, 10}}, 0, 10},
  };
  for (const Case& c : cases) {
    RequestEntry entry = Entry(c.limit);
    size_t request = 0, response = 0;
    for (auto [is_request, size] : c.chunks) {
      if (is_request) entry.push_request_data_blob(Bytes(size));
      else entry.push_response_data_blob(Bytes(size));
    }
    request = entry.request_body().size();
    response = entry.response_body().size();
    EXPECT_EQ(request, c.request_bytes) << c.name;
    EXPECT_EQ(response, c.response_bytes) << c.name;
    EXPECT_EQ(entry.buffer_size(), request + response) << c.name;
  }
}

TEST(RequestsBufferTest, OldestEntriesLeaveFirst) {
  RequestsBuffer buffer(10);
  ASSERT_TRUE(buffer.emplace("A", Entry()));
  ASSERT_TRUE(buffer.emplace("B", Entry()));
  buffer.find("A")->push_response_data_blob(Bytes(6));
  EXPECT_EQ(buffer.total_bytes(), 6u);
  // 6 + 6 = 12 exceeds 10, so A, added first, leaves with all its bytes and 6 remain.
  buffer.find("B")->push_response_data_blob(Bytes(6));
  EXPECT_FALSE(buffer.contains("A"));
  EXPECT_TRUE(buffer.contains("B"));
  EXPECT_EQ(buffer.total_bytes(), 6u);

  // The entry that grew is evicted itself when it is the oldest.
  buffer.find("B")->push_response_data_blob(Bytes(5));
  // 6 + 5 = 11 exceeds 10 and B is the only entry left, so it goes as a whole and the total
  // returns to 0.
  EXPECT_FALSE(buffer.contains("B"));
  EXPECT_EQ(buffer.total_bytes(), 0u);
  EXPECT_EQ(buffer.size(), 0u);
}

TEST(RequestsBufferTest, KnownIdsKeepTheirEntryAndEraseAccounts) {
  RequestsBuffer buffer(100);
  ASSERT_TRUE(buffer.emplace("A", Entry()));
  buffer.find("A")->push_response_data_blob(Bytes(3, 'a'));
  // A known id is refused and its entry left as it was: the checks below find timestamp 1.0, not
  // 9.0, and the three bytes.
  EXPECT_FALSE(buffer.emplace("A", RequestEntry(9.0, Charset::kBinary, true, 100)));
  {
    RequestsBuffer::Ref entry = buffer.find("A");
    ASSERT_TRUE(static_cast<bool>(entry));
    EXPECT_EQ(entry->timestamp(), 1.0);
    EXPECT_EQ(entry->response_body().size(), 3u);
    EXPECT_TRUE(entry->request_finished());
  }
  EXPECT_FALSE(static_cast<bool>(buffer.find("missing")));
  ASSERT_TRUE(buffer.emplace("B", Entry()));
  buffer.find("B")->push_request_data_blob(Bytes(4));
  // 3 response bytes of A plus 4 request bytes of B: both kinds of body count.
  EXPECT_EQ(buffer.total_bytes(), 7u);
  buffer.erase("A");
  EXPECT_EQ(buffer.total_bytes(), 4u);
  // Erasing an unknown id must not subtract A's bytes a second time.
  buffer.erase("A");
  {
    RequestsBuffer::Ref entry = buffer.find("B");
    entry->clear_response_data();  // no response bytes: unchanged
  }
  EXPECT_EQ(buffer.total_bytes(), 4u);
  buffer.erase("B");
  EXPECT_EQ(buffer.total_bytes(), 0u);
}

}  // namespace
