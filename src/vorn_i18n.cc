// The "icu" binding: converters for the text decoder, transcoding between
// the runtime's encodings, ICU error names and string widths.
#include "vorn_i18n.h"

#include <unicode/putil.h>
#include <unicode/uchar.h>
#include <unicode/ucal.h>
#include <unicode/uclean.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "env-inl.h"
#include "halvex_transcode.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn {
namespace i18n {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Value;

// An empty path leaves ICU on its default data and counts as success. `error` is written on
// failure alone, so callers must look at the return value first.
bool InitializeICUDirectory(const std::string& path, std::string* error) {
  if (path.empty()) return true;
  UErrorCode status = U_ZERO_ERROR;
  // The directory has to be set before u_init(), which is the call that loads data and reports
  // whether it could.
  u_setDataDirectory(path.c_str());
  u_init(&status);
  // Compares with U_ZERO_ERROR exactly instead of using U_SUCCESS(), so an ICU warning also counts
  // as a failure here.
  if (status == U_ZERO_ERROR) return true;
  *error = u_errorName(status);
  return false;
}

void SetDefaultTimeZone(const char* tzid) {
  // The terminating NUL is counted and converted with the text, because ucal_setDefaultTimeZone()
  // takes a NUL-terminated UChar string: "UTC" gives a length of 4.
  size_t length = strlen(tzid) + 1;
  MaybeStackBuffer<UChar, 256> id(length);
  u_charsToUChars(tzid, id.out(), static_cast<int32_t>(length));
  UErrorCode status = U_ZERO_ERROR;
  ucal_setDefaultTimeZone(id.out(), &status);
  CHECK(U_SUCCESS(status));
}

// For names known to exist: one that ICU can't open aborts the process. Labels that come from
// script go through ConverterObject::Has or Create, which call ucnv_open() themselves and handle
// its failure.
Converter::Converter(const char* name, const char* sub) {
  UErrorCode status = U_ZERO_ERROR;
  conv_ = ucnv_open(name, &status);
  CHECK(U_SUCCESS(status));
  CHECK_NOT_NULL(conv_);
  if (sub != nullptr) set_subst_chars(sub);
}

// Wraps a converter that is already open, so that the caller can deal with a failed open before
// getting here. Null aborts.
Converter::Converter(UConverter* converter, const char* sub)
    : conv_(converter) {
  CHECK_NOT_NULL(conv_);
  if (sub != nullptr) set_subst_chars(sub);
}

// `sub` is what the converter writes for a character its encoding can't express. ICU rejects a
// length outside the converter's smallest and largest character size, and a rejection aborts here;
// QuestionMarks() builds a string of a fitting length.
void Converter::set_subst_chars(const char* sub) {
  CHECK_NOT_NULL(conv_);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(conv_, sub, static_cast<int8_t>(strlen(sub)), &status);
  CHECK(U_SUCCESS(status));
}

namespace {

// As many '?' as the converter's smallest character.
std::string QuestionMarks(const Converter& converter) {
  return std::string(static_cast<size_t>(converter.min_char_size()), '?');
}

}  // namespace

// The Unicode flag is worked out from the opened converter and not from the label, so every alias
// of UTF-8 or UTF-16LE/BE gets it. Decode strips a leading byte order mark only when it is set.
ConverterObject::ConverterObject(Realm* realm, Local<Object> wrap,
                                 UConverter* converter, int flags,
                                 const char* sub)
    : BaseObject(realm, wrap), Converter(converter, sub), flags_(flags) {
  MakeWeak();
  switch (ucnv_getType(converter)) {
    case UCNV_UTF8:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
      flags_ |= CONVERTER_FLAGS_UNICODE;
      break;
    default:
      break;
  }
}

// Answers by opening the converter and closing it again. Warnings count as success, so a label
// that ICU finds ambiguous but can still open is reported as available.
void ConverterObject::Has(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() >= 1);
  Utf8Value label(args.GetIsolate(), args[0]);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(label.out(), &status);
  args.GetReturnValue().Set(static_cast<bool>(U_SUCCESS(status)));
  if (conv != nullptr) ucnv_close(conv);
}

