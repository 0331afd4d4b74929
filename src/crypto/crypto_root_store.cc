/*
 * Builds the X509_STORE of trusted roots and hands the root lists to scripts as PEM text. The
 * bundled, system and extra certificates are each parsed once per process behind a once_flag, by a
 * background loader or by the first thread that asks; others wait for it to finish. Each thread
 * keeps its own store, built on first use from those lists, from OpenSSL's default paths or from a
 * list installed by ResetRootCertStore, which drops the old store so that the next request
 * rebuilds it. The cached lists own their certificates until CleanupCachedRootCertificates frees
 * them.
 */
#include "crypto/crypto_root_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <uv.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "crypto/crypto_bio.h"
#include "crypto/crypto_util.h"
#include "crypto/root_certs.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "util.h"
#include "uv_errors.h"
#include "vorn_credentials.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_file_utils.h"
#include "vorn_options.h"

namespace vorn::crypto {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// PEM's "no start line": the input simply ended.
constexpr unsigned long kPemNoStartLine = 0x0480006C;  // NOLINT

// Replaces OpenSSL's default password callback, which would prompt on the terminal for an
// encrypted PEM block and hang the process.
int NoPassword(char*, int, int, void*) { return 0; }

// Orders by certificate content, not by pointer, so two parsed copies of one certificate count as
// duplicates in the set.
struct X509Less {
  bool operator()(const X509* a, const X509* b) const {
    return X509_cmp(a, b) < 0;
  }
};
using X509Set = std::set<X509*, X509Less>;

// Read by the loader thread without a lock, so it must be set before any loading starts. Empty
// means there is no extra file.
std::string extra_root_certs_file;  // NOLINT(runtime/string)
// Each flag is raised only once its list is complete. Cleanup uses them to tell whether there is
// anything to free without triggering a load.
std::atomic<bool> has_cached_bundled{false};
std::atomic<bool> has_cached_system{false};
std::atomic<bool> has_cached_extra{false};

std::vector<X509*>& BundledRootCerts() {
  static std::vector<X509*> certs;
  static std::once_flag once;
  std::call_once(once, [] {
    certs.reserve(arraysize(root_certs));
    for (const char* pem : root_certs) {
      ordane::BIOPointer bio = VornBIO::NewFixed(pem, strlen(pem));
      CHECK(bio);
      X509* cert = PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr);
      // The input is compiled in, so a certificate that does not parse is a broken build and
      // aborts.
      CHECK_NOT_NULL(cert);
      certs.push_back(cert);
    }
  });
  has_cached_bundled = true;
  return certs;
}

// Reads one file and then one directory, each taken from the environment or else from OpenSSL's
// default. An empty name skips that source, and problems with the directory only print a warning,
// keeping what the file gave.
std::vector<X509*>& SystemStoreCerts() {
  static std::vector<X509*> certs;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string file, dir;
    if (!credentials::SafeGetenv("SSL_CERT_FILE", &file)) file = X509_get_default_cert_file();
    if (!credentials::SafeGetenv("SSL_CERT_DIR", &dir)) dir = X509_get_default_cert_dir();
    if (!file.empty()) LoadCertsFromFile(&certs, file.c_str());
    if (dir.empty()) return;
    uv_fs_t req;
    // With neither loop nor callback libuv runs the scan synchronously, so this works on a loader
    // thread that has no event loop.
    int count = uv_fs_scandir(nullptr, &req, dir.c_str(), 0, nullptr);
    if (count < 0) {
      fprintf(stderr, "Cannot open directory %s to load OpenSSL certificates.\n",
              dir.c_str());
      uv_fs_req_cleanup(&req);
      return;
    }
    uv_dirent_t entry;
    int err;
    // The entry names belong to the request, so they are copied before uv_fs_req_cleanup releases
    // them.
    std::vector<std::string> names;
    while ((err = uv_fs_scandir_next(&req, &entry)) == 0)
      names.emplace_back(entry.name);
    uv_fs_req_cleanup(&req);
    if (err != UV_EOF) {
      fprintf(stderr, "Cannot scan directory %s to load OpenSSL certificates.\n",
              dir.c_str());
      return;
    }
    // Makes the load order depend on the names alone, not on how the directory lists them.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = dir + "/" + name;
      uv_fs_t stat_req;
      if (uv_fs_stat(nullptr, &stat_req, path.c_str(), nullptr) == 0 &&
          (stat_req.statbuf.st_mode & S_IFREG) != 0) {
        // The error code is dropped on purpose of the scan going on: a file without usable PEM
        // adds nothing and the next one is tried.
        LoadCertsFromFile(&certs, path.c_str());
      }
      uv_fs_req_cleanup(&stat_req);
    }
  });
  has_cached_system = true;
  return certs;
}

