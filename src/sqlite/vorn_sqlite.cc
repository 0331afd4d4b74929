// The frame of the "sqlite" binding: error builders, the constants object,
// shared validation helpers and the binding's registration.
#include "sqlite/vorn_sqlite.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_url.h"

namespace vorn {
namespace sqlite {

using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Value;

namespace {

// Returns false as soon as one property cannot be set; the || then skips the remaining ones and
// V8's exception stays pending. A caller that gets false must therefore drop the error object and
// not throw it.
bool SetErrorProperties(Isolate* isolate, Local<Object> error, int code,
                        bool with_errstr) {
  Local<Context> context = isolate->GetCurrentContext();
  // Every SQLite failure carries the same code string, and errcode tells them apart. With an
  // extended code, a unique constraint failure gives 2067, which is 19 (SQLITE_CONSTRAINT) plus 8
  // << 8.
  if (error
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "code"),
                FIXED_ONE_BYTE_STRING(isolate, "ERR_SQLITE_ERROR"))
          .IsNothing() ||
      error
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "errcode"),
                Integer::New(isolate, code))
          .IsNothing()) {
    return false;
  }
  // Callers pass false when the message already is the sqlite3_errstr text, so errstr would only
  // repeat it.
  if (!with_errstr) return true;
  Local<String> errstr;
  if (!Utf8String(isolate, sqlite3_errstr(code), strlen(sqlite3_errstr(code)))
           .ToLocal(&errstr)) {
    return false;
  }
  return error->Set(context, FIXED_ONE_BYTE_STRING(isolate, "errstr"), errstr)
      .IsJust();
}

// The message has to be non-null and null-terminated, since strlen measures it. An empty result
// means V8 could not make the string.
MaybeLocal<Object> MakeError(Isolate* isolate, const char* message) {
  Local<String> text;
  if (!Utf8String(isolate, message, strlen(message)).ToLocal(&text)) return {};
  return v8::Exception::Error(text).As<Object>();
}

}  // namespace

// The length counts bytes, not characters, and is passed on explicitly, so the data needs no
// terminator. It has to fit in an int, the type V8 takes.
MaybeLocal<String> Utf8String(Isolate* isolate, const char* data,
                              size_t length) {
  return String::NewFromUtf8(isolate, data, v8::NewStringType::kNormal,
                             static_cast<int>(length));
}

// Maps a C null pointer to a script null, which keeps "no value" distinct from an empty string. It
// returns a plain Local, so a failed conversion also comes out as null.
Local<Value> NullableString(Isolate* isolate, const char* text) {
  if (text == nullptr) return v8::Null(isolate);
  Local<String> result;
  if (!Utf8String(isolate, text, strlen(text)).ToLocal(&result))
    return v8::Null(isolate);
  return result;
}

// Builds the error from the connection's most recent failure, so it has to run before another
// SQLite call on that connection replaces the code and message. The message is the connection's
// specific text, while errstr holds the generic description of the code.
MaybeLocal<Object> CreateSQLiteError(Isolate* isolate, sqlite3* connection) {
  int code = sqlite3_extended_errcode(connection);
  Local<Object> error;
  if (!MakeError(isolate, sqlite3_errmsg(connection)).ToLocal(&error) ||
      !SetErrorProperties(isolate, error, code, true)) {
    return {};
  }
  return error;
}

// For a bare result code with no connection to ask for details: message and errstr are the same
// generic text here.
MaybeLocal<Object> CreateSQLiteError(Isolate* isolate, int code) {
  Local<Object> error;
  if (!MakeError(isolate, sqlite3_errstr(code)).ToLocal(&error) ||
      !SetErrorProperties(isolate, error, code, true)) {
    return {};
  }
  return error;
}

// Throws the connection's last error unless a callback has already left an exception. The
// authorizer, for example, sets the flag before it returns SQLITE_DENY; SQLite then fails the
// statement, and throwing here would replace the script's own exception with a generic one.
void THROW_ERR_SQLITE_ERROR(Isolate* isolate, DatabaseSync* db) {
  if (db->ShouldIgnoreSQLiteError()) {
    // A script callback made SQLite fail and left its own exception.
    db->SetIgnoreNextSQLiteError(false);
    return;
  }
  Local<Object> error;
  // If the error object cannot be built, nothing is thrown here, because V8 already has an
  // exception pending from the failed step.
  if (CreateSQLiteError(isolate, db->Connection()).ToLocal(&error))
    isolate->ThrowException(error);
}

// Unlike CreateSQLiteError with a code, this leaves out errstr, as the message is that same text.
// It also takes no connection, so the ignore flag is neither read nor cleared.
void THROW_ERR_SQLITE_ERROR(Isolate* isolate, int code) {
  Local<Object> error;
  if (MakeError(isolate, sqlite3_errstr(code)).ToLocal(&error) &&
      SetErrorProperties(isolate, error, code, false)) {
    isolate->ThrowException(error);
  }
}

