/*
 * Builds JSON text by appending to one string. The Set calls and the named Begin calls write a key
 * first, the Append calls and the unnamed Begin calls only a separator, and first_item_ carries
 * the comma state from call to call. Nesting is not tracked: a Begin needs its matching End, keyed
 * calls belong in objects and unkeyed ones in arrays. The two argument classes build such a value
 * afresh whenever their text is asked for.
 */
#include "tracing/traced_value.h"

#include <unicode/utf8.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vorn_metadata.h"

namespace vorn {
namespace tracing {

namespace {

// Code point by code point: controls and everything outside printable
// ASCII as \uXXXX (surrogate pairs above U+FFFF); ill-formed UTF-8 as
// U+FFFD.
std::string EscapeString(const char* value) {
  std::string result = "\"";
  const auto* bytes = reinterpret_cast<const uint8_t*>(value);
  // The text ends at the first NUL, also for callers that hold a std::string, since they pass
  // c_str().
  const int32_t length = static_cast<int32_t>(std::strlen(value));
  char buffer[16];
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT has already moved i past the bad bytes, so the loop goes on behind them.
    if (c < 0) c = 0xFFFD;
    switch (c) {
      case '\b': result += "\\b"; break;
      case '\f': result += "\\f"; break;
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      case '\t': result += "\\t"; break;
      case '\\': result += "\\\\"; break;
      case '"': result += "\\\""; break;
      default:
        if (c < 32 || c > 126) {
          if (c > 0xFFFF) {
            std::snprintf(buffer, sizeof(buffer), "\\u%04X\\u%04X",
                          static_cast<unsigned>(U16_LEAD(c)),
                          static_cast<unsigned>(U16_TRAIL(c)));
          } else {
            std::snprintf(buffer, sizeof(buffer), "\\u%04X",
                          static_cast<unsigned>(c));
          }
          result += buffer;
        } else {
          result += static_cast<char>(c);
        }
    }
  }
  result += '"';
  return result;
}

// JSON has no literals for NaN and the infinities, so they become quoted strings. %g keeps six
// significant digits: 1234567 becomes 1.23457e+06.
std::string DoubleToString(double value) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  if (value == 0) return "0";
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%g", value);
  return buffer;
}

}  // namespace

std::unique_ptr<TracedValue> TracedValue::Create() {
  return std::make_unique<TracedValue>(false);
}

std::unique_ptr<TracedValue> TracedValue::CreateArray() {
  return std::make_unique<TracedValue>(true);
}

TracedValue::TracedValue(bool root_is_array) : root_is_array_(root_is_array) {}

// Writes separator and key together, so the value that follows is appended without WriteComma. The
// name goes in unescaped and must hold no quote, backslash or control character.
void TracedValue::WriteName(const char* name) {
  WriteComma();
  data_ += '"';
  data_ += name;
  data_ += "\":";
}

void TracedValue::WriteComma() {
  if (first_item_)
    first_item_ = false;
  else
    data_ += ',';
}

void TracedValue::SetInteger(const char* name, int64_t value) {
  WriteName(name);
  data_ += std::to_string(value);
}

void TracedValue::SetDouble(const char* name, double value) {
  WriteName(name);
  data_ += DoubleToString(value);
}

void TracedValue::SetBoolean(const char* name, bool value) {
  WriteName(name);
  data_ += value ? "true" : "false";
}

void TracedValue::SetNull(const char* name) {
  WriteName(name);
  data_ += "null";
}

void TracedValue::SetString(const char* name, const char* value) {
  WriteName(name);
  data_ += EscapeString(value);
}

void TracedValue::BeginDictionary(const char* name) {
  WriteName(name);
  data_ += '{';
  first_item_ = true;
}

void TracedValue::BeginArray(const char* name) {
  WriteName(name);
  data_ += '[';
  first_item_ = true;
}

void TracedValue::AppendInteger(int64_t value) {
  WriteComma();
  data_ += std::to_string(value);
}

void TracedValue::AppendDouble(double value) {
  WriteComma();
  data_ += DoubleToString(value);
}

void TracedValue::AppendBoolean(bool value) {
  WriteComma();
  data_ += value ? "true" : "false";
}

void TracedValue::AppendNull() {
  WriteComma();
  data_ += "null";
}

void TracedValue::AppendString(const char* value) {
  WriteComma();
  data_ += EscapeString(value);
}

void TracedValue::BeginDictionary() {
  WriteComma();
  data_ += '{';
  first_item_ = true;
}

void TracedValue::BeginArray() {
  WriteComma();
  data_ += '[';
  first_item_ = true;
}

void TracedValue::EndDictionary() {
  data_ += '}';
  // The object just closed is itself an item of its parent, so whatever follows there needs a
  // comma, even if the object was empty. That is why Begin need not save the outer state.
  first_item_ = false;
}

void TracedValue::EndArray() {
  data_ += ']';
  first_item_ = false;
}

// data_ holds only what lies between the outer brackets. They are added to the output alone, so a
// value can be written repeatedly and an empty one gives {} or [].
void TracedValue::AppendAsTraceFormat(std::string* out) const {
  *out += root_is_array_ ? '[' : '{';
  *out += data_;
  *out += root_is_array_ ? ']' : '}';
}

std::unique_ptr<TracedValue> EnvironmentArgs::Cast() const {
  auto traced = TracedValue::Create();
  traced->BeginArray("args");
  for (const std::string& arg : args_) traced->AppendString(arg);
  traced->EndArray();
  traced->BeginArray("exec_args");
  for (const std::string& arg : exec_args_) traced->AppendString(arg);
  traced->EndArray();
  return traced;
}

std::unique_ptr<TracedValue> ProcessMeta::Cast() const {
  auto traced = TracedValue::Create();
  traced->BeginDictionary("versions");
  // The temporary string gives SetString a terminated key and lives until the call returns.
  for (const auto& [name, version] : per_process::metadata.versions.pairs())
    traced->SetString(std::string(name).c_str(), std::string(version));
  traced->EndDictionary();
  traced->SetString("arch", per_process::metadata.arch);
  traced->SetString("platform", per_process::metadata.platform);
  traced->BeginDictionary("release");
  traced->SetString("name", per_process::metadata.release.name);
  traced->EndDictionary();
  return traced;
}

}  // namespace tracing
}  // namespace vorn