// A bad extra file is no fatal error: it prints one warning per process. Certificates read before
// the faulty block stay in the list, because LoadCertsFromBIO appends as it goes.
std::vector<X509*>& ExtraRootCerts() {
  static std::vector<X509*> certs;
  static std::once_flag once;
  std::call_once(once, [] {
    unsigned long err =  // NOLINT(runtime/int)
        LoadCertsFromFile(&certs, extra_root_certs_file.c_str());
    if (err != 0) {
      char text[256];
      ERR_error_string_n(err, text, sizeof(text));
      fprintf(stderr, "Warning: Ignoring extra certs from `%s`, load failed: %s\n",
              extra_root_certs_file.c_str(), text);
    }
  });
  has_cached_extra = true;
  return certs;
}

// One background loader per list family, each tried at most once.
struct Loader {
  std::mutex mutex;
  // Set before the thread is created and never cleared, so a failed start is not retried; the
  // lists are then loaded by whoever first needs them.
  std::atomic<bool> tried{false};
  // True while there is a thread to join; the handle below is only meaningful then.
  std::atomic<bool> started{false};
  uv_thread_t thread;
};
// This loader also reads the extra file, after the bundled roots.
Loader bundled_loader;
Loader system_loader;

// Tests tried once without the lock for the common case and again under it, so that of two threads
// arriving together only one creates the loader. The warning must hold exactly one %s, for the
// error text.
void StartLoader(Loader* loader, void (*body)(void*), const char* warning) {
  if (loader->tried) return;
  std::lock_guard<std::mutex> lock(loader->mutex);
  if (loader->tried) return;
  loader->tried = true;
  int err = uv_thread_create(&loader->thread, body, nullptr);
  loader->started = err == 0;
  if (err != 0) fprintf(stderr, warning, uv::ErrorMessage(err).c_str());
}

// Clears started after the join, since joining the same thread twice is undefined; a second call
// does nothing.
void JoinLoader(Loader* loader) {
  std::lock_guard<std::mutex> lock(loader->mutex);
  if (loader->tried && loader->started) {
    uv_thread_join(&loader->thread);
    loader->started = false;
  }
}

// Without an environment the answer comes from the process-wide default options.
bool UseSystemCa(Environment* env) {
  if (env != nullptr) return env->options()->use_system_ca;
  return per_process::cli_options->per_isolate->per_env->use_system_ca;
}

// Per-thread state: the shared store and a replacement list, if any.
thread_local X509_STORE* root_cert_store = nullptr;
// Null and empty differ: null means the default rules apply, while an empty set means the thread
// trusts no roots at all.
thread_local std::unique_ptr<X509Set> root_certs_from_users;
thread_local bool has_cleanup_hook = false;

void FreeUserList() {
  if (!root_certs_from_users) return;
  for (X509* cert : *root_certs_from_users) X509_free(cert);
  root_certs_from_users.reset();
}

// Runs when the environment goes away. The hook flag is reset too, so a later environment on the
// same thread registers its own hook.
void CleanupRootCertStore(void*) {
  X509_STORE_free(root_cert_store);
  root_cert_store = nullptr;
  FreeUserList();
  has_cleanup_hook = false;
}

void EnsureCleanupHook(Environment* env) {
  if (env == nullptr || has_cleanup_hook) return;
  env->AddCleanupHook(CleanupRootCertStore, nullptr);
  has_cleanup_hook = true;
}

// The store takes its own reference to each certificate, so the lists keep theirs and many stores
// can share one parsed copy.
void AddAll(X509_STORE* store, const std::vector<X509*>& certs) {
  for (X509* cert : certs) CHECK_EQ(X509_STORE_add_cert(store, cert), 1);
}

