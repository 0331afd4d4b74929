// The "constants" binding. Values come from the headers of the installed
// system libraries, so they match what the executable links.
#include "vorn_constants.h"
#include "vorn_zlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/opensslv.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <uv.h>

#include "util.h"
#include "vorn_binding.h"

namespace vorn {
namespace constants {

using v8::Context;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// The runtime's default TLS cipher list: TLS 1.3 suites, then TLS 1.2
// suites in preference order, then the exclusions.
constexpr char kDefaultCoreCipherList[] =
    "TLS_AES_256_GCM_SHA384:"
    "TLS_CHACHA20_POLY1305_SHA256:"
    "TLS_AES_128_GCM_SHA256:"
    "ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:"
    "DHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-SHA256:"
    "DHE-RSA-AES128-SHA256:"
    "ECDHE-RSA-AES256-SHA384:"
    "DHE-RSA-AES256-SHA384:"
    "ECDHE-RSA-AES256-SHA256:"
    "DHE-RSA-AES256-SHA256:"
    "HIGH:"
    "!aNULL:"
    "!eNULL:"
    "!EXPORT:"
    "!DES:"
    "!RC4:"
    "!MD5:"
    "!PSK:"
    "!SRP:"
    "!CAMELLIA";

// Takes the context from the isolate, so one must be entered by the caller. The property is
// enumerable, because no DontEnum is given. Defining the same name again with an equal value
// succeeds, but a different value on the locked property fails and trips the CHECK.
void DefineValue(Local<Object> target, const char* name, Local<Value> value) {
  Isolate* isolate = Isolate::GetCurrent();
  Local<Context> context = isolate->GetCurrentContext();
  // FromMaybe(false) folds a thrown exception into a plain failure, so either one stops the
  // process here instead of leaving a group with a missing constant.
  CHECK(target
            ->DefineOwnProperty(
                context, OneByteString(isolate, name), value,
                static_cast<v8::PropertyAttribute>(v8::ReadOnly |
                                                   v8::DontDelete))
            .FromMaybe(false));
}

// Doubles, so that values of 2^31 and more stay positive.
void Define(Local<Object> target, const char* name, double value) {
  // A double holds whole numbers exactly up to 2^53, and a single bit above that exactly too, so
  // wide flag values such as the SSL options reach JavaScript unchanged.
  DefineValue(target, name, v8::Number::New(Isolate::GetCurrent(), value));
}

// #name turns the argument into text before macro expansion, while (name) in the cast is expanded.
// On Linux DEFINE_CONSTANT(target, ENOENT) becomes Define(target, "ENOENT", 2.0). Calling this
// from inside another macro that takes the name as a parameter would expand it first and make the
// key "2".
#define DEFINE_CONSTANT(target, name) \
  Define(target, #name, static_cast<double>(name))

// The group starts with no properties and a null prototype. Looking up a name that is not a
// constant, such as "toString", therefore gives undefined instead of something inherited from
// Object.prototype.
Local<Object> NewGroup(Isolate* isolate) {
  return Object::New(isolate, v8::Null(isolate), nullptr, nullptr, 0);
}

// Set makes an ordinary property, so a group can be replaced on its parent even though the
// constants inside it are locked. It stores a reference to the object: constants added to `group`
// after this call still show up.
void SetGroup(Local<Context> context, Local<Object> target, const char* name,
              Local<Object> group) {
  CHECK(target->Set(context, OneByteString(context->GetIsolate(), name), group)
            .FromMaybe(false));
}

// Groups that no start needs are made on first read from the binding: the
// zlib group alone is a few hundred properties.
template <void (*Fill)(Local<Object>)>
void LazyGroupGetter(Local<v8::Name>, const v8::PropertyCallbackInfo<Value>& info) {
  // V8 turns a lazy data property into a plain one holding the returned value. Fill therefore runs
  // on the first read, and later reads see the same object rather than a fresh copy.
  Local<Object> group = NewGroup(info.GetIsolate());
  Fill(group);
  info.GetReturnValue().Set(group);
}

// The V8 callback is a bare function pointer with nowhere to keep which group it serves. Passing
// Fill as a template argument gives each group its own getter function, so no data needs to be
// attached.
template <void (*Fill)(Local<Object>)>
void SetLazyGroup(Local<Context> context, Local<Object> target, const char* name) {
  CHECK(target
            ->SetLazyDataProperty(context, OneByteString(context->GetIsolate(), name),
                                  LazyGroupGetter<Fill>)
            .FromMaybe(false));
}

}  // namespace

// Two names may share a number: on Linux EAGAIN and EWOULDBLOCK are usually both 11, and ENOTSUP
// equals EOPNOTSUPP. A lookup from number back to name is therefore ambiguous. There are no #ifdef
// guards, so a system whose headers lack one of these names fails to compile here.
void DefineErrnoConstants(Local<Object> target) {
  DEFINE_CONSTANT(target, E2BIG);
  DEFINE_CONSTANT(target, EACCES);
  DEFINE_CONSTANT(target, EADDRINUSE);
  DEFINE_CONSTANT(target, EADDRNOTAVAIL);
  DEFINE_CONSTANT(target, EAFNOSUPPORT);
  DEFINE_CONSTANT(target, EAGAIN);
  DEFINE_CONSTANT(target, EALREADY);
  DEFINE_CONSTANT(target, EBADF);
  DEFINE_CONSTANT(target, EBADMSG);
  DEFINE_CONSTANT(target, EBUSY);
  DEFINE_CONSTANT(target, ECANCELED);
  DEFINE_CONSTANT(target, ECHILD);
  DEFINE_CONSTANT(target, ECONNABORTED);
  DEFINE_CONSTANT(target, ECONNREFUSED);
  DEFINE_CONSTANT(target, ECONNRESET);
  DEFINE_CONSTANT(target, EDEADLK);
  DEFINE_CONSTANT(target, EDESTADDRREQ);
  DEFINE_CONSTANT(target, EDOM);
  DEFINE_CONSTANT(target, EDQUOT);
  DEFINE_CONSTANT(target, EEXIST);
  DEFINE_CONSTANT(target, EFAULT);
  DEFINE_CONSTANT(target, EFBIG);
  DEFINE_CONSTANT(target, EHOSTUNREACH);
  DEFINE_CONSTANT(target, EIDRM);
  DEFINE_CONSTANT(target, EILSEQ);
  DEFINE_CONSTANT(target, EINPROGRESS);
  DEFINE_CONSTANT(target, EINTR);
  DEFINE_CONSTANT(target, EINVAL);
  DEFINE_CONSTANT(target, EIO);
  DEFINE_CONSTANT(target, EISCONN);
  DEFINE_CONSTANT(target, EISDIR);
  DEFINE_CONSTANT(target, ELOOP);
  DEFINE_CONSTANT(target, EMFILE);
  DEFINE_CONSTANT(target, EMLINK);
  DEFINE_CONSTANT(target, EMSGSIZE);
  DEFINE_CONSTANT(target, EMULTIHOP);
  DEFINE_CONSTANT(target, ENAMETOOLONG);
  DEFINE_CONSTANT(target, ENETDOWN);
  DEFINE_CONSTANT(target, ENETRESET);
  DEFINE_CONSTANT(target, ENETUNREACH);
  DEFINE_CONSTANT(target, ENFILE);
  DEFINE_CONSTANT(target, ENOBUFS);
  DEFINE_CONSTANT(target, ENODATA);
  DEFINE_CONSTANT(target, ENODEV);
  DEFINE_CONSTANT(target, ENOENT);
  DEFINE_CONSTANT(target, ENOEXEC);
  DEFINE_CONSTANT(target, ENOLCK);
  DEFINE_CONSTANT(target, ENOLINK);
  DEFINE_CONSTANT(target, ENOMEM);
  DEFINE_CONSTANT(target, ENOMSG);
  DEFINE_CONSTANT(target, ENOPROTOOPT);
  DEFINE_CONSTANT(target, ENOSPC);
  DEFINE_CONSTANT(target, ENOSR);
  DEFINE_CONSTANT(target, ENOSTR);
  DEFINE_CONSTANT(target, ENOSYS);
  DEFINE_CONSTANT(target, ENOTCONN);
  DEFINE_CONSTANT(target, ENOTDIR);
  DEFINE_CONSTANT(target, ENOTEMPTY);
  DEFINE_CONSTANT(target, ENOTSOCK);
  DEFINE_CONSTANT(target, ENOTSUP);
  DEFINE_CONSTANT(target, ENOTTY);
  DEFINE_CONSTANT(target, ENXIO);
  DEFINE_CONSTANT(target, EOPNOTSUPP);
  DEFINE_CONSTANT(target, EOVERFLOW);
  DEFINE_CONSTANT(target, EPERM);
  DEFINE_CONSTANT(target, EPIPE);
  DEFINE_CONSTANT(target, EPROTO);
  DEFINE_CONSTANT(target, EPROTONOSUPPORT);
  DEFINE_CONSTANT(target, EPROTOTYPE);
  DEFINE_CONSTANT(target, ERANGE);
  DEFINE_CONSTANT(target, EROFS);
  DEFINE_CONSTANT(target, ESPIPE);
  DEFINE_CONSTANT(target, ESRCH);
  DEFINE_CONSTANT(target, ESTALE);
  DEFINE_CONSTANT(target, ETIME);
  DEFINE_CONSTANT(target, ETIMEDOUT);
  DEFINE_CONSTANT(target, ETXTBSY);
  DEFINE_CONSTANT(target, EWOULDBLOCK);
  DEFINE_CONSTANT(target, EXDEV);
}

// Linux gives some signals two names: SIGIOT is SIGABRT and SIGPOLL is SIGIO, so each pair carries
// one number. SIGSTKFLT and SIGPWR are not in POSIX, which ties this unguarded list to Linux
// headers.
void DefineSignalConstants(Local<Object> target) {
  DEFINE_CONSTANT(target, SIGHUP);
  DEFINE_CONSTANT(target, SIGINT);
  DEFINE_CONSTANT(target, SIGQUIT);
  DEFINE_CONSTANT(target, SIGILL);
  DEFINE_CONSTANT(target, SIGTRAP);
  DEFINE_CONSTANT(target, SIGABRT);
  DEFINE_CONSTANT(target, SIGIOT);
  DEFINE_CONSTANT(target, SIGBUS);
  DEFINE_CONSTANT(target, SIGFPE);
  DEFINE_CONSTANT(target, SIGKILL);
  DEFINE_CONSTANT(target, SIGUSR1);
  DEFINE_CONSTANT(target, SIGSEGV);
  DEFINE_CONSTANT(target, SIGUSR2);
  DEFINE_CONSTANT(target, SIGPIPE);
  DEFINE_CONSTANT(target, SIGALRM);
  DEFINE_CONSTANT(target, SIGTERM);
  DEFINE_CONSTANT(target, SIGCHLD);
  DEFINE_CONSTANT(target, SIGSTKFLT);
  DEFINE_CONSTANT(target, SIGCONT);
  DEFINE_CONSTANT(target, SIGSTOP);
  DEFINE_CONSTANT(target, SIGTSTP);
  DEFINE_CONSTANT(target, SIGTTIN);
  DEFINE_CONSTANT(target, SIGTTOU);
  DEFINE_CONSTANT(target, SIGURG);
  DEFINE_CONSTANT(target, SIGXCPU);
  DEFINE_CONSTANT(target, SIGXFSZ);
  DEFINE_CONSTANT(target, SIGVTALRM);
  DEFINE_CONSTANT(target, SIGPROF);
  DEFINE_CONSTANT(target, SIGWINCH);
  DEFINE_CONSTANT(target, SIGIO);
  DEFINE_CONSTANT(target, SIGPOLL);
  DEFINE_CONSTANT(target, SIGPWR);
  DEFINE_CONSTANT(target, SIGSYS);
}

// The keys drop the UV_ prefix, which is why they are spelled out instead of going through
// DEFINE_CONSTANT. The numbers follow the Unix nice scale, where lower means more urgent: libuv
// has 19 for low, 0 for normal and -20 for highest.
void DefinePriorityConstants(Local<Object> target) {
  Define(target, "PRIORITY_LOW", UV_PRIORITY_LOW);
  Define(target, "PRIORITY_BELOW_NORMAL", UV_PRIORITY_BELOW_NORMAL);
  Define(target, "PRIORITY_NORMAL", UV_PRIORITY_NORMAL);
  Define(target, "PRIORITY_ABOVE_NORMAL", UV_PRIORITY_ABOVE_NORMAL);
  Define(target, "PRIORITY_HIGH", UV_PRIORITY_HIGH);
  Define(target, "PRIORITY_HIGHEST", UV_PRIORITY_HIGHEST);
}

// Mixes POSIX names with libuv's own. The names are unguarded, and several, such as O_NOATIME and
// O_DIRECT, are extensions that the C library shows only with its GNU feature set on.
void DefineFsConstants(Local<Object> target) {
  DEFINE_CONSTANT(target, UV_FS_SYMLINK_DIR);
  DEFINE_CONSTANT(target, UV_FS_SYMLINK_JUNCTION);
  // The three access modes are values of one small field, not separate bits: 0, 1 and 2 on Linux.
  // O_RDONLY cannot be tested with a bitwise AND, and O_WRONLY | O_RDWR does not mean read and
  // write.
  DEFINE_CONSTANT(target, O_RDONLY);
  DEFINE_CONSTANT(target, O_WRONLY);
  DEFINE_CONSTANT(target, O_RDWR);
  DEFINE_CONSTANT(target, UV_DIRENT_UNKNOWN);
  DEFINE_CONSTANT(target, UV_DIRENT_FILE);
  DEFINE_CONSTANT(target, UV_DIRENT_DIR);
  DEFINE_CONSTANT(target, UV_DIRENT_LINK);
  DEFINE_CONSTANT(target, UV_DIRENT_FIFO);
  DEFINE_CONSTANT(target, UV_DIRENT_SOCKET);
  DEFINE_CONSTANT(target, UV_DIRENT_CHAR);
  DEFINE_CONSTANT(target, UV_DIRENT_BLOCK);
  // S_IFMT is the mask and the S_IF names below are values under it, to be compared after masking.
  // For mode 0100644, 0100644 & 0170000 gives 0100000, which is S_IFREG. Testing a type as a
  // single bit gives wrong answers, since the types share bits.
  DEFINE_CONSTANT(target, S_IFMT);
  DEFINE_CONSTANT(target, S_IFREG);
  DEFINE_CONSTANT(target, S_IFDIR);
  DEFINE_CONSTANT(target, S_IFCHR);
  DEFINE_CONSTANT(target, S_IFBLK);
  DEFINE_CONSTANT(target, S_IFIFO);
  DEFINE_CONSTANT(target, S_IFLNK);
  DEFINE_CONSTANT(target, S_IFSOCK);
  DEFINE_CONSTANT(target, O_CREAT);
  DEFINE_CONSTANT(target, O_EXCL);
  // libuv defines this as 0 outside Windows, so adding it to the open flags there changes nothing,
  // while scripts can still use the name on each platform.
  DEFINE_CONSTANT(target, UV_FS_O_FILEMAP);
  DEFINE_CONSTANT(target, O_NOCTTY);
  DEFINE_CONSTANT(target, O_TRUNC);
  DEFINE_CONSTANT(target, O_APPEND);
  DEFINE_CONSTANT(target, O_DIRECTORY);
  DEFINE_CONSTANT(target, O_NOATIME);
  DEFINE_CONSTANT(target, O_NOFOLLOW);
  // On Linux O_SYNC includes the O_DSYNC bit, so a nonzero `flags & O_SYNC` does not prove that
  // full sync was asked for. The masked result has to be compared with O_SYNC itself.
  DEFINE_CONSTANT(target, O_SYNC);
  DEFINE_CONSTANT(target, O_DSYNC);
  DEFINE_CONSTANT(target, O_DIRECT);
  DEFINE_CONSTANT(target, O_NONBLOCK);
  // Each S_IRWX name is the union of the three that follow it: 0700 is 0400 | 0200 | 0100 for the
  // owner, and the group and other sets sit three and six bits lower.
  DEFINE_CONSTANT(target, S_IRWXU);
  DEFINE_CONSTANT(target, S_IRUSR);
  DEFINE_CONSTANT(target, S_IWUSR);
  DEFINE_CONSTANT(target, S_IXUSR);
  DEFINE_CONSTANT(target, S_IRWXG);
  DEFINE_CONSTANT(target, S_IRGRP);
  DEFINE_CONSTANT(target, S_IWGRP);
  DEFINE_CONSTANT(target, S_IXGRP);
  DEFINE_CONSTANT(target, S_IRWXO);
  DEFINE_CONSTANT(target, S_IROTH);
  DEFINE_CONSTANT(target, S_IWOTH);
  DEFINE_CONSTANT(target, S_IXOTH);
  // F_OK is 0 and asks just whether the file exists. The other three are bits that can be
  // combined, as in R_OK | W_OK.
  DEFINE_CONSTANT(target, F_OK);
  DEFINE_CONSTANT(target, R_OK);
  DEFINE_CONSTANT(target, W_OK);
  DEFINE_CONSTANT(target, X_OK);
  // Each copy flag is published twice, under its libuv name and under a shorter one. Both keys
  // read the same macro, so they cannot drift apart.
  DEFINE_CONSTANT(target, UV_FS_COPYFILE_EXCL);
  Define(target, "COPYFILE_EXCL", UV_FS_COPYFILE_EXCL);
  DEFINE_CONSTANT(target, UV_FS_COPYFILE_FICLONE);
  Define(target, "COPYFILE_FICLONE", UV_FS_COPYFILE_FICLONE);
  DEFINE_CONSTANT(target, UV_FS_COPYFILE_FICLONE_FORCE);
  Define(target, "COPYFILE_FICLONE_FORCE", UV_FS_COPYFILE_FICLONE_FORCE);
}

// Names the installed OpenSSL no longer defines are left out rather than
// given values of another release.
void DefineCryptoConstants(Local<Object> target) {
  // This is the version of the headers used at build time. It is a compile-time number and does
  // not ask the loaded library.
  DEFINE_CONSTANT(target, OPENSSL_VERSION_NUMBER);
#ifdef SSL_OP_ALL
  // Each option has its own guard because the set differs between OpenSSL releases. #ifdef sees
  // macros and nothing else, so a name that a release supplied as an enum constant would be
  // dropped without an error. A script must be ready to read undefined for a missing one.
  DEFINE_CONSTANT(target, SSL_OP_ALL);
#endif
#ifdef SSL_OP_ALLOW_NO_DHE_KEX
  DEFINE_CONSTANT(target, SSL_OP_ALLOW_NO_DHE_KEX);
#endif
#ifdef SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION
  DEFINE_CONSTANT(target, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
#endif
#ifdef SSL_OP_CIPHER_SERVER_PREFERENCE
  DEFINE_CONSTANT(target, SSL_OP_CIPHER_SERVER_PREFERENCE);
#endif
#ifdef SSL_OP_CISCO_ANYCONNECT
  DEFINE_CONSTANT(target, SSL_OP_CISCO_ANYCONNECT);
#endif
#ifdef SSL_OP_COOKIE_EXCHANGE
  DEFINE_CONSTANT(target, SSL_OP_COOKIE_EXCHANGE);
#endif
#ifdef SSL_OP_CRYPTOPRO_TLSEXT_BUG
  // OpenSSL places this at bit 31, so it is the case that needs doubles: it reaches scripts as
  // 2147483648, where a signed 32-bit integer would give -2147483648.
  DEFINE_CONSTANT(target, SSL_OP_CRYPTOPRO_TLSEXT_BUG);
#endif
#ifdef SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS
  DEFINE_CONSTANT(target, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS);
#endif
#ifdef SSL_OP_LEGACY_SERVER_CONNECT
  DEFINE_CONSTANT(target, SSL_OP_LEGACY_SERVER_CONNECT);
#endif
#ifdef SSL_OP_NO_COMPRESSION
  DEFINE_CONSTANT(target, SSL_OP_NO_COMPRESSION);
#endif
#ifdef SSL_OP_NO_ENCRYPT_THEN_MAC
  DEFINE_CONSTANT(target, SSL_OP_NO_ENCRYPT_THEN_MAC);
#endif
#ifdef SSL_OP_NO_QUERY_MTU
  DEFINE_CONSTANT(target, SSL_OP_NO_QUERY_MTU);
#endif
#ifdef SSL_OP_NO_RENEGOTIATION
  DEFINE_CONSTANT(target, SSL_OP_NO_RENEGOTIATION);
#endif
#ifdef SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION
  DEFINE_CONSTANT(target, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
#endif
#ifdef SSL_OP_NO_SSLv2
  // Recent OpenSSL headers keep this name with the value 0, so it may be defined and still have no
  // effect when combined with other options.
  DEFINE_CONSTANT(target, SSL_OP_NO_SSLv2);
#endif
#ifdef SSL_OP_NO_SSLv3
  DEFINE_CONSTANT(target, SSL_OP_NO_SSLv3);
#endif
#ifdef SSL_OP_NO_TICKET
  DEFINE_CONSTANT(target, SSL_OP_NO_TICKET);
#endif
#ifdef SSL_OP_NO_TLSv1
  DEFINE_CONSTANT(target, SSL_OP_NO_TLSv1);
#endif
#ifdef SSL_OP_NO_TLSv1_1
  DEFINE_CONSTANT(target, SSL_OP_NO_TLSv1_1);
#endif
#ifdef SSL_OP_NO_TLSv1_2
  DEFINE_CONSTANT(target, SSL_OP_NO_TLSv1_2);
#endif
#ifdef SSL_OP_NO_TLSv1_3
  DEFINE_CONSTANT(target, SSL_OP_NO_TLSv1_3);
#endif
#ifdef SSL_OP_PRIORITIZE_CHACHA
  DEFINE_CONSTANT(target, SSL_OP_PRIORITIZE_CHACHA);
#endif
#ifdef SSL_OP_TLS_ROLLBACK_BUG
  DEFINE_CONSTANT(target, SSL_OP_TLS_ROLLBACK_BUG);
#endif
#ifndef OPENSSL_NO_ENGINE
  // One guard covers the whole block, because a build of OpenSSL without engines drops all of
  // these names together. They are bits to be combined, with ENGINE_METHOD_ALL and
  // ENGINE_METHOD_NONE as the two extremes.
  DEFINE_CONSTANT(target, ENGINE_METHOD_RSA);
  DEFINE_CONSTANT(target, ENGINE_METHOD_DSA);
  DEFINE_CONSTANT(target, ENGINE_METHOD_DH);
  DEFINE_CONSTANT(target, ENGINE_METHOD_RAND);
  DEFINE_CONSTANT(target, ENGINE_METHOD_EC);
  DEFINE_CONSTANT(target, ENGINE_METHOD_CIPHERS);
  DEFINE_CONSTANT(target, ENGINE_METHOD_DIGESTS);
  DEFINE_CONSTANT(target, ENGINE_METHOD_PKEY_METHS);
  DEFINE_CONSTANT(target, ENGINE_METHOD_PKEY_ASN1_METHS);
  DEFINE_CONSTANT(target, ENGINE_METHOD_ALL);
  DEFINE_CONSTANT(target, ENGINE_METHOD_NONE);
#endif
  // These are bits of the code word that DH_check fills in, so several findings can arrive in one
  // number: 9 is 1 (not prime) plus 8 (unsuitable generator).
  DEFINE_CONSTANT(target, DH_CHECK_P_NOT_SAFE_PRIME);
  DEFINE_CONSTANT(target, DH_CHECK_P_NOT_PRIME);
  DEFINE_CONSTANT(target, DH_UNABLE_TO_CHECK_GENERATOR);
  DEFINE_CONSTANT(target, DH_NOT_SUITABLE_GENERATOR);
  DEFINE_CONSTANT(target, RSA_PKCS1_PADDING);
#ifdef RSA_SSLV23_PADDING
  // Guarded on its own, since later OpenSSL releases removed this padding mode while keeping its
  // neighbours.
  DEFINE_CONSTANT(target, RSA_SSLV23_PADDING);
#endif
  DEFINE_CONSTANT(target, RSA_NO_PADDING);
  DEFINE_CONSTANT(target, RSA_PKCS1_OAEP_PADDING);
  DEFINE_CONSTANT(target, RSA_X931_PADDING);
  DEFINE_CONSTANT(target, RSA_PKCS1_PSS_PADDING);
  // The salt lengths are negative markers, not byte counts. RSA_PSS_SALTLEN_MAX_SIGN and
  // RSA_PSS_SALTLEN_AUTO are both -2: when signing it means the longest salt that fits, and when
  // verifying it means to read the length from the signature.
  DEFINE_CONSTANT(target, RSA_PSS_SALTLEN_DIGEST);
  DEFINE_CONSTANT(target, RSA_PSS_SALTLEN_MAX_SIGN);
  DEFINE_CONSTANT(target, RSA_PSS_SALTLEN_AUTO);
  // The one text value among the crypto constants. It goes straight to DefineValue, since Define
  // takes numbers, and is locked in the same way.
  DefineValue(target, "defaultCoreCipherList",
              OneByteString(Isolate::GetCurrent(), kDefaultCoreCipherList));
  // Protocol versions use their wire numbers, 0x0301 to 0x0304, so a newer version compares
  // greater: TLS 1.3 is 772 and TLS 1.2 is 771.
  DEFINE_CONSTANT(target, TLS1_VERSION);
  DEFINE_CONSTANT(target, TLS1_1_VERSION);
  DEFINE_CONSTANT(target, TLS1_2_VERSION);
  DEFINE_CONSTANT(target, TLS1_3_VERSION);
  // The point forms are members of an OpenSSL enum, not macros. An #ifdef around them would always
  // be false and would silently remove them.
  DEFINE_CONSTANT(target, POINT_CONVERSION_COMPRESSED);
  DEFINE_CONSTANT(target, POINT_CONVERSION_UNCOMPRESSED);
  DEFINE_CONSTANT(target, POINT_CONVERSION_HYBRID);
}

// With glibc RTLD_LOCAL is 0, the default when RTLD_GLOBAL is absent, so it cannot be tested as a
// bit. RTLD_DEEPBIND is a glibc extension and, being unguarded, has to exist in the system header.
void DefineDLOpenConstants(Local<Object> target) {
  DEFINE_CONSTANT(target, RTLD_LAZY);
  DEFINE_CONSTANT(target, RTLD_NOW);
  DEFINE_CONSTANT(target, RTLD_GLOBAL);
  DEFINE_CONSTANT(target, RTLD_LOCAL);
  DEFINE_CONSTANT(target, RTLD_DEEPBIND);
}

// Case matters: 'B' (66) begins a synchronous event and 'b' (98) begins a nestable async one, and
// 'P' and 'p' differ likewise. The char converts to a double on the way into Define, so scripts
// receive numbers, not one-letter strings.
void DefineTraceConstants(Local<Object> target) {
  // Each phase is the character code of its letter in the trace format.
  Define(target, "TRACE_EVENT_PHASE_BEGIN", 'B');
  Define(target, "TRACE_EVENT_PHASE_END", 'E');
  Define(target, "TRACE_EVENT_PHASE_COMPLETE", 'X');
  Define(target, "TRACE_EVENT_PHASE_INSTANT", 'I');
  Define(target, "TRACE_EVENT_PHASE_ASYNC_BEGIN", 'S');
  Define(target, "TRACE_EVENT_PHASE_ASYNC_STEP_INTO", 'T');
  Define(target, "TRACE_EVENT_PHASE_ASYNC_STEP_PAST", 'p');
  Define(target, "TRACE_EVENT_PHASE_ASYNC_END", 'F');
  Define(target, "TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN", 'b');
  Define(target, "TRACE_EVENT_PHASE_NESTABLE_ASYNC_END", 'e');
  Define(target, "TRACE_EVENT_PHASE_NESTABLE_ASYNC_INSTANT", 'n');
  Define(target, "TRACE_EVENT_PHASE_FLOW_BEGIN", 's');
  Define(target, "TRACE_EVENT_PHASE_FLOW_STEP", 't');
  Define(target, "TRACE_EVENT_PHASE_FLOW_END", 'f');
  Define(target, "TRACE_EVENT_PHASE_METADATA", 'M');
  Define(target, "TRACE_EVENT_PHASE_COUNTER", 'C');
  Define(target, "TRACE_EVENT_PHASE_SAMPLE", 'P');
  Define(target, "TRACE_EVENT_PHASE_CREATE_OBJECT", 'N');
  Define(target, "TRACE_EVENT_PHASE_SNAPSHOT_OBJECT", 'O');
  Define(target, "TRACE_EVENT_PHASE_DELETE_OBJECT", 'D');
  Define(target, "TRACE_EVENT_PHASE_MEMORY_DUMP", 'v');
  Define(target, "TRACE_EVENT_PHASE_MARK", 'R');
  Define(target, "TRACE_EVENT_PHASE_CLOCK_SYNC", 'c');
}

// The two numbers are written out here with no header constant behind them, so a change has to
// keep step with whatever compares against them.
void DefineInternalConstants(Local<Object> target) {
  // How a main file without an extension is run.
  Define(target, "EXTENSIONLESS_FORMAT_JAVASCRIPT", 0);
  Define(target, "EXTENSIONLESS_FORMAT_WASM", 1);
}

// Builds the tree in the given context: the errno, signals, priority and dlopen groups hang under
// os, while fs, crypto, zlib, trace and internal sit beside os on the target. `unused` and `priv`
// are not read.
void CreatePerContextProperties(Local<Object> target, Local<Value> unused,
                                Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  // Gives the binding object itself a null prototype, as NewGroup does for the groups, so that a
  // misspelled group name reads as undefined.
  CHECK(target->SetPrototype(context, v8::Null(isolate)).FromMaybe(false));

  Local<Object> os = NewGroup(isolate);
  Local<Object> err = NewGroup(isolate);
  Local<Object> sig = NewGroup(isolate);
  Local<Object> priority = NewGroup(isolate);
  Local<Object> fs = NewGroup(isolate);
  Local<Object> dlopen = NewGroup(isolate);

  // The fill functions use the isolate's current context while SetGroup below uses `context`, so
  // the caller must have entered that same context.
  DefineErrnoConstants(err);
  DefineSignalConstants(sig);
  DefinePriorityConstants(priority);
  DefineFsConstants(fs);
  DefineDLOpenConstants(dlopen);

  // This one sits directly on os, not in one of its sub-groups.
  Define(os, "UV_UDP_REUSEADDR", UV_UDP_REUSEADDR);
  SetGroup(context, os, "dlopen", dlopen);
  SetGroup(context, os, "errno", err);
  SetGroup(context, os, "signals", sig);
  SetGroup(context, os, "priority", priority);

  SetGroup(context, target, "os", os);
  SetGroup(context, target, "fs", fs);
  // From here on nothing is built yet; each fill function runs on the first read of its name. Such
  // a function takes just the target and must not rely on anything local to this call, which has
  // long returned by then.
  SetLazyGroup<DefineCryptoConstants>(context, target, "crypto");
  SetLazyGroup<DefineZlibConstants>(context, target, "zlib");
  SetLazyGroup<DefineTraceConstants>(context, target, "trace");
  SetLazyGroup<DefineInternalConstants>(context, target, "internal");
}

}  // namespace constants

// Registers the initializer above for the binding named constants. The use stands outside the
// inner namespace, hence the qualified function name.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(constants,
                                    constants::CreatePerContextProperties)

}  // namespace vorn
