// ValueSerializer and ValueDeserializer: the exact bytes of the wire format
// for values whose encoding other implementations fix, round trips of
// every cloneable kind (identity and cycles kept), the delegate hooks, and
// malformed input that must throw instead of reading outside the data.
#include <cstring>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "v8-value-serializer.h"
#include "v8-wasm.h"

namespace {

using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Value;

// Collects what the serializer's delegate was asked; host objects are
// written as their "tag" property (a uint32) and read back as { tag }.
class RecordingDelegate : public v8::ValueSerializer::Delegate,
                          public v8::ValueDeserializer::Delegate {
 public:
  explicit RecordingDelegate(v8::Isolate* isolate) : isolate_(isolate) {}
  // V8 leaves the throwing to the delegate, so this must raise an exception itself. It also
  // records the text, which lets tests count the reports.
  void ThrowDataCloneError(Local<v8::String> message) override {
    clone_errors.push_back(*v8::String::Utf8Value(isolate_, message));
    isolate_->ThrowException(v8::Exception::TypeError(message));
  }
  // Returning true makes the serializer ask IsHostObject about ordinary objects too; otherwise
  // only objects with internal fields would be treated as host objects.
  bool HasCustomHostObject(v8::Isolate*) override { return true; }
  // Has also looks along the prototype chain, and an exception during the lookup is passed on as
  // Nothing. The mere presence of `tag` decides, not its value.
  Maybe<bool> IsHostObject(v8::Isolate*, Local<v8::Object> object) override {
    return object->Has(isolate_->GetCurrentContext(),
                       v8::String::NewFromUtf8Literal(isolate_, "tag"));
  }
  Maybe<bool> WriteHostObject(v8::Isolate*, Local<v8::Object> object) override {
    Local<v8::Context> context = isolate_->GetCurrentContext();
    Local<Value> tag =
        object->Get(context, v8::String::NewFromUtf8Literal(isolate_, "tag")).ToLocalChecked();
    // Writes into the same stream as the value being serialized, so ReadHostObject must read back
    // exactly one uint32 or everything after it would be misread.
    serializer->WriteUint32(tag->Uint32Value(context).FromJust());
    return v8::Just(true);
  }
  // The id is the index in `shared`. Nothing here looks for duplicates: the serializer remembers
  // objects it has met and does not ask again for the same one.
  Maybe<uint32_t> GetSharedArrayBufferId(v8::Isolate*,
                                         Local<v8::SharedArrayBuffer> buffer) override {
    shared.emplace_back(isolate_, buffer);
    return v8::Just(static_cast<uint32_t>(shared.size() - 1));
  }
  MaybeLocal<v8::Object> ReadHostObject(v8::Isolate*) override {
    uint32_t tag = 0;
    // Fails when the data ends early; the empty result makes the enclosing read fail as well.
    if (!deserializer->ReadUint32(&tag)) return {};
    Local<v8::Object> object = v8::Object::New(isolate_);
    // Adds 1000 so the copy shows it was built by this hook: a tag written as 7 comes back as
    // 1007.
    object
        ->Set(isolate_->GetCurrentContext(), v8::String::NewFromUtf8Literal(isolate_, "tag"),
              v8::Integer::NewFromUnsigned(isolate_, tag + 1000))
        .Check();
    return object;
  }
  MaybeLocal<v8::SharedArrayBuffer> GetSharedArrayBufferFromId(v8::Isolate*,
                                                               uint32_t id) override {
    // Ids come from the input bytes, so one outside the list must give an empty result rather than
    // index past the end.
    if (id >= shared.size()) return {};
    return shared[id].Get(isolate_);
  }

  // Both pointers refer to locals of Serialize and Deserialize, which set them at the start of a
  // call. They are usable only while that call is running.
  v8::ValueSerializer* serializer = nullptr;
  v8::ValueDeserializer* deserializer = nullptr;
  std::vector<std::string> clone_errors;
  // Global handles keep the buffers alive beyond the handle scope of the callback. Reading needs
  // the same delegate that did the writing, since the ids are positions in this list.
  std::vector<v8::Global<v8::SharedArrayBuffer>> shared;

 private:
  v8::Isolate* isolate_;
};

class ValueSerializerTest : public AdapterTest {
 protected:
  // Header plus value; empty when writing threw.
  std::vector<uint8_t> Serialize(Local<Value> value, RecordingDelegate* delegate = nullptr) {
    v8::ValueSerializer serializer(isolate(), delegate);
    // Must be set before WriteValue, which may call WriteHostObject and so use this pointer.
    if (delegate != nullptr) delegate->serializer = &serializer;
    serializer.WriteHeader();
    // On this early return the buffer has not been released, so the serializer still owns it and
    // frees it.
    if (serializer.WriteValue(context(), value).IsNothing()) return {};
    // Release passes ownership of the buffer to the caller. The delegate does not replace the
    // allocation hooks, so the memory comes from the C heap and is given back with std::free once
    // copied.
    std::pair<uint8_t*, size_t> bytes = serializer.Release();
    std::vector<uint8_t> result(bytes.first, bytes.first + bytes.second);
    std::free(bytes.first);
    return result;
  }