// For failures described by the binding itself: there is no SQLite result code, so the error gets
// code but neither errcode nor errstr.
void THROW_ERR_SQLITE_ERROR(Isolate* isolate, const char* message) {
  Local<Object> error;
  if (!MakeError(isolate, message).ToLocal(&error)) return;
  if (error
          ->Set(isolate->GetCurrentContext(),
                FIXED_ONE_BYTE_STRING(isolate, "code"),
                FIXED_ONE_BYTE_STRING(isolate, "ERR_SQLITE_ERROR"))
          .IsJust()) {
    isolate->ThrowException(error);
  }
}

void THROW_ERR_LOAD_SQLITE_EXTENSION(Environment* env,
                                     const std::string& message) {
  // The vorn:: prefix is required: this function's own name hides the outer one inside the sqlite
  // namespace, and an unqualified call would not find the overload that takes an isolate.
  vorn::THROW_ERR_LOAD_SQLITE_EXTENSION(env->isolate(), message);
}

void IllegalConstructor(const FunctionCallbackInfo<Value>& args) {
  THROW_ERR_ILLEGAL_CONSTRUCTOR(args.GetIsolate());
}

// False means an exception is pending and the caller must return at once. The output is written
// only for a real boolean, so an absent option leaves the caller's default in place. There is no
// truthiness conversion: 1, null or "true" all throw.
bool ReadBooleanOption(Environment* env, Local<Object> options,
                       const char* key, const char* message, bool* out) {
  Isolate* isolate = env->isolate();
  Local<Value> value;
  // Reading the property can run a script getter; an empty result means it threw, and that
  // exception is the one to keep.
  if (!options->Get(env->context(), OneByteString(isolate, key))
           .ToLocal(&value)) {
    return false;
  }
  if (value->IsUndefined()) return true;
  if (!value->IsBoolean()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, message);
    return false;
  }
  *out = value->IsTrue();
  return true;
}

// Accepts three forms of a path and returns the text to open. An empty optional always comes with
// a pending exception, so callers just return. An empty string passes, since only null bytes and
// the URL form are checked.
std::optional<std::string> ValidateDatabasePath(Environment* env,
                                                Local<Value> value,
                                                const char* field_name) {
  Isolate* isolate = env->isolate();
  auto fail = [&]() -> std::optional<std::string> {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate,
        "The \"%s\" argument must be a string, Uint8Array, or URL without "
        "null bytes.",
        field_name);
    return std::nullopt;
  };
  // SQLite takes file names as C strings, so text after a null byte would be dropped: "a.db", a
  // null byte and "x" would name a.db.
  auto has_nul = [](std::string_view text) {
    return text.find('\0') != std::string_view::npos;
  };
  if (value->IsString()) {
    Utf8Value text(isolate, value);
    if (has_nul(text.ToStringView())) return fail();
    return text.ToString();
  }
  if (value->IsUint8Array()) {
    Local<v8::Uint8Array> view = value.As<v8::Uint8Array>();
    // The bytes are copied out of the view, so later script writes to the array cannot change the
    // path. They are not checked for being valid UTF-8.
    std::string bytes(view->ByteLength(), '\0');
    view->CopyContents(bytes.data(), bytes.size());
    if (has_nul(bytes)) return fail();
    return bytes;
  }
  // Any object with a string href counts as a URL, not just URL instances. Others, such as a plain
  // array, fail on the href type check.
  if (value->IsObject()) {
    Local<Value> href;
    if (!value.As<Object>()
             ->Get(env->context(), FIXED_ONE_BYTE_STRING(isolate, "href"))
             .ToLocal(&href)) {
      // The href getter threw. Calling fail() here would put a second exception over the script's
      // own.
      return std::nullopt;
    }
    if (!href->IsString()) return fail();
    Utf8Value text(isolate, href);
    if (has_nul(text.ToStringView())) return fail();
    // Parsing comes before the scheme test, so the errors differ: an href of "data.db" is no
    // absolute URL and gives the argument error, while a well-formed "https:" one gives the scheme
    // error.
    if (!url::Url::Parse(text.ToStringView()).has_value()) return fail();
    if (text.ToStringView().substr(0, 5) != "file:") {
      THROW_ERR_INVALID_URL_SCHEME(isolate);
      return std::nullopt;
    }
    // The URL text is returned as it stands, with its file: prefix, and is not turned into a file
    // system path.
    return text.ToString();
  }
  return fail();
}

