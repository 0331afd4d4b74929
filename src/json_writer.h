// A streaming JSON writer: every call goes straight into the stream, no
// document is built in memory. Used by the diagnostic report. Calls are not
// checked for nesting; the caller opens and closes in matching order.
#ifndef SRC_JSON_WRITER_H_
#define SRC_JSON_WRITER_H_

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "json_utils.h"

namespace vorn {

class JSONWriter {
 public:
  struct Null {};
  // Text that already is JSON (a worker's report), spliced in re-indented.
  struct ForeignJSON {
    std::string as_string;
  };

  JSONWriter(std::ostream& out, bool compact) : out_(out), compact_(compact) {}

  void json_start() {
    Separator();
    LineStart();
    out_ << '{';
    Open();
  }
  void json_end() { Close('}'); }
  void json_objectstart(std::string_view key) { OpenMember(key, '{'); }
  // Closes an object; closing the outermost one also ends the line.
  void json_objectend() {
    Close('}');
    if (indent_ == 0) out_ << '\n';
  }
  void json_arraystart(std::string_view key) { OpenMember(key, '['); }
  void json_arrayend() { Close(']'); }

  template <typename T>
  void json_keyvalue(std::string_view key, const T& value) {
    Separator();
    LineStart();
    write_string(key);
    out_ << ':';
    if (!compact_) out_ << ' ';
    WriteValue(value);
    state_ = kAfterItem;
  }

  template <typename T>
  void json_element(const T& value) {
    Separator();
    LineStart();
    WriteValue(value);
    state_ = kAfterItem;
  }

  void write_string(std::string_view text) {
    out_ << '"';
    bool plain = true;
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain)
      out_ << text;
    else
      out_ << EscapeJsonChars(text);
    out_ << '"';
  }

 private:
  enum State { kContainerStart = 0, kAfterItem = 1 };

  void Separator() {
    if (state_ == kAfterItem) out_ << ',';
  }
  void LineStart() {
    if (compact_) return;
    out_ << '\n';
    for (int i = 0; i < indent_; i++) out_ << ' ';
  }
  void Open() {
    indent_ += 2;
    state_ = kContainerStart;
  }
  void OpenMember(std::string_view key, char bracket) {
    Separator();
    LineStart();
    write_string(key);
    out_ << ':';
    if (!compact_) out_ << ' ';
    out_ << bracket;
    Open();
  }
  void Close(char bracket) {
    if (!compact_) out_ << '\n';
    indent_ -= 2;
    if (!compact_)
      for (int i = 0; i < indent_; i++) out_ << ' ';
    out_ << bracket;
    state_ = kAfterItem;
  }

  void WriteValue(Null) { out_ << "null"; }
  void WriteValue(bool value) { out_ << (value ? "true" : "false"); }
  void WriteValue(const ForeignJSON& value) {
    out_ << Reindent(value.as_string, indent_);
  }
  void WriteValue(const std::string& value) { write_string(value); }
  void WriteValue(std::string_view value) { write_string(value); }
  void WriteValue(const char* value) { write_string(value); }
  void WriteValue(char* value) { write_string(value); }
  template <typename T>
  void WriteValue(const T& value) {
    if constexpr (std::is_array_v<T>) {
      write_string(std::string_view(value));
    } else {
      static_assert(std::is_arithmetic_v<T>, "no JSON form for this type");
      out_ << value;
    }
  }

  std::ostream& out_;
  const bool compact_;
  int indent_ = 0;
  State state_ = kContainerStart;
};

}  // namespace vorn

#endif  // SRC_JSON_WRITER_H_