  // The deserializer reads `bytes` in place, so the vector must stay unchanged during the call. An
  // empty result comes with a pending exception, so callers that expect failure hold a TryCatch.
  MaybeLocal<Value> Deserialize(const std::vector<uint8_t>& bytes,
                                RecordingDelegate* delegate = nullptr) {
    v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size(), delegate);
    if (delegate != nullptr) delegate->deserializer = &deserializer;
    // The header has to be read first because it tells the deserializer which format version the
    // value is in.
    if (deserializer.ReadHeader(context()).IsNothing()) return {};
    return deserializer.ReadValue(context());
  }

  static std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for two hex digits, the space and the terminating zero.
    char part[4];
    for (uint8_t byte : bytes) {
      std::snprintf(part, sizeof part, "%02X ", byte);
      text += part;
    }
    // Drops the space after the last byte. The check is needed because pop_back on an empty string
    // is undefined.
    if (!text.empty()) text.pop_back();
    return text;
  }
};

TEST_F(ValueSerializerTest, WritesTheFormatsBytes) {
  // Sources are evaluated as scripts, so object literals stand in parentheses; otherwise the
  // braces would be parsed as a block.
  struct Case {
    const char* source;
    const char* bytes;
  } cases[] = {
      {"undefined", "FF 0F 5F"},
      {"true", "FF 0F 54"},
      {"-1", "FF 0F 49 01"},
      {"1", "FF 0F 49 02"},
      {"0.5", "FF 0F 4E 00 00 00 00 00 00 E0 3F"},
      {"'abc'", "FF 0F 22 03 61 62 63"},
      // Two-byte text starts at an even offset, padded when needed.
      {"'\\u20ac'", "FF 0F 63 02 AC 20"},
      {"['a', '\\u20ac']", "FF 0F 41 02 22 01 61 00 63 02 AC 20 24 00 02"},
      {"({a: 1})", "FF 0F 6F 22 01 61 49 02 7B 01"},
      {"[1, 2]", "FF 0F 41 02 49 02 49 04 24 00 02"},
      {"[, 7]", "FF 0F 61 02 49 02 49 0E 40 01 02"},
      {"1n", "FF 0F 5A 10 01 00 00 00 00 00 00 00"},
      {"-(2n ** 64n)", "FF 0F 5A 21 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"},
      {"new Uint8Array([5, 6])", "FF 0F 42 02 05 06 56 42 00 02 00"},
      {"/a/gi", "FF 0F 52 22 01 61 03"},
      {"new Map([[1, 2]])", "FF 0F 3B 49 02 49 04 3A 02"},
      {"(() => { const o = {}; return [o, o]; })()",
       "FF 0F 41 02 6F 7B 00 5E 01 24 00 02"},
  };
  for (const Case& test : cases) {
    // Releases the handles of one row before the next, so they do not pile up over the whole
    // table.
    v8::HandleScope scope(isolate());
    // Comparing as hex text makes a mismatch print both byte sequences, followed by the source
    // expression.
    EXPECT_EQ(Hex(Serialize(Run(test.source))), test.bytes) << test.source;
  }
}

