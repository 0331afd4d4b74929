#ifndef SRC_BUILTIN_SOURCE_TABLE_H_
#define SRC_BUILTIN_SOURCE_TABLE_H_

// The process-wide table of built-in script modules: module id -> source
// text and kind. The texts live in the executable's read-only data (the
// generated unit vorn_javascript.cc) and are never copied into the table.
//
// Texts are UTF-8. The engine compiles UTF-8 in place and has no one-byte
// external strings, so Latin-1 storage would only force a conversion. Each
// resource still knows the width its text has as an engine string (one byte
// per character when every character is at most U+00FF) and its length in
// UTF-16 code units.

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "builtin_info.h"
#include "threadsafe_copy.h"

namespace vorn {

// One built-in text in memory that lives for the whole process. `owner`
// is empty for the compiled-in texts and keeps a heap buffer alive for a
// text read from a file.
class StaticExternalByteResource {
 public:
  enum class Width { kOneByte, kTwoByte };

  constexpr StaticExternalByteResource(const char* data, size_t length,
                                       size_t code_units, Width width)
      : data_(data), length_(length), code_units_(code_units), width_(width) {}
  StaticExternalByteResource(const char* data, size_t length,
                             size_t code_units, Width width,
                             std::shared_ptr<const void> owner)
      : data_(data),
        length_(length),
        code_units_(code_units),
        width_(width),
        owner_(std::move(owner)) {}

  StaticExternalByteResource(const StaticExternalByteResource&) = delete;
  StaticExternalByteResource& operator=(const StaticExternalByteResource&) =
      delete;

  // UTF-8 bytes; a NUL follows them but is not counted in length().
  const char* data() const { return data_; }
  size_t length() const { return length_; }
  std::string_view view() const { return {data_, length_}; }
  // Length of the text as an engine string, in UTF-16 code units.
  size_t code_units() const { return code_units_; }
  Width width() const { return width_; }
  bool is_one_byte() const { return width_ == Width::kOneByte; }

 private:
  const char* data_;
  size_t length_;
  size_t code_units_;
  Width width_;
  std::shared_ptr<const void> owner_;
};

namespace builtins {

using Width = StaticExternalByteResource::Width;

// A built-in text held by reference; owns nothing. (The texts are UTF-8,
// so util.h's UnionBytes over one- and two-byte engine resources does not
// fit them.)
class BuiltinText {
 public:
  constexpr BuiltinText() = default;
  constexpr explicit BuiltinText(const StaticExternalByteResource* resource)
      : resource_(resource) {}

  const StaticExternalByteResource* resource() const { return resource_; }
  bool is_one_byte() const { return resource_->is_one_byte(); }
  const char* data() const { return resource_->data(); }
  size_t length() const { return resource_->length(); }
  std::string_view view() const { return resource_->view(); }

 private:
  const StaticExternalByteResource* resource_ = nullptr;
};

// Whether a built-in's text is a placeholder for a module not written yet:
// its first comment, within the first 512 bytes, carries the marker (a
// real module that reuses the words further down is not one).
// tools/builtins/generate_table.py applies the same rule to the compiled-in
// texts at build time.
bool TextIsPlaceholder(std::string_view text);

struct BuiltinSource {
  std::string id;
  BuiltinText source;
  BuiltinSourceType type;
  // Decided when the entry is made, so that asking reads no text (the
  // compiled-in texts' pages stay untouched until a text is needed).
  bool placeholder = false;
};

// Ordered by byte-wise comparison of the ids.
using BuiltinSourceMap = std::map<std::string, BuiltinSource>;
using BuiltinSourceTable = ThreadsafeCopyOnWrite<BuiltinSourceMap>;

// One row of the generated unit.
struct GeneratedBuiltin {
  const char* id;
  const StaticExternalByteResource* resource;
  BuiltinSourceType type;
  bool placeholder;
};

// Provided by the generated unit.
std::span<const GeneratedBuiltin> GeneratedBuiltins();
// The script resources in the fixed resource order (dependency packages,
// library scripts by file name, ES modules by file name); the configuration
// text is not among them.
std::span<const StaticExternalByteResource* const> BuiltinResourcesInOrder();
// The build configuration text (JSON); not an entry of the table.
const StaticExternalByteResource& ConfigResource();

// The table of every compiled-in built-in, built on first use and never
// written afterwards; loaders share it and copy it only when they add a
// source of their own.
const BuiltinSourceTable& GlobalSourceMap();

}  // namespace builtins
}  // namespace vorn

#endif  // SRC_BUILTIN_SOURCE_TABLE_H_
