// The sqlite binding on a real environment, without the script module:
// values survive a round trip in every storage class, callbacks cannot pull
// the connection or the running statement out from under SQLite, and a
// serialized database opens again with the same rows.
#include <string>
#include <utility>
#include <vector>

#include "env_fixture.h"

namespace vorn::sqlite {
struct DatabaseSync {
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
};
}  // namespace vorn::sqlite

namespace {

class SqliteBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::sqlite::DatabaseSync::Initialize(binding, v8::Undefined(isolate()),
                                           context(), nullptr);
    SetGlobal("sqlite", binding);
    RunToString(
        "var db = new sqlite.DatabaseSync(':memory:', {});"
        "db.exec('CREATE TABLE t (v)'); 0");
  }
  void ExpectAll(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [expression, expected] : cases)
      EXPECT_EQ(expected, RunToString(expression)) << expression;
  }
};

TEST_F(SqliteBindingTest, ValuesRoundTripInEveryStorageClass) {
  // Each value is stored, read back as it came, and typed by SQLite.
  ExpectAll({
      {"var put = db.prepare('INSERT INTO t VALUES (?)');"
       "var get = db.prepare('SELECT v, typeof(v) AS type FROM t');"
       "function trip(v, big) { db.exec('DELETE FROM t'); put.run(v);"
       "  get.setReadBigInts(!!big); const r = get.get();"
       "  return typeof r.v + ':' + String(r.v) + ':' + r.type; }"
       "trip(42)",
       "number:42:real"},  // script numbers are doubles
      {"trip(42n)", "number:42:integer"},
      {"trip(1.5)", "number:1.5:real"},
      {"trip('caf\\u00e9')", "string:caf\xC3\xA9:text"},
      {"trip(null)", "object:null:null"},
      {"trip(2n ** 62n, true)", "bigint:4611686018427387904:integer"},
      {"trip(new Uint8Array([0, 255]))", "object:0,255:blob"},
      // Past 2^53 without readBigInts is an error, not a rounded number.
      {"try { trip(2n ** 62n) } catch (e) { e.code }", "ERR_OUT_OF_RANGE"},
      {"try { put.run(Symbol()) } catch (e) { e.code }",
       "ERR_INVALID_ARG_TYPE"},
  });
}

TEST_F(SqliteBindingTest, CallbacksCannotCloseOrResetWhatIsRunning) {
  ExpectAll({
      {"db.function('shut', () => { db.close(); return 1; });"
       "try { db.prepare('SELECT shut()').get() } catch (e) { e.code }",
       "ERR_INVALID_STATE"},
      {"db.isOpen", "true"},
      {"db.exec('INSERT INTO t VALUES (1), (2)');"
       "var s;"
       "db.function('again', (v) => { s.get(); return v; });"
       "s = db.prepare('SELECT v, again(v) FROM t');"
       "try { s.all() } catch (e) { e.code }",
       "ERR_INVALID_STATE"},
      {"db.prepare('SELECT count(*) AS n FROM t').get().n", "2"},
      {"db.close(); db.isOpen", "false"},
      {"try { db.exec('SELECT 1') } catch (e) { e.message }",
       "database is not open"},
  });
}

TEST_F(SqliteBindingTest, SerializedDatabaseOpensAgainWithItsRows) {
  ExpectAll({
      {"db.exec('INSERT INTO t VALUES (7), (8)');"
       "var bytes = db.serialize();"
       "var copy = new sqlite.DatabaseSync(':memory:', {});"
       "copy.deserialize(bytes);"
       "JSON.stringify(copy.prepare('SELECT v FROM t').all().map((r) => r.v))",
       "[7,8]"},
      {"try { copy.deserialize(new Uint8Array([1, 2, 3])); "
       "copy.prepare('SELECT * FROM t').all() } catch (e) { e.code }",
       "ERR_SQLITE_ERROR"},
  });
}

}  // namespace
