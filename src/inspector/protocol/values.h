// Protocol values: the text and byte types of the debugging protocol, the
// dynamic value tree for free-form fields, and their JSON and CBOR forms.
// A tree is used by one thread at a time; nothing here locks.
#ifndef VORN_SRC_INSPECTOR_PROTOCOL_VALUES_H_
#define VORN_SRC_INSPECTOR_PROTOCOL_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "v8-inspector.h"

namespace vorn::inspector::protocol {

using String = std::string;  // UTF-8

class ErrorSupport;

// Something that writes itself as CBOR.
class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual void AppendSerialized(std::vector<uint8_t>* out) const = 0;
  std::vector<uint8_t> Serialize() const {
    std::vector<uint8_t> out;
    AppendSerialized(&out);
    return out;
  }
};

struct StringUtil {
  static String fromUTF8(const uint8_t* data, size_t length);
  // Machine byte order; text that is not valid UTF-16 gives "".
  static String fromUTF16(const uint16_t* data, size_t length);
  // Little-endian code units (the CBOR wire form).
  static String fromUTF16LE(const uint16_t* data, size_t length);
  static String StringViewToUtf8(v8_inspector::StringView view);
  static const uint8_t* CharactersUTF8(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
  }
  static size_t CharacterCount(std::string_view text) { return text.size(); }
};

// Shared, immutable bytes.
class Binary {
 public:
  Binary() : bytes_(std::make_shared<std::vector<uint8_t>>()) {}
  const uint8_t* data() const { return bytes_->data(); }
  size_t size() const { return bytes_->size(); }

  static Binary fromSpan(std::span<const uint8_t> bytes);
  static Binary fromVector(std::vector<uint8_t> bytes);
  static Binary concat(const std::vector<Binary>& parts);
  String toBase64() const;
  // Standard alphabet with padding; malformed text gives no bytes and
  // *success false.
  static Binary fromBase64(const String& text, bool* success);