TEST_F(ValueSerializerTest, RoundTripsEveryCloneableKind) {
  // Each row: a value, and a check of (original, copy) that must hold.
  struct Case {
    const char* source;
    // Runs with the globals `a` and `b` as original and copy. `a === b` can hold only for
    // primitives, so the object rows test type and contents instead, and -0 needs Object.is
    // because === does not tell it from 0.
    const char* check;
  } cases[] = {
      {"null", "b === null"},
      {"-0", "Object.is(b, -0)"},
      {"NaN", "Number.isNaN(b)"},
      {"2 ** 40", "b === 2 ** 40"},
      {"'caf\\u00e9 \\ud83d\\ude00'", "a === b"},
      {"123456789012345678901234567890n", "a === b"},
      {"-5n", "a === b"},
      {"0n", "a === b"},
      {"({x: {y: [1, 'two', null]}, 7: 'seven'})", "JSON.stringify(a) === JSON.stringify(b)"},
      {"Object.assign([1, 2, 3], {extra: 'e'})", "b.length === 3 && b.extra === 'e' && b[2] === 3"},
      {"(() => { const a = []; a[5] = 1; return a; })()",
       "b.length === 6 && !(0 in b) && b[5] === 1"},
      {"new Date(86400000)", "b instanceof Date && b.getTime() === 86400000"},
      {"new Date(NaN)", "b instanceof Date && Number.isNaN(b.getTime())"},
      {"/x+y/msuy", "b instanceof RegExp && b.source === 'x+y' && b.flags === a.flags"},
      {"new Map([[{k: 1}, 'v'], ['s', new Set([1, 2])]])",
       "b instanceof Map && b.size === 2 && [...b.keys()][0].k === 1 && "
       "b.get('s') instanceof Set && b.get('s').has(2)"},
      {"[new Boolean(false), new Number(3), new String('s'), Object(4n)]",
       "typeof b[0] === 'object' && b[0].valueOf() === false && b[1].valueOf() === 3 && "
       "b[2].valueOf() === 's' && b[3].valueOf() === 4n"},
      {"new Float64Array([1.5, -2])", "b instanceof Float64Array && b[0] === 1.5 && b[1] === -2"},
      {"new BigInt64Array([-1n])", "b instanceof BigInt64Array && b[0] === -1n"},
      {"new DataView(new ArrayBuffer(8), 2, 4)",
       "b instanceof DataView && b.byteOffset === 2 && b.byteLength === 4 && "
       "b.buffer.byteLength === 8"},
      // Two views of one buffer still share it.
      {"(() => { const buf = new ArrayBuffer(4); return [new Uint8Array(buf), new Uint16Array(buf)]; })()",
       "b[0].buffer === b[1].buffer && (b[0][0] = 1, b[1][0] === 1)"},
      {"(() => { const o = {}; o.self = o; o.list = [o]; return o; })()",
       "b.self === b && b.list[0] === b && b !== a"},
      {"new RangeError('far', {cause: 'why'})",
       "b instanceof RangeError && b.message === 'far' && b.cause === 'why' && "
       "b.stack === a.stack"},
      // An error that is its own cause, or a cause that points back.
      {"(() => { const e = new TypeError('self'); e.cause = e; return e; })()",
       "b instanceof TypeError && b.cause === b && b !== a"},
      {"(() => { const e = new Error('outer'); e.cause = {back: e}; return [e]; })()",
       "b[0].cause.back === b[0] && b[0].message === 'outer'"},
      {"(() => { const e = new Error('plain'); e.extra = 1; return e; })()",
       "b.constructor === Error && b.message === 'plain' && !('extra' in b)"},
      {"(() => { class C { constructor() { this.v = 1; } } return new C(); })()",
       "b.v === 1 && Object.getPrototypeOf(b) === Object.prototype"},
  };
  for (const Case& test : cases) {
    v8::HandleScope scope(isolate());
    Local<Value> original = Run(test.source);
    // Stops here if the row's own source threw, so that it is not mistaken for a serializer
    // failure.
    ASSERT_FALSE(original.IsEmpty()) << test.source;
    std::vector<uint8_t> bytes = Serialize(original);
    // Serialize returns an empty vector when writing threw; success yields at least the header.
    ASSERT_FALSE(bytes.empty()) << test.source;
    Local<Value> copy;
    ASSERT_TRUE(Deserialize(bytes).ToLocal(&copy)) << test.source;
    // Each row overwrites both globals, so a check sees only its own pair.
    context()->Global()->Set(context(), Str("a"), original).Check();
    context()->Global()->Set(context(), Str("b"), copy).Check();
    EXPECT_TRUE(Run(test.check)->BooleanValue(isolate())) << test.source << "  //  " << test.check;
  }
}