// Returns the wrapped converter, or leaves the return value undefined without throwing when ICU
// doesn't know the label; the calling script has to check for that.
void ConverterObject::Create(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = realm->context();
  Local<ObjectTemplate> t = realm->isolate_data()->i18n_converter_template();
  Local<Object> obj;
  if (!t->NewInstance(context).ToLocal(&obj)) return;
  THROW_IF_ARG_FAILS(isolate, args.Length() >= 2);
  Utf8Value label(isolate, args[0]);
  uint32_t flags;
  if (!args[1]->Uint32Value(context).To(&flags)) return;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(label.out(), &status);
  if (U_FAILURE(status)) return;
  // ICU's default is to replace malformed input with U+FFFD. The STOP callback makes
  // ucnv_toUnicode() fail instead, which Decode turns into an exception.
  if (flags & CONVERTER_FLAGS_FATAL) {
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                        nullptr, &status);
  }
  // Flush belongs to a single Decode call, which reads it from its own argument, so it is masked
  // out of the flags the object keeps.
  ConverterObject* converter = new ConverterObject(
      realm, obj, conv, static_cast<int>(flags & ~CONVERTER_FLAGS_FLUSH));
  // The substitute's length depends on the converter's smallest character, so it can be set only
  // once the converter is open.
  std::string sub = QuestionMarks(*converter);
  converter->set_subst_chars(sub.c_str());
  args.GetReturnValue().Set(obj);
}

// Decodes one chunk of a stream. The converter keeps an incomplete character between calls: for
// the euro sign split as E2 82 | AC in UTF-8, the first call returns an empty string and the
// second the character. The caller sets the flush bit on the last chunk, which turns leftover
// bytes into malformed input and readies the converter for a new stream.
void ConverterObject::Decode(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(isolate, args.Length() >= 4);
  ConverterObject* converter =
      args[0]->IsObject() ? BaseObject::FromJSObject<ConverterObject>(args[0])
                          : nullptr;
  if (converter == nullptr) return;
  if (!(args[1]->IsArrayBuffer() || args[1]->IsSharedArrayBuffer() ||
        args[1]->IsArrayBufferView())) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate,
        "The \"input\" argument must be an instance of SharedArrayBuffer, "
        "ArrayBuffer or ArrayBufferView.");
    return;
  }
  ArrayBufferViewContents<char> input(args[1]);
  uint32_t flags;
  if (!args[2]->Uint32Value(isolate->GetCurrentContext()).To(&flags)) return;
  THROW_IF_ARG_FAILS(isolate, args[3]->IsString());
  bool flush = (flags & CONVERTER_FLAGS_FLUSH) == CONVERTER_FLAGS_FLUSH;

  UErrorCode status = U_ZERO_ERROR;
  size_t limit = input.length();
  // A flush can produce output for bytes held over from earlier calls even when this input is
  // empty, so the size is based on the larger of the two counts.
  if (flush) {
    int32_t pending = ucnv_toUCountPending(converter->conv(), &status);
    if (pending > 0 && static_cast<size_t>(pending) > limit)
      limit = static_cast<size_t>(pending);
  }
  // A problem in counting pending bytes must not carry over: ucnv_toUnicode() does nothing when it
  // is given a failed status.
  status = U_ZERO_ERROR;
  // Counted in UTF-16 units. The factor 2 also covers pending and new bytes together, as their sum
  // is at most twice the larger. Ten bytes of UTF-8 give room for 20 units; an empty flush with 2
  // pending bytes gives 4.
  limit *= 2 * static_cast<size_t>(converter->min_char_size());
  MaybeStackBuffer<UChar, 1024> result;
  if (limit > 0) result.AllocateSufficientStorage(limit);

  const char* source = input.data();
  UChar* target = result.out();
  ucnv_toUnicode(converter->conv(), &target, target + limit, &source,
                 source + input.length(), nullptr, flush, &status);

  Local<Value> ret;
  bool ok = false;
  if (U_SUCCESS(status)) {
    size_t produced = limit > 0 ? static_cast<size_t>(target - result.out())
                                : 0;
    const UChar* units = result.out();
    // Only the first output of a stream is checked for a byte order mark. A call that produced
    // nothing leaves the check to the next one, as the mark itself may have been split between
    // chunks.
    if (produced > 0 && converter->unicode() && !converter->ignore_bom() &&
        !converter->bom_seen()) {
      // Set whether or not the first unit is a mark, so that a later U+FEFF is kept as ordinary
      // text.
      converter->set_bom_seen(true);
      if (units[0] == 0xFEFF) {
        units++;
        produced--;
      }
    }
    if (produced == 0) {
      ret = String::Empty(isolate);
      ok = true;
    } else {
      // A result too long for a string is reported as a decoding failure.
      v8::TryCatch try_catch(isolate);
      // The length is passed in bytes, hence the multiplication. The TryCatch swallows whatever
      // Encode throws, so script sees just the coded error thrown at the end.
      ok = StringBytes::Encode(isolate, reinterpret_cast<const char*>(units),
                               produced * sizeof(UChar), UCS2)
               .ToLocal(&ret);
    }
  }
  // Runs after failed decodes too, before the error is thrown, so a stream that ended badly leaves
  // no state for the next one.
  if (flush) {
    converter->set_bom_seen(false);
    converter->reset();
  }
  if (ok) {
    args.GetReturnValue().Set(ret);
    return;
  }
  Utf8Value encoding(isolate, args[3]);
  THROW_ERR_ENCODING_INVALID_ENCODED_DATA(
      isolate, "The encoded data was not valid for encoding %s",
      encoding.out());
}

