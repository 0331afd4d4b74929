// Inflates the protocol description embedded at build time.
#include <zlib.h>

#include <string>

#include "inspector/inspector_socket_server.h"
#include "util.h"

namespace vorn::inspector {

extern const unsigned char kProtocolJson[];
extern const size_t kProtocolJsonSize;

std::string GetProtocolJson() {
  // The first three bytes hold the inflated size, high byte first: 01 02 03 would give 65536 + 512
  // + 3 = 66051. The zlib stream follows them.
  size_t size = (size_t{kProtocolJson[0]} << 16) |
                (size_t{kProtocolJson[1]} << 8) | kProtocolJson[2];
  std::string data(size, '\0');
  z_stream stream = {};
  stream.next_in = const_cast<Bytef*>(kProtocolJson + 3);
  stream.avail_in = static_cast<uInt>(kProtocolJsonSize - 3);
  stream.next_out = reinterpret_cast<Bytef*>(data.data());
  stream.avail_out = static_cast<uInt>(size);
  CHECK_EQ(Z_OK, inflateInit(&stream));
  CHECK_EQ(Z_STREAM_END, inflate(&stream, Z_FINISH));
  // Z_STREAM_END alone would also accept output shorter than the declared size; a full buffer
  // proves the two equal.
  CHECK_EQ(0u, stream.avail_out);
  CHECK_EQ(Z_OK, inflateEnd(&stream));
  return data;
}

}  // namespace vorn::inspector