MaybeLocal<Array> X509sToArrayOfStrings(Environment* env, X509* const* first,
                                        size_t count) {
  ordane::ClearErrorOnReturn clear;
  Isolate* isolate = env->isolate();
  std::vector<Local<Value>> strings;
  strings.reserve(count);
  for (size_t i = 0; i < count; i++) {
    ordane::BIOPointer bio = ordane::BIOPointer::NewMem();
    if (!bio || PEM_write_bio_X509(bio.get(), first[i]) != 1) {
      ThrowCryptoError(env, ERR_get_error(), "X509 to PEM conversion");
      return {};
    }
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the string has to be made before bio goes
    // out of scope at the end of the iteration.
    long len = BIO_get_mem_data(bio.get(), &data);  // NOLINT(runtime/int)
    Local<String> text;
    if (len <= 0 || !String::NewFromOneByte(
                         isolate, reinterpret_cast<const uint8_t*>(data),
                         v8::NewStringType::kNormal, static_cast<int>(len))
                         .ToLocal(&text)) {
      ThrowCryptoError(env, ERR_get_error(), "Reading PEM data");
      return {};
    }
    strings.push_back(text);
  }
  return Array::New(isolate, strings.data(), strings.size());
}

// Returns the compiled-in PEM text as it is, without parsing the certificates or filling the
// cache.
void GetBundledRootCertificates(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  std::vector<Local<Value>> texts;
  for (const char* pem : root_certs) {
    texts.push_back(OneByteString(isolate, pem));
  }
  args.GetReturnValue().Set(Array::New(isolate, texts.data(), texts.size()));
}

