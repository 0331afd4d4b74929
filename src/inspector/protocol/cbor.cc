// The protocol's binary form: CBOR with maps and arrays inside envelopes
// (tag 24 around a byte string with a 4-byte length), 8-bit strings as text
// strings, 16-bit strings as byte strings of little-endian code units, and
// bytes as tag 22 around a byte string.
#include <cstring>

#include "inspector/protocol/values.h"

namespace vorn::inspector::protocol::cbor {

namespace {

constexpr uint8_t kMajorUnsigned = 0;
constexpr uint8_t kMajorNegative = 1;
constexpr uint8_t kMajorBytes = 2;
constexpr uint8_t kMajorString = 3;
constexpr uint8_t kMajorArray = 4;
constexpr uint8_t kMajorMap = 5;
constexpr uint8_t kMajorTag = 6;
constexpr uint8_t kMajorSimple = 7;

// These four and kStop are whole initial bytes, not major types: 0xf4 is major type 7 (0xe0) with
// 20 in the low five bits, and 0xff is major type 7 with 31.
constexpr uint8_t kFalse = 0xf4;
constexpr uint8_t kTrue = 0xf5;
constexpr uint8_t kNull = 0xf6;
constexpr uint8_t kDouble = 0xfb;
constexpr uint8_t kStop = 0xff;
// The two tags are tag numbers, written through a head. 24 does not fit in the low five bits, so
// an envelope starts with the two bytes d8 18, while 22 does fit and gives the single byte d6.
constexpr uint8_t kEnvelopeTag = 24;
constexpr uint8_t kBinaryTag = 22;
constexpr int kMaxDepth = 300;

// Writes the initial byte, major type in the top three bits, and then the value big-endian in the
// shortest form that holds it. Values up to 23 sit in the initial byte itself, and 24 to 27 there
// announce 1, 2, 4 or 8 following bytes. A text string of length 500 (0x01f4) gets the head 79 01
// f4.
void EncodeHead(uint8_t major, uint64_t value, std::vector<uint8_t>* out) {
  uint8_t type = static_cast<uint8_t>(major << 5);
  if (value < 24) {
    out->push_back(type | static_cast<uint8_t>(value));
  } else if (value <= 0xff) {
    out->push_back(type | 24);
    out->push_back(static_cast<uint8_t>(value));
  } else if (value <= 0xffff) {
    out->push_back(type | 25);
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
  } else if (value <= 0xffffffffu) {
    out->push_back(type | 26);
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
  } else {
    out->push_back(type | 27);
    for (int shift = 56; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Recursive descent over one span, with pos_ as the single cursor that every step moves forward. A
// null value means malformed input and passes straight up through all levels, so no partial tree
// comes out. Run also refuses bytes left over after the first value. The span is not owned and has
// to outlive the decoder.
class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::unique_ptr<Value> Run() {
    std::unique_ptr<Value> value = ParseValue(0);
    if (value == nullptr || pos_ != bytes_.size()) return nullptr;
    return value;
  }

 private:
  // Reads one head, the reverse of EncodeHead. An indefinite length succeeds with info 31 and
  // value 0, so a caller that needs a real length or number must reject info 31 itself, or it
  // would take the head for a zero.
  bool Head(uint8_t* major, uint8_t* info, uint64_t* value) {
    if (pos_ >= bytes_.size()) return false;
    uint8_t initial = bytes_[pos_++];
    *major = initial >> 5;
    *info = initial & 31;
    if (*info < 24) {
      *value = *info;
      return true;
    }
    int size = *info == 24 ? 1 : *info == 25 ? 2 : *info == 26 ? 4 : *info == 27 ? 8 : 0;
    if (size == 0) {
      *value = 0;
      return *info == 31;  // indefinite length; 28-30 are reserved
    }
    // pos_ never passes the end, so this subtraction cannot wrap.
    if (bytes_.size() - pos_ < static_cast<size_t>(size)) return false;
    uint64_t result = 0;
    for (int n = 0; n < size; ++n) result = (result << 8) | bytes_[pos_++];
    *value = result;
    return true;
  }

  // The length comes from the input and may be any 64-bit number, so it is compared with what is
  // left; adding it to pos_ first could overflow. The span handed out points into the input and
  // copies nothing.
  bool Take(uint64_t length, std::span<const uint8_t>* out) {
    if (length > bytes_.size() - pos_) return false;
    *out = bytes_.subspan(pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    return true;
  }

  // False at the end of the input as well, so a container loop on truncated input goes on to
  // ParseValue, which fails there and ends the loop.
  bool AtStop() { return pos_ < bytes_.size() && bytes_[pos_] == kStop; }

  // Parses one complete value. The top value has depth 0 and each container adds one for its
  // contents, so input nested past kMaxDepth is refused before the recursion can exhaust the
  // stack.
  std::unique_ptr<Value> ParseValue(int depth) {
    if (depth > kMaxDepth || pos_ >= bytes_.size()) return nullptr;
    size_t position = pos_;
    uint8_t major, info;
    uint64_t head;
    if (!Head(&major, &info, &head)) return nullptr;
    std::unique_ptr<Value> value;
    switch (major) {
      case kMajorUnsigned:
        // Integers are held as int, so larger magnitudes are refused, not wrapped or turned into
        // doubles.
        if (info == 31 || head > 0x7fffffff) return nullptr;
        value = FundamentalValue::create(static_cast<int>(head));
        break;
      case kMajorNegative:
        if (info == 31 || head > 0x7fffffff) return nullptr;
        // CBOR stores a negative n as -1 - n: a head of 499 is -500, and the largest accepted
        // head, 0x7fffffff, is exactly INT32_MIN. The 64-bit step keeps the subtraction in range.
        value = FundamentalValue::create(static_cast<int>(-1 - static_cast<int64_t>(head)));
        break;
      case kMajorString: {
        std::span<const uint8_t> text;
        if (info == 31 || !Take(head, &text)) return nullptr;
        value = StringValue::create(StringUtil::fromUTF8(text.data(), text.size()));
        break;
      }
      case kMajorBytes: {
        std::span<const uint8_t> units;
        // Each UTF-16 code unit takes two bytes, so an odd length cannot be a string.
        if (info == 31 || !Take(head, &units) || units.size() % 2 != 0) return nullptr;
        String text = StringUtil::fromUTF16LE(reinterpret_cast<const uint16_t*>(units.data()),
                                              units.size() / 2);
        value = StringValue::create(text);
        break;
      }
      case kMajorTag:
        if (head == kEnvelopeTag) {
          uint8_t inner_major, inner_info;
          uint64_t length;
          if (!Head(&inner_major, &inner_info, &length) || inner_major != kMajorBytes ||
              inner_info == 31)
            return nullptr;
          size_t start = pos_;
          if (length > bytes_.size() - pos_) return nullptr;
          value = ParseContainer(depth);
          // The container has to end exactly where the envelope said it would. This also catches
          // an inner envelope that runs past the end of the one around it.
          if (value == nullptr || pos_ - start != length) return nullptr;
        } else if (head == kBinaryTag) {
          uint8_t inner_major, inner_info;
          uint64_t length;
          std::span<const uint8_t> bytes;
          if (!Head(&inner_major, &inner_info, &length) || inner_major != kMajorBytes ||
              inner_info == 31 || !Take(length, &bytes))
            return nullptr;
          value = BinaryValue::create(Binary::fromSpan(bytes));
        } else {
          return nullptr;
        }
        break;
      case kMajorSimple: {
        // The switch is on the initial byte, not on head, because head holds the payload: for a
        // double it is the eight bytes already assembled into the bit pattern that memcpy
        // reinterprets. A stray stop byte ends up here too and is refused.
        uint8_t initial = bytes_[position];
        if (initial == kFalse) value = FundamentalValue::create(false);
        else if (initial == kTrue) value = FundamentalValue::create(true);
        else if (initial == kNull) value = Value::null();
        else if (initial == kDouble) {
          double number;
          std::memcpy(&number, &head, sizeof(number));
          value = FundamentalValue::create(number);
        } else {
          return nullptr;
        }
        break;
      }
      default:
        return nullptr;  // a bare map or array start
    }
    // The offset of the value's first byte (the tag byte for an envelope), which parameter errors
    // later report.
    value->setPosition(position);
    return value;
  }

  // An indefinite-length map or array (the contents of an envelope).
  std::unique_ptr<Value> ParseContainer(int depth) {
    if (pos_ >= bytes_.size()) return nullptr;
    uint8_t initial = bytes_[pos_++];
    if (initial == ((kMajorMap << 5) | 31)) {
      auto map = DictionaryValue::create();
      while (!AtStop()) {
        std::unique_ptr<Value> key = ParseValue(depth + 1);
        String name;
        // Keys may be 8-bit or 16-bit strings, since both decode to a StringValue; a key of
        // another type fails the whole message.
        if (key == nullptr || !key->asString(&name)) return nullptr;
        std::unique_ptr<Value> item = ParseValue(depth + 1);
        if (item == nullptr) return nullptr;
        map->setValue(name, std::move(item));
      }
      // Steps over the stop byte that ended the loop, so that it counts towards the envelope's
      // length.
      ++pos_;
      return map;
    }
    if (initial == ((kMajorArray << 5) | 31)) {
      auto list = ListValue::create();
      while (!AtStop()) {
        std::unique_ptr<Value> item = ParseValue(depth + 1);
        if (item == nullptr) return nullptr;
        list->pushValue(std::move(item));
      }
      ++pos_;
      return list;
    }
    return nullptr;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

void EncodeNull(std::vector<uint8_t>* out) { out->push_back(kNull); }
void EncodeBoolean(bool value, std::vector<uint8_t>* out) { out->push_back(value ? kTrue : kFalse); }

// A negative value is stored as -(value + 1), so -1 becomes 0 and -500 becomes 499 (39 01 f3).
// Widening to 64 bits first keeps the negation from overflowing for INT32_MIN, which becomes
// 2147483647.
void EncodeInt32(int32_t value, std::vector<uint8_t>* out) {
  if (value >= 0)
    EncodeHead(kMajorUnsigned, static_cast<uint64_t>(value), out);
  else
    EncodeHead(kMajorNegative, static_cast<uint64_t>(-(static_cast<int64_t>(value) + 1)), out);
}

void EncodeDouble(double value, std::vector<uint8_t>* out) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  out->push_back(kDouble);
  // Shifting the bits out from the top gives big-endian order on any host; 1.0 is written as fb 3f
  // f0 and six zero bytes.
  for (int shift = 56; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(bits >> shift));
}

void EncodeString8(std::string_view text, std::vector<uint8_t>* out) {
  EncodeHead(kMajorString, text.size(), out);
  out->insert(out->end(), text.begin(), text.end());
}

void EncodeBinary(std::span<const uint8_t> bytes, std::vector<uint8_t>* out) {
  EncodeHead(kMajorTag, kBinaryTag, out);
  EncodeHead(kMajorBytes, bytes.size(), out);
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// Opens an envelope whose length is not known yet, leaving four zero bytes for it. The result is
// an index, not a pointer, because the vector may reallocate as the contents are appended; it must
// be passed to EncodeEnvelopeStop once they are complete.
size_t EncodeEnvelopeStart(std::vector<uint8_t>* out) {
  out->push_back(0xd8);
  out->push_back(kEnvelopeTag);
  out->push_back(0x5a);  // a byte string with a 4-byte length, filled in at the stop
  size_t start = out->size();
  out->insert(out->end(), 4, 0);
  return start;
}

void EncodeEnvelopeStop(size_t start, std::vector<uint8_t>* out) {
  // Counts only the contents, not the length field itself. With start 3 and an empty map (two
  // bytes) the size is 9, so the length is 9 - 3 - 4 = 2, written as 00 00 00 02.
  uint64_t length = out->size() - start - 4;
  for (int n = 0; n < 4; ++n) (*out)[start + n] = static_cast<uint8_t>(length >> (24 - 8 * n));
}

void EncodeIndefiniteMapStart(std::vector<uint8_t>* out) { out->push_back((kMajorMap << 5) | 31); }
void EncodeIndefiniteArrayStart(std::vector<uint8_t>* out) {
  out->push_back((kMajorArray << 5) | 31);
}
void EncodeStop(std::vector<uint8_t>* out) { out->push_back(kStop); }

// Looks only at the tag that opens an envelope, which is enough to tell it from JSON text, as that
// cannot begin with 0xd8. Whether the rest is well formed is left to the decoder.
bool IsCBORMessage(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xd8 && bytes[1] == kEnvelopeTag;
}

bool ToJSON(std::span<const uint8_t> bytes, String* json) {
  std::unique_ptr<Value> value = Decoder(bytes).Run();
  // On failure the caller's string is left as it was.
  if (value == nullptr) return false;
  json->clear();
  value->writeJSON(json);
  return true;
}

}  // namespace vorn::inspector::protocol::cbor

namespace vorn::inspector::protocol {

std::unique_ptr<Value> Value::parseBinary(const uint8_t* data, size_t size) {
  return cbor::Decoder(std::span<const uint8_t>(data, size)).Run();
}

}  // namespace vorn::inspector::protocol
