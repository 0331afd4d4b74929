// Primitive values: booleans, numbers, BigInts, strings, symbols, privates.
#ifndef V8ADAPTER_V8_PRIMITIVE_H_
#define V8ADAPTER_V8_PRIMITIVE_H_

#include <cstddef>
#include <cstdint>

#include "v8-data.h"
#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-value.h"

namespace v8 {

namespace internal {
// Declared here so that String's external resource base can name it as a friend and let it reach
// the protected Dispose.
struct ExternalStringAccess;
}  // namespace internal

class Primitive : public Value {};

class Boolean : public Primitive {
 public:
  bool Value() const;
  static Local<Boolean> New(Isolate* isolate, bool value);
  // An unchecked static_cast, like the other Cast functions in this header: test the value's type
  // first, since a wrong one is not detected here.
  static Boolean* Cast(v8::Data* data) { return static_cast<Boolean*>(data); }
};

class Name : public Primitive {
 public:
  // Stable per value for the life of the isolate; not unique.
  int GetIdentityHash();
  static Name* Cast(v8::Data* data) { return static_cast<Name*>(data); }
};

enum class NewStringType { kNormal, kInternalized };

class String : public Name {
 public:
  // 1073741824 - 25 = 1073741799, counted in string units rather than bytes.
  static constexpr int kMaxLength = (1 << 30) - 25;

  // Compare these for equality and do not test them as bits: TWO_BYTE_ENCODING is 0, so masking
  // with it cannot match.
  enum Encoding { UNKNOWN_ENCODING = 0x1, TWO_BYTE_ENCODING = 0x0, ONE_BYTE_ENCODING = 0x8 };

  int Length() const;
  // UTF-8 length with lone surrogates counted as U+FFFD (three bytes).
  int Utf8Length(Isolate* isolate) const;
  // Returns size_t, matching the capacity of WriteUtf8V2, where the older form returns int.
  size_t Utf8LengthV2(Isolate* isolate) const;
  bool IsOneByte() const;
  bool ContainsOnlyOneByte() const;

  // Separate bits, to be combined with |: NO_NULL_TERMINATION | REPLACE_INVALID_UTF8 is 2 + 8 =
  // 10. With no options the older Write methods add a terminator if there is room.
  enum WriteOptions {
    NO_OPTIONS = 0,
    HINT_MANY_WRITES_EXPECTED = 1,
    NO_NULL_TERMINATION = 2,
    PRESERVE_ONE_BYTE_NULL = 4,
    REPLACE_INVALID_UTF8 = 8,
  };

  // Each returns the number of units written, excluding the terminator.
  int Write(Isolate* isolate, uint16_t* buffer, int start = 0, int length = -1,
            int options = NO_OPTIONS) const;
  int WriteOneByte(Isolate* isolate, uint8_t* buffer, int start = 0,
                   int length = -1, int options = NO_OPTIONS) const;
  // Never splits a code point: stops before one that does not fit whole.
  int WriteUtf8(Isolate* isolate, char* buffer, int length = -1,
                int* nchars_ref = nullptr, int options = NO_OPTIONS) const;

  // Not interchangeable with WriteOptions: 2 means replacing invalid UTF-8 here but leaving out
  // the terminator there. The default is reversed as well, since the V2 methods terminate only
  // when kNullTerminate is given.
  struct WriteFlags {
    enum { kNone = 0, kNullTerminate = 1, kReplaceInvalidUtf8 = 2 };
  };
  // Unlike Write, this returns no count and has no -1 for "the rest", so the caller works out a
  // range that lies inside the string. With kNullTerminate the buffer needs length + 1 units.
  void WriteV2(Isolate* isolate, uint32_t offset, uint32_t length,
               uint16_t* buffer, int flags = WriteFlags::kNone) const;
  void WriteOneByteV2(Isolate* isolate, uint32_t offset, uint32_t length,
                      uint8_t* buffer, int flags = WriteFlags::kNone) const;
  // The capacity is in bytes and the return value counts bytes written, while
  // processed_characters_return receives the number of string units consumed. The two differ for
  // non-ASCII text: U+00E9 is one unit but two bytes.
  size_t WriteUtf8V2(Isolate* isolate, char* buffer, size_t capacity,
                     int flags = WriteFlags::kNone,
                     size_t* processed_characters_return = nullptr) const;

