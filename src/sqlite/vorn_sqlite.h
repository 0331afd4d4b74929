// The "sqlite" binding: synchronous SQLite connections, prepared statements,
// their iterators, the tagged-SQL store, user functions, sessions, backups
// and connection limits. Everything here runs on the script thread except
// the page copying of a backup.
#ifndef SRC_SQLITE_VORN_SQLITE_H_
#define SRC_SQLITE_VORN_SQLITE_H_

#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <array>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base_object.h"
#include "env.h"
#include "v8-object-layout.h"
#include "v8.h"

namespace vorn {
namespace sqlite {

constexpr int kLimitCount = 11;

struct DatabaseOpenConfiguration {
  std::string location;
  bool read_only = false;
  bool enable_foreign_keys = true;
  bool enable_dqs = false;
  int timeout = 0;
  bool read_big_ints = false;
  bool return_arrays = false;
  bool allow_bare_named_params = true;
  bool allow_unknown_named_params = false;
  bool enable_defensive = true;
  std::array<std::optional<int>, kLimitCount> limits;
};

class StatementSync;
class Session;
class BackupJob;

class DatabaseSync : public BaseObject {
 public:
  enum InternalFields {
    kAuthorizerCallback = BaseObject::kInternalFieldCount,
    kLimitsObject,
    kInternalFieldCount
  };

  DatabaseSync(Environment* env, v8::Local<v8::Object> object,
               DatabaseOpenConfiguration&& config, bool allow_extension);
  ~DatabaseSync() override;

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);

  bool Open();
  bool IsOpen() const { return connection_ != nullptr; }
  sqlite3* Connection() const { return connection_; }
  const DatabaseOpenConfiguration& config() const { return config_; }

  void AddBackup(BackupJob* job) { backups_.insert(job); }
  void RemoveBackup(BackupJob* job) { backups_.erase(job); }
  void TrackStatement(StatementSync* statement) {
    statements_.insert(statement);
  }
  void UntrackStatement(StatementSync* statement) {
    statements_.erase(statement);
  }
  void AddSession(Session* session) { sessions_.insert(session); }
  void RemoveSession(Session* session) { sessions_.erase(session); }
  void FinalizeStatements();
  void DeleteSessions();
  void FinalizeBackups();

  void SetIgnoreNextSQLiteError(bool ignore) { ignore_next_error_ = ignore; }
  bool ShouldIgnoreSQLiteError() const { return ignore_next_error_; }

  // SQLite calls that may run script callbacks (prepare, exec, step, apply)
  // count themselves here; closing or replacing the connection is refused
  // while any is on the stack, since SQLite would be left running on freed
  // memory.
  class BusyScope {
   public:
    explicit BusyScope(DatabaseSync* db) : db_(db) { db_->busy_depth_++; }
    ~BusyScope() { db_->busy_depth_--; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    DatabaseSync* db_;
  };
  bool IsBusy() const { return busy_depth_ > 0; }

  // The permission model's check of a database file a connection is about
  // to open: false after throwing.
  static bool CheckFilePermission(Environment* env, std::string_view location,
                                  bool read_only);

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "DatabaseSync"; }
  size_t SelfSize() const override { return sizeof(*this); }

  // Shared with the authorizer: the connection's SQLite authorizer.
  static int AuthorizerCallback(void* data, int action, const char* text1,
                                const char* text2, const char* text3,
                                const char* text4);
  void InstallAuthorizer();