 private:
  explicit Binary(std::shared_ptr<std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

class DictionaryValue;
class ListValue;

class Value : public Serializable {
 public:
  enum ValueType {
    TypeNull,
    TypeBoolean,
    TypeInteger,
    TypeDouble,
    TypeString,
    TypeBinary,
    TypeObject,
    TypeArray,
  };

  static std::unique_ptr<Value> null() { return std::unique_ptr<Value>(new Value()); }
  // CBOR bytes; null when malformed.
  static std::unique_ptr<Value> parseBinary(const uint8_t* data, size_t size);

  ValueType type() const { return type_; }
  bool isNull() const { return type_ == TypeNull; }

  virtual bool asBoolean(bool* out) const { return false; }
  virtual bool asDouble(double* out) const { return false; }
  virtual bool asInteger(int* out) const { return false; }
  virtual bool asString(String* out) const { return false; }
  virtual bool asBinary(Binary* out) const { return false; }
  virtual std::unique_ptr<Value> clone() const { return null(); }

  void AppendSerialized(std::vector<uint8_t>* out) const override;
  // The value as JSON text.
  String toJSONString() const;
  virtual void writeJSON(String* out) const;

  // Where the value started in the text it was parsed from (0 otherwise);
  // invalid-parameter answers name it.
  size_t position() const { return position_; }
  void setPosition(size_t position) { position_ = position; }

 protected:
  Value() : type_(TypeNull) {}
  explicit Value(ValueType type) : type_(type) {}

 private:
  ValueType type_;
  size_t position_ = 0;
};

class FundamentalValue : public Value {
 public:
  static std::unique_ptr<FundamentalValue> create(bool value) {
    return std::unique_ptr<FundamentalValue>(new FundamentalValue(value));
  }
  static std::unique_ptr<FundamentalValue> create(int value) {
    return std::unique_ptr<FundamentalValue>(new FundamentalValue(value));
  }
  static std::unique_ptr<FundamentalValue> create(double value) {
    return std::unique_ptr<FundamentalValue>(new FundamentalValue(value));
  }

  bool asBoolean(bool* out) const override;
  bool asDouble(double* out) const override;
  bool asInteger(int* out) const override;
  std::unique_ptr<Value> clone() const override;
  void AppendSerialized(std::vector<uint8_t>* out) const override;
  void writeJSON(String* out) const override;

 private:
  explicit FundamentalValue(bool value) : Value(TypeBoolean), bool_(value) {}
  explicit FundamentalValue(int value) : Value(TypeInteger), integer_(value) {}
  explicit FundamentalValue(double value) : Value(TypeDouble), double_(value) {}
  union {
    bool bool_;
    int integer_;
    double double_;
  };
};

class StringValue : public Value {
 public:
  static std::unique_ptr<StringValue> create(const String& value) {
    return std::unique_ptr<StringValue>(new StringValue(value));
  }
  bool asString(String* out) const override;
  std::unique_ptr<Value> clone() const override;
  void AppendSerialized(std::vector<uint8_t>* out) const override;
  void writeJSON(String* out) const override;

 private:
  explicit StringValue(const String& value) : Value(TypeString), string_(value) {}
  String string_;
};

class BinaryValue : public Value {
 public:
  static std::unique_ptr<BinaryValue> create(Binary value) {
    return std::unique_ptr<BinaryValue>(new BinaryValue(std::move(value)));
  }
  bool asBinary(Binary* out) const override;
  std::unique_ptr<Value> clone() const override;
  void AppendSerialized(std::vector<uint8_t>* out) const override;
  // JSON has no bytes: written as base64 text.
  void writeJSON(String* out) const override;

 private:
  explicit BinaryValue(Binary value) : Value(TypeBinary), binary_(std::move(value)) {}
  Binary binary_;
};

class DictionaryValue : public Value {
 public:
  using Entry = std::pair<String, Value*>;
  static std::unique_ptr<DictionaryValue> create() {
    return std::unique_ptr<DictionaryValue>(new DictionaryValue());
  }
  // The value viewed as a dictionary, or null.
  static DictionaryValue* cast(Value* value) {
    return value != nullptr && value->type() == TypeObject ? static_cast<DictionaryValue*>(value)
                                                           : nullptr;
  }
  static std::unique_ptr<DictionaryValue> cast(std::unique_ptr<Value> value) {
    if (cast(value.get()) == nullptr) return nullptr;
    return std::unique_ptr<DictionaryValue>(static_cast<DictionaryValue*>(value.release()));
  }

  std::unique_ptr<Value> clone() const override;
  void AppendSerialized(std::vector<uint8_t>* out) const override;
  void writeJSON(String* out) const override;

  size_t size() const { return order_.size(); }

  void setBoolean(const String& key, bool value);
  void setInteger(const String& key, int value);
  void setDouble(const String& key, double value);
  void setString(const String& key, const String& value);
  void setValue(const String& key, std::unique_ptr<Value> value);
  void setObject(const String& key, std::unique_ptr<DictionaryValue> value);
  void setArray(const String& key, std::unique_ptr<ListValue> value);

  Value* get(const String& key) const;
  bool getBoolean(const String& key, bool* out) const;
  bool getInteger(const String& key, int* out) const;
  bool getDouble(const String& key, double* out) const;
  bool getString(const String& key, String* out) const;
  DictionaryValue* getObject(const String& key) const;
  ListValue* getArray(const String& key) const;

  bool booleanProperty(const String& key, bool fallback) const;
  int integerProperty(const String& key, int fallback) const;
  double doubleProperty(const String& key, double fallback) const;

  Entry at(size_t index) const;
  void remove(const String& key);

 private:
  DictionaryValue() : Value(TypeObject) {}
  std::unordered_map<String, std::unique_ptr<Value>> map_;
  std::vector<String> order_;
};

class ListValue : public Value {
 public:
  static std::unique_ptr<ListValue> create() {
    return std::unique_ptr<ListValue>(new ListValue());
  }
  static ListValue* cast(Value* value) {
    return value != nullptr && value->type() == TypeArray ? static_cast<ListValue*>(value)
                                                          : nullptr;
  }

  std::unique_ptr<Value> clone() const override;
  void AppendSerialized(std::vector<uint8_t>* out) const override;
  void writeJSON(String* out) const override;

  void pushValue(std::unique_ptr<Value> value) { items_.push_back(std::move(value)); }
  Value* at(size_t index) const { return items_[index].get(); }
  size_t size() const { return items_.size(); }

 private:
  ListValue() : Value(TypeArray) {}
  std::vector<std::unique_ptr<Value>> items_;
};

// A free-form object field: owns one dictionary.
class Object : public Serializable {
 public:
  explicit Object(std::unique_ptr<DictionaryValue> object) : object_(std::move(object)) {}
  // A clone of `value` when it is an object; else the error "object
  // expected" and null.
  static std::unique_ptr<Object> fromValue(Value* value, ErrorSupport* errors);
  std::unique_ptr<DictionaryValue> toValue() const;
  std::unique_ptr<Object> clone() const;
  void AppendSerialized(std::vector<uint8_t>* out) const override {
    object_->AppendSerialized(out);
  }

 private:
  std::unique_ptr<DictionaryValue> object_;
};

// Collects the path and text of a failed field read.
class ErrorSupport {
 public:
  void Push(const String& name) { path_.push_back(name); }
  void Pop() { path_.pop_back(); }
  void AddError(const String& error, size_t position = 0);
  bool HasErrors() const { return !errors_.empty(); }
  // "Failed to deserialize <path> - <error> at position <n>", for the
  // first error.
  const String& Errors() const { return errors_; }

 private:
  std::vector<String> path_;
  String errors_;
};

// JSON text to and from value trees; CBOR bytes to JSON.
namespace json {
// Null for malformed text (never a partial tree).
std::unique_ptr<Value> Parse(const uint8_t* chars, size_t size);
std::unique_ptr<Value> Parse(const uint16_t* chars, size_t size);
// Writes `text` as a JSON string literal.
void WriteString(std::string_view text, String* out);
void WriteDouble(double value, String* out);
}  // namespace json

namespace cbor {
void EncodeNull(std::vector<uint8_t>* out);
void EncodeBoolean(bool value, std::vector<uint8_t>* out);
void EncodeInt32(int32_t value, std::vector<uint8_t>* out);
void EncodeDouble(double value, std::vector<uint8_t>* out);
void EncodeString8(std::string_view text, std::vector<uint8_t>* out);
void EncodeBinary(std::span<const uint8_t> bytes, std::vector<uint8_t>* out);
// A map or array inside an envelope: Start, the items, then Stop.
size_t EncodeEnvelopeStart(std::vector<uint8_t>* out);
void EncodeEnvelopeStop(size_t start, std::vector<uint8_t>* out);
void EncodeIndefiniteMapStart(std::vector<uint8_t>* out);
void EncodeIndefiniteArrayStart(std::vector<uint8_t>* out);
void EncodeStop(std::vector<uint8_t>* out);
// True when the bytes start like an enveloped CBOR message.
bool IsCBORMessage(std::span<const uint8_t> bytes);
// CBOR message bytes to JSON text; false when malformed.
bool ToJSON(std::span<const uint8_t> bytes, String* json);
}  // namespace cbor

}  // namespace vorn::inspector::protocol

namespace vorn::inspector {

struct JsonUtil {
  static std::unique_ptr<protocol::Value> ParseJSON(const uint8_t* chars, size_t size) {
    return protocol::json::Parse(chars, size);
  }
  static std::unique_ptr<protocol::Value> ParseJSON(const uint16_t* chars, size_t size) {
    return protocol::json::Parse(chars, size);
  }
  static std::unique_ptr<protocol::Value> parseJSON(std::string_view text);
  static std::unique_ptr<protocol::Value> parseJSON(v8_inspector::StringView view);
};

}  // namespace vorn::inspector

#endif  // VORN_SRC_INSPECTOR_PROTOCOL_VALUES_H_