  static Local<String> Empty(Isolate* isolate);

  bool IsExternal() const;
  bool IsExternalTwoByte() const;
  bool IsExternalOneByte() const;

  class ExternalStringResourceBase {
   public:
    virtual ~ExternalStringResourceBase() = default;
    virtual bool IsCacheable() const { return true; }
    virtual void Unaccount(Isolate* isolate) {}
    // The largest size_t, a marker for "no estimate" and not a size; test for it before adding it
    // to a total.
    virtual size_t EstimateMemoryUsage() const { return static_cast<size_t>(-1); }
    // The engine refers to a resource by address and disposes of it through that address, so a
    // copy would confuse ownership.
    ExternalStringResourceBase(const ExternalStringResourceBase&) = delete;
    void operator=(const ExternalStringResourceBase&) = delete;

   protected:
    ExternalStringResourceBase() = default;
    // Called once the engine no longer needs the characters.
    virtual void Dispose() { delete this; }
    virtual void Lock() const {}
    virtual void Unlock() const {}

   private:
    // Dispose, Lock and Unlock are protected; these friends let the string code call them without
    // opening them to embedders.
    friend class String;
    friend struct internal::ExternalStringAccess;
  };

  class ExternalStringResource : public ExternalStringResourceBase {
   public:
    ~ExternalStringResource() override = default;
    // The characters must stay in place and unchanged until Dispose, because the string refers to
    // them directly. The length below counts 16-bit units, not bytes.
    virtual const uint16_t* data() const = 0;
    virtual size_t length() const = 0;
    virtual void UpdateDataCache() {}

   protected:
    ExternalStringResource() = default;
  };

  // The engine has no one-byte external strings: such strings are copied
  // and the resource disposed at once.
  class ExternalOneByteStringResource : public ExternalStringResourceBase {
   public:
    ~ExternalOneByteStringResource() override = default;
    virtual const char* data() const = 0;
    virtual size_t length() const = 0;
    virtual void UpdateDataCache() {}

   protected:
    ExternalOneByteStringResource() = default;
  };

  ExternalStringResource* GetExternalStringResource() const;
  const ExternalOneByteStringResource* GetExternalOneByteStringResource() const;
  // Serves both resource kinds; encoding_out tells the caller which one it got and so which
  // derived class to cast to.
  ExternalStringResourceBase* GetExternalStringResourceBase(Encoding* encoding_out) const;

  // N counts the closing NUL, so "abc" has N = 4 and passes length 3. Giving the length explicitly
  // saves a scan and keeps NULs inside the literal. ToLocalChecked aborts on failure, which the
  // compile-time length check makes unlikely.
  template <int N>
  static Local<String> NewFromUtf8Literal(Isolate* isolate, const char (&literal)[N],
                                          NewStringType type = NewStringType::kNormal) {
    static_assert(N <= kMaxLength, "String is too long");
    return NewFromUtf8(isolate, literal, type, N - 1).ToLocalChecked();
  }

  // A length of -1 means that data ends at a NUL; otherwise length counts bytes and NULs may occur
  // inside. The result can be empty, for instance when the text is too long, so it has to be
  // checked.
  V8_WARN_UNUSED_RESULT static MaybeLocal<String> NewFromUtf8(
      Isolate* isolate, const char* data, NewStringType type = NewStringType::kNormal,
      int length = -1);
  // The bytes are Latin-1, one character each: 0xE9 becomes U+00E9, which NewFromUtf8 would expect
  // as the two bytes 0xC3 0xA9.
  V8_WARN_UNUSED_RESULT static MaybeLocal<String> NewFromOneByte(
      Isolate* isolate, const uint8_t* data, NewStringType type = NewStringType::kNormal,
      int length = -1);
  // The length counts 16-bit units, so a character outside the basic plane takes two.
  V8_WARN_UNUSED_RESULT static MaybeLocal<String> NewFromTwoByte(
      Isolate* isolate, const uint16_t* data, NewStringType type = NewStringType::kNormal,
      int length = -1);

