/*
 * Turns value trees into JSON text and CBOR bytes, and does the UTF-16 and base64 conversions they
 * need. Output is recursive: a container writes its own brackets or envelope and calls the same
 * method on its children, all appending to one buffer. A dictionary keeps its values in map_ and
 * its key order in order_; setValue and remove change both together, and the writers rely on the
 * two matching. Typed getters look the key up and leave the type check to the value's own
 * as-method. Containers own their children, so pointers handed out are borrowed and a separate
 * tree takes a clone.
 */
#include "inspector/protocol/values.h"

#include <cstring>

namespace vorn::inspector::protocol {

namespace {

// Splits the code point into six-bit groups, highest first, behind a lead byte that tells the
// length. U+20AC becomes E2 82 AC.
void AppendUtf8(uint32_t code_point, String* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Shared loop for both byte orders; read(n) returns code unit n as a number. A surrogate without
// its partner drops all the text and gives "", so a caller can tell failure from empty text only
// by also looking at the length.
template <typename Read>
String Utf16ToUtf8(size_t length, Read read) {
  String out;
  out.reserve(length);
  for (size_t n = 0; n < length; ++n) {
    uint32_t unit = read(n);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (n + 1 == length) return String();
      uint32_t low = read(n + 1);
      if (low < 0xDC00 || low > 0xDFFF) return String();
      // Each half carries ten bits above 0x10000: D83D and DE00 give 0x1F600. The low half is used
      // up here, so n steps over it.
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &out);
      ++n;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return String();
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reverse of kBase64Alphabet, or -1 for other characters, including the padding sign, which
// fromBase64 must deal with first.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// String already holds UTF-8, so the bytes are copied unchanged.
String StringUtil::fromUTF8(const uint8_t* data, size_t length) {
  return String(reinterpret_cast<const char*>(data), length);
}

String StringUtil::fromUTF16(const uint16_t* data, size_t length) {
  return Utf16ToUtf8(length, [data](size_t n) { return uint32_t{data[n]}; });
}

// Builds each unit from two bytes, low byte first, so the result is the same on any machine and
// data need not be aligned for 16-bit reads. length counts code units, not bytes.
String StringUtil::fromUTF16LE(const uint16_t* data, size_t length) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  return Utf16ToUtf8(length, [bytes](size_t n) {
    return uint32_t{bytes[2 * n]} | (uint32_t{bytes[2 * n + 1]} << 8);
  });
}

String StringUtil::StringViewToUtf8(v8_inspector::StringView view) {
  if (view.length() == 0) return String();
  if (view.is8Bit()) return fromUTF8(view.characters8(), view.length());
  return fromUTF16(view.characters16(), view.length());
}

// --- Binary -------------------------------------------------------------

Binary Binary::fromSpan(std::span<const uint8_t> bytes) {
  // Copies the bytes, so the span may go away afterwards; fromVector takes over its argument's
  // buffer instead.
  return Binary(std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end()));
}

Binary Binary::fromVector(std::vector<uint8_t> bytes) {
  return Binary(std::make_shared<std::vector<uint8_t>>(std::move(bytes)));
}

// Adds up the sizes first so that the joined buffer is allocated once. The result has its own
// bytes and shares none with the parts.
Binary Binary::concat(const std::vector<Binary>& parts) {
  size_t total = 0;
  for (const Binary& part : parts) total += part.size();
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  bytes->reserve(total);
  for (const Binary& part : parts) bytes->insert(bytes->end(), part.data(), part.data() + part.size());
  return Binary(std::move(bytes));
}

String Binary::toBase64() const {
  String out;
  // Every started group of three bytes takes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((size() + 2) / 3 * 4);
  const uint8_t* in = data();
  size_t n = 0;
  for (; n + 3 <= size(); n += 3) {
    uint32_t triple = (uint32_t{in[n]} << 16) | (uint32_t{in[n + 1]} << 8) | in[n + 2];
    out.push_back(kBase64Alphabet[(triple >> 18) & 63]);
    out.push_back(kBase64Alphabet[(triple >> 12) & 63]);
    out.push_back(kBase64Alphabet[(triple >> 6) & 63]);
    out.push_back(kBase64Alphabet[triple & 63]);
  }
  // One or two bytes may remain. They are placed at the top of the triple with zeros below, and
  // padding fills the group: 41 42 becomes "QUI=", a lone 41 becomes "QQ==".
  size_t rest = size() - n;
  if (rest > 0) {
    uint32_t triple = uint32_t{in[n]} << 16;
    if (rest == 2) triple |= uint32_t{in[n + 1]} << 8;
    out.push_back(kBase64Alphabet[(triple >> 18) & 63]);
    out.push_back(kBase64Alphabet[(triple >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(triple >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Binary Binary::fromBase64(const String& text, bool* success) {
  *success = false;
  // Whole groups of four are required, so text without its padding is refused. Empty text passes
  // and gives an empty Binary with *success true.
  if (text.size() % 4 != 0) return Binary();
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t n = 0; n < text.size(); n += 4) {
    // Padding is accepted only as the third or fourth character of the last group. Elsewhere the
    // sign reaches Base64Digit and is refused.
    bool last = n + 4 == text.size();
    int digits[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[n + k];
      if (c == '=' && last && k >= 2) {
        digits[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return Binary();  // a digit after padding
      digits[k] = Base64Digit(c);
      if (digits[k] < 0) return Binary();
    }
    // Four six-bit digits make 24 bits, and each padding sign drops one byte from the end: "QUI="
    // gives 0x414200, of which 41 and 42 are kept.
    uint32_t triple = (digits[0] << 18) | (digits[1] << 12) | (digits[2] << 6) | digits[3];
    bytes.push_back(static_cast<uint8_t>(triple >> 16));
    if (padding < 2) bytes.push_back(static_cast<uint8_t>(triple >> 8));
    if (padding < 1) bytes.push_back(static_cast<uint8_t>(triple));
  }
  *success = true;
  return fromVector(std::move(bytes));
}

// --- values ---------------------------------------------------------------

void Value::AppendSerialized(std::vector<uint8_t>* out) const { cbor::EncodeNull(out); }

// The base class stands for null itself; the other value types override this.
void Value::writeJSON(String* out) const { out->append("null"); }

String Value::toJSONString() const {
  String out;
  writeJSON(&out);
  return out;
}

bool FundamentalValue::asBoolean(bool* out) const {
  if (type() != TypeBoolean) return false;
  *out = bool_;
  return true;
}

// Integers are accepted too, as every int fits a double exactly. The reverse does not hold:
// asInteger refuses a double even when it is whole, such as 3.0.
bool FundamentalValue::asDouble(double* out) const {
  if (type() == TypeDouble) {
    *out = double_;
    return true;
  }
  if (type() == TypeInteger) {
    *out = integer_;
    return true;
  }
  return false;
}

bool FundamentalValue::asInteger(int* out) const {
  if (type() != TypeInteger) return false;
  *out = integer_;
  return true;
}

// type() tells which union member was set, so it must be checked before reading one. The
// constructors allow three types, which leaves double for the default case. The copy's position
// starts at 0 again.
std::unique_ptr<Value> FundamentalValue::clone() const {
  switch (type()) {
    case TypeBoolean:
      return create(bool_);
    case TypeInteger:
      return create(integer_);
    default:
      return create(double_);
  }
}

void FundamentalValue::AppendSerialized(std::vector<uint8_t>* out) const {
  switch (type()) {
    case TypeBoolean:
      cbor::EncodeBoolean(bool_, out);
      break;
    case TypeInteger:
      cbor::EncodeInt32(integer_, out);
      break;
    default:
      cbor::EncodeDouble(double_, out);
  }
}

void FundamentalValue::writeJSON(String* out) const {
  switch (type()) {
    case TypeBoolean:
      out->append(bool_ ? "true" : "false");
      break;
    case TypeInteger:
      out->append(std::to_string(integer_));
      break;
    default:
      json::WriteDouble(double_, out);
  }
}

bool StringValue::asString(String* out) const {
  *out = string_;
  return true;
}
std::unique_ptr<Value> StringValue::clone() const { return create(string_); }
void StringValue::AppendSerialized(std::vector<uint8_t>* out) const {
  cbor::EncodeString8(string_, out);
}
void StringValue::writeJSON(String* out) const { json::WriteString(string_, out); }

// Hands out another reference to the same bytes rather than copying them; clone shares them as
// well.
bool BinaryValue::asBinary(Binary* out) const {
  *out = binary_;
  return true;
}
std::unique_ptr<Value> BinaryValue::clone() const { return create(binary_); }
void BinaryValue::AppendSerialized(std::vector<uint8_t>* out) const {
  cbor::EncodeBinary(std::span<const uint8_t>(binary_.data(), binary_.size()), out);
}
// The base64 text carries no mark of its origin, so parsing the JSON again gives a StringValue,
// not a BinaryValue.
void BinaryValue::writeJSON(String* out) const { json::WriteString(binary_.toBase64(), out); }

// Goes through order_ so that the copy lists its keys in the same order. Children are cloned
// recursively.
std::unique_ptr<Value> DictionaryValue::clone() const {
  auto copy = create();
  for (const String& key : order_) copy->setValue(key, map_.at(key)->clone());
  return copy;
}

// The start call returns a mark that the matching stop call needs, so it is kept across the
// children, which may open envelopes of their own. The map has no stated length, so EncodeStop
// must end it before the envelope is closed.
void DictionaryValue::AppendSerialized(std::vector<uint8_t>* out) const {
  size_t envelope = cbor::EncodeEnvelopeStart(out);
  cbor::EncodeIndefiniteMapStart(out);
  for (const String& key : order_) {
    cbor::EncodeString8(key, out);
    map_.at(key)->AppendSerialized(out);
  }
  cbor::EncodeStop(out);
  cbor::EncodeEnvelopeStop(envelope, out);
}

void DictionaryValue::writeJSON(String* out) const {
  out->push_back('{');
  bool first = true;
  for (const String& key : order_) {
    if (!first) out->push_back(',');
    first = false;
    json::WriteString(key, out);
    out->push_back(':');
    map_.at(key)->writeJSON(out);
  }
  out->push_back('}');
}

void DictionaryValue::setBoolean(const String& key, bool value) {
  setValue(key, FundamentalValue::create(value));
}
void DictionaryValue::setInteger(const String& key, int value) {
  setValue(key, FundamentalValue::create(value));
}
void DictionaryValue::setDouble(const String& key, double value) {
  setValue(key, FundamentalValue::create(value));
}
void DictionaryValue::setString(const String& key, const String& value) {
  setValue(key, StringValue::create(value));
}
void DictionaryValue::setObject(const String& key, std::unique_ptr<DictionaryValue> value) {
  setValue(key, std::move(value));
}
void DictionaryValue::setArray(const String& key, std::unique_ptr<ListValue> value) {
  setValue(key, std::move(value));
}

// Setting a key again destroys the old value, along with any pointer get returned for it, and
// keeps the key's place in the order. The value must not be null, because the writers and clone
// call through it unchecked.
void DictionaryValue::setValue(const String& key, std::unique_ptr<Value> value) {
  auto [it, inserted] = map_.try_emplace(key);
  it->second = std::move(value);
  if (inserted) order_.push_back(key);
}

// The pointer is borrowed: it lasts until the key is set again or removed, or the dictionary is
// destroyed.
Value* DictionaryValue::get(const String& key) const {
  auto found = map_.find(key);
  return found == map_.end() ? nullptr : found->second.get();
}

bool DictionaryValue::getBoolean(const String& key, bool* out) const {
  Value* value = get(key);
  return value != nullptr && value->asBoolean(out);
}
bool DictionaryValue::getInteger(const String& key, int* out) const {
  Value* value = get(key);
  return value != nullptr && value->asInteger(out);
}
// An integer stored under the key is read as well, through asDouble. A missing key or another type
// gives false and leaves *out alone.
bool DictionaryValue::getDouble(const String& key, double* out) const {
  Value* value = get(key);
  return value != nullptr && value->asDouble(out);
}
bool DictionaryValue::getString(const String& key, String* out) const {
  Value* value = get(key);
  return value != nullptr && value->asString(out);
}
// Null both for a missing key and for a value of another type, since cast accepts null.
DictionaryValue* DictionaryValue::getObject(const String& key) const {
  return DictionaryValue::cast(get(key));
}
ListValue* DictionaryValue::getArray(const String& key) const { return ListValue::cast(get(key)); }

// The getter writes out only on success, so its result can be ignored: a missing key or a value of
// the wrong type leaves the fallback in place.
bool DictionaryValue::booleanProperty(const String& key, bool fallback) const {
  bool out = fallback;
  getBoolean(key, &out);
  return out;
}
int DictionaryValue::integerProperty(const String& key, int fallback) const {
  int out = fallback;
  getInteger(key, &out);
  return out;
}
double DictionaryValue::doubleProperty(const String& key, double fallback) const {
  double out = fallback;
  getDouble(key, &out);
  return out;
}

// Entries come in insertion order. index must be below size(); the key is a copy, the value
// pointer is borrowed.
DictionaryValue::Entry DictionaryValue::at(size_t index) const {
  const String& key = order_[index];
  return {key, map_.at(key).get()};
}

// The map is asked first so that an unknown key costs no scan. The key then has to leave order_
// too, or the next map_.at over the order would throw. Finding it there takes time linear in the
// number of keys.
void DictionaryValue::remove(const String& key) {
  if (map_.erase(key) == 0) return;
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    if (*it == key) {
      order_.erase(it);
      break;
    }
  }
}

std::unique_ptr<Value> ListValue::clone() const {
  auto copy = create();
  for (const auto& item : items_) copy->pushValue(item->clone());
  return copy;
}

// Same envelope order as the dictionary: start, items, stop mark, then the envelope's end with the
// saved mark.
void ListValue::AppendSerialized(std::vector<uint8_t>* out) const {
  size_t envelope = cbor::EncodeEnvelopeStart(out);
  cbor::EncodeIndefiniteArrayStart(out);
  for (const auto& item : items_) item->AppendSerialized(out);
  cbor::EncodeStop(out);
  cbor::EncodeEnvelopeStop(envelope, out);
}

void ListValue::writeJSON(String* out) const {
  out->push_back('[');
  for (size_t n = 0; n < items_.size(); ++n) {
    if (n > 0) out->push_back(',');
    items_[n]->writeJSON(out);
  }
  out->push_back(']');
}

std::unique_ptr<Object> Object::fromValue(Value* value, ErrorSupport* errors) {
  DictionaryValue* dictionary = DictionaryValue::cast(value);
  if (dictionary == nullptr) {
    // A null value, such as a missing field, has no position, so 0 is reported.
    errors->AddError("object expected", value != nullptr ? value->position() : 0);
    return nullptr;
  }
  // The clone makes the object independent of the parsed tree, which may be destroyed afterwards.
  // The cast back to a dictionary takes over ownership.
  return std::make_unique<Object>(DictionaryValue::cast(dictionary->clone()));
}

// Gives the caller a copy of its own, so changing it does not touch this object.
std::unique_ptr<DictionaryValue> Object::toValue() const {
  return DictionaryValue::cast(object_->clone());
}

std::unique_ptr<Object> Object::clone() const { return std::make_unique<Object>(toValue()); }

void ErrorSupport::AddError(const String& error, size_t position) {
  // Only the first error is kept; later ones often just follow from it.
  if (!errors_.empty()) return;
  String path;
  // Joins the names pushed and not yet popped, so AddError must run before the matching Pop. Names
  // a and b give the path a.b.
  for (const String& part : path_) {
    if (!path.empty()) path.push_back('.');
    path.append(part);
  }
  errors_ = "Failed to deserialize " + path + " - " + error + " at position " +
            std::to_string(position);
}

}  // namespace vorn::inspector::protocol

namespace vorn::inspector {

// Positions in the resulting tree are byte offsets into text. Empty input gives null, the same as
// malformed input.
std::unique_ptr<protocol::Value> JsonUtil::parseJSON(std::string_view text) {
  if (text.empty()) return nullptr;
  return protocol::json::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The view's own width picks the parser, so 16-bit text is parsed without being converted first,
// and its positions count code units.
std::unique_ptr<protocol::Value> JsonUtil::parseJSON(v8_inspector::StringView view) {
  if (view.length() == 0) return nullptr;
  if (view.is8Bit()) return protocol::json::Parse(view.characters8(), view.length());
  return protocol::json::Parse(view.characters16(), view.length());
}

}  // namespace vorn::inspector