 private:
  friend class StatementSync;
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void OpenMethod(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Dispose(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsOpenGetter(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsTransactionGetter(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Prepare(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Exec(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Location(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Serialize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Deserialize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CreateTagStore(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CustomFunction(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AggregateFunction(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAuthorizer(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableLoadExtension(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoadExtension(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableDefensive(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CreateSession(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ApplyChangeset(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LimitsGetter(const v8::FunctionCallbackInfo<v8::Value>& args);

  void CloseConnection();

  DatabaseOpenConfiguration config_;
  bool allow_extension_;
  bool enable_load_extension_;
  bool ignore_next_error_ = false;
  bool has_user_authorizer_ = false;
  int busy_depth_ = 0;
  sqlite3* connection_ = nullptr;
  std::set<BackupJob*> backups_;
  std::unordered_set<Session*> sessions_;
  std::unordered_set<StatementSync*> statements_;
};

class StatementSync : public BaseObject {
 public:
  StatementSync(Environment* env, v8::Local<v8::Object> object,
                BaseObjectPtr<DatabaseSync> db, sqlite3_stmt* statement);
  ~StatementSync() override;

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static BaseObjectPtr<StatementSync> Create(Environment* env,
                                             BaseObjectPtr<DatabaseSync> db,
                                             sqlite3_stmt* statement);

  bool IsFinalized() const { return statement_ == nullptr; }
  void Finalize();
  sqlite3_stmt* statement() const { return statement_; }
  DatabaseSync* database() const { return db_.get(); }

  // The guard of a running statement: a callback it triggers may not reset
  // or step it again.
  bool running() const { return running_; }
  class RunningScope {
   public:
    explicit RunningScope(StatementSync* statement)
        : statement_(statement), busy_(statement->db_.get()) {
      statement_->running_ = true;
    }
    ~RunningScope() { statement_->running_ = false; }

   private:
    StatementSync* statement_;
    DatabaseSync::BusyScope busy_;
  };
  // Throws unless the statement can be run now.
  bool CheckUsable(Environment* env);
  // Starts a run: generation bump and reset. False after throwing.
  bool BeginRun();
  bool BindParams(const v8::FunctionCallbackInfo<v8::Value>& args);
  bool BindValue(v8::Local<v8::Value> value, int index);
  bool GetCachedColumnNames(std::vector<v8::Local<v8::Name>>* names);
  // A row object: a null prototype and the column names as keys, in
  // column order, values[i] for column i. Nothing, with the exception
  // pending, when a column name cannot be had.
  v8::MaybeLocal<v8::Object> MakeRowObject(v8::Local<v8::Value>* values,
                                           size_t count);
  // An iterator result: a null prototype, then `done` and `value`.
  v8::Local<v8::Object> MakeIteratorResult(bool done,
                                           v8::Local<v8::Value> value);

  uint64_t reset_generation() const { return reset_generation_; }
  void bump_reset_generation() { reset_generation_++; }
  bool use_big_ints() const { return use_big_ints_; }
  bool return_arrays() const { return return_arrays_; }
  void set_flags(bool return_arrays, bool big_ints, bool bare, bool unknown) {
    return_arrays_ = return_arrays;
    use_big_ints_ = big_ints;
    allow_bare_named_params_ = bare;
    allow_unknown_named_params_ = unknown;
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "StatementSync"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  static void All(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Get(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Run(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Iterate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Columns(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SourceSQLGetter(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExpandedSQLGetter(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAllowBareNamedParameters(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAllowUnknownNamedParameters(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetReadBigInts(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetReturnArrays(const v8::FunctionCallbackInfo<v8::Value>& args);

  BaseObjectPtr<DatabaseSync> db_;
  sqlite3_stmt* statement_;
  bool return_arrays_ = false;
  bool use_big_ints_ = false;
  bool allow_bare_named_params_ = true;
  bool allow_unknown_named_params_ = false;
  bool running_ = false;
  std::optional<std::map<std::string, std::string>> bare_names_;
  // False after throwing. Rebuilds the cached names (and drops the row
  // layout) when SQLite has prepared the statement again.
  bool RefreshColumnNames();

  std::vector<v8::Global<v8::Name>> column_names_;
  int column_names_reprepare_ = -1;
  // Objects of the same keys are made from a layout once a statement makes
  // a second one: a statement that returns one row pays for no layout.
  v8::Global<v8::ObjectLayout> row_layout_;
  v8::Global<v8::ObjectLayout> result_layout_;
  uint32_t rows_without_layout_ = 0;
  uint32_t results_without_layout_ = 0;
  uint64_t reset_generation_ = 0;
};

// Row and result conversions shared by statements, iterators and the
// tagged-SQL store.
namespace StatementExecutionHelper {
v8::MaybeLocal<v8::Value> ColumnToValue(Environment* env, sqlite3_stmt* stmt,
                                        int index, bool use_big_ints);
v8::MaybeLocal<v8::Name> ColumnNameToName(Environment* env, sqlite3_stmt* stmt,
                                          int index);
bool ExtractRowValues(Environment* env, sqlite3_stmt* stmt, int count,
                      bool use_big_ints,
                      std::vector<v8::Local<v8::Value>>* values);
v8::MaybeLocal<v8::Value> All(Environment* env, StatementSync* statement);
v8::MaybeLocal<v8::Value> Get(Environment* env, StatementSync* statement);
v8::MaybeLocal<v8::Value> Run(Environment* env, StatementSync* statement);
v8::MaybeLocal<v8::Value> Iterate(Environment* env,
                                  BaseObjectPtr<StatementSync> statement);
v8::MaybeLocal<v8::Value> RowFromValues(
    Environment* env, StatementSync* statement,
    std::vector<v8::Local<v8::Value>>* values);
}  // namespace StatementExecutionHelper

// Error builders and the ignore-next-error protocol.
v8::MaybeLocal<v8::Object> CreateSQLiteError(v8::Isolate* isolate,
                                             sqlite3* connection);
v8::MaybeLocal<v8::Object> CreateSQLiteError(v8::Isolate* isolate, int code);
void THROW_ERR_SQLITE_ERROR(v8::Isolate* isolate, DatabaseSync* db);
void THROW_ERR_SQLITE_ERROR(v8::Isolate* isolate, int code);
void THROW_ERR_SQLITE_ERROR(v8::Isolate* isolate, const char* message);
void THROW_ERR_LOAD_SQLITE_EXTENSION(Environment* env,
                                     const std::string& message);
void IllegalConstructor(const v8::FunctionCallbackInfo<v8::Value>& args);
void DefineConstants(v8::Local<v8::Context> context,
                     v8::Local<v8::Object> target);

// Validation helpers: an option that is undefined keeps its default, any
// other non-matching value throws ERR_INVALID_ARG_TYPE with the message.
bool ReadBooleanOption(Environment* env, v8::Local<v8::Object> options,
                       const char* key, const char* message, bool* out);
std::optional<std::string> ValidateDatabasePath(Environment* env,
                                                v8::Local<v8::Value> value,
                                                const char* field_name);
v8::Local<v8::Value> NullableString(v8::Isolate* isolate, const char* text);
v8::MaybeLocal<v8::String> Utf8String(v8::Isolate* isolate, const char* data,
                                      size_t length);

// The other parts of the binding, each in its own file.
void InitializeLimits(Environment* env);
bool ReadLimitsOption(Environment* env, v8::Local<v8::Value> value,
                      DatabaseOpenConfiguration* config);
v8::MaybeLocal<v8::Object> CreateLimitsObject(Environment* env,
                                              DatabaseSync* db);
v8::Local<v8::FunctionTemplate> GetIteratorTemplate(Environment* env);
v8::Local<v8::FunctionTemplate> GetTagStoreTemplate(Environment* env);
v8::Local<v8::FunctionTemplate> GetSessionTemplate(Environment* env);
void Backup(const v8::FunctionCallbackInfo<v8::Value>& args);
// Helpers of the callback files.
v8::MaybeLocal<v8::Value> SQLiteValueToJS(Environment* env, DatabaseSync* db,
                                          sqlite3_value* value,
                                          bool use_big_ints);
void JSValueToSQLiteResult(v8::Isolate* isolate, sqlite3_context* ctx,
                           v8::Local<v8::Value> value);

}  // namespace sqlite
}  // namespace vorn

#endif  // SRC_SQLITE_VORN_SQLITE_H_