  static Local<String> Concat(Isolate* isolate, Local<String> left, Local<String> right);

  // Takes ownership of the resource (Dispose is called when the string dies).
  V8_WARN_UNUSED_RESULT static MaybeLocal<String> NewExternalTwoByte(
      Isolate* isolate, ExternalStringResource* resource);
  // Since the characters are copied and the resource is disposed of at once, by default with
  // delete, do not use the pointer after a successful call.
  V8_WARN_UNUSED_RESULT static MaybeLocal<String> NewExternalOneByte(
      Isolate* isolate, ExternalOneByteStringResource* resource);

  bool StringEquals(Local<String> str) const;
  Local<String> InternalizeString(Isolate* isolate);

  static String* Cast(v8::Data* data) { return static_cast<String*>(data); }

  // The string's contents as NUL-terminated UTF-8 (lone surrogates become
  // U+FFFD). Converts with ToString when the value is not a string.
  class Utf8Value {
   public:
    // For an object, ToString can run script and throw, so do not construct this where scripts
    // must not run.
    Utf8Value(Isolate* isolate, Local<v8::Value> value);
    ~Utf8Value();
    char* operator*() { return str_; }
    const char* operator*() const { return str_; }
    int length() const { return length_; }
    // The object holds its buffer by raw pointer; a member-wise copy would make two owners of it.
    Utf8Value(const Utf8Value&) = delete;
    void operator=(const Utf8Value&) = delete;

   private:
    char* str_;
    // In bytes, without the terminator. Use it instead of strlen, which would stop at a NUL inside
    // the string.
    int length_;
  };

  // The contents as NUL-terminated UTF-16.
  class Value {
   public:
    // Inside String the name Value means this nested class, so the engine's value type has to be
    // written v8::Value.
    Value(Isolate* isolate, Local<v8::Value> value);
    ~Value();
    uint16_t* operator*() { return str_; }
    const uint16_t* operator*() const { return str_; }
    int length() const { return length_; }
    Value(const Value&) = delete;
    void operator=(const Value&) = delete;

   private:
    uint16_t* str_;
    int length_;
  };

  // Direct view of the characters, one-byte or two-byte. The engine may move
  // strings at any allocation, so this holds a private copy.
  class ValueView {
   public:
    ValueView(Isolate* isolate, Local<v8::String> str);
    ~ValueView();
    // data8 and data16 are unchecked casts of one pointer, so look at is_one_byte first and use
    // the matching one.
    const uint8_t* data8() const { return static_cast<const uint8_t*>(data_); }
    const uint16_t* data16() const { return static_cast<const uint16_t*>(data_); }
    int length() const { return length_; }
    bool is_one_byte() const { return is_one_byte_; }
    ValueView(const ValueView&) = delete;
    void operator=(const ValueView&) = delete;

   private:
    void* data_;
    // Counts characters of the current width: a two-byte view of length 3 covers 6 bytes.
    int length_;
    bool is_one_byte_;
  };
};

class Symbol : public Name {
 public:
  Local<v8::Value> Description(Isolate* isolate) const;

  // Makes a distinct symbol on each call, even for equal descriptions; the empty default stands
  // for no description. For and ForApi look the description up and return the same symbol again.
  static Local<Symbol> New(Isolate* isolate, Local<String> description = Local<String>());
  // The script-visible registry (Symbol.for).
  static Local<Symbol> For(Isolate* isolate, Local<String> description);
  // A registry of the embedder's own, invisible to scripts.
  static Local<Symbol> ForApi(Isolate* isolate, Local<String> description);