TEST_F(ValueSerializerTest, UncloneableValuesThrowThroughTheDelegate) {
  // The method in `({f() {}})` shows that one uncloneable value nested inside makes the whole
  // write fail.
  const char* sources[] = {
      "(function named() {})", "Symbol('s')", "Promise.resolve()", "new WeakMap()",
      "({f() {}})", "new Proxy({}, {})",
  };
  for (const char* source : sources) {
    v8::HandleScope scope(isolate());
    // A fresh delegate per row keeps the count of recorded errors to this value alone.
    RecordingDelegate delegate(isolate());
    // Must be in place before Serialize runs; it also clears the exception when the row ends, so
    // the next one starts without it.
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(Serialize(Run(source), &delegate).empty()) << source;
    ASSERT_TRUE(try_catch.HasCaught()) << source;
    ASSERT_EQ(delegate.clone_errors.size(), 1u) << source;
    // Only the ending is compared because the start of the message describes the value and differs
    // from row to row.
    EXPECT_NE(delegate.clone_errors[0].find("could not be cloned."), std::string::npos)
        << delegate.clone_errors[0];
  }
  // Without a delegate the error is a plain Error.
  v8::HandleScope scope(isolate());
  v8::TryCatch try_catch(isolate());
  // The symbol sits inside an array, and the message names the symbol that failed rather than the
  // array.
  EXPECT_TRUE(Serialize(Run("[Symbol.iterator]")).empty());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(ToStdString(try_catch.Exception()),
            "Error: Symbol(Symbol.iterator) could not be cloned.");
}

TEST_F(ValueSerializerTest, DelegateWritesHostObjectsAndNamesSharedBuffers) {
  RecordingDelegate delegate(isolate());
  // The buffer is stored as a global so the final check can compare the copy with it by identity.
  // It is reachable from `again`, from `sab` and through the typed array.
  Local<Value> value = Run(
      "globalThis.sab = new SharedArrayBuffer(4);"
      "({host: {tag: 7}, again: sab, sab, view: new Int32Array(sab)})");
  std::vector<uint8_t> bytes = Serialize(value, &delegate);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(delegate.shared.size(), 1u);  // met twice, asked once (same object)
  Local<Value> copy;
  // Uses the delegate that did the writing, because the buffer ids are positions in its `shared`
  // list.
  ASSERT_TRUE(Deserialize(bytes, &delegate).ToLocal(&copy));
  context()->Global()->Set(context(), Str("b"), copy).Check();
  // The tag is 7 + 1000. The shared buffers must be the original object itself, since
  // GetSharedArrayBufferFromId returns the stored one, and the view has to sit on it too.
  EXPECT_TRUE(Run("b.host.tag === 1007 && b.sab === sab && b.again === sab && "
                  "b.view.buffer === sab")
                  ->BooleanValue(isolate()));
}

// Compiled modules travel by the delegate's id; the receiving side makes a
// new module object from the shared compiled module. Without a delegate
// that takes them, they cannot be cloned.
class WasmModuleDelegate : public RecordingDelegate {
 public:
  using RecordingDelegate::RecordingDelegate;
  Maybe<uint32_t> GetWasmModuleTransferId(v8::Isolate*,
                                          Local<v8::WasmModuleObject> module) override {
    // Keeps the compiled module and not the script object, so reading can build a new object
    // without compiling again.
    modules.push_back(module->GetCompiledModule());
    return v8::Just(static_cast<uint32_t>(modules.size() - 1));
  }
  MaybeLocal<v8::WasmModuleObject> GetWasmModuleFromId(v8::Isolate* isolate,
                                                       uint32_t id) override {
    // An id that was never given out yields an empty result instead of an access outside the
    // vector.
    if (id >= modules.size()) return {};
    return v8::WasmModuleObject::FromCompiledModule(isolate, modules[id]);
  }
  std::vector<v8::CompiledWasmModule> modules;
};

