/*
 * Runs TLS over another stream: the object listens to that carrier and is itself a stream to its
 * users, with an OpenSSL connection between two memory BIOs. Arriving bytes go into enc_in_, from
 * which ClearOut reads cleartext. DoWrite encrypts into enc_out_, EncOut writes that to the
 * carrier, and OnStreamAfterWrite continues with what is left. Cycle repeats these steps when
 * something that held them back has ended. OpenSSL's callbacks call script hooks, which script
 * methods arm or answer. Destroy frees the connection and cancels a waiting write.
 */
#include "crypto/crypto_tls.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>

#include <cstring>

#include "crypto/crypto_bio.h"
#include "crypto/crypto_common.h"
#include "crypto/crypto_util.h"
#include "crypto/crypto_x509.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn::crypto {

using v8::Array;
using v8::ArrayBufferView;
using v8::Context;
using v8::DontDelete;
using v8::Exception;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Null;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::String;
using v8::Undefined;
using v8::Value;

namespace {

// Cleartext is read from OpenSSL in records of at most this size.
constexpr size_t kClearOutChunk = 16384;
// At most this many BIO chunks go into one write on the underlying stream.
constexpr size_t kMaxGatheredChunks = 10;
// Sessions larger than this are not reported to scripts.
constexpr int kMaxSessionSize = 10240;

// Calls the handle's property `name` when it is a function.
MaybeLocal<Value> CallHook(TLSWrap* w, Local<Object> object, const char* name,
                           int argc, Local<Value>* argv) {
  Isolate* isolate = object->GetIsolate();
  return w->MakeCallback(OneByteString(isolate, name), argc, argv);
}

// Copies the bytes into a new Buffer. Failure gives an empty handle, which callers have to test
// for before using the result.
Local<Object> CopyToBuffer(Environment* env, const void* data, size_t len) {
  return Buffer::Copy(env, static_cast<const char*>(data), len)
      .FromMaybe(Local<Object>());
}

}  // namespace

// The way back from an SSL to its wrapper in callbacks that receive no pointer of their own. It
// relies on InitSSL having stored the app data.
TLSWrap* TLSWrap::FromSSL(const SSL* ssl) {
  return static_cast<TLSWrap*>(SSL_get_app_data(ssl));
}

// Creates the connection, then puts itself in front of the carrier's present listener. That
// listener may still have a write in flight, in which case status says so and EncOut holds back
// its output until it is done.
TLSWrap::TLSWrap(Environment* env, Local<Object> object, Kind kind,
                 StreamBase* stream, SecureContext* sc,
                 UnderlyingStreamWriteStatus status)
    : AsyncWrap(env, object, AsyncWrap::PROVIDER_TLSWRAP),
      StreamBase(env),
      env_(env),
      kind_(kind),
      sc_(sc),
      has_active_write_issued_by_prev_listener_(
          status == UnderlyingStreamWriteStatus::kHasActiveWrite) {
  MakeWeak();
  CHECK(sc_);
  ssl_ = sc_->CreateSSL();
  CHECK(ssl_);
  // The session callbacks are set on the context, which several connections may share, so they
  // carry no object and look up the wrapper through the SSL.
  SSL_CTX_sess_set_get_cb(sc_->ctx(), GetSessionCallback);
  SSL_CTX_sess_set_new_cb(sc_->ctx(), NewSessionCallback);
  StreamBase::AttachToObject(object);
  stream->PushStreamListener(this);
  InitSSL();
  DebugPrint(this, "Created new TLSWrap");
}

// The requests are dropped before Destroy, which would otherwise complete them and so call into
// script.
TLSWrap::~TLSWrap() {
  // No script runs from a destructor: pending requests are dropped.
  current_write_.reset();
  current_empty_write_.reset();
  pending_shutdown_.reset();
  Destroy();
  if (next_session_ != nullptr) SSL_SESSION_free(next_session_);
}

std::string TLSWrap::diagnostic_name() const {
  std::string name = "TLSWrap ";
  name += is_server() ? "server (" : "client (";
  name += std::to_string(static_cast<int64_t>(get_async_id()));
  name += ")";
  return name;
}

void TLSWrap::InitSSL() {
  enc_in_ = VornBIO::New(env_).release();
  enc_out_ = VornBIO::New(env_).release();
  // SSL_set_bio takes over both BIOs, hence the release() above. The two members are plain
  // pointers that are good only as long as ssl_ exists.
  SSL_set_bio(ssl_.get(), enc_in_, enc_out_);
  // The handshake never fails on the chain itself: the script checks
  // verifyError() as soon as the handshake is done, before it writes.
  SSL_set_verify(ssl_.get(), SSL_VERIFY_NONE, VerifyCallback);
  SSL_set_mode(ssl_.get(), SSL_MODE_RELEASE_BUFFERS);
  SSL_set_mode(ssl_.get(), SSL_MODE_AUTO_RETRY);
  // Has to be in place before the handshake starts, since the callbacks installed here use it to
  // find this object.
  SSL_set_app_data(ssl_.get(), this);
  SSL_set_info_callback(ssl_.get(), SSLInfoCallback);
  if (is_server()) {
    SSL_CTX_set_tlsext_servername_callback(sc_->ctx(), SelectSNIContextCallback);
  }
  SSL_CTX_set_tlsext_status_cb(sc_->ctx(), TLSExtStatusCallback);
  SSL_CTX_set_tlsext_status_arg(sc_->ctx(), nullptr);
  // Unlike the context-wide callbacks, this one is set on the connection and receives the object
  // directly as its argument.
  SSL_set_cert_cb(ssl_.get(), SSLCertCallback, this);
  if (is_client()) {
    // A client gets a first input buffer of 4096 bytes; a server's is enlarged in
    // EnableSessionCallbacks if that is called.
    VornBIO::FromBIO(enc_in_)->set_initial(4096);
    SSL_set_connect_state(ssl_.get());
  } else {
    SSL_set_accept_state(ssl_.get());
  }
}

void TLSWrap::Wrap(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // process.binding('tls_wrap') hands this to scripts: a stream and a
  // secure context of this runtime, or a coded error.
  THROW_IF_ARG_FAILS(env, args.Length() == 4);
  THROW_IF_ARG_FAILS(env, args[0]->IsObject());
  THROW_IF_ARG_FAILS(env, SecureContext::HasInstance(env, args[1]));
  THROW_IF_ARG_FAILS(env, args[2]->IsBoolean());
  THROW_IF_ARG_FAILS(env, args[3]->IsBoolean());
  StreamBase* stream = StreamBase::FromObject(args[0].As<Object>());
  THROW_IF_ARG_FAILS(env, stream != nullptr);
  SecureContext* sc =
      static_cast<SecureContext*>(BaseObject::FromJSObject(args[1]));
  THROW_IF_ARG_FAILS(env, sc != nullptr);
  Local<Object> object;
  // The constructor comes from the realm, where Initialize stored it, so the binding must have
  // been set up before the first call.
  if (!env->principal_realm()
           ->tls_wrap_constructor_function()
           ->NewInstance(env->context())
           .ToLocal(&object)) {
    return;
  }
  Kind kind = args[2]->IsTrue() ? Kind::kServer : Kind::kClient;
  UnderlyingStreamWriteStatus status =
      args[3]->IsTrue() ? UnderlyingStreamWriteStatus::kHasActiveWrite
                        : UnderlyingStreamWriteStatus::kNoActiveWrite;
  TLSWrap* w = new TLSWrap(env, object, kind, stream, sc, status);
  args.GetReturnValue().Set(w->object());
}

// Client only, and once per connection. Reading with nothing received makes OpenSSL begin the
// handshake and put its hello into enc_out_; EncOut then sends it.
void TLSWrap::Start(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(!w->started_);
  w->started_ = true;
  CHECK(w->is_client());
  w->ClearOut();
  w->EncOut();
}

// Feeds bytes from script through the same path as bytes from the carrier. A buffer may be smaller
// than what is left: 10 bytes with buffers of 4 go in as 4, 4 and 2.
void TLSWrap::Receive(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  ArrayBufferOrViewContents contents(args[0]);
  const char* data = reinterpret_cast<const char*>(contents.data());
  size_t len = contents.size();
  DebugPrint(w, "Receiving %zu bytes injected from JS", len);
  // Tested again for each piece, because OnStreamRead can run script that closes the connection.
  while (len > 0 && w->IsAlive() && !w->IsClosing()) {
    uv_buf_t buf = w->OnStreamAlloc(len);
    size_t copy = buf.len < len ? buf.len : len;
    memcpy(buf.base, data, copy);
    buf.len = copy;
    w->OnStreamRead(static_cast<ssize_t>(copy), buf);
    data += copy;
    len -= copy;
  }
}

void TLSWrap::DestroySSL(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  w->Destroy();
  DebugPrint(w, "DestroySSL() finished");
}

// The carrier has finished the writes begun before this object took over; what EncOut held back
// meanwhile goes out now.
void TLSWrap::WritesIssuedByPrevListenerDone(
    const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  w->has_active_write_issued_by_prev_listener_ = false;
  w->EncOut();
}

// Counts encrypted bytes not yet confirmed by the carrier, including those in flight, since they
// leave enc_out_ only in OnStreamAfterWrite. A destroyed connection reports 0.
void TLSWrap::GetWriteQueueSize(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return args.GetReturnValue().Set(0);
  args.GetReturnValue().Set(static_cast<uint32_t>(BIO_pending(w->enc_out_)));
}

// --- The data path.

uv_buf_t TLSWrap::OnStreamAlloc(size_t suggested_size) {
  // The carrier reads straight into the memory of enc_in_, which saves a copy. The bytes do not
  // count as received until OnStreamRead commits them.
  CHECK(ssl_);
  size_t size = suggested_size;
  char* base = VornBIO::FromBIO(enc_in_)->PeekWritable(&size);
  return uv_buf_init(base, static_cast<unsigned int>(size));
}