// Copies the table onto the target object. The values come from the sqlite3.h macros, so they
// match the library built against; a new constant needs only a new row.
void DefineConstants(Local<Context> context, Local<Object> target) {
  Isolate* isolate = context->GetIsolate();
  static const struct {
    const char* name;
    int value;
  } kConstants[] = {
      {"SQLITE_CHANGESET_OMIT", SQLITE_CHANGESET_OMIT},
      {"SQLITE_CHANGESET_REPLACE", SQLITE_CHANGESET_REPLACE},
      {"SQLITE_CHANGESET_ABORT", SQLITE_CHANGESET_ABORT},
      {"SQLITE_CHANGESET_DATA", SQLITE_CHANGESET_DATA},
      {"SQLITE_CHANGESET_NOTFOUND", SQLITE_CHANGESET_NOTFOUND},
      {"SQLITE_CHANGESET_CONFLICT", SQLITE_CHANGESET_CONFLICT},
      {"SQLITE_CHANGESET_CONSTRAINT", SQLITE_CHANGESET_CONSTRAINT},
      {"SQLITE_CHANGESET_FOREIGN_KEY", SQLITE_CHANGESET_FOREIGN_KEY},
      {"SQLITE_OK", SQLITE_OK},
      {"SQLITE_DENY", SQLITE_DENY},
      {"SQLITE_IGNORE", SQLITE_IGNORE},
      {"SQLITE_CREATE_INDEX", SQLITE_CREATE_INDEX},
      {"SQLITE_CREATE_TABLE", SQLITE_CREATE_TABLE},
      {"SQLITE_CREATE_TEMP_INDEX", SQLITE_CREATE_TEMP_INDEX},
      {"SQLITE_CREATE_TEMP_TABLE", SQLITE_CREATE_TEMP_TABLE},
      {"SQLITE_CREATE_TEMP_TRIGGER", SQLITE_CREATE_TEMP_TRIGGER},
      {"SQLITE_CREATE_TEMP_VIEW", SQLITE_CREATE_TEMP_VIEW},
      {"SQLITE_CREATE_TRIGGER", SQLITE_CREATE_TRIGGER},
      {"SQLITE_CREATE_VIEW", SQLITE_CREATE_VIEW},
      {"SQLITE_DELETE", SQLITE_DELETE},
      {"SQLITE_DROP_INDEX", SQLITE_DROP_INDEX},
      {"SQLITE_DROP_TABLE", SQLITE_DROP_TABLE},
      {"SQLITE_DROP_TEMP_INDEX", SQLITE_DROP_TEMP_INDEX},
      {"SQLITE_DROP_TEMP_TABLE", SQLITE_DROP_TEMP_TABLE},
      {"SQLITE_DROP_TEMP_TRIGGER", SQLITE_DROP_TEMP_TRIGGER},
      {"SQLITE_DROP_TEMP_VIEW", SQLITE_DROP_TEMP_VIEW},
      {"SQLITE_DROP_TRIGGER", SQLITE_DROP_TRIGGER},
      {"SQLITE_DROP_VIEW", SQLITE_DROP_VIEW},
      {"SQLITE_INSERT", SQLITE_INSERT},
      {"SQLITE_PRAGMA", SQLITE_PRAGMA},
      {"SQLITE_READ", SQLITE_READ},
      {"SQLITE_SELECT", SQLITE_SELECT},
      {"SQLITE_TRANSACTION", SQLITE_TRANSACTION},
      {"SQLITE_UPDATE", SQLITE_UPDATE},
      {"SQLITE_ATTACH", SQLITE_ATTACH},
      {"SQLITE_DETACH", SQLITE_DETACH},
      {"SQLITE_ALTER_TABLE", SQLITE_ALTER_TABLE},
      {"SQLITE_REINDEX", SQLITE_REINDEX},
      {"SQLITE_ANALYZE", SQLITE_ANALYZE},
      {"SQLITE_CREATE_VTABLE", SQLITE_CREATE_VTABLE},
      {"SQLITE_DROP_VTABLE", SQLITE_DROP_VTABLE},
      {"SQLITE_FUNCTION", SQLITE_FUNCTION},
      {"SQLITE_SAVEPOINT", SQLITE_SAVEPOINT},
      {"SQLITE_COPY", SQLITE_COPY},
      {"SQLITE_RECURSIVE", SQLITE_RECURSIVE},
  };
  // Scripts can neither reassign nor delete a constant, but the properties stay enumerable because
  // DontEnum is not set.
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  for (const auto& constant : kConstants) {
    // A plain Set could not carry the attributes. On an exception the loop stops with it pending,
    // and the constants defined so far remain on the target.
    if (target
            ->DefineOwnProperty(context, OneByteString(isolate, constant.name),
                                Integer::New(isolate, constant.value),
                                attributes)
            .IsNothing()) {
      return;
    }
  }
}

}  // namespace sqlite

VORN_BINDING_CONTEXT_AWARE_INTERNAL(sqlite, sqlite::DatabaseSync::Initialize)

}  // namespace vorn
