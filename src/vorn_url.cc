/*
 * Runs the native side of the script URL classes: text comes in, is parsed into a Url, perhaps
 * changed, and goes back as a serialized string. Parse, Update and PathToFileURL also write the
 * URL's components into a nine-slot array shared with scripts, so a caller must read the array
 * before the next such call overwrites it. The other callbacks leave it alone. No Url outlives a
 * call, so Update parses its href again each time. FromFilePath and FileURLToPath serve native
 * callers and do not touch the array.
 */
#include "vorn_url.h"

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {
namespace url {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// The setter codes the script side passes to "update".
enum class UpdateAction : uint32_t {
  // The numbers are shared with the script side, so the order is fixed: kProtocol is 0 and each
  // later entry adds one, up to kHref at 9. A new action belongs at the end and needs its own case
  // in Update.
  kProtocol = 0,
  kHost,
  kHostname,
  kPort,
  kUsername,
  kPassword,
  kPathname,
  kSearch,
  kHash,
  kHref,
};

// An empty handle means the conversion failed; callers must test for it before using the value.
Local<Value> ToString(Isolate* isolate, std::string_view text) {
  Local<Value> result;
  if (!ToV8Value(isolate->GetCurrentContext(), text, isolate)
           .ToLocal(&result))
    return Local<Value>();
  return result;
}

// Works because CreatePerContextProperties passes the binding object as each function's data and
// attaches the BindingData to that same object.
BindingData* DataOf(const FunctionCallbackInfo<Value>& args) {
  return BaseObject::FromJSObject<BindingData>(args.Data());
}

}  // namespace

BindingData::BindingData(Realm* realm, Local<Object> object)
    : BaseObject(realm, object),
      url_components_buffer_(realm->isolate(), 9) {
  // The array is published once. Scripts see later writes through the same memory, so
  // UpdateComponents never has to call into JavaScript.
  object
      ->Set(realm->context(),
            FIXED_ONE_BYTE_STRING(realm->isolate(), "urlComponents"),
            url_components_buffer_.GetJSArray())
      .Check();
  MakeWeak();
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("url_components_buffer", &url_components_buffer_);
}

// The slot order is a contract with the script side. All nine slots are written each time, so
// nothing from an earlier URL remains. Slot 4 holds the port and slot 8 the scheme type; the
// others are positions in the href.
void BindingData::UpdateComponents(const UrlComponents& c, SchemeType type) {
  url_components_buffer_[0] = c.protocol_end;
  url_components_buffer_[1] = c.username_end;
  url_components_buffer_[2] = c.host_start;
  url_components_buffer_[3] = c.host_end;
  url_components_buffer_[4] = c.port;
  url_components_buffer_[5] = c.pathname_start;
  url_components_buffer_[6] = c.search_start;
  url_components_buffer_[7] = c.hash_start;
  url_components_buffer_[8] = static_cast<uint32_t>(type);
}

// The error is built first so that the input and base can be attached before it is thrown. If a
// conversion or property write fails on the way, the function returns without throwing this error.
void ThrowInvalidURL(Isolate* isolate, std::string_view input,
                     std::optional<std::string> base) {
  Local<Object> error = ERR_INVALID_URL(isolate, "Invalid URL");
  Local<Context> context = isolate->GetCurrentContext();
  Local<Value> input_value = ToString(isolate, input);
  if (input_value.IsEmpty() ||
      error
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "input"), input_value)
          .IsNothing())
    return;
  if (base) {
    Local<Value> base_value = ToString(isolate, *base);
    if (base_value.IsEmpty() ||
        error->Set(context, FIXED_ONE_BYTE_STRING(isolate, "base"), base_value)
            .IsNothing())
      return;
  }
  isolate->ThrowException(error);
}

void ThrowInvalidURL(Environment* env, std::string_view input,
                     std::optional<std::string> base) {
  ThrowInvalidURL(env->isolate(), input, std::move(base));
}