void TLSWrap::OnStreamRead(ssize_t nread, const uv_buf_t& buf) {
  DebugPrint(this, "Read %zd bytes from underlying stream", nread);
  // Once the end has been reported to the readers, later reads are ignored.
  if (eof_) return;
  if (nread < 0) {
    // Cleartext still buffered reaches the readers before the error.
    ClearOut();
    if (nread == UV_EOF) eof_ = true;
    EmitRead(nread);
    return;
  }
  if (!ssl_) return;
  VornBIO::FromBIO(enc_in_)->Commit(static_cast<size_t>(nread));
  if (!hello_parser_.IsEnded()) {
    // The bytes stay for OpenSSL, which reads them once the parser ends.
    size_t avail = 0;
    char* data = VornBIO::FromBIO(enc_in_)->Peek(&avail);
    CHECK(data != nullptr || avail == 0);
    // The parser gets what has accumulated so far and not just the latest piece, so a hello split
    // over several reads can be completed.
    hello_parser_.Parse(reinterpret_cast<const uint8_t*>(data), avail);
    return;
  }
  Cycle();
}

void TLSWrap::Cycle() {
  // OpenSSL callbacks and script hooks can call Cycle while it is running. Such a call only raises
  // the counter, and the running loop makes one more round for it: a single nested call takes the
  // depth to 2, so two rounds run before it reaches 0.
  if (cycle_depth_++ > 0) return;
  for (; cycle_depth_ > 0; cycle_depth_--) {
    if (start_renegotiation_ && ssl_) {
      start_renegotiation_ = false;
      // Writes the hello; the answer arrives through the read path, where
      // any failure is reported.
      SSL_do_handshake(ssl_.get());
    }
    // In this order, waiting cleartext is encrypted first, reading may then produce handshake
    // output, and EncOut sends the result of both.
    ClearIn();
    ClearOut();
    EncOut();
  }
}

std::string TLSWrap::TakeOpenSSLErrorLine() {
  // OpenSSL's own line names its source file and line; scripts get the
  // code, library and reason only.
  unsigned long err = ERR_get_error();  // NOLINT(runtime/int)
  if (err == 0) return "";
  // ERR_error_string_n cuts a longer text to fit and still ends it with a zero byte.
  char buf[256];
  ERR_error_string_n(err, buf, sizeof(buf));
  return buf;
}

MaybeLocal<Value> TLSWrap::MakeSSLError() {
  Isolate* isolate = env_->isolate();
  // Looks at the error without removing it, because the next call takes the same one off the queue
  // and the code is needed again for library and reason.
  unsigned long err = ERR_peek_error();  // NOLINT(runtime/int)
  std::string message = TakeOpenSSLErrorLine();
  Local<Context> context = env_->context();
  Local<Object> error;
  if (!Exception::Error(OneByteString(isolate, message.c_str()))
           ->ToObject(context)
           .ToLocal(&error)) {
    return {};
  }
  const char* library = ERR_lib_error_string(err);
  const char* reason = ERR_reason_error_string(err);
  if (library != nullptr &&
      !error->Set(context, OneByteString(isolate, "library"),
                  OneByteString(isolate, library))
           .FromMaybe(false)) {
    return {};
  }
  if (reason == nullptr) return {};
  // Builds the code from OpenSSL's reason text: "wrong version number" becomes
  // ERR_SSL_WRONG_VERSION_NUMBER.
  std::string code = "ERR_SSL_";
  for (const char* p = reason; *p != '\0'; p++)
    code.push_back(*p == ' ' ? '_' : ToUpper(std::string_view(p, 1))[0]);
  if (!error->Set(context, OneByteString(isolate, "reason"),
                  OneByteString(isolate, reason))
           .FromMaybe(false) ||
      !error->Set(context, OneByteString(isolate, "code"),
                  OneByteString(isolate, code.c_str()))
           .FromMaybe(false)) {
    return {};
  }
  return error;
}

// Reads decrypted data until OpenSSL has no more and passes it to the readers. SSL_read also
// drives the handshake, so this is called even when no cleartext is expected. Nothing is read
// while the hello parser runs, as OpenSSL would consume the bytes it examines.
void TLSWrap::ClearOut() {
  if (!hello_parser_.IsEnded() || eof_ || !ssl_) return;
  ordane::MarkPopErrorOnReturn mark;
  char out[kClearOutChunk];
  int read;
  for (;;) {
    read = SSL_read(ssl_.get(), out, sizeof(out));
    if (read <= 0) break;
    size_t left = static_cast<size_t>(read);
    const char* current = out;
    // The reader supplies the memory and may offer less than asked: a 16384-byte chunk with
    // 10000-byte buffers is delivered as 10000 and 6384.
    while (left > 0) {
      uv_buf_t buf = EmitAlloc(left);
      size_t avail = buf.len < left ? buf.len : left;
      memcpy(buf.base, current, avail);
      EmitRead(static_cast<ssize_t>(avail), buf);
      // A reader may have destroyed the connection.
      if (!ssl_) return;
      current += avail;
      left -= avail;
    }
  }
  HandleScope handle_scope(env_->isolate());
  int err = SSL_get_error(ssl_.get(), read);
  switch (err) {
    // The peer sent its close_notify. eof_ is set before the readers are told, so that nothing
    // they do in response reports the end again.
    case SSL_ERROR_ZERO_RETURN:
      if (!eof_) {
        eof_ = true;
        EmitRead(UV_EOF);
      }
      return;
    case SSL_ERROR_SSL:
    case SSL_ERROR_SYSCALL: {
      Context::Scope context_scope(env_->context());
      Local<Value> error;
      if (!MakeSSLError().ToLocal(&error)) return;
      // Any alert OpenSSL queued goes out before the script hears of it.
      if (BIO_pending(enc_out_) != 0) EncOut();
      CallHook(this, object(), "onerror", 1, &error);
      return;
    }
    default:
      return;
  }
}

// Retries the cleartext that DoWrite could not encrypt, typically because the handshake was still
// running.
void TLSWrap::ClearIn() {
  if (!hello_parser_.IsEnded() || !ssl_ || pending_cleartext_input_.empty())
    return;
  // Taken out of the member first, since SSL_write can run callbacks. If OpenSSL still cannot take
  // it, the data is put back at the end for another attempt.
  std::vector<char> data = std::move(pending_cleartext_input_);
  pending_cleartext_input_.clear();
  ordane::MarkPopErrorOnReturn mark;
  VornBIO::FromBIO(enc_out_)->set_allocate_hint(data.size());
  int written = SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size()));
  // Partial writes are not enabled on the connection, so SSL_write takes the whole buffer or
  // nothing.
  CHECK(written == -1 || written == static_cast<int>(data.size()));
  if (written != -1) return;
  int err = SSL_get_error(ssl_.get(), written);
  if (err == SSL_ERROR_SSL || err == SSL_ERROR_SYSCALL) {
    // The write is over even if the handshake never finished, so the flag is set here to let
    // InvokeQueued report the failure.
    write_callback_scheduled_ = true;
    std::string line = TakeOpenSSLErrorLine();
    InvokeQueued(UV_EPROTO, line.c_str());
    return;
  }
  pending_cleartext_input_ = std::move(data);
}

// Sends encrypted output to the carrier, at most one write at a time. It returns early while a
// write is in flight, the hello parser runs, a script is storing a new session, or the previous
// listener's write is unfinished. The code that ends each of these pauses leads back here.
void TLSWrap::EncOut() {
  if (!hello_parser_.IsEnded() || write_size_ != 0 || awaiting_new_session_ ||
      has_active_write_issued_by_prev_listener_) {
    return;
  }
  // A script's write may complete only once the handshake is done. Before that, an empty enc_out_
  // just means that handshake messages have gone out, not the data.
  if (established_ && current_write_) write_callback_scheduled_ = true;
  if (!ssl_) return;
  if (BIO_pending(enc_out_) == 0) {
    // With nothing left to send, a shutdown that waited for the close_notify to go out can now
    // reach the carrier.
    if (pending_shutdown_ && shutdown_ && !in_do_write_) StartPendingShutdown();
    // Cleartext still waiting for encryption belongs to the current write, which therefore must
    // not be reported as finished.
    if (!pending_cleartext_input_.empty()) return;
    if (!in_do_write_) {
      InvokeQueued(0);
    } else {
      // A write never completes inside its own DoWrite. The immediate pumps
      // again rather than completing: output made after this point (the
      // rest of this SSL_write, session tickets) may still be in flight.
      BaseObjectPtr<TLSWrap> strong_ref{this};
      env_->SetImmediate([this, strong_ref](Environment*) { EncOut(); });
    }
    return;
  }
  char* data[kMaxGatheredChunks];
  size_t size[kMaxGatheredChunks];
  size_t count = kMaxGatheredChunks;
  // Only looks at the chunks: the bytes stay in enc_out_, which the carrier reads from, until
  // OnStreamAfterWrite discards them. A non-zero write_size_ marks the write as in flight.
  write_size_ = VornBIO::FromBIO(enc_out_)->PeekMultiple(data, size, &count);
  CHECK(write_size_ != 0 && count != 0);
  uv_buf_t buf[kMaxGatheredChunks];
  for (size_t i = 0; i < count; i++) buf[i] = uv_buf_init(data[i], size[i]);
  StreamWriteResult res = underlying_stream()->Write(buf, count);
  if (res.err != 0) {
    // Nothing is in flight: a later write tries again (and fails the same
    // way) instead of waiting for a completion that never comes.
    write_size_ = 0;
    InvokeQueued(res.err);
    if (pending_shutdown_ && shutdown_ && !in_do_write_) StartPendingShutdown();
    return;
  }
  if (!res.async) {
    // The completion still arrives on a later turn.
    HandleScope handle_scope(env_->isolate());
    // The strong reference keeps this object alive until the immediate has run.
    BaseObjectPtr<TLSWrap> strong_ref{this};
    env_->SetImmediate([this, strong_ref](Environment*) {
      OnStreamAfterWrite(nullptr, 0);
    });
  }
}