namespace {

// Reported by the transcoders that validate their input themselves, so that script gets an ICU
// code from them as it does from the ICU-based ones.
constexpr UErrorCode kInvalidChar = U_INVALID_CHAR_FOUND;

// Null marks an encoding that can't be transcoded, including the BUFFER default that Transcode
// passes for its arguments; Transcode checks for it before any Converter is opened by name.
const char* EncodingName(enum encoding enc) {
  switch (enc) {
    case ASCII:
      return "us-ascii";
    case LATIN1:
      return "iso8859-1";
    case UCS2:
      return "utf16le";
    case UTF8:
      return "utf-8";
    default:
      return nullptr;
  }
}

// Hands a transcoding result to a Buffer; heap results are taken over.
template <typename T, size_t N>
MaybeLocal<Object> ToBuffer(Environment* env, MaybeStackBuffer<T, N>* buf,
                            size_t byte_length) {
  // A heap block is released first, so that the destructor of `buf` doesn't free memory the Buffer
  // now uses. Stack storage ends with the caller's frame and has to be copied.
  if (buf->IsAllocated()) {
    char* data = reinterpret_cast<char*>(buf->out());
    buf->Release();
    return Buffer::New(env, data, byte_length);
  }
  return Buffer::Copy(env, reinterpret_cast<const char*>(buf->out()),
                      byte_length);
}

// Converts through ICU's internal UTF-16 pivot, for the pairs without a routine of their own.
// Characters the target lacks become '?'.
MaybeLocal<Object> TranscodeGeneral(Environment* env, const char* from,
                                    const char* to, const char* source,
                                    size_t source_length, UErrorCode* status) {
  *status = U_ZERO_ERROR;
  Converter to_conv(to);
  Converter from_conv(from);
  std::string sub = QuestionMarks(to_conv);
  to_conv.set_subst_chars(sub.c_str());
  // Worst case: every source byte becomes one character of the target's largest size. Ten Latin-1
  // bytes going to UTF-8, at up to 3 bytes each, get 30.
  uint32_t limit = static_cast<uint32_t>(source_length *
                                         to_conv.max_char_size());
  MaybeStackBuffer<char, 1024> result(limit);
  char* target = result.out();
  const char* src = source;
  // The null pivot arguments select ICU's own buffer. The two `true` values are reset and flush:
  // the whole input is here, so a character cut off at its end is malformed and not kept waiting.
  ucnv_convertEx(to_conv.conv(), from_conv.conv(), &target, target + limit,
                 &src, source + source_length, nullptr, nullptr, nullptr,
                 nullptr, true, true, status);
  if (U_FAILURE(*status)) return MaybeLocal<Object>();
  return ToBuffer(env, &result, static_cast<size_t>(target - result.out()));
}

// Latin-1 byte values equal their code points, so widening is the whole conversion and nothing can
// fail on content. ASCII sources come here too, and their bytes from 0x80 up are widened the same
// way.
MaybeLocal<Object> TranscodeLatin1ToUcs2(Environment* env, const char* source,
                                         size_t source_length,
                                         UErrorCode* status) {
  *status = U_ZERO_ERROR;
  MaybeStackBuffer<uint16_t, 1024> destbuf(source_length);
  // The cast to uint8_t matters where char is signed: 0xE9 must become 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < source_length; i++)
    destbuf[i] = static_cast<uint8_t>(source[i]);
  return ToBuffer(env, &destbuf, source_length * 2);
}

MaybeLocal<Object> TranscodeUcs2FromUtf8(Environment* env, const char* source,
                                         size_t source_length,
                                         UErrorCode* status) {
  *status = U_ZERO_ERROR;
  // Validation has to come first, because the conversion below is the variant that expects valid
  // input. Malformed text fails the whole call; nothing is replaced.
  if (!halvex::ValidateUtf8(source, source_length)) {
    *status = kInvalidChar;
    return MaybeLocal<Object>();
  }
  size_t units = halvex::Utf16LengthFromUtf8(source, source_length);
  MaybeStackBuffer<uint16_t, 1024> destbuf(units);
  size_t written =
      halvex::ConvertValidUtf8ToUtf16(source, source_length, destbuf.out());
  return ToBuffer(env, &destbuf, written * 2);
}

// Strict, unlike TranscodeFromUcs2: a lone surrogate fails with an error code and isn't
// substituted.
MaybeLocal<Object> TranscodeUtf8FromUcs2(Environment* env, const char* source,
                                         size_t source_length,
                                         UErrorCode* status) {
  *status = U_ZERO_ERROR;
  // An odd last byte is dropped: 5 bytes are read as 2 units.
  size_t units = source_length / 2;
  MaybeStackBuffer<uint16_t, 1024> aligned(units);
  // The input may be a view at any byte offset, so it is copied into storage aligned for 16-bit
  // access.
  memcpy(aligned.out(), source, units * 2);
  if (!halvex::ValidateUtf16(aligned.out(), units)) {
    *status = kInvalidChar;
    return MaybeLocal<Object>();
  }
  size_t length = halvex::Utf8LengthFromUtf16(aligned.out(), units);
  MaybeStackBuffer<char, 1024> destbuf(length);
  size_t written = halvex::ConvertUtf16ToUtf8(aligned.out(), units,
                                              destbuf.out());
  return ToBuffer(env, &destbuf, written);
}

// Transcode sends only ASCII and Latin-1 targets here, and the output size relies on that.
MaybeLocal<Object> TranscodeFromUcs2(Environment* env, const char* to,
                                     const char* source, size_t source_length,
                                     UErrorCode* status) {
  *status = U_ZERO_ERROR;
  Converter to_conv(to);
  std::string sub = QuestionMarks(to_conv);
  to_conv.set_subst_chars(sub.c_str());
  size_t units = source_length / 2;
  MaybeStackBuffer<UChar, 1024> aligned(units);
  memcpy(aligned.out(), source, units * 2);
  // One byte per unit is enough for single-byte targets; a surrogate pair takes 2 units and yields
  // one '?'. A multi-byte target would need more room.
  MaybeStackBuffer<char, 1024> destbuf(units);
  int32_t len = ucnv_fromUChars(to_conv.conv(), destbuf.out(),
                                static_cast<int32_t>(units), aligned.out(),
                                static_cast<int32_t>(units), status);
  // Output that fills the buffer exactly leaves no room for a NUL, and ICU reports that as a
  // warning. U_FAILURE() lets it pass, and the length is taken from `len`, so no terminator is
  // needed.
  if (U_FAILURE(*status)) return MaybeLocal<Object>();
  return ToBuffer(env, &destbuf, static_cast<size_t>(len));
}

// Gives script a Buffer on success and a numeric ICU error code on failure, so the caller must
// tell the two apart by type. ICUErrorName turns such a number into its name.
void Transcode(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(isolate, args[0]->IsArrayBufferView() || args[0]->IsArrayBuffer() ||
                                  args[0]->IsSharedArrayBuffer());
  ArrayBufferViewContents<char> input(args[0]);
  enum encoding from = ParseEncoding(isolate, args[1], BUFFER);
  enum encoding to = ParseEncoding(isolate, args[2], BUFFER);
  const char* from_name = EncodingName(from);
  const char* to_name = EncodingName(to);
  if (from_name == nullptr || to_name == nullptr) {
    args.GetReturnValue().Set(static_cast<int32_t>(U_ILLEGAL_ARGUMENT_ERROR));
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  MaybeLocal<Object> result;
  const char* data = input.data();
  size_t length = input.length();
  // Picks the routine by pair. UTF-16 to itself still goes through ICU instead of being copied, so
  // its content is checked on the way.
  if (from == UCS2) {
    if (to == UTF8)
      result = TranscodeUtf8FromUcs2(env, data, length, &status);
    else if (to == UCS2)
      result = TranscodeGeneral(env, from_name, to_name, data, length,
                                &status);
    else
      result = TranscodeFromUcs2(env, to_name, data, length, &status);
  } else if (to == UCS2) {
    // With UCS2 handled above as a source, what remains besides UTF-8 is ASCII and Latin-1, which
    // share the widening loop.
    if (from == UTF8)
      result = TranscodeUcs2FromUtf8(env, data, length, &status);
    else
      result = TranscodeLatin1ToUcs2(env, data, length, &status);
  } else {
    result = TranscodeGeneral(env, from_name, to_name, data, length, &status);
  }
  Local<Object> buffer;
  if (result.ToLocal(&buffer)) {
    // If making the Buffer failed while the status is still a success, neither branch applies and
    // the return value stays unset.
    args.GetReturnValue().Set(buffer);
  } else if (U_FAILURE(status)) {
    args.GetReturnValue().Set(static_cast<int32_t>(status));
  }
}

void ICUErrorName(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsInt32());
  UErrorCode status = static_cast<UErrorCode>(args[0].As<Int32>()->Value());
  args.GetReturnValue().Set(
      OneByteString(args.GetIsolate(), u_errorName(status)));
}

// Terminal columns for one code point: 2, 1 or 0. The cases fall through from the widest class to
// the narrowest, so their order matters. U+4E2D is wide and gives 2, 'a' gives 1, a newline is a
// control character and gives 0.
int ColumnWidth(UChar32 codepoint, bool ambiguous_as_full_width) {
  const int eaw = u_getIntPropertyValue(codepoint, UCHAR_EAST_ASIAN_WIDTH);
  switch (eaw) {
    case U_EA_FULLWIDTH:
    case U_EA_WIDE:
      return 2;
    case U_EA_AMBIGUOUS:
      if (ambiguous_as_full_width) return 2;
      [[fallthrough]];
    case U_EA_NEUTRAL:
      // Reached by ambiguous characters as well, when they aren't counted as full width: those
      // drawn as emoji by default take two columns anyway.
      if (u_hasBinaryProperty(codepoint, UCHAR_EMOJI_PRESENTATION)) return 2;
      [[fallthrough]];
    case U_EA_HALFWIDTH:
    case U_EA_NARROW:
    default: {
      // The soft hyphen is a format character (Cf), so the mask below would give it 0; this test
      // has to come first.
      if (codepoint == 0x00AD) return 1;  // soft hyphen
      const uint32_t zero_width_mask =
          U_GC_MN_MASK | U_GC_ME_MASK | U_GC_CC_MASK | U_GC_CF_MASK;
      // Nonspacing and enclosing marks, control and format characters take no column of their own.
      // The zero-width joiner U+200D is among them, which GetStringWidth relies on.
      if ((U_GET_GC_MASK(codepoint) & zero_width_mask) != 0 ||
          u_hasBinaryProperty(codepoint, UCHAR_EMOJI_MODIFIER)) {
        return 0;
      }
      return 1;
    }
  }
}

void GetStringWidthBinding(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(isolate, args[0]->IsString());
  // The two options default differently: ambiguous characters are wide only for an explicit
  // `true`, while emoji sequences are expanded unless the argument is `false`.
  bool ambiguous_as_full_width = args[1]->IsTrue();
  bool expand_emoji_sequence = !args[2]->IsBoolean() || args[2]->IsTrue();
  TwoByteValue value(isolate, args[0]);
  args.GetReturnValue().Set(GetStringWidth(value.out(), value.length(),
                                           ambiguous_as_full_width,
                                           expand_emoji_sequence));
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Realm* realm = Realm::GetCurrent(context);
  Isolate* isolate = realm->isolate();
  IsolateData* isolate_data = realm->isolate_data();
  // The template is kept per isolate, and this function runs for each context that loads the
  // binding, so only the first run creates it. The internal fields are what lets an instance carry
  // its native object.
  if (isolate_data->i18n_converter_template().IsEmpty()) {
    Local<ObjectTemplate> t = ObjectTemplate::New(isolate);
    t->SetInternalFieldCount(BaseObject::kInternalFieldCount);
    isolate_data->set_i18n_converter_template(t);
  }
  // The methods marked as free of side effects can be run by the debugger's eager evaluation.
  // Decode isn't among them, as it changes the converter's state.
  SetMethodNoSideEffect(context, target, "getStringWidth",
                        GetStringWidthBinding);
  SetMethodNoSideEffect(context, target, "icuErrName", ICUErrorName);
  SetMethod(context, target, "transcode", Transcode);
  SetMethod(context, target, "getConverter", ConverterObject::Create);
  SetMethod(context, target, "decode", ConverterObject::Decode);
  SetMethodNoSideEffect(context, target, "hasConverter",
                        ConverterObject::Has);
}

// Has to list each native callback that Initialize installs: a startup snapshot can only refer to
// functions registered here. A method added there needs a line here.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetStringWidthBinding);
  registry->Register(ICUErrorName);
  registry->Register(Transcode);
  registry->Register(ConverterObject::Create);
  registry->Register(ConverterObject::Decode);
  registry->Register(ConverterObject::Has);
}

}  // namespace