void GetSystemCACertificates(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const std::vector<X509*>& certs = SystemStoreCerts();
  Local<Array> result;
  if (X509sToArrayOfStrings(env, certs.data(), certs.size()).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void GetExtraCACertificates(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // Returning early keeps the one-time load from being spent on an empty path.
  if (extra_root_certs_file.empty()) {
    return args.GetReturnValue().Set(Array::New(env->isolate()));
  }
  const std::vector<X509*>& certs = ExtraRootCerts();
  Local<Array> result;
  if (X509sToArrayOfStrings(env, certs.data(), certs.size()).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

// Replaces this thread's roots as a whole. Everything is parsed into a temporary list first, so an
// unreadable entry throws and leaves the previous list and store in force.
void ResetRootCertStore(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsArray());
  Local<Array> array = args[0].As<Array>();
  EnsureCleanupHook(env);
  // An empty array is a request to trust nothing, so an empty set is installed instead of going
  // back to the defaults.
  if (array->Length() == 0) {
    X509_STORE_free(root_cert_store);
    root_cert_store = nullptr;
    FreeUserList();
    root_certs_from_users = std::make_unique<X509Set>();
    return;
  }
  // Holds one owned reference per certificate until the set takes over; each failure exit after an
  // append has to release them.
  std::vector<X509*> parsed;
  auto free_parsed = [&parsed] {
    for (X509* cert : parsed) X509_free(cert);
  };
  for (uint32_t i = 0; i < array->Length(); i++) {
    Local<Value> element;
    if (!array->Get(env->context(), i).ToLocal(&element)) {
      free_parsed();
      return;
    }
    ordane::MarkPopErrorOnReturn mark;
    ordane::BIOPointer bio = LoadBIO(env, element);
    if (!bio) {
      free_parsed();
      return ThrowCryptoError(env, ERR_peek_error(),
                              "Failed to load certificate data");
    }
    unsigned long err = LoadCertsFromBIO(&parsed, bio.get());  // NOLINT
    if (err != 0) {
      free_parsed();
      return ThrowCryptoError(env, err, "Failed to parse certificate");
    }
  }
  // Reached when the entries were readable but held no PEM block, which LoadCertsFromBIO reports
  // as success with nothing appended.
  if (parsed.empty()) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "No valid certificates found in the provided array");
  }
  auto fresh = std::make_unique<X509Set>();
  for (X509* cert : parsed) {
    // The set refuses a duplicate, whose reference is then freed here. Three parsed certificates
    // with two alike leave two in the set and one freed.
    if (!fresh->insert(cert).second) X509_free(cert);
  }
  FreeUserList();
  root_certs_from_users = std::move(fresh);
  X509_STORE_free(root_cert_store);
  // Only this thread's reference is dropped. A context that took its own keeps the old store; the
  // next GetOrCreateRootCertStore builds one from the new list.
  root_cert_store = nullptr;
}

// The list comes back without duplicates and in X509_cmp order, not in the order the script gave.
void GetUserRootCertificates(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  std::vector<X509*> certs;
  if (root_certs_from_users)
    certs.assign(root_certs_from_users->begin(), root_certs_from_users->end());
  Local<Array> result;
  if (X509sToArrayOfStrings(env, certs.data(), certs.size()).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void StartLoadingCertificatesOffThread(const FunctionCallbackInfo<Value>& args) {
  // With OpenSSL's own store selected, the default rules never use the bundled or system lists, so
  // parsing them ahead would be wasted.
  if (per_process::cli_options->ssl_openssl_cert_store) return;
  Environment* env = Environment::GetCurrent(args);
  per_process::DebugPrint(NativeDebugCategory::CRYPTO,
                          "StartLoadingCertificatesOffThread env=%p\n",
                          static_cast<void*>(env));
  StartLoader(
      &bundled_loader,
      [](void*) {
        per_process::DebugPrint(
            NativeDebugCategory::CRYPTO,
            "Started loading bundled root certificates off-thread\n");
        BundledRootCerts();
        if (!extra_root_certs_file.empty()) {
          per_process::DebugPrint(
              NativeDebugCategory::CRYPTO,
              "Started loading extra root certificates off-thread\n");
          ExtraRootCerts();
        }
      },
      "Warning: Failed to load CA certificates off thread: %s\n");
  // The system store gets a thread of its own, so a slow directory scan does not hold up the
  // bundled roots.
  if (UseSystemCa(env) && !has_cached_system) {
    StartLoader(
        &system_loader,
        [](void*) {
          per_process::DebugPrint(
              NativeDebugCategory::CRYPTO,
              "Started loading system root certificates off-thread\n");
          SystemStoreCerts();
        },
        "Warning: Failed to load system CA certificates off thread: %s\n");
  }
}

}  // namespace

// Has no effect once ExtraRootCerts has run, since that list is read a single time.
void UseExtraCaCerts(const std::string& path) { extra_root_certs_file = path; }

// Joins the loaders first, so neither is still filling a list while it is freed. The vectors keep
// their now stale pointers, so no list may be used after this call.
void CleanupCachedRootCertificates() {
  JoinLoader(&bundled_loader);
  JoinLoader(&system_loader);
  if (has_cached_bundled) {
    for (X509* cert : BundledRootCerts()) X509_free(cert);
  }
  if (has_cached_system) {
    for (X509* cert : SystemStoreCerts()) X509_free(cert);
  }
  if (has_cached_extra) {
    for (X509* cert : ExtraRootCerts()) X509_free(cert);
  }
  has_cached_bundled = has_cached_system = has_cached_extra = false;
}

size_t BundledRootCertCount() { return arraysize(root_certs); }

// A list installed by a script replaces all other sources, the extra file included. Otherwise the
// base is either OpenSSL's paths or the bundled roots plus, if asked for, the system's, and the
// extra file is added to both. The caller owns the result.
X509_STORE* NewRootCertStore(Environment* env) {
  X509_STORE* store = X509_STORE_new();
  CHECK_NOT_NULL(store);
  if (root_certs_from_users) {
    for (X509* cert : *root_certs_from_users)
      CHECK_EQ(X509_STORE_add_cert(store, cert), 1);
    return store;
  }
  bool openssl_store, system_ca;
  {
    // Guards the shared process options, and is released before the parsing below, which can be
    // slow.
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    openssl_store = per_process::cli_options->ssl_openssl_cert_store;
    system_ca = UseSystemCa(env);
  }
  if (openssl_store) {
    CHECK_EQ(X509_STORE_set_default_paths(store), 1);
  } else {
    AddAll(store, BundledRootCerts());
    if (system_ca) AddAll(store, SystemStoreCerts());
  }
  if (!extra_root_certs_file.empty()) AddAll(store, ExtraRootCerts());
  return store;
}

// The hook is registered before the store is made, so that the store is freed with the
// environment. With a null env no hook is added.
X509_STORE* GetOrCreateRootCertStore(Environment* env) {
  EnsureCleanupHook(env);
  if (root_cert_store == nullptr) root_cert_store = NewRootCertStore(env);
  return root_cert_store;
}

// Copies the input into the BIO, so the result does not depend on the script value staying alive.
// Lengths above INT_MAX are refused because BIO_write takes an int, and a short write counts as
// failure.
ordane::BIOPointer LoadBIO(Environment* env, Local<Value> value) {
  if (value->IsString()) {
    Utf8Value text(env->isolate(), value);
    ordane::BIOPointer bio = ordane::BIOPointer::NewSecMem();
    if (!bio || text.length() > INT_MAX) return {};
    int written = BIO_write(bio.get(), *text, static_cast<int>(text.length()));
    if (written != static_cast<int>(text.length())) return {};
    return bio;
  }
  if (value->IsArrayBufferView()) {
    ArrayBufferOrViewContents contents(value);
    if (contents.size() > INT_MAX) return {};
    ordane::BIOPointer bio = ordane::BIOPointer::NewSecMem();
    if (!bio) return {};
    int written = BIO_write(bio.get(), contents.data(),
                            static_cast<int>(contents.size()));
    if (written != static_cast<int>(contents.size())) return {};
    return bio;
  }
  return {};
}

// The loop ends with an error even on good input, since running out of PEM blocks is itself
// reported as one. Two valid certificates followed by a damaged block append both and return the
// error, so the caller must deal with a partly filled list.
unsigned long LoadCertsFromBIO(std::vector<X509*>* certs,  // NOLINT
                               BIO* bio) {
  ordane::MarkPopErrorOnReturn mark;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, NoPassword, nullptr))
    certs->push_back(cert);
  unsigned long err = ERR_peek_last_error();  // NOLINT(runtime/int)
  if (err == 0 || err == kPemNoStartLine) return 0;
  return err;
}