// The carrier's report on a write, which can belong to one of three parties: the previous
// listener, an empty write passed straight through, or EncOut. They are tried in that order.
void TLSWrap::OnStreamAfterWrite(WriteWrap* req_wrap, int status) {
  if (has_active_write_issued_by_prev_listener_) {
    CHECK_EQ(write_size_, 0);
    previous_listener_->OnStreamAfterWrite(req_wrap, status);
    return;
  }
  // An empty write is handed to the carrier only when enc_out_ holds nothing. Bytes in flight stay
  // in enc_out_, so no encrypted write was under way when it began.
  if (current_empty_write_) {
    BaseObjectPtr<AsyncWrap> empty = std::move(current_empty_write_);
    current_empty_write_.reset();
    WriteWrap* w = static_cast<WriteWrap*>(
        StreamReq::FromObject(empty->object()));
    if (w != nullptr) w->Done(status);
    return;
  }
  // The connection was destroyed while the write was in flight, so its outcome is reported as a
  // cancellation even if the carrier succeeded.
  if (!ssl_) status = UV_ECANCELED;
  if (status != 0) {
    write_size_ = 0;
    if (shutdown_) {
      // What is left cannot be sent: the carrier's own shutdown follows.
      if (pending_shutdown_) StartPendingShutdown();
      return;
    }
    InvokeQueued(status);
    return;
  }
  // Passing no destination drops the bytes that the carrier has now taken.
  VornBIO::FromBIO(enc_out_)->Read(nullptr, write_size_);
  // Runs before write_size_ is cleared, so an EncOut called from within SSL_write still sees a
  // write in flight and returns. The call below then sends everything together.
  ClearIn();
  write_size_ = 0;
  EncOut();
}

// Completes the script's write if there is one and its completion is due. Otherwise nothing
// happens, so callers need not check first.
void TLSWrap::InvokeQueued(int status, const char* error) {
  if (!write_callback_scheduled_ || !current_write_) return;
  // Cleared before Done, because the script may start its next write from the completion, and
  // DoWrite insists that current_write_ is empty.
  BaseObjectPtr<AsyncWrap> current = std::move(current_write_);
  current_write_.reset();
  WriteWrap* w =
      static_cast<WriteWrap*>(StreamReq::FromObject(current->object()));
  if (w != nullptr) w->Done(status, error);
}

// Encrypts the buffers and starts sending. Returning 0 means that the result comes later through
// the request; an error code means that the request was not accepted.
int TLSWrap::DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
                     uv_stream_t* send_handle) {
  CHECK_EQ(send_handle, nullptr);
  if (!ssl_) {
    ClearError();
    error_ = "Write after DestroySSL";
    return UV_EPROTO;
  }
  size_t length = 0;
  size_t nonempty = 0;
  size_t last = 0;
  for (size_t i = 0; i < count; i++) {
    length += bufs[i].len;
    if (bufs[i].len > 0) {
      nonempty++;
      last = i;
    }
  }
  if (length == 0) {
    // An empty write still moves the handshake along. If that produces no output, the write is
    // passed to the carrier so that its completion comes from there; otherwise it completes like a
    // normal write, once the output has gone.
    ClearOut();
    if (BIO_pending(enc_out_) == 0) {
      CHECK(!current_empty_write_);
      current_empty_write_.reset(w->GetAsyncWrap());
      StreamWriteResult res = underlying_stream()->Write(bufs, count);
      if (res.err != 0) {
        // The carrier refused it: the caller hears the failure, not success.
        current_empty_write_.reset();
        return res.err;
      }
      if (!res.async) {
        BaseObjectPtr<TLSWrap> strong_ref{this};
        env_->SetImmediate([this, strong_ref](Environment*) {
          OnStreamAfterWrite(nullptr, 0);
        });
      }
      return 0;
    }
  }
  CHECK(!current_write_);
  // Set before SSL_write and EncOut, which may already need to find the request they are working
  // for.
  current_write_.reset(w->GetAsyncWrap());
  if (length == 0) {
    EncOut();
    return 0;
  }
  ordane::MarkPopErrorOnReturn mark;
  int written;
  std::vector<char> copy;
  // A single non-empty buffer is encrypted in place. It is copied only if OpenSSL cannot take it
  // now, since the caller's memory need not outlast this call. Here length equals that buffer's
  // size, the others being empty.
  if (nonempty == 1) {
    VornBIO::FromBIO(enc_out_)->set_allocate_hint(length);
    written = SSL_write(ssl_.get(), bufs[last].base,
                        static_cast<int>(bufs[last].len));
    if (written == -1) copy.assign(bufs[last].base, bufs[last].base + length);
  } else {
    // Several buffers are joined so that one SSL_write covers them. Written separately, each would
    // get at least one TLS record of its own, and one could succeed while the next failed.
    copy.reserve(length);
    for (size_t i = 0; i < count; i++)
      copy.insert(copy.end(), bufs[i].base, bufs[i].base + bufs[i].len);
    VornBIO::FromBIO(enc_out_)->set_allocate_hint(length);
    written = SSL_write(ssl_.get(), copy.data(), static_cast<int>(length));
  }
  CHECK(written == -1 || written == static_cast<int>(length));
  if (written == -1) {
    int err = SSL_get_error(ssl_.get(), written);
    if (err == SSL_ERROR_SSL || err == SSL_ERROR_SYSCALL) {
      // The caller learns of the failure from the return value, so the request is released and
      // will not be completed a second time.
      current_write_.reset();
      return UV_EPROTO;
    }
    // Mostly: the handshake is still running; ClearIn retries it.
    CHECK(pending_cleartext_input_.empty());
    pending_cleartext_input_ = std::move(copy);
  }
  // Tells EncOut that the write is still being issued, so that it puts the completion off to a
  // later turn when enc_out_ is already empty.
  in_do_write_ = true;
  EncOut();
  in_do_write_ = false;
  return 0;
}

// Sends close_notify and then shuts the carrier down, at once if nothing is left to write.
// Otherwise the request is kept and StartPendingShutdown continues with it later.
int TLSWrap::DoShutdown(ShutdownWrap* req_wrap) {
  // One shutdown per connection, as the underlying stream allows.
  if (pending_shutdown_) return UV_ENOTCONN;
  if (!in_handshake_done_hook_) {
    SendCloseNotify();
    if (!HasUnwrittenOutput()) return underlying_stream()->DoShutdown(req_wrap);
  }
  // Shutting the carrier down now would cut off the encrypted bytes not yet
  // written to it: the close_notify, and what a write in flight holds
  // back. The request waits until EncOut has written them all.
  pending_shutdown_.reset(req_wrap->GetAsyncWrap());
  // The object holds a strong reference to itself, so it cannot be collected while the request is
  // waiting. StartPendingShutdown gives it up.
  keep_alive_for_shutdown_.reset(this);
  if (in_handshake_done_hook_) {
    // OpenSSL writes what follows the handshake (TLS 1.3 session tickets)
    // once the hook returns; a close_notify made now would go before it.
    BaseObjectPtr<TLSWrap> strong_ref{this};
    env_->SetImmediate([this, strong_ref](Environment*) {
      if (!pending_shutdown_) return;
      SendCloseNotify();
      if (!HasUnwrittenOutput()) StartPendingShutdown();
    });
  }
  return 0;
}

void TLSWrap::SendCloseNotify() {
  ordane::MarkPopErrorOnReturn mark;
  // A result of 0 means that our close_notify is made but the peer's has not arrived; the second
  // call looks for it in what has been received.
  if (ssl_ && SSL_shutdown(ssl_.get()) == 0) SSL_shutdown(ssl_.get());
  // Set before EncOut, which starts a waiting shutdown only when this flag shows that the
  // close_notify has been made.
  shutdown_ = true;
  EncOut();
}

// Decides whether a shutdown has to wait: yes for a write in flight, and for output that EncOut is
// holding back and will still send.
bool TLSWrap::HasUnwrittenOutput() {
  if (!ssl_) return false;
  if (write_size_ != 0) return true;
  // Output that EncOut holds back is written when the pause ends. Output it
  // left for no such reason was refused by the underlying stream: it will
  // never be written, and waiting for it would hold the shutdown for ever.
  bool held = !hello_parser_.IsEnded() || awaiting_new_session_ ||
              has_active_write_issued_by_prev_listener_;
  return held && BIO_pending(enc_out_) != 0;
}

// Passes the waiting request to the carrier. It is called from several places that may follow one
// another, and taking the request out of the member first ensures that it is started once.
void TLSWrap::StartPendingShutdown() {
  // Writing the close_notify can finish a write at once, and the write's end
  // starts the shutdown itself: whoever comes second finds nothing to start.
  if (!pending_shutdown_) return;
  BaseObjectPtr<AsyncWrap> request = std::move(pending_shutdown_);
  pending_shutdown_.reset();
  // Released last: it may hold the only strong reference to this object.
  BaseObjectPtr<TLSWrap> self = std::move(keep_alive_for_shutdown_);
  keep_alive_for_shutdown_.reset();
  ShutdownWrap* wrap =
      static_cast<ShutdownWrap*>(StreamReq::FromObject(request->object()));
  if (wrap == nullptr) return;
  if (stream_ == nullptr) {
    // The carrier is gone, and with it the stream the request reports to.
    wrap->Dispose();
    return;
  }
  int err = underlying_stream()->DoShutdown(wrap);
  // The script's shutdown call returned long ago: a refusal is its result.
  if (err != 0) wrap->Done(err);
}