TEST_F(ValueSerializerTest, WasmModulesTravelByTransferId) {
  const char* module_source =
      // (module (func (export "answer") (result i32) i32.const 42))
      "new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1,"
      " 127, 3, 2, 1, 0, 7, 10, 1, 6, 97, 110, 115, 119, 101, 114, 0, 0, 10, 6, 1, 4, 0, 65,"
      " 42, 11]))";
  v8::HandleScope scope(isolate());
  // Puts the same module in the array twice to test that identity is kept; the global `m` serves
  // later to compare with the copy and for the second attempt.
  Local<Value> module = Run((std::string("globalThis.m = ") + module_source + "; [m, m]").c_str());
  WasmModuleDelegate delegate(isolate());
  std::vector<uint8_t> bytes = Serialize(module, &delegate);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(delegate.modules.size(), 1u);  // met twice, sent once
  Local<Value> copy;
  ASSERT_TRUE(Deserialize(bytes, &delegate).ToLocal(&copy));
  context()->Global()->Set(context(), Str("b"), copy).Check();
  // The two entries must be one object, as in the source, but not `m` itself, because
  // FromCompiledModule makes a new one. Calling the export shows that the copy really runs.
  EXPECT_TRUE(Run("b[0] === b[1] && b[0] !== m && b[0] instanceof WebAssembly.Module && "
                  "new WebAssembly.Instance(b[0]).exports.answer() === 42")
                  ->BooleanValue(isolate()));

  // This delegate differs from the one above only in lacking the two module hooks, so the failure
  // comes from their absence.
  RecordingDelegate plain(isolate());
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(Serialize(Run("m"), &plain).empty());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(ValueSerializerTest, TransferredArrayBuffersTravelByReference) {
  // The view starts at byte 1 of a 3-byte buffer, so it covers 2 bytes, the length checked at the
  // end.
  Local<Value> value = Run("globalThis.source = new ArrayBuffer(3); [source, new Uint8Array(source, 1)]");
  v8::ValueSerializer serializer(isolate());
  // Registers the buffer before WriteValue meets it. From then on the stream refers to it by the
  // id 4 instead of carrying its contents.
  serializer.TransferArrayBuffer(4, Run("source").As<v8::ArrayBuffer>());
  serializer.WriteHeader();
  ASSERT_TRUE(serializer.WriteValue(context(), value).FromJust());
  std::pair<uint8_t*, size_t> raw = serializer.Release();
  std::vector<uint8_t> bytes(raw.first, raw.first + raw.second);
  std::free(raw.first);
  EXPECT_EQ(Hex(bytes), "FF 0F 41 02 74 04 5E 01 56 42 01 02 00 24 00 02");

  v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size());
  // The receiving side supplies the buffer. It needs the original size of 3, or the view at offset
  // 1 with length 2 would not fit.
  Local<v8::ArrayBuffer> target = v8::ArrayBuffer::New(isolate(), 3);
  // Must use the same id as the writer and be called before ReadValue, which looks the id up when
  // it reaches the reference.
  deserializer.TransferArrayBuffer(4, target);
  ASSERT_TRUE(deserializer.ReadHeader(context()).FromJust());
  Local<Value> copy = deserializer.ReadValue(context()).ToLocalChecked();
  context()->Global()->Set(context(), Str("target"), target).Check();
  context()->Global()->Set(context(), Str("b"), copy).Check();
  // Both entries must resolve to `target` itself, not to a copy of it.
  EXPECT_TRUE(Run("b[0] === target && b[1].buffer === target && b[1].length === 2")
                  ->BooleanValue(isolate()));
}

