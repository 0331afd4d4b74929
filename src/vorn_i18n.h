// The runtime's direct uses of ICU: streaming converters behind the text
// decoder, buffer transcoding, ICU error names and terminal string width.
#ifndef SRC_VORN_I18N_H_
#define SRC_VORN_I18N_H_

#include <unicode/ucnv.h>

#include <cstdint>
#include <string>

#include "base_object.h"
#include "v8.h"

namespace vorn {
namespace i18n {

// Points ICU at a data directory; an empty path keeps the built-in data.
// On failure `error` holds ICU's error name.
bool InitializeICUDirectory(const std::string& path, std::string* error);
// Sets ICU's process-wide default time zone (for embedders).
void SetDefaultTimeZone(const char* tzid);

enum ConverterFlags : uint32_t {
  CONVERTER_FLAGS_FLUSH = 0x1,
  CONVERTER_FLAGS_FATAL = 0x2,
  CONVERTER_FLAGS_IGNORE_BOM = 0x4,
  CONVERTER_FLAGS_UNICODE = 0x8,
  CONVERTER_FLAGS_BOM_SEEN = 0x10,
};

// Owns one ICU converter.
class Converter {
 public:
  explicit Converter(const char* name, const char* sub = nullptr);
  explicit Converter(UConverter* converter, const char* sub = nullptr);
  ~Converter() { ucnv_close(conv_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  void set_subst_chars(const char* sub);
  void reset() { ucnv_reset(conv_); }
  int8_t min_char_size() const { return ucnv_getMinCharSize(conv_); }
  int8_t max_char_size() const { return ucnv_getMaxCharSize(conv_); }
  UConverter* conv() const { return conv_; }

 private:
  UConverter* conv_ = nullptr;
};

class ConverterObject final : public BaseObject, public Converter {
 public:
  ConverterObject(Realm* realm, v8::Local<v8::Object> wrap,
                  UConverter* converter, int flags, const char* sub = nullptr);

  static void Create(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Decode(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Has(const v8::FunctionCallbackInfo<v8::Value>& args);

  bool unicode() const { return flags_ & CONVERTER_FLAGS_UNICODE; }
  bool ignore_bom() const { return flags_ & CONVERTER_FLAGS_IGNORE_BOM; }
  bool bom_seen() const { return flags_ & CONVERTER_FLAGS_BOM_SEEN; }
  void set_bom_seen(bool seen) {
    if (seen)
      flags_ |= CONVERTER_FLAGS_BOM_SEEN;
    else
      flags_ &= ~CONVERTER_FLAGS_BOM_SEEN;
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ConverterObject)
  SET_SELF_SIZE(ConverterObject)

 private:
  int flags_;
};

// The display width of UTF-16 text in terminal columns.
uint32_t GetStringWidth(const uint16_t* text, size_t length,
                        bool ambiguous_as_full_width,
                        bool expand_emoji_sequence);

}  // namespace i18n
}  // namespace vorn

#endif  // SRC_VORN_I18N_H_