void TLSWrap::OnStreamDestroy() {
  // The carrier is in its destructor: a held shutdown can neither start
  // nor report to it.
  stream_->RemoveStreamListener(this);
  if (pending_shutdown_) StartPendingShutdown();
}

// Ends the connection and may be called repeatedly, the later calls finding ssl_ empty. The
// waiting write and shutdown are settled first, while the BIOs and the carrier are still there.
void TLSWrap::Destroy() {
  if (!ssl_) return;
  // Forces the completion through even if the handshake never finished, when EncOut would not have
  // set the flag.
  write_callback_scheduled_ = true;
  InvokeQueued(UV_ECANCELED, "Canceled because of SSL destruction");
  // Nothing more can be encrypted: the carrier shuts down with what it has.
  if (pending_shutdown_) StartPendingShutdown();
  // Frees both BIOs with the connection.
  ssl_.reset();
  enc_in_ = nullptr;
  enc_out_ = nullptr;
  if (stream_ != nullptr) stream_->RemoveStreamListener(this);
  sc_.reset();
  sni_context_.reset();
}

// After the end of the data there is nothing more to read, so the request succeeds without
// restarting the carrier.
int TLSWrap::ReadStart() {
  if (stream_ != nullptr && !eof_) return underlying_stream()->ReadStart();
  return 0;
}

int TLSWrap::ReadStop() {
  return stream_ != nullptr ? underlying_stream()->ReadStop() : 0;
}

bool TLSWrap::IsAlive() {
  return ssl_ && stream_ != nullptr && underlying_stream()->IsAlive();
}

bool TLSWrap::IsClosing() {
  return stream_ == nullptr || underlying_stream()->IsClosing();
}

bool TLSWrap::IsIPCPipe() {
  return stream_ != nullptr && underlying_stream()->IsIPCPipe();
}

int TLSWrap::GetFD() {
  return stream_ != nullptr ? underlying_stream()->GetFD() : -1;
}

ShutdownWrap* TLSWrap::CreateShutdownWrap(Local<Object> object) {
  return underlying_stream()->CreateShutdownWrap(object);
}

const char* TLSWrap::Error() const {
  return error_.empty() ? nullptr : error_.c_str();
}

void TLSWrap::ClearError() { error_.clear(); }

// --- OpenSSL hooks.

int TLSWrap::VerifyCallback(int preverify_ok, X509_STORE_CTX* ctx) {
  // Judged by the script right after the handshake (verifyError()).
  return 1;
}

// OpenSSL calls this for many state changes; only the start and end of a handshake are passed on.
void TLSWrap::SSLInfoCallback(const SSL* ssl, int where, int ret) {
  if (!(where & (SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE))) return;
  TLSWrap* w = FromSSL(ssl);
  Environment* env = w->env_;
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  Local<Object> object = w->object();
  if (where & SSL_CB_HANDSHAKE_START) {
    Local<Value> now = env->GetNow();
    CallHook(w, object, "onhandshakestart", 1, &now);
  }
  // With a renegotiation still pending, this end is not the final one and is not reported.
  if ((where & SSL_CB_HANDSHAKE_DONE) &&
      SSL_renegotiate_pending(const_cast<SSL*>(ssl)) == 0) {
    // Set before the hook, so that writes the script makes in it can complete. The second flag
    // tells DoShutdown that OpenSSL still has output to add after the hook.
    w->established_ = true;
    w->in_handshake_done_hook_ = true;
    CallHook(w, object, "onhandshakedone", 0, nullptr);
    w->in_handshake_done_hook_ = false;
  }
}

// Offers a new session to the script in serialised form. Returning 0 tells OpenSSL that no
// reference to the session was kept, which holds because only copies are passed on.
int TLSWrap::NewSessionCallback(SSL* ssl, SSL_SESSION* session) {
  TLSWrap* w = FromSSL(ssl);
  if (w == nullptr || !w->session_callbacks_enabled_) return 0;
  Environment* env = w->env_;
  // Called without a destination, i2d just measures. The second call writes and moves its pointer
  // forward, which is why a separate variable is used.
  int size = i2d_SSL_SESSION(session, nullptr);
  if (size <= 0 || size > kMaxSessionSize) return 0;
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  std::vector<unsigned char> der(static_cast<size_t>(size));
  unsigned char* out = der.data();
  CHECK_EQ(i2d_SSL_SESSION(session, &out), size);
  unsigned int id_length = 0;
  const unsigned char* id = SSL_SESSION_get_id(session, &id_length);
  Local<Object> id_buf = CopyToBuffer(env, id, id_length);
  Local<Object> session_buf = CopyToBuffer(env, der.data(), der.size());
  if (id_buf.IsEmpty() || session_buf.IsEmpty()) return 0;
  // Holds EncOut back until the script calls newSessionDone, so the session can be stored before
  // the peer sees the output. It is set before the hook because the script may answer from inside
  // it.
  if (w->is_server()) w->awaiting_new_session_ = true;
  Local<Value> argv[] = {id_buf, session_buf};
  CallHook(w, w->object(), "onnewsession", 2, argv);
  return 0;
}

// Hands over the session that LoadSession prepared, or null for a full handshake. A copy value of
// 0 stops OpenSSL from adding a reference, so ours passes to it and the member must be cleared.
SSL_SESSION* TLSWrap::GetSessionCallback(SSL* ssl, const unsigned char* id,
                                         int id_length, int* copy) {
  TLSWrap* w = FromSSL(ssl);
  *copy = 0;
  SSL_SESSION* session = w->next_session_;
  w->next_session_ = nullptr;
  return session;
}

// Lets this connection check the peer against the CAs of sc and, as a server, name them in
// certificate requests. The store is shared by reference, while the name list is duplicated
// because SSL_set_client_CA_list takes ownership.
int TLSWrap::SetCACerts(SecureContext* sc) {
  int ok = SSL_set1_verify_cert_store(ssl_.get(),
                                      SSL_CTX_get_cert_store(sc->ctx()));
  if (ok != 1) return ok;
  STACK_OF(X509_NAME)* list =
      SSL_dup_CA_list(SSL_CTX_get_client_CA_list(sc->ctx()));
  SSL_set_client_CA_list(ssl_.get(), list);
  return ok;
}

// Runs on a server when the hello is processed. It publishes the requested name on the owner, then
// switches to the context found in the script property sni_context. Without one the handshake goes
// on with the original context.
int TLSWrap::SelectSNIContextCallback(SSL* ssl, int* alert, void* arg) {
  TLSWrap* w = FromSSL(ssl);
  Environment* env = w->env_;
  Isolate* isolate = env->isolate();
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (name == nullptr) return SSL_TLSEXT_ERR_NOACK;
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  if (*name != '\0' &&
      !w->GetOwner()
           ->Set(context, OneByteString(isolate, "servername"),
                 OneByteString(isolate, name))
           .FromMaybe(false)) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  Local<Value> ctx;
  if (!w->object()->Get(context, OneByteString(isolate, "sni_context"))
           .ToLocal(&ctx) ||
      !ctx->IsObject()) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  if (!SecureContext::HasInstance(env, ctx)) {
    Local<Value> error =
        Exception::TypeError(OneByteString(isolate, "Invalid SNI context"));
    CallHook(w, w->object(), "onerror", 1, &error);
    return SSL_TLSEXT_ERR_NOACK;
  }
  SecureContext* sc = static_cast<SecureContext*>(BaseObject::FromJSObject(ctx));
  CHECK_NOT_NULL(sc);
  // Keeps the chosen context alive for as long as this connection uses it.
  w->sni_context_ = BaseObjectPtr<SecureContext>(sc);
  // The status callback belongs to a context and not to the connection, so the new context needs
  // it too for OCSP answers to work.
  SSL_CTX_set_tlsext_status_cb(sc->ctx(), TLSExtStatusCallback);
  CHECK_EQ(SSL_set_SSL_CTX(ssl, sc->ctx()), sc->ctx());
  // Switching the context does not replace the connection's CA settings, so they are applied
  // separately.
  w->SetCACerts(sc);
  return SSL_TLSEXT_ERR_OK;
}

// Pauses a server's handshake while the script looks up a certificate. Returning -1 makes OpenSSL
// stop and call again later; 1 lets it continue. CertCbDone clears both flags, after which the
// next call returns 1.
int TLSWrap::SSLCertCallback(SSL* ssl, void* arg) {
  TLSWrap* w = static_cast<TLSWrap*>(arg);
  if (!w->is_server() || !w->waiting_cert_cb_) return 1;
  if (w->cert_cb_running_) return -1;
  Environment* env = w->env_;
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  w->cert_cb_running_ = true;
  Local<Object> info = Object::New(isolate);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (!info->Set(context, OneByteString(isolate, "servername"),
                 OneByteString(isolate, name != nullptr ? name : ""))
           .FromMaybe(false) ||
      !info->Set(context, OneByteString(isolate, "OCSPRequest"),
                 v8::Boolean::New(isolate, SSL_get_tlsext_status_type(ssl) ==
                                               TLSEXT_STATUSTYPE_ocsp))
           .FromMaybe(false)) {
    return 1;
  }
  Local<Value> argv[] = {info};
  CallHook(w, w->object(), "oncertcb", 1, argv);
  // The script may already have answered from inside the hook, in which case there is no need to
  // pause.
  return w->cert_cb_running_ ? -1 : 1;
}

