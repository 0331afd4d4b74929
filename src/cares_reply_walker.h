// Walks raw DNS replies for the record kinds this c-ares cannot parse
// itself: TLSA records, and the SOA record among other answers of an ANY
// reply. Bounds-checked throughout: a malformed reply gives EBADRESP.
#ifndef SRC_CARES_REPLY_WALKER_H_
#define SRC_CARES_REPLY_WALKER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace cares_wrap {

struct SoaRecord {
  std::string nsname;
  std::string hostmaster;
  uint32_t serial;
  uint32_t refresh;
  uint32_t retry;
  uint32_t expire;
  uint32_t minttl;
};

struct TlsaRecord {
  uint8_t cert_usage;
  uint8_t selector;
  uint8_t match;
  std::vector<unsigned char> data;
};

// The first SOA record of the answer section, or none. Returns a c-ares
// status.
int FindSoaRecord(const unsigned char* buf, int len,
                  std::optional<SoaRecord>* soa);

// Every TLSA record of the answer section with non-empty association data,
// in order. Returns a c-ares status.
int FindTlsaRecords(const unsigned char* buf, int len,
                    std::vector<TlsaRecord>* records);

// How many entries the address-and-TTL buffer of an A or AAAA parse needs:
// the header's answer count, at least 1, or 256 for a reply too short to
// hold one.
int AnswerCountHint(const unsigned char* buf, int len);

}  // namespace cares_wrap
}  // namespace vorn

#endif  // SRC_CARES_REPLY_WALKER_H_