// Returns the href, or undefined when the input or the base is invalid. Only a third argument of
// exactly true turns that failure into an exception. A base that is not a string counts as absent.
// The component array is written only on success, so a failed call leaves the previous URL's
// values in it.
void BindingData::Parse(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  const bool raise = args.Length() >= 3 && args[2]->IsTrue();
  Utf8Value input(isolate, args[0]);
  std::optional<std::string> base_text;
  std::optional<Url> base;
  if (args.Length() >= 2 && args[1]->IsString()) {
    // An owned copy is needed because the Utf8Value is a temporary, while the error path may use
    // the text later.
    base_text = Utf8Value(isolate, args[1]).ToString();
    base = Url::Parse(*base_text);
    if (!base) {
      // A bad base fails the whole call, even if the input is absolute and would parse without
      // one.
      if (raise) ThrowInvalidURL(isolate, input.ToStringView(), base_text);
      return;
    }
  }
  std::optional<Url> url =
      Url::Parse(input.ToStringView(), base ? &*base : nullptr);
  if (!url) {
    if (raise) ThrowInvalidURL(isolate, input.ToStringView(), base_text);
    return;
  }
  UrlComponents components;
  // Serializing also fills in the components, so the array and the returned string describe the
  // same text.
  std::string href = url->Href(&components);
  DataOf(args)->UpdateComponents(components, url->scheme_type());
  Local<Value> result = ToString(isolate, href);
  if (!result.IsEmpty()) args.GetReturnValue().Set(result);
}

// Applies the same parsing rules as Parse but reports a boolean, does not throw for an invalid URL
// and leaves the component array alone, which fits its side-effect-free registration.
void BindingData::CanParse(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value input(isolate, args[0]);
  std::optional<Url> base;
  if (args.Length() >= 2 && args[1]->IsString()) {
    base = Url::Parse(Utf8Value(isolate, args[1]).ToStringView());
    if (!base) {
      args.GetReturnValue().Set(false);
      return;
    }
  }
  args.GetReturnValue().Set(
      Url::Parse(input.ToStringView(), base ? &*base : nullptr).has_value());
}

// Applies one setter to an href and returns the new href, or false when the setter rejects the
// value. On false the component array is not touched.
void BindingData::Update(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsNumber());
  CHECK(args[2]->IsString());
  uint32_t action;
  if (!args[1]->Uint32Value(isolate->GetCurrentContext()).To(&action)) return;
  std::optional<Url> url = Url::Parse(Utf8Value(isolate, args[0]).ToStringView());
  // The first argument must already be a valid href, such as one returned by Parse; text that does
  // not parse is a caller bug and aborts the process.
  CHECK(url.has_value());
  Utf8Value value(isolate, args[2]);
  std::string_view text = value.ToStringView();
  bool ok = true;
  switch (static_cast<UpdateAction>(action)) {
    case UpdateAction::kProtocol: ok = url->SetProtocol(text); break;
    case UpdateAction::kHost: ok = url->SetHost(text); break;
    case UpdateAction::kHostname: ok = url->SetHostname(text); break;
    case UpdateAction::kPort: ok = url->SetPort(text); break;
    case UpdateAction::kUsername: ok = url->SetUsername(text); break;
    case UpdateAction::kPassword: ok = url->SetPassword(text); break;
    case UpdateAction::kPathname: ok = url->SetPathname(text); break;
    // The search and hash setters report no failure here, so ok stays true for them.
    case UpdateAction::kSearch: url->SetSearch(text); break;
    case UpdateAction::kHash: url->SetHash(text); break;
    case UpdateAction::kHref: ok = url->SetHref(text); break;
    default:
      UNREACHABLE("Unsupported URL update action");
  }
  if (!ok) {
    args.GetReturnValue().Set(false);
    return;
  }
  UrlComponents components;
  std::string href = url->Href(&components);
  DataOf(args)->UpdateComponents(components, url->scheme_type());
  Local<Value> result = ToString(isolate, href);
  if (!result.IsEmpty()) args.GetReturnValue().Set(result);
}

// Only a literal true turns an option on. Without it the fragment, query or credentials are
// removed, and the host keeps its serialized form. Text that does not parse comes back unchanged
// instead of throwing.
void BindingData::Format(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GT(args.Length(), 4);
  CHECK(args[0]->IsString());
  const bool fragment = args[1]->IsTrue();
  const bool unicode = args[2]->IsTrue();
  const bool search = args[3]->IsTrue();
  const bool auth = args[4]->IsTrue();
  std::optional<Url> url = Url::Parse(Utf8Value(isolate, args[0]).ToStringView());
  if (!url) {
    args.GetReturnValue().Set(args[0]);
    return;
  }
  if (!fragment) url->ClearFragment();
  if (unicode && url->has_host())
    url->ReplaceHost(url::DomainToUnicode(url->hostname()));
  if (!search) url->ClearQuery();
  if (!auth) url->ClearCredentials();
  Local<Value> result = ToString(isolate, url->Href());
  if (!result.IsEmpty()) args.GetReturnValue().Set(result);
}