// Adds up columns by code point. With expansion off, an emoji right after a zero-width joiner adds
// nothing: man, joiner, woman (U+1F468 U+200D U+1F469) is 2 + 0 + 0 = 2, and with expansion on 2 +
// 0 + 2 = 4.
uint32_t GetStringWidth(const uint16_t* text, size_t length,
                        bool ambiguous_as_full_width,
                        bool expand_emoji_sequence) {
  uint32_t width = 0;
  UChar32 previous = 0;
  size_t i = 0;
  while (i < length) {
    UChar32 c = text[i++];
    // The bounds check comes before the look at the next unit, so a lead surrogate at the end of
    // the text is safe to meet. An unpaired surrogate is measured by itself.
    if (U16_IS_LEAD(c) && i < length && U16_IS_TRAIL(text[i])) {
      c = U16_GET_SUPPLEMENTARY(c, text[i]);
      i++;
    }
    // A joined emoji draws as one picture with the one before it.
    if (!expand_emoji_sequence && previous == 0x200D &&
        (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
         u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER))) {
      // Must be updated before skipping as well: otherwise `previous` would still hold the joiner,
      // and an emoji following this one directly would be skipped too.
      previous = c;
      continue;
    }
    width += ColumnWidth(c, ambiguous_as_full_width);
    previous = c;
  }
  return width;
}

}  // namespace i18n

VORN_BINDING_CONTEXT_AWARE_INTERNAL(icu, i18n::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(icu, i18n::RegisterExternalReferences)

}  // namespace vorn
