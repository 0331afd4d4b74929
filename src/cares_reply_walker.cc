#include "cares_reply_walker.h"

#include <ares.h>

namespace vorn {
namespace cares_wrap {

namespace {

constexpr int kHeaderSize = 12;
constexpr int kFixedRecordSize = 10;  // type, class, TTL, data length
constexpr int kTypeSoa = 6;
constexpr int kTypeTlsa = 52;

uint16_t Read16(const unsigned char* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Read32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// A cursor over one reply; every step checks the bounds first.
class Cursor {
 public:
  Cursor(const unsigned char* buf, int len) : buf_(buf), len_(len) {}

  int offset() const { return offset_; }
  bool Fits(int count) const { return count >= 0 && len_ - offset_ >= count; }
  const unsigned char* here() const { return buf_ + offset_; }
  void Skip(int count) { offset_ += count; }

  // Expands the name here and steps past it. A bad name counts as a bad
  // reply.
  int ExpandName(std::string* name) {
    if (offset_ >= len_) return ARES_EBADRESP;
    char* text = nullptr;
    long encoded_length = 0;  // NOLINT(runtime/int): c-ares's type
    int status = ares_expand_name(here(), buf_, len_, &text, &encoded_length);
    if (status != ARES_SUCCESS)
      return status == ARES_EBADNAME ? ARES_EBADRESP : status;
    if (name != nullptr) *name = text;
    ares_free_string(text);
    if (!Fits(static_cast<int>(encoded_length))) return ARES_EBADRESP;
    offset_ += static_cast<int>(encoded_length);
    return ARES_SUCCESS;
  }

 private:
  const unsigned char* buf_;
  int len_;
  int offset_ = 0;
};

// Steps past the header and the questions; reports the answer count.
int SkipToAnswers(Cursor* cursor, int* answers) {
  if (!cursor->Fits(kHeaderSize)) return ARES_EBADRESP;
  int questions = Read16(cursor->here() + 4);
  *answers = Read16(cursor->here() + 6);
  cursor->Skip(kHeaderSize);
  for (int i = 0; i < questions; i++) {
    if (int status = cursor->ExpandName(nullptr)) return status;
    if (!cursor->Fits(4)) return ARES_EBADRESP;
    cursor->Skip(4);
  }
  return ARES_SUCCESS;
}

// Calls `visit(type, cursor at data, data length)` per answer; a non-zero
// result ends the walk with that status (1 stops it as a success).
template <typename Visit>
int WalkAnswers(const unsigned char* buf, int len, Visit visit) {
  Cursor cursor(buf, len);
  int answers = 0;
  if (int status = SkipToAnswers(&cursor, &answers)) return status;
  for (int i = 0; i < answers; i++) {
    if (int status = cursor.ExpandName(nullptr)) return status;
    if (!cursor.Fits(kFixedRecordSize)) return ARES_EBADRESP;
    int type = Read16(cursor.here());
    int data_length = Read16(cursor.here() + 8);
    cursor.Skip(kFixedRecordSize);
    if (!cursor.Fits(data_length)) return ARES_EBADRESP;
    Cursor data = cursor;
    int result = visit(type, &data, data_length);
    if (result == -1) return ARES_SUCCESS;
    if (result != ARES_SUCCESS) return result;
    cursor.Skip(data_length);
  }
  return ARES_SUCCESS;
}

}  // namespace

int FindSoaRecord(const unsigned char* buf, int len,
                  std::optional<SoaRecord>* soa) {
  soa->reset();
  return WalkAnswers(buf, len, [&](int type, Cursor* data, int data_length) {
    if (type != kTypeSoa) return 0;
    int end = data->offset() + data_length;
    SoaRecord record;
    if (int status = data->ExpandName(&record.nsname)) return status;
    if (int status = data->ExpandName(&record.hostmaster)) return status;
    if (data->offset() + 20 > end || !data->Fits(20)) return ARES_EBADRESP;
    const unsigned char* p = data->here();
    record.serial = Read32(p);
    record.refresh = Read32(p + 4);
    record.retry = Read32(p + 8);
    record.expire = Read32(p + 12);
    record.minttl = Read32(p + 16);
    *soa = std::move(record);
    return -1;
  });
}

int FindTlsaRecords(const unsigned char* buf, int len,
                    std::vector<TlsaRecord>* records) {
  records->clear();
  return WalkAnswers(buf, len, [&](int type, Cursor* data, int data_length) {
    // Usage, selector and matching type come first; a record without
    // association data after them is left out.
    if (type != kTypeTlsa || data_length <= 3) return 0;
    const unsigned char* p = data->here();
    TlsaRecord record{p[0], p[1], p[2], {p + 3, p + data_length}};
    records->push_back(std::move(record));
    return 0;
  });
}

int AnswerCountHint(const unsigned char* buf, int len) {
  if (len < 8) return 256;
  int answers = Read16(buf + 6);
  return answers > 0 ? answers : 1;
}

}  // namespace cares_wrap
}  // namespace vorn