TEST_F(ValueSerializerTest, RawValuesRoundTripForDelegates) {
  v8::ValueSerializer serializer(isolate());
  // No header is written: these calls work on the bare stream, as a delegate does in the middle of
  // a value. The stream does not record their types, so reads must follow in the same order.
  serializer.WriteUint32(300);
  // Does not fit in 32 bits, so a reader or writer that dropped the upper half would return 2.
  serializer.WriteUint64((uint64_t{1} << 32) + 2);
  serializer.WriteDouble(-0.25);
  serializer.WriteRawBytes("xyz", 3);
  std::pair<uint8_t*, size_t> raw = serializer.Release();
  // Reads directly from the released buffer, which therefore has to stay allocated until the end
  // of the test.
  v8::ValueDeserializer deserializer(isolate(), raw.first, raw.second);
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  double number = 0;
  const void* bytes = nullptr;
  EXPECT_TRUE(deserializer.ReadUint32(&u32));
  EXPECT_TRUE(deserializer.ReadUint64(&u64));
  EXPECT_TRUE(deserializer.ReadDouble(&number));
  // Hands out a pointer into the source buffer and not a copy, so the memcmp below must come
  // before the std::free.
  EXPECT_TRUE(deserializer.ReadRawBytes(3, &bytes));
  EXPECT_EQ(u32, 300u);
  EXPECT_EQ(u64, (uint64_t{1} << 32) + 2);
  // -0.25 has an exact binary form, so comparing with plain equality is sound.
  EXPECT_EQ(number, -0.25);
  EXPECT_EQ(std::memcmp(bytes, "xyz", 3), 0);
  EXPECT_FALSE(deserializer.ReadUint32(&u32));  // nothing left
  std::free(raw.first);
}

TEST_F(ValueSerializerTest, MalformedInputThrowsAndNeverReadsPastTheEnd) {
  // Every proper prefix of a rich payload is truncated input.
  std::vector<uint8_t> full = Serialize(Run(
      "({s: 'text', u: '\\u20ac', n: [1.5, 2n, new Date(0)], m: new Map([[1, new Set([2])]]),"
      " v: new Int16Array([1, 2]), e: new TypeError('t'), r: /r/g})"));
  ASSERT_FALSE(full.empty());
  // Runs from the empty input up to one byte short of the payload; the complete payload is valid
  // and is left out.
  for (size_t length = 0; length < full.size(); ++length) {
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    // A separate copy rather than a shorter length over `full`, where a read past the end would
    // land on the real following bytes and could go unnoticed.
    std::vector<uint8_t> prefix(full.begin(), full.begin() + length);
    EXPECT_TRUE(Deserialize(prefix).IsEmpty()) << "prefix of " << length;
    // An empty result is not enough: the caller must also get an exception that explains it.
    EXPECT_TRUE(try_catch.HasCaught()) << "prefix of " << length;
  }
  // Lies about lengths, ids and geometry.
  const std::vector<std::vector<uint8_t>> bad = {
      {0xFF, 0x10, 0x5F},                          // newer version
      {0x5F},                                      // no header
      {0xFF, 0x0F, 0x22, 0xFF, 0xFF, 0x03, 0x61},  // string longer than the data
      {0xFF, 0x0F, 0x5E, 0x05},                    // reference to an unknown id
      {0xFF, 0x0F, 0x42, 0x02, 0x00, 0x00, 0x56, 0x42, 0x01, 0x05, 0x00},  // view past its buffer
      {0xFF, 0x0F, 0x42, 0x03, 0, 0, 0, 0x56, 0x77, 0x01, 0x02, 0x00},     // misaligned Int16Array
      {0xFF, 0x0F, 0x6F, 0x7B, 0x03},              // property count mismatch
      {0xFF, 0x0F, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},  // huge dense array
      {0xFF, 0x0F, 0x74, 0x00},                    // transfer never given
      {0xFF, 0x0F, 0x5C, 0x00},                    // host object without delegate
      {0xFF, 0x0F, 0x2D},                          // a hole outside an array
  };
  for (const std::vector<uint8_t>& bytes : bad) {
    v8::HandleScope scope(isolate());
    // One TryCatch per row, so a caught exception can only stem from these bytes.
    v8::TryCatch try_catch(isolate());
    // Called without a delegate, which the host object row depends on, and without registering any
    // transferred buffer, which the transfer row depends on.
    EXPECT_TRUE(Deserialize(bytes).IsEmpty()) << Hex(bytes);
    EXPECT_TRUE(try_catch.HasCaught()) << Hex(bytes);
  }
}

}  // namespace
