// The native Buffer API and the binding methods' edge cases that scripts
// cannot reach through the public module.
#include <uv.h>

#include <cstdlib>
#include <cstring>

#include "buffer_fixture.h"
#include "encoding_binding.h"
#include "vorn_buffer.h"
#include "vorn_i18n.h"

namespace {

// Filled in by RecordFree, which receives its address as the hint. The record must therefore
// outlive the callback: the tests keep it on the stack and make sure the callback has run before
// they return.
struct FreeRecord {
  int calls = 0;
  char* data = nullptr;
  void* hint = nullptr;
};

// Only notes the call and never frees `data`, so the same callback serves static arrays, malloc'd
// blocks and null. A test that allocates has to free the block itself.
void RecordFree(char* data, void* hint) {
  FreeRecord* record = static_cast<FreeRecord*>(hint);
  record->calls++;
  record->data = data;
}

// Adds a way to let callbacks queued on the event loop run, which the tests of caller-owned memory
// need before they count calls.
class BufferApiTest : public BufferScriptTest {
 protected:
  // The environment's wake-up handle is unreferenced: an idle handle keeps
  // the loop turning for a few rounds.
  void RunLoopOnce() {
    // The handle lives on this stack frame, so libuv must be completely done with it before the
    // method returns.
    uv_idle_t idle;
    uv_idle_init(loop(), &idle);
    // The callback is empty because the handle matters only for being active: it makes uv_run do a
    // full pass even when nothing else holds the loop open, and it keeps the poll from blocking.
    uv_idle_start(&idle, [](uv_idle_t*) {});
    for (int i = 0; i < 3; i++) uv_run(loop(), UV_RUN_NOWAIT);
    // uv_close only requests the close. The extra uv_run below finishes it; without that pass the
    // loop would keep a pointer to a dead stack variable.
    uv_close(reinterpret_cast<uv_handle_t*>(&idle), nullptr);
    uv_run(loop(), UV_RUN_NOWAIT);
  }
};

TEST_F(BufferApiTest, NewBuffersHaveTheBufferPrototype) {
  v8::Local<v8::Object> copy =
      vorn::Buffer::Copy(isolate(), "abc", 3).ToLocalChecked();
  SetGlobal("copy", copy);
  // Joining the array calls toString on `copy`. A Buffer gives its text there, while a plain
  // Uint8Array would give "97,98,99", so this also shows that the prototype's methods are in use.
  EXPECT_EQ("true,abc", RunToString("[Buffer.isBuffer(copy), copy].join()"));
  v8::Local<v8::Object> fresh = vorn::Buffer::New(isolate(), 5).ToLocalChecked();
  EXPECT_EQ(5u, vorn::Buffer::Length(fresh));
  v8::Local<v8::Object> from =
      vorn::Buffer::New(isolate(), Str("€"), vorn::UTF8).ToLocalChecked();
  // One UTF-16 unit, U+20AC, becomes three bytes in UTF-8, so the length counts encoded bytes and
  // not characters.
  EXPECT_EQ(3u, vorn::Buffer::Length(from));
  EXPECT_EQ(0, memcmp(vorn::Buffer::Data(from), "\xE2\x82\xAC", 3));
  // Fewer bytes written than estimated: the Buffer has the exact length.
  v8::Local<v8::Object> hex =
      vorn::Buffer::New(isolate(), Str("abzz"), vorn::HEX).ToLocalChecked();
  // Four hex digits could make two bytes, but decoding stops at "zz" after the byte 0xab, which
  // leaves a length of one.
  EXPECT_EQ(1u, vorn::Buffer::Length(hex));
  v8::Local<v8::Object> empty =
      vorn::Buffer::New(isolate(), Str("zz"), vorn::HEX).ToLocalChecked();
  // With no valid digit pair at all the result is an empty Buffer, not an empty handle or an
  // exception; ToLocalChecked above would abort otherwise.
  EXPECT_EQ(0u, vorn::Buffer::Length(empty));
  // The string codec's BUFFER encoding makes real Buffers once the
  // prototype is known.
  SetGlobal("encoded", vorn::StringBytes::Encode(isolate(), "ab", 2,
                                                 vorn::BUFFER)
                           .ToLocalChecked());
  EXPECT_EQ("true,ab", RunToString("[Buffer.isBuffer(encoded), encoded].join()"));
  // HasInstance accepts views of other types too, not just Buffers. The bare ArrayBuffer below is
  // refused because it is storage and not a view.
  EXPECT_TRUE(vorn::Buffer::HasInstance(Run("new Float64Array(2)")));
  EXPECT_TRUE(vorn::Buffer::HasInstance(Run("new DataView(new ArrayBuffer(2))")));
  EXPECT_FALSE(vorn::Buffer::HasInstance(Run("new ArrayBuffer(2)")));
}

TEST_F(BufferApiTest, TooLargeIsRefusedAndMemoryGivenBack) {
  // Holds the exceptions thrown by the native calls, so that the test can read the error instead
  // of leaving it pending in the isolate.
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(vorn::Buffer::New(isolate(), vorn::Buffer::kMaxLength + 1)
                  .IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  SetGlobal("err", try_catch.Exception());
  EXPECT_EQ("ERR_BUFFER_TOO_LARGE", RunToString("err.code"));
  // Forgets the first error; otherwise the HasCaught check after the second call would pass even
  // if that call threw nothing.
  try_catch.Reset();

  FreeRecord record;
  // Only the address matters. The length passed below is far beyond these four bytes, so the call
  // has to refuse before it reads any of them.
  static char memory[4];
  EXPECT_TRUE(vorn::Buffer::New(isolate(), memory,
                                vorn::Buffer::kMaxLength + 1, RecordFree,
                                &record)
                  .IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(1, record.calls);  // at once, before returning
  EXPECT_EQ(memory, record.data);
}

// When the engine lets go of a backing store is up to its collector, so the test accepts two
// outcomes: the callback has run after a collection and some loop turns, or it runs at environment
// clean-up. Either way it must run exactly once.
TEST_F(BufferApiTest, CallerMemoryIsGivenBackOnceOnTheLoop) {
  FreeRecord record;
  char* data = static_cast<char*>(malloc(4));
  memcpy(data, "wxyz", 4);
  {
    // Ends the local handle `buf` before the collection. Together with deleting the global below,
    // this drops the references the test itself made; a live handle would keep the Buffer
    // reachable.
    v8::HandleScope scope(isolate());
    v8::Local<v8::Object> buf =
        vorn::Buffer::New(isolate(), data, 4, RecordFree, &record)
            .ToLocalChecked();
    SetGlobal("external", buf);
    EXPECT_EQ("wxyz", RunToString("external.toString()"));
    Run("delete globalThis.external");
  }
  CollectGarbage();
  RunLoopOnce();
  if (record.calls == 1) {
    EXPECT_EQ(data, record.data);
    // Freed only once the callback has been counted, since until then the Buffer's store may still
    // point at this memory.
    free(data);
  } else {
    // The engine kept the store: clean-up hands it back instead.
    EXPECT_EQ(0, record.calls);
    FreeEnvironment();
    EXPECT_EQ(1, record.calls);
    free(data);
  }
}

TEST_F(BufferApiTest, NullCallerMemoryStillRunsTheCallbackOnce) {
  FreeRecord record;
  v8::Local<v8::Object> buf =
      vorn::Buffer::New(isolate(), nullptr, 0, RecordFree, &record)
          .ToLocalChecked();
  EXPECT_EQ(0u, vorn::Buffer::Length(buf));
  EXPECT_EQ(0, record.calls);  // from an immediate, not at once
  RunLoopOnce();
  EXPECT_EQ(1, record.calls);
  EXPECT_EQ(nullptr, record.data);
}

TEST_F(BufferApiTest, CleanupDetachesLiveCallerMemory) {
  FreeRecord record;
  // Seven letters and the terminating zero fill the eight bytes exactly, matching the length
  // passed below.
  static char memory[8] = "abcdefg";
  v8::Local<v8::Object> buf =
      vorn::Buffer::New(isolate(), memory, 8, RecordFree, &record)
          .ToLocalChecked();
  // Fetched before clean-up so that the ArrayBuffer itself can be examined afterwards. Its byte
  // length dropping from 8 to 0 shows that script could no longer reach memory the caller has been
  // given back.
  v8::Local<v8::ArrayBuffer> ab = buf.As<v8::Uint8Array>()->Buffer();
  FreeEnvironment();
  EXPECT_EQ(1, record.calls);
  EXPECT_EQ(0u, ab->ByteLength());
}

TEST_F(BufferApiTest, ViewContentsCopyOnlySmallOnHeapViews) {
  // Covers empty, small and larger views. At 1000 elements the pattern `i & 255` wraps, so index
  // 256 holds 0 again.
  for (int size : {0, 1, 64, 65, 1000}) {
    v8::Local<v8::Value> view =
        Run("(() => { const u = new Uint8Array(" + std::to_string(size) +
            "); for (let i = 0; i < u.length; i++) u[i] = i & 255; "
            "return u; })()");
    vorn::ArrayBufferViewContents<char> contents(view);
    ASSERT_EQ(static_cast<size_t>(size), contents.length());
    for (int i = 0; i < size; i++) {
      // The cast matters where char is signed: the byte 200 then reads back as -56, and comparing
      // it with the plain int 200 would fail.
      ASSERT_EQ(static_cast<char>(i & 255), contents.data()[i]) << size;
    }
    EXPECT_FALSE(contents.WasDetached());
  }
  v8::Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(isolate(), 8);
  v8::Local<v8::Uint8Array> on_detached = v8::Uint8Array::New(ab, 0, 8);
  // Detached only after the view exists, because the view has to be created over a live buffer.
  ab->Detach();
  vorn::ArrayBufferViewContents<char> of_buffer(ab.As<v8::Value>());
  EXPECT_EQ(0u, of_buffer.length());
  EXPECT_TRUE(of_buffer.WasDetached());
  vorn::ArrayBufferViewContents<char> of_view(on_detached.As<v8::Value>());
  EXPECT_EQ(0u, of_view.length());
  // A view over a detached buffer looks merely empty, while the buffer passed directly reports the
  // detachment. IsUtf8RefusesADetachedBuffer shows the same difference at script level.
  EXPECT_FALSE(of_view.WasDetached());
}

// Calls the binding directly, where failures may be status numbers instead of exceptions. For
// fill, -1 means the pattern gave no bytes (empty, or 'zz' as hex) and -2 means a bad range, such
// as end 5 in a 4-byte buffer or start 3 after end 2; an empty range 0 to 0 is fine and returns
// undefined. A negative start throws.
TEST_F(BufferApiTest, BindingResultCodesAndErrors) {
  Run("globalThis.b = internalBinding('buffer');");
  struct Case {
    // A single expression, because the loop below puts "return " in front of it.
    const char* script;
    // The result after String(), so the number -1 appears as "-1". Errors without a code show
    // "undefined" in its place.
    const char* want;
  };
  // Some rows worked through. Filling two bytes with '€' (e2 82 ac) cuts the character, giving
  // e28200, whereas utf8WriteStatic writes nothing when 'é' does not fit. atob('YR==') is "a": the
  // sextets 011000 010001 give 01100001, and the four spare bits are ignored. A lone surrogate
  // counts as three bytes, so 3 + 600 is 603. asciiSlice masks with 0x7f, turning 0xe9 into 0x69,
  // 'i'. indexOfNumber keeps the low byte, so 0x141 finds 'A'. An empty needle matches at the
  // offset, capped at the end: 5 with end 3 gives 3.
  const Case cases[] = {
      {"b.fill(Buffer.alloc(4), '', 0, 4, 'utf8')", "-1"},
      {"b.fill(Buffer.alloc(4), 'zz', 0, 4, 'hex')", "-1"},
      {"b.fill(Buffer.alloc(4), 'a', 0, 5, 'utf8')", "-2"},
      {"b.fill(Buffer.alloc(4), 'a', 3, 2, 'utf8')", "-2"},
      {"b.fill(Buffer.alloc(4), 'a', 0, 0, 'utf8')", "undefined"},
      {"b.fill(Buffer.alloc(4), 'a', -1, 2, 'utf8')",
       "threw: ERR_OUT_OF_RANGE|Index out of range"},
      {"(() => { const x = Buffer.alloc(3); b.fill(x, '€', 0, 2, 'utf8'); "
       "return x.toString('hex'); })()",
       "e28200"},
      {"b.fill({}, 1, 0, 1)", "threw: ERR_INVALID_ARG_TYPE|argument must be a buffer"},
      {"b.compare(Buffer.alloc(0), Buffer.alloc(0))", "0"},
      {"b.compareOffset(Buffer.from('ab'), Buffer.from('ab'), 0, 3, 2, 2)",
       "threw: ERR_OUT_OF_RANGE|The value of \"sourceStart\" is out of range."},
      {"b.compareOffset(Buffer.from('ab'), Buffer.from('ab'), 3, 0, 2, 2)",
       "threw: ERR_OUT_OF_RANGE|The value of \"targetStart\" is out of range."},
      {"b.compareOffset(Buffer.from('ab'), Buffer.from('abc'), 0, 2, 3, 2)",
       "-1"},
      {"b.atob('YQ')", "a"},
      {"b.atob('Y')", "-1"},
      {"b.atob('Y*Q')", "-2"},
      {"b.atob(' Y Q = = ')", "a"},
      {"b.atob('YQ=')", "-2"},
      {"b.atob('YQ===')", "-2"},
      {"b.atob('YR==')", "a"},
      {"b.atob('_w==')", "-2"},
      {"b.atob('')", ""},
      {"b.atob('\\u00ffQ==')", "-2"},
      {"b.btoa('\\u0100')", "-1"},
      {"b.btoa('\\u00ff\\u0100'.slice(0, 1))", "/w=="},
      {"b.atob(1)", "threw: ERR_INVALID_ARG_TYPE|argument must be a string"},
      {"b.createUnsafeArrayBuffer()", "threw: undefined|Invalid array buffer length"},
      {"b.createUnsafeArrayBuffer(1, 2)",
       "threw: undefined|Invalid array buffer length"},
      {"b.createUnsafeArrayBuffer(0).byteLength", "0"},
      {"b.createUnsafeArrayBuffer(16).byteLength", "16"},
      {"b.byteLengthUtf8('\\ud800' + 'x'.repeat(600))", "603"},
      {"b.isUtf8(new Uint8Array(0))", "true"},
      {"b.utf8Slice(Buffer.alloc(0), -1, 'x')", ""},
      {"b.latin1Slice(Buffer.from('abcd'), 10)", ""},
      {"b.latin1Slice(Buffer.from('abcd'), 1, 5)",
       "threw: ERR_OUT_OF_RANGE|Index out of range"},
      {"b.latin1Slice(Buffer.from('abcd'), -1, 9)",
       "threw: ERR_OUT_OF_RANGE|Index out of range"},
      {"b.latin1Slice(Buffer.from('abcd'), 1.9, NaN)", ""},
      {"b.latin1Slice(Buffer.from('abcd'), 1.9, 4)", "bcd"},
      {"b.asciiSlice(Buffer.from([0xe9]))", "i"},
      {"b.ucs2Slice(Buffer.from([0x61, 0, 0x62]))", "a"},
      {"b.hexSlice(new Float64Array([1]))", "000000000000f03f"},
      {"b.hexWrite(Buffer.alloc(2), 'aa', 0, 0)", "0"},
      {"b.base64Write(Buffer.alloc(2), 'AQID', 3)",
       "threw: ERR_BUFFER_OUT_OF_BOUNDS|\"offset\" is outside of buffer bounds"},
      {"b.base64Write(Buffer.alloc(2), 'AQID', 0, 9)", "2"},
      {"b.ucs2Write(Buffer.alloc(3), 'abc')", "2"},
      {"b.utf8WriteStatic(Buffer.alloc(2), '\\u00e9', 0, 1)", "0"},
      {"b.utf8WriteStatic(Buffer.alloc(2), '\\u00e9', 0, 2)", "2"},
      {"(() => { const x = Buffer.alloc(1); b.asciiWriteStatic(x, '\\u00ff'); "
       "return x[0]; })()",
       "255"},
      {"b.indexOfString(Buffer.from('abcdef'), '', 5, 1, true, 3)", "3"},
      {"b.indexOfString(Buffer.from('abcdef'), '', 50, 1, true, 6)", "6"},
      {"b.indexOfString(Buffer.from('abcabc'), 'bc', 50, 1, false, 6)", "4"},
      {"b.indexOfString(Buffer.from('abcabc'), 'bc', -50, 1, false, 6)", "-1"},
      {"b.indexOfString(Buffer.from('abcdef'), 'ef', 0, 1, true, 5)", "-1"},
      {"b.indexOfBuffer(Buffer.from('abcd'), Buffer.from('b'), 0, 3, true, 4)",
       "-1"},
      {"b.indexOfNumber(Buffer.from('xAy'), 0x141, 0, true, 3)", "1"},
      {"b.indexOfNumber(Buffer.from('AxA'), 0x41, 5, false, 3)", "2"},
      {"b.indexOfNumber(Buffer.from('AxA'), 0x41, 0, true, 0)", "-1"},
  };
  for (const Case& c : cases) {
    // Eval returns a std::string, so this compares text and not pointers. The script is printed to
    // tell which row failed.
    EXPECT_EQ(c.want, Eval(std::string("return ") + c.script)) << c.script;
  }
}

TEST_F(BufferApiTest, IsUtf8RefusesADetachedBuffer) {
  Run("globalThis.b = internalBinding('buffer');");
  v8::Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(isolate(), 4);
  v8::Local<v8::Uint8Array> view = v8::Uint8Array::New(ab, 0, 4);
  ab->Detach();
  SetGlobal("ab", ab);
  SetGlobal("view", view);
  EXPECT_EQ("threw: ERR_INVALID_STATE|Cannot validate on a detached buffer",
            Eval("return b.isUtf8(ab)"));
  EXPECT_EQ("threw: ERR_INVALID_STATE|Cannot validate on a detached buffer",
            Eval("return b.isAscii(ab)"));
  // The view has length zero by now, and empty input counts as valid UTF-8, so no error is raised
  // for it.
  EXPECT_EQ("true", Eval("return b.isUtf8(view)"));
}

// Here failures arrive as exceptions, and encodeInto leaves its two counts, units read and bytes
// written, in the shared encodeIntoResults array, which each call overwrites. The scripts
// therefore read it straight after the call.
TEST_F(BufferApiTest, EncodingBinding) {
  Run("globalThis.e = internalBinding('encoding_binding');");
  v8::Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(isolate(), 4);
  v8::Local<v8::Uint8Array> view = v8::Uint8Array::New(ab, 0, 4);
  ab->Detach();
  SetGlobal("detached", view);
  struct Case {
    // A whole function body with its own return, unlike the expressions in
    // BindingResultCodesAndErrors.
    const char* script;
    const char* want;
  };
  // Forty 'é' into five bytes gives "2,4": each takes two bytes, and the fifth byte cannot hold
  // half of one. The flags of decodeUTF8 count only when they are really `true`. Passing 1 as the
  // second argument still drops the byte order mark, leaving length 1, and passing 1 as the third
  // still replaces the bad byte 0xff with U+FFFD instead of throwing.
  const Case cases[] = {
      {"e.encodeInto('abc', detached); return [...e.encodeIntoResults].join()",
       "0,0"},
      {"const { encodeInto, encodeIntoResults } = e;"
       "encodeInto('\\u00e9'.repeat(40), new Uint8Array(5));"
       "return [...encodeIntoResults].join()",
       "2,4"},
      {"return e.decodeUTF8(new Uint8Array([0xef, 0xbb, 0xbf, 0x41]))", "A"},
      {"return e.decodeUTF8(new Uint8Array([0xef, 0xbb, 0xbf, 0x41]), 1)"
       ".length",
       "1"},
      {"return e.decodeUTF8(new Uint8Array([0xff]), false, true)",
       "threw: ERR_ENCODING_INVALID_ENCODED_DATA|The encoded data was not valid "
       "for encoding utf-8"},
      {"return e.decodeUTF8(new Uint8Array([0xff]), false, 1)", "\xEF\xBF\xBD"},
      {"return e.decodeUTF8('x')",
       "threw: ERR_INVALID_ARG_TYPE|The \"list\" argument must be an instance "
       "of SharedArrayBuffer, ArrayBuffer or ArrayBufferView."},
      {"const s = new SharedArrayBuffer(2); new Uint8Array(s).set([0x68, 0x69]);"
       "return e.decodeUTF8(s)",
       "hi"},
      {"return e.encodeUtf8String('\\ud800').join()", "239,191,189"},
      {"return e.encodeUtf8String('').length", "0"},
      {"return e.toASCII('b\\u00fccher.example')", "xn--bcher-kva.example"},
      {"return e.toUnicode('xn--bcher-kva.example')", "b\xC3\xBC" "cher.example"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Eval(c.script)) << c.script;
  }
}

TEST_F(BufferApiTest, EncodeIntoFittingNeverSplitsACharacter) {
  // Four one-byte letters, then a surrogate pair that takes four bytes in UTF-8, then one more
  // letter: 7 units and 9 bytes in all.
  const uint16_t pair_text[] = {'a', 'b', 'c', 'd', 0xD83D, 0xDE00, 'x'};
  struct Case {
    size_t capacity;
    size_t read;
    size_t written;
  };
  // Fields are capacity, units read, bytes written. With 6 or 7 bytes the four letters fit but the
  // pair would end at byte 8, so both stop at 4 and 4. With 8 the pair goes in whole: 6 units
  // read, 8 bytes written.
  for (const Case& c : {Case{0, 0, 0}, Case{4, 4, 4}, Case{6, 4, 4},
                        Case{7, 4, 4}, Case{8, 6, 8}, Case{9, 7, 9}}) {
    vorn::encoding_binding::FitResult fit =
        vorn::encoding_binding::FitUtf16(pair_text, 7, c.capacity);
    EXPECT_EQ(c.read, fit.read) << c.capacity;
    EXPECT_EQ(c.written, fit.written) << c.capacity;
  }
  // A low surrogate before a high one is not a pair. Each counts as a three-byte replacement
  // character, so five bytes hold the first only; both would need six.
  const uint16_t lone[] = {0xDC00, 0xD800};
  vorn::encoding_binding::FitResult fit =
      vorn::encoding_binding::FitUtf16(lone, 2, 5);
  EXPECT_EQ(1u, fit.read);
  EXPECT_EQ(3u, fit.written);
  // Bytes above 0x7f take two bytes in UTF-8: 1 + 2 makes 3, and the second 0xE9 would need 5
  // where only 4 are available.
  const uint8_t latin1[] = {'a', 0xE9, 0xE9};
  fit = vorn::encoding_binding::FitLatin1(latin1, 3, 4);
  EXPECT_EQ(2u, fit.read);
  EXPECT_EQ(3u, fit.written);
}

// Converters obtained here are stateful: they keep partial characters, and whether a byte order
// mark was already passed, between decode calls until a call with 1 as its third argument ends the
// stream.
TEST_F(BufferApiTest, IcuBinding) {
  Run("globalThis.icu = internalBinding('icu');");
  struct Case {
    const char* script;
    const char* want;
  };
  // The four-part utf-16le row yields lengths "0,1,2,1". The first chunk is only the mark, which
  // is dropped; 'A' follows; the third chunk's mark is mid-stream and so is kept beside 'B'; that
  // call ended the stream, so the fourth chunk's mark is dropped again. Flag 4 for getConverter
  // keeps a leading mark, and flag 2 makes bad input throw. An unsupported transcode returns the
  // number 1, the code icuErrName turns into U_ILLEGAL_ARGUMENT_ERROR, and not a Buffer.
  const Case cases[] = {
      {"icu.icuErrName(1)", "U_ILLEGAL_ARGUMENT_ERROR"},
      {"icu.hasConverter('windows-1252')", "true"},
      {"icu.hasConverter('no-such-thing')", "false"},
      {"icu.getConverter('no-such-thing', 0)", "undefined"},
      {"icu.transcode(Buffer.from('a'), 'hex', 'utf8')", "1"},
      {"icu.transcode(Buffer.from([0xac, 0x20]), 'ucs2', 'latin1')"
       ".toString('hex')",
       "3f"},
      {"icu.transcode(Buffer.from([0x61, 0, 0x62]), 'ucs2', 'utf8')"
       ".toString('hex')",
       "61"},
      {"icu.transcode(Buffer.from([0xe9]), 'ascii', 'ucs2').toString('hex')",
       "e900"},
      {"Buffer.isBuffer(icu.transcode(Buffer.from('abc'), 'utf8', 'ucs2'))",
       "true"},
      {"icu.transcode(Buffer.alloc(3000, 'a'), 'utf8', 'ucs2').length",
       "6000"},
      {"icu.getStringWidth('abc')", "3"},
      {"icu.getStringWidth('\\u4e00')", "2"},
      {"icu.getStringWidth('\\u0301')", "0"},
      {"icu.getStringWidth('\\u00ad')", "1"},
      {"icu.getStringWidth('\\u00b1')", "1"},
      {"icu.getStringWidth('\\u00b1', true)", "2"},
      {"icu.getStringWidth('\\u{1F468}\\u200d\\u{1F469}')", "4"},
      {"icu.getStringWidth('\\u{1F468}\\u200d\\u{1F469}', false, false)", "2"},
      {"icu.getStringWidth('')", "0"},
      {"icu.decode(icu.getConverter('utf-16le', 0), "
       "new Uint8Array([0xff, 0xfe, 0x41, 0]), 1, 'utf-16le')",
       "A"},
      {"icu.decode(icu.getConverter('utf-16le', 4), "
       "new Uint8Array([0xff, 0xfe, 0x41, 0]), 1, 'utf-16le').length",
       "2"},
      {"const c = icu.getConverter('utf-16le', 0);"
       "const parts = [icu.decode(c, new Uint8Array([0xff, 0xfe]), 0, 'x'),"
       "icu.decode(c, new Uint8Array([0x41, 0]), 0, 'x'),"
       "icu.decode(c, new Uint8Array([0xff, 0xfe, 0x42, 0]), 1, 'x'),"
       "icu.decode(c, new Uint8Array([0xff, 0xfe, 0x43, 0]), 1, 'x')];"
       "return parts.map((p) => p.length).join()",
       "0,1,2,1"},
      {"icu.decode(icu.getConverter('utf-8', 0), new Uint8Array([0xff]), 1, "
       "'utf-8')",
       "\xEF\xBF\xBD"},
      {"icu.decode(icu.getConverter('utf-8', 2), new Uint8Array([0xff]), 1, "
       "'utf-8')",
       "threw: ERR_ENCODING_INVALID_ENCODED_DATA|The encoded data was not "
       "valid for encoding utf-8"},
      {"const c = icu.getConverter('utf-8', 0);"
       "return icu.decode(c, new Uint8Array([0xe2, 0x82]), 0, 'utf-8') + '|' +"
       "icu.decode(c, new Uint8Array([0xac]), 1, 'utf-8')",
       "|\xE2\x82\xAC"},
      {"icu.decode(icu.getConverter('utf-8', 0), 'x', 1, 'utf-8')",
       "threw: ERR_INVALID_ARG_TYPE|The \"input\" argument must be an instance "
       "of SharedArrayBuffer, ArrayBuffer or ArrayBufferView."},
  };
  for (const Case& c : cases) {
    std::string script = c.script;
    // Rows with several statements bring their own return; the others are bare expressions and get
    // one here. The search looks at the whole text, so an expression row must not contain the word
    // "return" anywhere, even inside a string.
    if (script.find("return") == std::string::npos) script = "return " + script;
    EXPECT_EQ(c.want, Eval(script)) << c.script;
  }
}

}  // namespace
