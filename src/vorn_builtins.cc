// The built-in loader's source side and its code-cache table.

#include "vorn_builtins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string_view>
#include <utility>

#include "debug_utils.h"
#include "halvex_transcode.h"
#include "util.h"

namespace vorn::builtins {

namespace {

// Externalised built-ins: texts read from files, one per id for the whole
// process, kept until exit. Reading and converting happens under the mutex,
// so two loaders that ask for the same id at once get the same text.
std::mutex externalized_builtins_mutex;
std::unordered_map<std::string, std::unique_ptr<StaticExternalByteResource>>
    externalized_builtin_sources;

[[noreturn]] void FatalLoaderError(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  std::fflush(stderr);
  std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         text.compare(0, prefix.size(), prefix) == 0;
}

// The whole regular file, or a negative error.
int ReadWholeFile(const char* path, std::string* out) {
  // Non-blocking: a FIFO must not hold the open; it is refused below.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -EINVAL;
  }
  out->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = -errno;
      close(fd);
      return error;
    }
    if (n == 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  return close(fd) == 0 ? 0 : -errno;
}

// The width and UTF-16 length of a valid UTF-8 text.
void MeasureUtf8(std::string_view text, size_t* code_units, bool* one_byte) {
  *code_units = 0;
  *one_byte = true;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Two-byte sequences from C2 and C3 encode U+0080 to U+00FF.
    if (length > 2 || lead > 0xC3) *one_byte = false;
    *code_units += length == 4 ? 2 : 1;
    i += length;
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& output, const CodeCacheInfo& info) {
  return output << "<builtins::CodeCacheInfo id=" << info.id
                << ", length=" << info.data.length;
}

std::string BuiltinScriptName(const std::string& id) { return "vorn:" + id; }

std::string ResolveRequestForBuiltin(const std::string& specifier) {
  if (specifier.size() >= 2 && specifier.compare(0, 2, "./") == 0) {
    // "./name.mjs" -> "internal/deps/v8/tools/name"; the last four
    // characters are dropped whatever they are, and a specifier too short
    // to have them keeps all of its name.
    size_t name_length = specifier.size() >= 6 ? specifier.size() - 6 : std::string::npos;
    return "internal/deps/v8/tools/" + specifier.substr(2, name_length);
  }
  return specifier;
}

// The executable links the generated code caches, whose definition replaces
// this one; tools and tests that link only the runtime get none.
__attribute__((weak)) const std::vector<CodeCacheInfo>& EmbeddedCodeCache() {
  static const std::vector<CodeCacheInfo> none;
  return none;
}

BuiltinLoader::BuiltinLoader()
    : config_text_(&ConfigResource()),
      shared_code_cache_(std::make_shared<BuiltinCodeCache>()) {
  InitializeBuiltinSourceTexts();
  // Share the process-wide table; the empty table made above is dropped.
  source_table_ = GlobalSourceMap();
}

BuiltinLoader::~BuiltinLoader() {
  for (auto& [id, module] : source_text_modules_) module.Reset();
  source_text_modules_.clear();
  shared_code_cache_.reset();
  eager_compile_ids_.clear();
}

BuiltinLoader::BuiltinIds BuiltinLoader::GetBuiltinIds() const {
  const BuiltinSourceMap* map;
  {
    auto table = source_table_.read();
    map = &*table;
  }
  return BuiltinIds(*map);
}

bool BuiltinLoader::Exists(const char* id) {
  auto table = source_table_.read();
  return table->find(id) != table->end();
}

bool BuiltinLoader::IsPlaceholder(const char* id) {
  auto table = source_table_.read();
  auto it = table->find(id);
  return it != table->end() && it->second.placeholder;
}

BuiltinRequireCategories BuiltinLoader::GetBuiltinCategories() const {
  BuiltinRequireCategories result;
  // Modules that exist only for the runtime itself, or that only load with
  // the "vorn:" scheme.
  result.cannot_be_required = {
      "ffi",  "quic", "sqlite", "stream/iter", "sys", "vfs", "wasi",
      "zlib/iter", "internal/test/binding", "internal/v8_prof_polyfill",
  };
  static constexpr std::string_view kInternalPrefixes[] = {
      "internal/bootstrap/", "internal/per_context/", "internal/deps/",
      "internal/main/"};
  auto table = source_table_.read();
  for (const auto& [id, entry] : *table) {
    for (std::string_view prefix : kInternalPrefixes) {
      if (StartsWith(id, prefix)) result.cannot_be_required.insert(id);
    }
  }
  for (const auto& [id, entry] : *table) {
    if (result.cannot_be_required.count(id) == 0)
      result.can_be_required.insert(id);
  }
  return result;
}

const BuiltinSource* BuiltinLoader::LoadBuiltinSource(v8::Isolate* isolate,
                                                      const char* id) {
  {
    auto table = source_table_.read();
    auto it = table->find(id);
    if (it != table->end()) return &it->second;
  }
  FatalLoaderError("Cannot find native builtin: \"" + std::string(id) + "\".\n");
}

v8::Local<v8::String> BuiltinLoader::GetConfigString(v8::Isolate* isolate) {
  // ASCII only; the engine copies it (it has no one-byte external strings).
  return v8::String::NewFromUtf8(isolate, config_text_->data(),
                                 v8::NewStringType::kNormal,
                                 static_cast<int>(config_text_->length()))
      .ToLocalChecked();
}

const BuiltinSource* BuiltinLoader::AddFromDisk(const char* id,
                                                const std::string& filename,
                                                const BuiltinText& source) {
  BuiltinSourceType type = GetBuiltinSourceType(id, filename);
  auto table = source_table_.write();
  auto [it, inserted] = table->insert_or_assign(
      id, BuiltinSource{id, source, type, TextIsPlaceholder(source.view())});
  return &it->second;
}

const BuiltinSource* BuiltinLoader::AddExternalizedBuiltin(
    const char* id, const char* filename) {
  const StaticExternalByteResource* resource;
  {
    std::lock_guard<std::mutex> lock(externalized_builtins_mutex);
    auto it = externalized_builtin_sources.find(id);
    if (it == externalized_builtin_sources.end()) {
      auto text = std::make_shared<std::string>();
      int error = ReadWholeFile(filename, text.get());
      if (error != 0) {
        FatalLoaderError("Cannot load externalized builtin: \"" +
                         std::string(id) + ":" + filename + "\".\n");
      }
      // A file that is not UTF-8 must not turn into an empty module.
      if (!halvex::ValidateUtf8(text->data(), text->size())) {
        FatalLoaderError("Cannot load externalized builtin: \"" +
                         std::string(id) + ":" + filename +
                         "\": not valid UTF-8.\n");
      }
      size_t code_units;
      bool one_byte;
      MeasureUtf8(*text, &code_units, &one_byte);
      auto made = std::make_unique<StaticExternalByteResource>(
          text->c_str(), text->size(), code_units,
          one_byte ? Width::kOneByte : Width::kTwoByte,
          std::shared_ptr<const void>(text, text.get()));
      auto [stored, inserted] =
          externalized_builtin_sources.emplace(id, std::move(made));
      CHECK(inserted);
      it = stored;
    }
    resource = it->second.get();
  }
  return AddFromDisk(id, filename, BuiltinText(resource));
}

void BuiltinLoader::CopySourceAndCodeCacheReferenceFrom(
    const BuiltinLoader* other) {
  shared_code_cache_ = other->shared_code_cache_;
  source_table_ = other->source_table_;
}

namespace {

// The table lists the start-up built-ins first, in the order a start
// compiles them, so a scan finds those within a few records.
const CodeCacheInfo* FindEmbedded(const std::vector<CodeCacheInfo>* table,
                                  const std::string& id) {
  if (table == nullptr) return nullptr;
  for (const CodeCacheInfo& info : *table) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

}  // namespace

void BuiltinLoader::RefreshCodeCache(const std::vector<CodeCacheInfo>& in) {
  ReaderWriterLock::ExclusiveScope lock(shared_code_cache_->lock);
  auto& entries = shared_code_cache_->entries;
  entries.reserve(entries.size() + in.size());
  for (const CodeCacheInfo& info : in) {
    if (FindEmbedded(shared_code_cache_->embedded, info.id) != nullptr) continue;
    entries.try_emplace(info.id, info.data);
  }
  shared_code_cache_->has_cached_builtins = true;
}

void BuiltinLoader::UseEmbeddedCodeCache() {
  ReaderWriterLock::ExclusiveScope lock(shared_code_cache_->lock);
  const std::vector<CodeCacheInfo>* table = &EmbeddedCodeCache();
  // Records already stored keep their place (they are looked up first), as
  // they would against a copy.
  shared_code_cache_->embedded = table;
  shared_code_cache_->has_cached_builtins = true;
}

bool BuiltinLoader::has_cached_builtins() const {
  ReaderWriterLock::SharedScope lock(shared_code_cache_->lock);
  return shared_code_cache_->has_cached_builtins;
}

BuiltinCodeCacheData BuiltinLoader::FindCodeCache(const std::string& id) {
  ReaderWriterLock::ExclusiveScope lock(shared_code_cache_->lock);
  auto it = shared_code_cache_->entries.find(id);
  if (it != shared_code_cache_->entries.end()) return it->second;
  const CodeCacheInfo* embedded = FindEmbedded(shared_code_cache_->embedded, id);
  if (embedded == nullptr) return {};
  return embedded->data;
}

}  // namespace vorn::builtins