// There is no raise flag as in Parse: an invalid URL throws every time.
void BindingData::GetOrigin(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  std::optional<Url> url = Url::Parse(Utf8Value(isolate, args[0]).ToStringView());
  if (!url) {
    THROW_ERR_INVALID_URL(isolate, "Invalid URL");
    return;
  }
  Local<Value> result = ToString(isolate, url->Origin());
  if (!result.IsEmpty()) args.GetReturnValue().Set(result);
}

namespace {

// Borrows the hostname setter of a throwaway URL to process a bare domain. Empty input and input
// the setter rejects both give an empty string, not an exception.
void ConvertDomain(const FunctionCallbackInfo<Value>& args, bool unicode) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value domain(isolate, args[0]);
  std::string out;
  if (domain.length() != 0) {
    // A special scheme, so the host gets domain processing.
    std::optional<Url> url = Url::Parse("ws://x");
    if (url->SetHostname(domain.ToStringView())) {
      // The hostname is stored in ASCII form, so only the Unicode variant needs a further
      // conversion.
      out = unicode ? url::DomainToUnicode(url->hostname()) : url->hostname();
    }
  }
  Local<Value> result = ToString(isolate, out);
  if (!result.IsEmpty()) args.GetReturnValue().Set(result);
}

}  // namespace

void BindingData::DomainToASCII(const FunctionCallbackInfo<Value>& args) {
  ConvertDomain(args, false);
}

void BindingData::DomainToUnicode(const FunctionCallbackInfo<Value>& args) {
  ConvertDomain(args, true);
}