  static Local<Symbol> GetAsyncIterator(Isolate* isolate);
  static Local<Symbol> GetHasInstance(Isolate* isolate);
  static Local<Symbol> GetIsConcatSpreadable(Isolate* isolate);
  static Local<Symbol> GetIterator(Isolate* isolate);
  static Local<Symbol> GetMatch(Isolate* isolate);
  static Local<Symbol> GetReplace(Isolate* isolate);
  static Local<Symbol> GetSearch(Isolate* isolate);
  static Local<Symbol> GetSplit(Isolate* isolate);
  static Local<Symbol> GetToPrimitive(Isolate* isolate);
  static Local<Symbol> GetToStringTag(Isolate* isolate);
  static Local<Symbol> GetUnscopables(Isolate* isolate);
  // Not built into the engine: one symbol per isolate, which the language
  // prelude installs as Symbol.dispose / Symbol.asyncDispose.
  static Local<Symbol> GetDispose(Isolate* isolate);
  static Local<Symbol> GetAsyncDispose(Isolate* isolate);

  static Symbol* Cast(v8::Data* data) { return static_cast<Symbol*>(data); }
};

// A property key only native code can see.
class Private : public Data {
 public:
  Local<v8::Value> Name() const;
  // Makes a new key on each call, so two Privates with the same name do not match; keep the
  // result, or use ForApi to find the key again by name.
  static Local<Private> New(Isolate* isolate, Local<String> name = Local<String>());
  // The same Private for the same name, per isolate.
  static Local<Private> ForApi(Isolate* isolate, Local<String> name);
  // Private derives from Data and not from Value, so the type system keeps it from being passed
  // where a script value is expected.
  static Private* Cast(Data* data) { return static_cast<Private*>(data); }
};

class Numeric : public Primitive {};

class Number : public Numeric {
 public:
  double Value() const;
  static Local<Number> New(Isolate* isolate, double value);
  static Number* Cast(v8::Data* data) { return static_cast<Number*>(data); }
};

class Integer : public Number {
 public:
  static Local<Integer> New(Isolate* isolate, int32_t value);
  // Needed for numbers above 2147483647: 4294967295 passed to New would be converted to int32_t
  // and arrive as -1.
  static Local<Integer> NewFromUnsigned(Isolate* isolate, uint32_t value);
  // The 64-bit result holds both the int32_t and the uint32_t range without a change of sign.
  int64_t Value() const;
  static Integer* Cast(v8::Data* data) { return static_cast<Integer*>(data); }
};

class Int32 : public Integer {
 public:
  // Hides Integer::Value and is not virtual, so the static type of the handle decides which one
  // runs and how wide the result is.
  int32_t Value() const;
  static Int32* Cast(v8::Data* data) { return static_cast<Int32*>(data); }
};

class Uint32 : public Integer {
 public:
  uint32_t Value() const;
  static Uint32* Cast(v8::Data* data) { return static_cast<Uint32*>(data); }
};

class BigInt : public Numeric {
 public:
  static Local<BigInt> New(Isolate* isolate, int64_t value);
  // For values from 2^63 upwards, which New would receive as negative numbers.
  static Local<BigInt> NewFromUnsigned(Isolate* isolate, uint64_t value);
  // Little-endian 64-bit words; sign_bit 1 means negative.
  V8_WARN_UNUSED_RESULT static MaybeLocal<BigInt> NewFromWords(
      Local<Context> context, int sign_bit, int word_count, const uint64_t* words);
  // Takes the value modulo 2^64 and reports through lossless whether it fitted: -1n gives
  // 18446744073709551615 with lossless false. Int64Value does fit -1n.
  uint64_t Uint64Value(bool* lossless = nullptr) const;
  int64_t Int64Value(bool* lossless = nullptr) const;
  int WordCount() const;
  // On entry *word_count is the capacity of words, on return the number of words the value needs,
  // so compare the two to notice truncation. The value 2^64 needs two words, 0 and then 1.
  void ToWordsArray(int* sign_bit, int* word_count, uint64_t* words) const;
  static BigInt* Cast(v8::Data* data) { return static_cast<BigInt*>(data); }
};

Local<Primitive> Undefined(Isolate* isolate);
Local<Primitive> Null(Isolate* isolate);
Local<Boolean> True(Isolate* isolate);
Local<Boolean> False(Isolate* isolate);

}  // namespace v8

#endif  // V8ADAPTER_V8_PRIMITIVE_H_
