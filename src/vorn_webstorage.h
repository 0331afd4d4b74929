// The "webstorage" binding: the Web Storage `Storage` class, keeping its
// items in an SQLite database opened on first use (a file for
// localStorage, ":memory:" for sessionStorage).
#ifndef SRC_VORN_WEBSTORAGE_H_
#define SRC_VORN_WEBSTORAGE_H_

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "base_object.h"
#include "v8.h"

namespace vorn {
namespace webstorage {

struct conn_deleter {
  void operator()(sqlite3* connection) const noexcept;
};
using DatabasePointer = std::unique_ptr<sqlite3, conn_deleter>;

struct stmt_deleter {
  void operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
  }
};
using StatementPointer = std::unique_ptr<sqlite3_stmt, stmt_deleter>;

class Storage : public BaseObject {
 public:
  Storage(Environment* env, v8::Local<v8::Object> object,
          std::string location);

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);

  // Every item as UTF-16 text; empty when the database cannot be opened
  // (the open's exception is then pending).
  std::unordered_map<std::u16string, std::u16string> GetAll();

  v8::Maybe<void> Clear();
  v8::MaybeLocal<v8::Array> Enumerate();
  v8::MaybeLocal<v8::Value> Length();
  v8::MaybeLocal<v8::Value> Load(v8::Local<v8::Name> name);
  v8::MaybeLocal<v8::Value> LoadKey(int index);
  v8::Maybe<void> Remove(v8::Local<v8::Name> name);
  v8::Maybe<void> Store(v8::Local<v8::Name> name, v8::Local<v8::Value> value);

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "Storage"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  v8::Maybe<void> Open();
  // ERR_INVALID_STATE with SQLite's text for the code, carrying SQLite's
  // own account of the failure as its cause.
  void ThrowSQLiteError(int code, sqlite3* connection);
  bool Prepare(const char* sql, StatementPointer* out);

  std::string location_;
  DatabasePointer db_;
  v8::Global<v8::Map> symbols_;
};

}  // namespace webstorage
}  // namespace vorn

#endif  // SRC_VORN_WEBSTORAGE_H_
