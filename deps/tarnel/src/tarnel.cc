// The library entry points and its C interface.
#include "tarnel.h"

#include <new>

#include "cjs_lexer.h"
#include "tarnel_c.h"

namespace lexer {
namespace {

// Runs the lexer for C++ callers and wraps the outcome in a heap handle for C callers. A failed
// parse leaves its code and location in thread-local variables, so they must be read on the
// parsing thread before its next parse. The C accessors go through shared helpers that turn a null
// handle, a failed parse or a bad index into an empty or zero answer.
thread_local std::optional<lexer_error> last_error;
thread_local std::optional<error_location> last_error_location;

// Line and column (both from 1, the column in bytes) of byte `offset`; CR LF,
// a lone CR and a lone LF each end a line.
error_location Locate(std::string_view source, long offset) {
  error_location location{1, 1};
  for (long i = 0; i < offset; ++i) {
    char c = source[i];
    if (c == '\r' && i + 1 < offset && source[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      ++location.line;
      location.column = 1;
    } else {
      ++location.column;
    }
  }
  return location;
}

}  // namespace

std::optional<lexer_analysis> parse_commonjs(std::string_view source) {
  // Cleared first, so a successful parse leaves no error from an earlier one.
  last_error.reset();
  last_error_location.reset();
  lexer_analysis result;
  CJSLexer lexer(source, result);
  if (lexer.parse()) return result;
  last_error = lexer.error();
  last_error_location = Locate(source, lexer.error_position());
  return std::nullopt;
}

std::optional<lexer_error> get_last_error() { return last_error; }

std::optional<error_location> get_last_error_location() {
  return last_error_location;
}

}  // namespace lexer

// An empty result means the parse failed, so a non-null handle alone does not mean success.
struct tarnel_analysis {
  std::optional<lexer::lexer_analysis> result;
};

namespace {

const lexer::export_entry* Entry(const tarnel_analysis* handle, size_t index,
                                 bool reexport) {
  if (handle == nullptr || !handle->result) return nullptr;
  const auto& list =
      reexport ? handle->result->reexports : handle->result->exports;
  return index < list.size() ? &list[index] : nullptr;
}

tarnel_string Name(const lexer::export_entry* entry) {
  if (entry == nullptr) return {nullptr, 0};
  // Borrows the bytes of the name without copying; callers must go by the length, as no terminator
  // is added.
  return {entry->name.data(), entry->name.size()};
}

size_t Count(const tarnel_analysis* handle, bool reexport) {
  if (handle == nullptr || !handle->result) return 0;
  return reexport ? handle->result->reexports.size()
                  : handle->result->exports.size();
}

}  // namespace

extern "C" {

tarnel_analysis* tarnel_parse_commonjs(const char* input, size_t length,
                                       tarnel_location* location) {
  // Zero means "no location", since real lines and columns start at 1.
  if (location != nullptr) *location = {0, 0};
  // The nothrow form reports a failed allocation to C callers as a null handle.
  auto* handle = new (std::nothrow) tarnel_analysis;
  if (handle == nullptr) return nullptr;
  // A null input is parsed as empty source, whatever length says.
  std::string_view source =
      input == nullptr ? std::string_view() : std::string_view(input, length);
  handle->result = lexer::parse_commonjs(source);
  if (!handle->result && location != nullptr) {
    if (auto where = lexer::get_last_error_location())
      *location = {where->line, where->column};
  }
  return handle;
}

int tarnel_is_valid(const tarnel_analysis* handle) {
  return handle != nullptr && handle->result.has_value();
}

void tarnel_free(tarnel_analysis* handle) { delete handle; }

size_t tarnel_get_exports_count(const tarnel_analysis* handle) {
  return Count(handle, false);
}

size_t tarnel_get_reexports_count(const tarnel_analysis* handle) {
  return Count(handle, true);
}

tarnel_string tarnel_get_export_name(const tarnel_analysis* handle,
                                     size_t index) {
  return Name(Entry(handle, index, false));
}

tarnel_string tarnel_get_reexport_name(const tarnel_analysis* handle,
                                       size_t index) {
  return Name(Entry(handle, index, true));
}

uint32_t tarnel_get_export_line(const tarnel_analysis* handle, size_t index) {
  const lexer::export_entry* entry = Entry(handle, index, false);
  // Returns 0 when there is no such entry.
  return entry != nullptr ? entry->line : 0;
}

uint32_t tarnel_get_reexport_line(const tarnel_analysis* handle,
                                  size_t index) {
  const lexer::export_entry* entry = Entry(handle, index, true);
  return entry != nullptr ? entry->line : 0;
}

// Belongs to the calling thread, not to a handle; -1 means its latest parse succeeded or none has
// run.
int tarnel_get_last_error(void) {
  std::optional<lexer::lexer_error> error = lexer::get_last_error();
  return error ? static_cast<int>(*error) : -1;
}

// Keep in step with the numbers in tarnel_get_version_components.
const char* tarnel_get_version(void) { return "1.2.2"; }

tarnel_version_components tarnel_get_version_components(void) {
  return {1, 2, 2};
}

}  // extern "C"