int TLSWrap::TLSExtStatusCallback(SSL* ssl, void* arg) {
  TLSWrap* w = FromSSL(ssl);
  Environment* env = w->env_;
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  // A client passes the stapled response to the script, or null if the server sent none, and lets
  // the handshake continue: judging the response is left to the script.
  if (w->is_client()) {
    const unsigned char* resp = nullptr;
    long len = SSL_get_tlsext_status_ocsp_resp(ssl, &resp);  // NOLINT
    Local<Value> arg_value = Null(env->isolate());
    if (resp != nullptr && len > 0) {
      Local<Object> buf = CopyToBuffer(env, resp, static_cast<size_t>(len));
      if (!buf.IsEmpty()) arg_value = buf;
    }
    CallHook(w, w->object(), "onocspresponse", 1, &arg_value);
    return 1;
  }
  if (w->ocsp_response_.IsEmpty()) return SSL_TLSEXT_ERR_NOACK;
  Local<ArrayBufferView> view = w->ocsp_response_.Get(env->isolate());
  ArrayBufferOrViewContents contents(view);
  size_t len = contents.size();
  // OpenSSL takes over this memory and frees it with its own allocator, so it must come from
  // OPENSSL_malloc. Only when handing it over fails is it freed here.
  unsigned char* copy = static_cast<unsigned char*>(OPENSSL_malloc(len));
  CHECK(copy != nullptr || len == 0);
  if (len > 0) memcpy(copy, contents.data(), len);
  if (!SSL_set_tlsext_status_ocsp_resp(ssl, copy, static_cast<long>(len)))  // NOLINT
    OPENSSL_free(copy);
  // A stored response serves for one request; the script has to set another for the next.
  w->ocsp_response_.Reset();
  return SSL_TLSEXT_ERR_OK;
}

// Picks the application protocol on a server, either by asking the script or from the stored list.
// The hello's list is a row of entries, each a length byte followed by the name.
int TLSWrap::SelectALPNCallback(SSL* ssl, const unsigned char** out,
                                unsigned char* out_length,
                                const unsigned char* in,
                                unsigned int in_length, void* arg) {
  TLSWrap* w = FromSSL(ssl);
  if (w->alpn_callback_enabled_) {
    Environment* env = w->env_;
    HandleScope handle_scope(env->isolate());
    Context::Scope context_scope(env->context());
    Local<Object> list = CopyToBuffer(env, in, in_length);
    if (list.IsEmpty()) return SSL_TLSEXT_ERR_ALERT_FATAL;
    Local<Value> argv[] = {list};
    Local<Value> result;
    if (!CallHook(w, w->object(), "ALPNCallback", 1, argv).ToLocal(&result) ||
        result->IsUndefined()) {
      return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    // The script answers with a position in that list. For h2 and http/1.1 the list has 12 bytes:
    // offset 3 holds 8, and 3 + 1 + 8 = 12 just fits. Offset 1 holds the letter h, 104, and is
    // refused. A failed conversion gives in_length and is refused as well.
    uint32_t offset = result->Uint32Value(env->context()).FromMaybe(in_length);
    // Only the offset of a length byte whose entry fits is accepted.
    if (offset >= in_length || offset + 1 + in[offset] > in_length)
      return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out_length = in[offset];
    *out = in + offset + 1;
    return SSL_TLSEXT_ERR_OK;
  }
  if (w->alpn_protocols_.empty()) return SSL_TLSEXT_ERR_NOACK;
  // The stored list is passed as the server's side, so its order decides when several protocols
  // match. No match ends the handshake with an alert instead of going on without a protocol.
  int status = SSL_select_next_proto(
      const_cast<unsigned char**>(out), out_length, w->alpn_protocols_.data(),
      static_cast<unsigned int>(w->alpn_protocols_.size()), in, in_length);
  return status == OPENSSL_NPN_NEGOTIATED ? SSL_TLSEXT_ERR_OK
                                          : SSL_TLSEXT_ERR_ALERT_FATAL;
}

// Passes on one line of key log text. OpenSSL supplies it without a line end, so one is added for
// scripts that append the buffers to a file.
void TLSWrap::KeylogCallback(const SSL* ssl, const char* line) {
  TLSWrap* w = FromSSL(ssl);
  Environment* env = w->env_;
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  size_t len = strlen(line);
  std::vector<char> data(line, line + len);
  data.push_back('\n');
  Local<Value> buf = CopyToBuffer(env, data.data(), data.size());
  if (buf.IsEmpty()) return;
  CallHook(w, w->object(), "onkeylog", 1, &buf);
}

// Asks the script for the key that belongs to identity and copies it into OpenSSL's buffer.
// Returning 0 means no key, which is also the answer to a script result of the wrong type or a key
// that is too long.
unsigned int TLSWrap::PskServerCallback(SSL* ssl, const char* identity,
                                        unsigned char* psk,
                                        unsigned int max_psk_len) {
  TLSWrap* w = FromSSL(ssl);
  Environment* env = w->env_;
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  Local<String> identity_str;
  if (!String::NewFromUtf8(isolate, identity).ToLocal(&identity_str)) return 0;
  // Bytes that are not valid UTF-8 are replaced during decoding, so two different identities could
  // look the same to the script. Comparing the text converted back with the original turns these
  // away.
  Utf8Value round_trip(isolate, identity_str);
  if (strcmp(*round_trip, identity) != 0) return 0;
  Local<Value> argv[] = {identity_str, Integer::NewFromUnsigned(isolate, max_psk_len)};
  Local<Value> result;
  if (!w->MakeCallback(env->isolate_data()->onpskexchange_symbol(), 2, argv)
           .ToLocal(&result) ||
      !result->IsArrayBufferView()) {
    return 0;
  }
  ArrayBufferOrViewContents key(result);
  if (key.size() > max_psk_len) return 0;
  memcpy(psk, key.data(), key.size());
  return static_cast<unsigned int>(key.size());
}

// The client's side, where the script is given the server's hint, or null, and both size limits.
// It has to answer with an object holding psk and identity; anything else returns 0.
unsigned int TLSWrap::PskClientCallback(SSL* ssl, const char* hint,
                                        char* identity,
                                        unsigned int max_identity_len,
                                        unsigned char* psk,
                                        unsigned int max_psk_len) {
  TLSWrap* w = FromSSL(ssl);
  Environment* env = w->env_;
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  Local<Value> hint_value = Null(isolate);
  if (hint != nullptr) {
    Local<String> text;
    if (!String::NewFromUtf8(isolate, hint).ToLocal(&text)) return 0;
    hint_value = text;
  }
  Local<Value> argv[] = {hint_value,
                         Integer::NewFromUnsigned(isolate, max_psk_len),
                         Integer::NewFromUnsigned(isolate, max_identity_len)};
  Local<Value> result;
  if (!w->MakeCallback(env->isolate_data()->onpskexchange_symbol(), 3, argv)
           .ToLocal(&result) ||
      !result->IsObject()) {
    return 0;
  }
  Local<Object> answer = result.As<Object>();
  Local<Value> key_value, identity_value;
  if (!answer->Get(context, OneByteString(isolate, "psk")).ToLocal(&key_value) ||
      !key_value->IsArrayBufferView() ||
      !answer->Get(context, OneByteString(isolate, "identity"))
           .ToLocal(&identity_value) ||
      !identity_value->IsString()) {
    return 0;
  }
  ArrayBufferOrViewContents key(key_value);
  Utf8Value identity_text(isolate, identity_value);
  if (key.size() > max_psk_len || identity_text.length() > max_identity_len)
    return 0;
  // OpenSSL's buffer holds max_identity_len + 1 bytes.
  memcpy(identity, *identity_text, identity_text.length());
  identity[identity_text.length()] = '\0';
  memcpy(psk, key.data(), key.size());
  return static_cast<unsigned int>(key.size());
}

// Reports the parsed hello so that the script can look up a session. The pause lasts until the
// script calls endParser, since no OpenSSL work is done before the parser has ended.
void TLSWrap::OnClientHello(void* arg,
                            const ClientHelloParser::ClientHello& hello) {
  TLSWrap* w = static_cast<TLSWrap*>(arg);
  Environment* env = w->env_;
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  Local<Object> info = Object::New(isolate);
  Local<Object> session_id =
      CopyToBuffer(env, hello.session_id, hello.session_size);
  if (session_id.IsEmpty()) return;
  Local<Value> servername =
      hello.servername == nullptr
          ? String::Empty(isolate).As<Value>()
          : String::NewFromOneByte(isolate, hello.servername,
                                   v8::NewStringType::kNormal,
                                   hello.servername_size)
                .FromMaybe(Local<String>())
                .As<Value>();
  if (servername.IsEmpty() ||
      !info->Set(context, OneByteString(isolate, "sessionId"), session_id)
           .FromMaybe(false) ||
      !info->Set(context, OneByteString(isolate, "servername"), servername)
           .FromMaybe(false) ||
      !info->Set(context, OneByteString(isolate, "tlsTicket"),
                 v8::Boolean::New(isolate, hello.has_ticket))
           .FromMaybe(false)) {
    return;
  }
  Local<Value> argv[] = {info};
  CallHook(w, w->object(), "onclienthello", 1, argv);
}

// OpenSSL can now read the hello still waiting in enc_in_, so the normal cycle is started.
void TLSWrap::OnClientHelloParseEnd(void* arg) {
  static_cast<TLSWrap*>(arg)->Cycle();
}

// --- Script methods that arm or answer the hooks.

void TLSWrap::EnableSessionCallbacks(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(w->ssl_);
  w->session_callbacks_enabled_ = true;
  if (w->is_server()) {
    VornBIO::FromBIO(w->enc_in_)->set_initial(16384);
    w->hello_parser_.Start(OnClientHello, OnClientHelloParseEnd, w);
  }
}

void TLSWrap::EndParser(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  w->hello_parser_.End();
}

// Keeps a session for GetSessionCallback to hand out. Data that does not parse gives null and so
// leads to a full handshake. A session stored earlier and not collected is freed first.
void TLSWrap::LoadSession(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (args.Length() < 1 || !args[0]->IsArrayBufferView()) return;
  ArrayBufferOrViewContents contents(args[0]);
  const unsigned char* p = static_cast<const unsigned char*>(contents.data());
  SSL_SESSION* session =
      d2i_SSL_SESSION(nullptr, &p, static_cast<long>(contents.size()));  // NOLINT
  if (w->next_session_ != nullptr) SSL_SESSION_free(w->next_session_);
  w->next_session_ = session;
}

// The script has stored the session, so output held back by NewSessionCallback can go out.
void TLSWrap::NewSessionDone(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  w->awaiting_new_session_ = false;
  w->Cycle();
}

// Has to be called before the handshake reaches the certificate step, where SSLCertCallback looks
// at this flag.
void TLSWrap::EnableCertCb(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  w->waiting_cert_cb_ = true;
}

namespace {
// Installs a context's certificate, key and chain on one connection.
bool UseContextCredentials(SSL* ssl, SecureContext* sc) {
  SSL_CTX* ctx = sc->ctx();
  X509* cert = SSL_CTX_get0_certificate(ctx);
  EVP_PKEY* key = SSL_CTX_get0_privatekey(ctx);
  if (cert == nullptr || key == nullptr) return false;
  STACK_OF(X509)* chain = nullptr;
  SSL_CTX_get0_chain_certs(ctx, &chain);
  SSL_certs_clear(ssl);
  // The certificate goes in before the key, so that OpenSSL can check that the two belong
  // together.
  if (SSL_use_certificate(ssl, cert) != 1 || SSL_use_PrivateKey(ssl, key) != 1)
    return false;
  if (chain != nullptr && SSL_set1_chain(ssl, chain) != 1) return false;
  return true;
}
}  // namespace

// The script's answer to oncertcb. It reads sni_context from the object: a secure context is
// applied to the connection, another object is reported as an error, and a value that is not an
// object leaves the current credentials in use.
void TLSWrap::CertCbDone(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(w->waiting_cert_cb_ && w->cert_cb_running_);
  Local<Value> ctx;
  if (!w->object()
           ->Get(env->context(), OneByteString(env->isolate(), "sni_context"))
           .ToLocal(&ctx)) {
    return;
  }
  if (SecureContext::HasInstance(env, ctx)) {
    SecureContext* sc =
        static_cast<SecureContext*>(BaseObject::FromJSObject(ctx));
    CHECK_NOT_NULL(sc);
    w->sni_context_ = BaseObjectPtr<SecureContext>(sc);
    if (UseContextCredentials(w->ssl_.get(), sc) && w->SetCACerts(sc) != 1) {
      return ThrowCryptoError(env, ERR_get_error(), "CertCbDone");
    }
  } else if (ctx->IsObject()) {
    Local<Value> error = Exception::TypeError(
        OneByteString(env->isolate(), "Invalid SNI context"));
    CallHook(w, w->object(), "onerror", 1, &error);
    return;
  }
  // Both flags are cleared before Cycle, because OpenSSL then calls SSLCertCallback again and must
  // be told to go on.
  w->cert_cb_running_ = false;
  w->waiting_cert_cb_ = false;
  w->Cycle();
}

// Replaces the credentials of a server's connection. On a client the call does nothing.
void TLSWrap::SetKeyCert(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (w->is_client()) return;
  if (args.Length() < 1 || !args[0]->IsObject()) {
    env->isolate()->ThrowException(Exception::TypeError(OneByteString(
        env->isolate(), "Must give a SecureContext as first argument")));
    return;
  }
  if (!SecureContext::HasInstance(env, args[0])) return;
  SecureContext* sc =
      static_cast<SecureContext*>(BaseObject::FromJSObject(args[0]));
  CHECK_NOT_NULL(sc);
  if (!UseContextCredentials(w->ssl_.get(), sc) || w->SetCACerts(sc) != 1)
    return ThrowCryptoError(env, ERR_get_error(), "SetKeyCert");
}

// Takes the list in wire form. A client sends it in its hello, while a server keeps it for
// SelectALPNCallback to compare with.
void TLSWrap::SetALPNProtocols(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (args.Length() < 1 || !args[0]->IsArrayBufferView()) {
    env->isolate()->ThrowException(Exception::TypeError(
        OneByteString(env->isolate(), "Must give a Buffer as first argument")));
    return;
  }
  ArrayBufferOrViewContents list(args[0]);
  const unsigned char* data = static_cast<const unsigned char*>(list.data());
  if (w->is_client()) {
    // A malformed list is refused by OpenSSL: report it, do not abort.
    if (SSL_set_alpn_protos(w->ssl_.get(), data,
                            static_cast<unsigned int>(list.size())) != 0) {
      return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid ALPN protocol list");
    }
  } else {
    w->alpn_protocols_.assign(data, data + list.size());
    // The callback is set on a context that other connections may share. Those without a list or
    // script callback of their own answer NOACK, so they are not affected.
    SSL_CTX_set_alpn_select_cb(SSL_get_SSL_CTX(w->ssl_.get()),
                               SelectALPNCallback, nullptr);
  }
}

// From here on the script chooses the protocol, and a list set with setALPNProtocols is no longer
// consulted.
void TLSWrap::EnableALPNCb(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  w->alpn_callback_enabled_ = true;
  SSL_CTX_set_alpn_select_cb(SSL_get_SSL_CTX(w->ssl_.get()), SelectALPNCallback,
                             nullptr);
}

// Gives false when no protocol was agreed, and also after the connection has been destroyed.
void TLSWrap::GetALPNNegotiatedProtocol(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  const unsigned char* data = nullptr;
  unsigned int len = 0;
  if (w->ssl_) SSL_get0_alpn_selected(w->ssl_.get(), &data, &len);
  if (data == nullptr || len == 0) return args.GetReturnValue().Set(false);
  args.GetReturnValue().Set(
      String::NewFromOneByte(env->isolate(), data, v8::NewStringType::kNormal,
                             static_cast<int>(len))
          .FromMaybe(Local<String>()));
}

// Takes effect for the whole context, so other connections made from it will report their key log
// lines too, each to its own wrapper.
void TLSWrap::EnableKeylogCallback(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(w->sc_);
  SSL_CTX_set_keylog_callback(w->sc_->ctx(), KeylogCallback);
}

// Must come before the handshake, since the request travels in the client's hello.
void TLSWrap::RequestOCSP(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (w->ssl_) SSL_set_tlsext_status_type(w->ssl_.get(), TLSEXT_STATUSTYPE_ocsp);
}

void TLSWrap::SetOCSPResponse(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (args.Length() < 1) {
    return THROW_ERR_MISSING_ARGS(env, "OCSP response argument is mandatory");
  }
  if (!args[0]->IsArrayBufferView()) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "OCSP response must be a buffer");
  }
  // Holds on to the script's buffer without copying it. The bytes are read when the status
  // callback runs, so the script should leave them alone until then.
  w->ocsp_response_.Reset(env->isolate(), args[0].As<ArrayBufferView>());
}