unsigned long LoadCertsFromFile(std::vector<X509*>* certs,  // NOLINT
                                const char* path) {
  ordane::MarkPopErrorOnReturn mark;
  // Read first, a regular file or a pipe: OpenSSL would read a device such
  // as /dev/zero for ever.
  std::string text;
  // A libuv error is a negated errno on Unix: -2 for a missing file is raised as 2. The mark
  // removes the entry again on return, so callers get the code only through the return value.
  if (int err = ReadInputFileSync(path, &text); err != 0) {
    // EFTYPE has no errno of its own.
    ERR_raise_data(ERR_LIB_SYS, err == UV_EFTYPE ? EINVAL : -err, "%s: %s",
                   path,
                   err == UV_EFTYPE ? "not a regular file" : uv_strerror(err));
    return ERR_peek_error();
  }
  // The BIO reads straight from text without copying, so text must outlive it, as the order of
  // declaration ensures.
  ordane::BIOPointer bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return ERR_peek_error();
  return LoadCertsFromBIO(certs, bio.get());
}

void InitializeRootStoreBinding(Environment* env, Local<Object> target) {
  Local<Context> context = env->context();
  SetMethodNoSideEffect(context, target, "getBundledRootCertificates",
                        GetBundledRootCertificates);
  SetMethodNoSideEffect(context, target, "getSystemCACertificates",
                        GetSystemCACertificates);
  SetMethodNoSideEffect(context, target, "getExtraCACertificates",
                        GetExtraCACertificates);
  SetMethod(context, target, "resetRootCertStore", ResetRootCertStore);
  SetMethodNoSideEffect(context, target, "getUserRootCertificates",
                        GetUserRootCertificates);
  SetMethod(context, target, "startLoadingCertificatesOffThread",
            StartLoadingCertificatesOffThread);
}

// Must name the same six callbacks as InitializeRootStoreBinding.
void RegisterRootStoreExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetBundledRootCertificates);
  registry->Register(GetSystemCACertificates);
  registry->Register(GetExtraCACertificates);
  registry->Register(ResetRootCertStore);
  registry->Register(GetUserRootCertificates);
  registry->Register(StartLoadingCertificatesOffThread);
}

}  // namespace vorn::crypto