std::string EncodePathChars(std::string_view input, OS os) {
  std::string out = "file://";
  out.reserve(input.size() + 7);
  for (char c : input) {
    switch (c) {
      case '\0': out += "%00"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      case ' ': out += "%20"; break;
      case '"': out += "%22"; break;
      case '#': out += "%23"; break;
      case '%': out += "%25"; break;
      case '?': out += "%3F"; break;
      case '[': out += "%5B"; break;
      // On Windows a backslash separates segments, so "a\b" becomes "a/b". On POSIX it is an
      // ordinary file name character and has to survive as an escape.
      case '\\': out += os == OS::kPosix ? "%5C" : "/"; break;
      case ']': out += "%5D"; break;
      case '^': out += "%5E"; break;
      case '|': out += "%7C"; break;
      case '~': out += "%7E"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The caller must pass a non-empty path and a boolean choosing Windows rules; anything else
// aborts. Success returns the href and refreshes the component array, while an unusable path or
// hostname throws.
void BindingData::PathToFileURL(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 2);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsBoolean());
  Utf8Value path(isolate, args[0]);
  CHECK_NE(path.length(), 0);
  const bool windows = args[1]->IsTrue();
  std::optional<Url> url = Url::Parse(
      EncodePathChars(path.ToStringView(), windows ? OS::kWindows : OS::kPosix));
  if (!url) {
    ThrowInvalidURL(isolate, path.ToStringView(), std::nullopt);
    return;
  }
  // The host is set after parsing, so the setter can check it separately from the path. Calls with
  // POSIX rules ignore this argument. A rejected hostname is reported as the error's "base"
  // property.
  if (windows && args.Length() >= 3 && !args[2]->IsUndefined()) {
    CHECK(args[2]->IsString());
    Utf8Value hostname(isolate, args[2]);
    if (!url->SetHostname(hostname.ToStringView())) {
      ThrowInvalidURL(isolate, path.ToStringView(), hostname.ToString());
      return;
    }
  }
  UrlComponents components;
  std::string href = url->Href(&components);
  DataOf(args)->UpdateComponents(components, url->scheme_type());
  Local<Value> result = ToString(isolate, href);
  if (!result.IsEmpty()) args.GetReturnValue().Set(result);
}

std::string FromFilePath(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (char c : path) {
    // Escaping must come before the setter sees the text. A file named "a%20b" becomes "a%2520b"
    // and decodes back to its own name; left alone, it would decode to "a b".
    if (c == '%') escaped += "%25";
    else escaped += c;
  }
  // The parser's path state does the percent-encoding and dot segments.
  std::optional<Url> url = Url::Parse("file://");
  url->SetPathname(escaped);
  return url->Href();
}

// Checks the scheme, then the host, then the path. Each failure has already thrown when nullopt is
// returned, so native callers must test the result and should not throw again.
std::optional<std::string> FileURLToPath(Environment* env, const Url& url) {
  Isolate* isolate = env->isolate();
  if (url.scheme_type() != SchemeType::kFile) {
    THROW_ERR_INVALID_URL_SCHEME(isolate, "The URL must be of scheme file:");
    return std::nullopt;
  }
  if (!url.hostname().empty()) {
    THROW_ERR_INVALID_FILE_URL_HOST(
        isolate, "File URL host must be \"localhost\" or empty on linux");
    return std::nullopt;
  }
  std::string pathname = url.Pathname();
  // Decoding an escaped slash would add a separator: "/a%2Fb" would become "/a/b", a different
  // path. Writing the bound as i + 2 avoids the unsigned wraparound that size() - 2 would give for
  // a path shorter than two characters.
  for (size_t i = 0; i + 2 < pathname.size(); i++) {
    if (pathname[i] == '%' && pathname[i + 1] == '2' &&
        (pathname[i + 2] == 'F' || pathname[i + 2] == 'f')) {
      THROW_ERR_INVALID_FILE_URL_PATH(
          isolate, "File URL path must not include encoded / characters");
      return std::nullopt;
    }
  }
  // Decoding is a single pass made after the check, so "%2520" yields "%20", not a space.
  return PercentDecode(pathname);
}

void BindingData::CreatePerContextProperties(Local<Object> target,
                                             Local<Value> /*unused*/,
                                             Local<Context> context,
                                             void* /*priv*/) {
  Realm* realm = Realm::GetCurrent(context);
  Isolate* isolate = realm->isolate();
  // Weak: lives as long as the binding object the scripts keep.
  realm->AddBindingData<BindingData>(target);
  // The producing calls write the binding's component array, so they
  // carry the binding object as their data.
  struct {
    // The flag tells V8 whether a function may run during side-effect-free evaluation, as a
    // debugger does. It must stay false for the three callbacks that write the component array.
    const char* name;
    v8::FunctionCallback callback;
    bool side_effect_free;
  } const methods[] = {
      {"parse", Parse, false},
      {"canParse", CanParse, true},
      {"update", Update, false},
      {"format", Format, true},
      {"getOrigin", GetOrigin, true},
      {"domainToASCII", DomainToASCII, true},
      {"domainToUnicode", DomainToUnicode, true},
      {"pathToFileURL", PathToFileURL, false},
  };
  for (const auto& method : methods) {
    // With kThrow, calling one of these functions with new throws. The 0 is only the length
    // scripts see; the callbacks check their own arguments.
    Local<v8::Function> fn =
        v8::Function::New(context, method.callback, target, 0,
                          v8::ConstructorBehavior::kThrow,
                          method.side_effect_free
                              ? v8::SideEffectType::kHasNoSideEffect
                              : v8::SideEffectType::kHasSideEffect)
            .ToLocalChecked();
    Local<String> name = OneByteString(isolate, method.name);
    fn->SetName(name);
    target->Set(context, name, fn).Check();
  }
}

// Lists the same eight callbacks as the methods table. One added there must be added here too, so
// that a snapshot containing its function can resolve the native address.
void BindingData::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(DomainToASCII);
  registry->Register(DomainToUnicode);
  registry->Register(Format);
  registry->Register(GetOrigin);
  registry->Register(Parse);
  registry->Register(PathToFileURL);
  registry->Register(Update);
  registry->Register(CanParse);
}

}  // namespace url

VORN_BINDING_EXTERNAL_REFERENCE(url, url::BindingData::RegisterExternalReferences)
VORN_BINDING_CONTEXT_AWARE_INTERNAL(url,
                                    url::BindingData::CreatePerContextProperties)

}  // namespace vorn