// Both callbacks are installed whatever the role; OpenSSL uses the one that fits the connection's
// side.
void TLSWrap::EnablePskCallback(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(w->ssl_);
  SSL_set_psk_server_callback(w->ssl_.get(), PskServerCallback);
  SSL_set_psk_client_callback(w->ssl_.get(), PskClientCallback);
}

void TLSWrap::SetPskIdentityHint(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(w->ssl_);
  CHECK(args[0]->IsString());
  Utf8Value hint(env->isolate(), args[0]);
  if (SSL_use_psk_identity_hint(w->ssl_.get(), *hint) == 1) return;
  Local<Object> error;
  if (!Exception::Error(OneByteString(env->isolate(),
                                      "Failed to set PSK identity hint"))
           ->ToObject(env->context())
           .ToLocal(&error) ||
      !error->Set(env->context(), OneByteString(env->isolate(), "code"),
                  OneByteString(env->isolate(),
                                "ERR_TLS_PSK_SET_IDENTITY_HINT_FAILED"))
           .FromMaybe(false)) {
    return;
  }
  Local<Value> argv[] = {error};
  CallHook(w, w->object(), "onerror", 1, argv);
}

// --- Configuration and queries.

void TLSWrap::SetVerifyMode(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsBoolean());
  CHECK(args[1]->IsBoolean());
  CHECK(w->ssl_);
  int mode = SSL_VERIFY_NONE;
  if (w->is_server() && args[0]->IsTrue()) {
    mode = SSL_VERIFY_PEER;
    if (args[1]->IsTrue()) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  }
  SSL_set_verify(w->ssl_.get(), mode, VerifyCallback);
}

void TLSWrap::SetServername(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  // The name is part of the hello, which Start sends, so setting it afterwards would come too
  // late.
  CHECK(!w->started_);
  CHECK(w->is_client());
  CHECK(w->ssl_);
  Utf8Value name(env->isolate(), args[0]);
  SSL_set_tlsext_host_name(w->ssl_.get(), *name);
}

void TLSWrap::GetServername(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(w->ssl_);
  const char* name = SSL_get_servername(w->ssl_.get(), TLSEXT_NAMETYPE_host_name);
  if (name == nullptr) return args.GetReturnValue().Set(false);
  args.GetReturnValue().Set(OneByteString(env->isolate(), name));
}

// Returns null when the peer counts as verified and otherwise an error with a code. Scripts rely
// on it after the handshake, as the handshake itself does not stop for a bad chain.
void TLSWrap::VerifyError(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  // The starting value is a failure, so a connection that is gone, or a peer that showed no
  // certificate, does not pass by default.
  long result = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;  // NOLINT(runtime/int)
  SSL* ssl = w->ssl_.get();
  if (ssl != nullptr) {
    X509* peer = SSL_get0_peer_certificate(ssl);
    if (peer != nullptr) {
      // Asked only when there is a certificate, because OpenSSL reports X509_V_OK when the peer
      // presented none.
      result = SSL_get_verify_result(ssl);
    } else {
      const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
      const SSL_SESSION* session = SSL_get_session(ssl);
      // Two cases are valid without a certificate: the cipher authenticated the peer by a
      // pre-shared key, or the connection resumed a TLS 1.3 session.
      if ((cipher != nullptr &&
           (SSL_CIPHER_get_auth_nid(cipher) == NID_auth_psk)) ||
          (SSL_version(ssl) == TLS1_3_VERSION && SSL_session_reused(ssl) &&
           session != nullptr)) {
        result = X509_V_OK;
      }
    }
  }
  if (result == X509_V_OK) return args.GetReturnValue().SetNull();
  Local<Value> reason;
  if (!GetValidationErrorReason(env, result).ToLocal(&reason)) return;
  if (reason->IsUndefined()) return;
  Local<Object> error;
  if (!Exception::Error(reason.As<String>())
           ->ToObject(env->context())
           .ToLocal(&error) ||
      !error->Set(env->context(), OneByteString(env->isolate(), "code"),
                  OneByteString(env->isolate(), X509ErrorCode(result)))
           .FromMaybe(false)) {
    return;
  }
  args.GetReturnValue().Set(error);
}

void TLSWrap::GetPeerCertificate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  // The short form is the default; the full one has to be asked for with an explicit true.
  bool abbreviated = args.Length() < 1 || !args[0]->IsTrue();
  Local<Value> result;
  if (GetPeerCert(env, w->ssl_.get(), abbreviated, w->is_server())
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void TLSWrap::GetCertificate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Local<Value> result;
  if (GetCert(env, w->ssl_.get()).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void TLSWrap::GetPeerX509Certificate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Local<Object> result;
  if (X509Certificate::GetPeerCert(env, w->ssl_.get(), w->is_server())
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void TLSWrap::GetX509Certificate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Local<Object> result;
  if (X509Certificate::GetCert(env, w->ssl_.get()).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void TLSWrap::GetCipher(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Local<Object> info;
  if (GetCipherInfo(env, w->ssl_.get()).ToLocal(&info))
    args.GetReturnValue().Set(info);
}

void TLSWrap::GetProtocol(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return;
  args.GetReturnValue().Set(
      OneByteString(env->isolate(), SSL_get_version(w->ssl_.get())));
}

// Answers null on a server; the key details are looked up for clients.
void TLSWrap::GetEphemeralKeyInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(w->ssl_);
  if (w->is_server()) return args.GetReturnValue().SetNull();
  Local<Object> info;
  if (GetEphemeralKey(env, w->ssl_.get()).ToLocal(&info))
    args.GetReturnValue().Set(info);
}

// Serialises the current session so that a later connection can pass it to setSession. With no
// session the script gets undefined.
void TLSWrap::GetSession(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  SSL_SESSION* session = w->ssl_ ? SSL_get_session(w->ssl_.get()) : nullptr;
  if (session == nullptr) return;
  int size = i2d_SSL_SESSION(session, nullptr);
  if (size <= 0) return;
  std::vector<unsigned char> der(static_cast<size_t>(size));
  unsigned char* out = der.data();
  CHECK_GT(i2d_SSL_SESSION(session, &out), 0);
  Local<Object> buf = CopyToBuffer(env, der.data(), der.size());
  if (!buf.IsEmpty()) args.GetReturnValue().Set(buf);
}

void TLSWrap::SetSession(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (args.Length() < 1) {
    return THROW_ERR_MISSING_ARGS(env, "Session argument is mandatory");
  }
  if (!args[0]->IsArrayBufferView()) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "Session must be a buffer");
  }
  ArrayBufferOrViewContents contents(args[0]);
  const unsigned char* p = static_cast<const unsigned char*>(contents.data());
  SSL_SESSION* session =
      d2i_SSL_SESSION(nullptr, &p, static_cast<long>(contents.size()));  // NOLINT
  // Bytes that do not parse are ignored, and the connection makes a full handshake. An exception
  // comes only when OpenSSL refuses a session that did parse.
  if (session == nullptr) return;
  int ok = w->ssl_ ? SSL_set_session(w->ssl_.get(), session) : 0;
  // SSL_set_session takes a reference of its own, so ours is released whatever the result.
  SSL_SESSION_free(session);
  if (ok != 1) {
    env->isolate()->ThrowException(Exception::Error(
        OneByteString(env->isolate(), "SSL_set_session error")));
  }
}

void TLSWrap::IsSessionReused(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  args.GetReturnValue().Set(w->ssl_ && SSL_session_reused(w->ssl_.get()) != 0);
}

void TLSWrap::GetTLSTicket(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  SSL_SESSION* session = w->ssl_ ? SSL_get_session(w->ssl_.get()) : nullptr;
  if (session == nullptr) return;
  const unsigned char* ticket = nullptr;
  size_t len = 0;
  SSL_SESSION_get0_ticket(session, &ticket, &len);
  if (ticket == nullptr) return;
  // ticket points into the session, so its bytes are copied for the script.
  Local<Object> buf = CopyToBuffer(env, ticket, len);
  if (!buf.IsEmpty()) args.GetReturnValue().Set(buf);
}

namespace {
// Common to both Finished messages. Get returns the full length even if the buffer is smaller, so
// a first call with one byte finds the size and a second fetches the data. Length 0 means there is
// no such message yet.
template <size_t (*Get)(const SSL*, void*, size_t)>
void ReturnFinished(const FunctionCallbackInfo<Value>& args, SSL* ssl) {
  Environment* env = Environment::GetCurrent(args);
  if (ssl == nullptr) return;
  char scratch[1];
  size_t len = Get(ssl, scratch, sizeof(scratch));
  if (len == 0) return;
  std::vector<char> data(len);
  CHECK_EQ(Get(ssl, data.data(), len), len);
  Local<Object> buf = CopyToBuffer(env, data.data(), len);
  if (!buf.IsEmpty()) args.GetReturnValue().Set(buf);
}
}  // namespace

void TLSWrap::GetFinished(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  ReturnFinished<SSL_get_finished>(args, w->ssl_.get());
}

void TLSWrap::GetPeerFinished(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  ReturnFinished<SSL_get_peer_finished>(args, w->ssl_.get());
}

// Lists the signature algorithms both sides support, as "ECDSA+SHA256" for example. Ed25519 and
// Ed448 have no separate hash, and OpenSSL's name for that gives "Ed25519+UNDEF".
void TLSWrap::GetSharedSigalgs(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  std::vector<Local<Value>> names;
  SSL* ssl = w->ssl_.get();
  // With no output pointers this call only supplies the count. A destroyed connection counts as 0
  // and yields an empty array.
  int count = ssl == nullptr ? 0 : SSL_get_shared_sigalgs(ssl, 0, nullptr,
                                                          nullptr, nullptr,
                                                          nullptr, nullptr);
  for (int i = 0; i < count; i++) {
    int sign_nid = 0, hash_nid = 0;
    SSL_get_shared_sigalgs(ssl, i, &sign_nid, &hash_nid, nullptr, nullptr,
                           nullptr);
    std::string name;
    switch (sign_nid) {
      case EVP_PKEY_RSA: name = "RSA+"; break;
      case EVP_PKEY_RSA_PSS: name = "RSA-PSS+"; break;
      case EVP_PKEY_DSA: name = "DSA+"; break;
      case EVP_PKEY_EC: name = "ECDSA+"; break;
      case NID_ED25519: name = "Ed25519+"; break;
      case NID_ED448: name = "Ed448+"; break;
      default: {
        const char* sn = OBJ_nid2sn(sign_nid);
        name = std::string(sn != nullptr ? sn : "UNDEF") + "+";
      }
    }
    const char* hash = OBJ_nid2sn(hash_nid);
    name += hash != nullptr ? hash : "UNDEF";
    names.push_back(OneByteString(env->isolate(), name.c_str()));
  }
  args.GetReturnValue().Set(
      Array::New(env->isolate(), names.data(), names.size()));
}

void TLSWrap::ExportKeyingMaterial(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(args[0]->IsInt32());
  CHECK(args[1]->IsString());
  uint32_t length = args[0]->Uint32Value(env->context()).FromJust();
  Utf8Value label(env->isolate(), args[1]);
  std::vector<unsigned char> out(length);
  const unsigned char* context = nullptr;
  size_t context_len = 0;
  // An empty context and no context are different inputs in TLS 1.2 and give different keys, so
  // the flag is passed along and not derived from the length.
  bool use_context = args.Length() > 2 && !args[2]->IsUndefined();
  // Declared outside the block because context points into it and is still used by the export
  // call.
  std::unique_ptr<ArrayBufferOrViewContents> context_bytes;
  if (use_context) {
    context_bytes = std::make_unique<ArrayBufferOrViewContents>(args[2]);
    context = static_cast<const unsigned char*>(context_bytes->data());
    context_len = context_bytes->size();
  }
  if (!w->ssl_ ||
      SSL_export_keying_material(w->ssl_.get(), out.data(), length, *label,
                                 label.length(), context, context_len,
                                 use_context ? 1 : 0) != 1) {
    return ThrowCryptoError(env, ERR_get_error(), "SSL_export_keying_material");
  }
  Local<Object> buf = CopyToBuffer(env, out.data(), out.size());
  // The script has its own copy by now, so the key material is wiped before the vector's memory is
  // released.
  OPENSSL_cleanse(out.data(), out.size());
  if (!buf.IsEmpty()) args.GetReturnValue().Set(buf);
}

// Returns OpenSSL's own answer: 1 when the size was accepted and 0 when it was out of range or the
// connection is gone.
void TLSWrap::SetMaxSendFragment(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK(args.Length() >= 1 && args[0]->IsNumber());
  int32_t size;
  if (!args[0]->Int32Value(env->context()).To(&size)) return;
  int ok = w->ssl_ ? SSL_set_max_send_fragment(w->ssl_.get(), size) : 0;
  args.GetReturnValue().Set(ok);
}

void TLSWrap::Renegotiate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  {
    ordane::ClearErrorOnReturn clear;
    // This only marks the connection for a new handshake. The block ends here so that the error
    // queue is cleared before Cycle makes further OpenSSL calls.
    if (!w->ssl_ || SSL_renegotiate(w->ssl_.get()) != 1)
      return ThrowCryptoError(env, ERR_get_error());
  }
  // Nothing else would start the handshake on an idle connection; the
  // cycle sends the hello once no OpenSSL call is under way (a script may
  // ask from inside the handshake's own callbacks).
  w->start_renegotiation_ = true;
  w->Cycle();
}

void TLSWrap::EnableTrace(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return;
  // Writes to stderr without owning it: BIO_NOCLOSE keeps the stream open when the BIO is freed.
  // The BIO must last as long as the connection may use it, so it is kept in a member.
  w->trace_bio_.reset(BIO_new_fp(stderr, BIO_NOCLOSE | BIO_FP_TEXT));
  SSL_set_msg_callback(
      w->ssl_.get(), [](int write_p, int version, int content_type,
                        const void* buf, size_t len, SSL* ssl, void* arg) {
        // Whatever error tracing leaves is removed, so that it cannot be mistaken for a failure of
        // the call being traced.
        ordane::MarkPopErrorOnReturn mark;
        SSL_trace(write_p, version, content_type, buf, len, ssl, arg);
      });
  SSL_set_msg_callback_arg(w->ssl_.get(), w->trace_bio_.get());
}

// --- Binding.

void TLSWrap::Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  IsolateData* isolate_data = env->isolate_data();
  SetMethod(context, target, "wrap", Wrap);
  CHECK(target
            ->DefineOwnProperty(context,
                                OneByteString(isolate, "HAVE_SSL_TRACE"),
                                Integer::New(isolate, 1),
                                static_cast<PropertyAttribute>(ReadOnly |
                                                               DontDelete))
            .FromMaybe(false));

  Local<FunctionTemplate> t = BaseObject::MakeLazilyInitializedJSTemplate(
      env, StreamBase::kInternalFieldCount);
  Local<String> name = OneByteString(isolate, "TLSWrap");
  t->SetClassName(name);
  t->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
  // Written as a getter so that scripts read the current size as a property. The signature
  // restricts it to real TLSWrap objects, as it unwraps its receiver.
  Local<FunctionTemplate> get_write_queue_size = FunctionTemplate::New(
      isolate, GetWriteQueueSize, Local<Value>(), Signature::New(isolate, t), 0,
      v8::ConstructorBehavior::kThrow, v8::SideEffectType::kHasNoSideEffect);
  t->PrototypeTemplate()->SetAccessorProperty(
      isolate_data->write_queue_size_string(), get_write_queue_size,
      Local<FunctionTemplate>(),
      static_cast<PropertyAttribute>(ReadOnly | DontDelete));
  StreamBase::AddMethods(env, t);

  SetProtoMethod(isolate, t, "certCbDone", CertCbDone);
  SetProtoMethod(isolate, t, "destroySSL", DestroySSL);
  SetProtoMethod(isolate, t, "enableCertCb", EnableCertCb);
  SetProtoMethod(isolate, t, "enableALPNCb", EnableALPNCb);
  SetProtoMethod(isolate, t, "endParser", EndParser);
  SetProtoMethod(isolate, t, "enableKeylogCallback", EnableKeylogCallback);
  SetProtoMethod(isolate, t, "enableSessionCallbacks", EnableSessionCallbacks);
  SetProtoMethod(isolate, t, "enableTrace", EnableTrace);
  SetProtoMethod(isolate, t, "getServername", GetServername);
  SetProtoMethod(isolate, t, "loadSession", LoadSession);
  SetProtoMethod(isolate, t, "newSessionDone", NewSessionDone);
  SetProtoMethod(isolate, t, "receive", Receive);
  SetProtoMethod(isolate, t, "renegotiate", Renegotiate);
  SetProtoMethod(isolate, t, "requestOCSP", RequestOCSP);
  SetProtoMethod(isolate, t, "setALPNProtocols", SetALPNProtocols);
  SetProtoMethod(isolate, t, "setKeyCert", SetKeyCert);
  SetProtoMethod(isolate, t, "setOCSPResponse", SetOCSPResponse);
  SetProtoMethod(isolate, t, "setServername", SetServername);
  SetProtoMethod(isolate, t, "setSession", SetSession);
  SetProtoMethod(isolate, t, "setVerifyMode", SetVerifyMode);
  SetProtoMethod(isolate, t, "start", Start);
  SetProtoMethod(isolate, t, "writesIssuedByPrevListenerDone",
                 WritesIssuedByPrevListenerDone);
  // Methods registered this way are declared to change nothing a script can see, so a debugger may
  // evaluate them eagerly. A method that alters the connection belongs in the list above.
  SetProtoMethodNoSideEffect(isolate, t, "exportKeyingMaterial",
                             ExportKeyingMaterial);
  SetProtoMethodNoSideEffect(isolate, t, "isSessionReused", IsSessionReused);
  SetProtoMethodNoSideEffect(isolate, t, "getALPNNegotiatedProtocol",
                             GetALPNNegotiatedProtocol);
  SetProtoMethodNoSideEffect(isolate, t, "getCertificate", GetCertificate);
  SetProtoMethodNoSideEffect(isolate, t, "getX509Certificate",
                             GetX509Certificate);
  SetProtoMethodNoSideEffect(isolate, t, "getCipher", GetCipher);
  SetProtoMethodNoSideEffect(isolate, t, "getEphemeralKeyInfo",
                             GetEphemeralKeyInfo);
  SetProtoMethodNoSideEffect(isolate, t, "getFinished", GetFinished);
  SetProtoMethodNoSideEffect(isolate, t, "getPeerCertificate",
                             GetPeerCertificate);
  SetProtoMethodNoSideEffect(isolate, t, "getPeerX509Certificate",
                             GetPeerX509Certificate);
  SetProtoMethodNoSideEffect(isolate, t, "getPeerFinished", GetPeerFinished);
  SetProtoMethodNoSideEffect(isolate, t, "getProtocol", GetProtocol);
  SetProtoMethodNoSideEffect(isolate, t, "getSession", GetSession);
  SetProtoMethodNoSideEffect(isolate, t, "getSharedSigalgs", GetSharedSigalgs);
  SetProtoMethodNoSideEffect(isolate, t, "getTLSTicket", GetTLSTicket);
  SetProtoMethodNoSideEffect(isolate, t, "verifyError", VerifyError);
  SetProtoMethod(isolate, t, "setMaxSendFragment", SetMaxSendFragment);
  SetProtoMethod(isolate, t, "enablePskCallback", EnablePskCallback);
  SetProtoMethod(isolate, t, "setPskIdentityHint", SetPskIdentityHint);

  Local<v8::Function> fn = t->GetFunction(context).ToLocalChecked();
  // Wrap creates its objects through this stored constructor, so it has to be set before wrap() is
  // first used.
  env->principal_realm()->set_tls_wrap_constructor_function(fn);
  CHECK(target->Set(context, name, fn).FromMaybe(false));
}

// Lists the callbacks that Initialize gives to V8, the getter included. A method added there needs
// a line here as well.
void TLSWrap::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(Wrap);
  registry->Register(GetWriteQueueSize);
  registry->Register(CertCbDone);
  registry->Register(DestroySSL);
  registry->Register(EnableCertCb);
  registry->Register(EnableALPNCb);
  registry->Register(EndParser);
  registry->Register(EnableKeylogCallback);
  registry->Register(EnableSessionCallbacks);
  registry->Register(EnableTrace);
  registry->Register(GetServername);
  registry->Register(LoadSession);
  registry->Register(NewSessionDone);
  registry->Register(Receive);
  registry->Register(Renegotiate);
  registry->Register(RequestOCSP);
  registry->Register(SetALPNProtocols);
  registry->Register(SetKeyCert);
  registry->Register(SetOCSPResponse);
  registry->Register(SetServername);
  registry->Register(SetSession);
  registry->Register(SetVerifyMode);
  registry->Register(Start);
  registry->Register(WritesIssuedByPrevListenerDone);
  registry->Register(ExportKeyingMaterial);
  registry->Register(IsSessionReused);
  registry->Register(GetALPNNegotiatedProtocol);
  registry->Register(GetCertificate);
  registry->Register(GetX509Certificate);
  registry->Register(GetCipher);
  registry->Register(GetEphemeralKeyInfo);
  registry->Register(GetFinished);
  registry->Register(GetPeerCertificate);
  registry->Register(GetPeerX509Certificate);
  registry->Register(GetPeerFinished);
  registry->Register(GetProtocol);
  registry->Register(GetSession);
  registry->Register(GetSharedSigalgs);
  registry->Register(GetTLSTicket);
  registry->Register(VerifyError);
  registry->Register(SetMaxSendFragment);
  registry->Register(EnablePskCallback);
  registry->Register(SetPskIdentityHint);
}

}  // namespace vorn::crypto

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(tls_wrap, crypto::TLSWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(tls_wrap,
                                crypto::TLSWrap::RegisterExternalReferences)
}  // namespace vorn
