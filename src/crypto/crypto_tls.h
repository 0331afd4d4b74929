// TLSWrap: an OpenSSL connection stacked on any stream of the runtime. It
// listens to the underlying (encrypted) stream, is itself the cleartext
// stream the TLS socket script reads and writes, and calls the script's
// handshake hooks through its handle object.
#ifndef SRC_CRYPTO_CRYPTO_TLS_H_
#define SRC_CRYPTO_CRYPTO_TLS_H_

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "async_wrap.h"
#include "crypto/crypto_clienthello.h"
#include "crypto/crypto_context.h"
#include "stream_base.h"

namespace vorn::crypto {

// Runs TLS in memory between two stream roles: as a StreamListener it takes ciphertext and write
// completions from the stream below, and as a StreamBase it offers cleartext to its own listener.
// The SSL object sits in the middle, with one BIO for each direction of the encrypted side. Static
// functions take calls from script and from OpenSSL, and both groups work on the state of one
// object. Requests that cannot finish at once stay in reference-counted members, while flags
// record what the handshake, a write or a shutdown is waiting for.
class TLSWrap final : public AsyncWrap,
                      public StreamBase,
                      public StreamListener {
 public:
  enum class Kind { kClient, kServer };
  // Tells the constructor whether the wrapped stream already has a write in flight. Such a write
  // belongs to the earlier listener, so its completion must not be taken for that of an encrypted
  // write made here.
  enum class UnderlyingStreamWriteStatus { kHasActiveWrite, kNoActiveWrite };

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  TLSWrap(Environment* env, v8::Local<v8::Object> object, Kind kind,
          StreamBase* stream, SecureContext* sc,
          UnderlyingStreamWriteStatus status);
  ~TLSWrap() override;

  bool is_client() const { return kind_ == Kind::kClient; }
  bool is_server() const { return kind_ == Kind::kServer; }

  // StreamBase.
  int ReadStart() override;
  int ReadStop() override;
  // The request can outlast this call: while encrypted output is unwritten it is held in
  // pending_shutdown_, and StartPendingShutdown passes it on later. Ending the underlying stream
  // sooner would cut off queued records and the close_notify behind them.
  int DoShutdown(ShutdownWrap* req_wrap) override;
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override;
  bool IsAlive() override;
  bool IsClosing() override;
  bool IsIPCPipe() override;
  int GetFD() override;
  ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object) override;
  AsyncWrap* GetAsyncWrap() override { return this; }
  const char* Error() const override;
  void ClearError() override;

  // StreamListener (the underlying stream's events).
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  // nread follows the libuv convention: a positive value counts the ciphertext bytes in buf, zero
  // means nothing was read but is not end of stream, and a negative value is an error code or
  // UV_EOF.
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
  void OnStreamAfterWrite(WriteWrap* w, int status) override;
  void OnStreamDestroy() override;

  // Reports no fields, and SelfSize covers only the object itself, so heap storage such as the
  // bytes in pending_cleartext_input_ does not show up in these figures.
  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "TLSWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }
  std::string diagnostic_name() const override;

 private:
  // V8 calls back through plain function pointers, so this and the other script entry points are
  // static and have to find their TLSWrap through args.
  static void Wrap(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Receive(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DestroySSL(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void WritesIssuedByPrevListenerDone(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetWriteQueueSize(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetVerifyMode(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetServername(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetServername(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyError(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerCertificate(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCertificate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerX509Certificate(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetX509Certificate(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCipher(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetProtocol(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetEphemeralKeyInfo(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSession(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSession(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoadSession(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsSessionReused(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetTLSTicket(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void NewSessionDone(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableSessionCallbacks(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EndParser(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableCertCb(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CertCbDone(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetKeyCert(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetALPNProtocols(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableALPNCb(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetALPNNegotiatedProtocol(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableKeylogCallback(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RequestOCSP(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetOCSPResponse(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFinished(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerFinished(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSharedSigalgs(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExportKeyingMaterial(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  // OpenSSL accepts fragment sizes from 512 to 16384 bytes and refuses others.
  static void SetMaxSendFragment(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Renegotiate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableTrace(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnablePskCallback(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetPskIdentityHint(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  // OpenSSL hooks.
  static int VerifyCallback(int preverify_ok, X509_STORE_CTX* ctx);
  // where is a bit mask, so events are tested with &, not ==. With no return value, this hook
  // cannot stop the handshake by itself.
  static void SSLInfoCallback(const SSL* ssl, int where, int ret);
  // The return value settles ownership: 1 tells OpenSSL that the callback kept the session
  // reference, 0 leaves it with OpenSSL to release.
  static int NewSessionCallback(SSL* ssl, SSL_SESSION* session);
  // A null result means no session was found. OpenSSL presets *copy to 1 and then takes its own
  // extra reference on the returned session; setting it to 0 hands over the reference being
  // returned. id is binary, so id_length must be used.
  static SSL_SESSION* GetSessionCallback(SSL* ssl, const unsigned char* id,
                                         int id_length, int* copy);
  static int SelectSNIContextCallback(SSL* ssl, int* alert, void* arg);
  // OpenSSL reads 1 as success and 0 as a fatal failure; a negative result suspends the handshake,
  // and the callback runs again when the handshake is retried. That is how a certificate choice
  // can wait for script.
  static int SSLCertCallback(SSL* ssl, void* arg);
  static int TLSExtStatusCallback(SSL* ssl, void* arg);
  // in is a list of names, each behind a one-byte length: "h2" and "http/1.1" take 1+2+1+8, so
  // in_length is 12. *out is not copied before the callback returns, so it must point into in or
  // into memory that outlives the call.
  static int SelectALPNCallback(SSL* ssl, const unsigned char** out,
                                unsigned char* out_length,
                                const unsigned char* in,
                                unsigned int in_length, void* arg);
  static void KeylogCallback(const SSL* ssl, const char* line);
  // Returns the number of key bytes put in psk, at most max_psk_len; 0 means that no key was found
  // for the identity.
  static unsigned int PskServerCallback(SSL* ssl, const char* identity,
                                        unsigned char* psk,
                                        unsigned int max_psk_len);
  // hint may be null. identity must be written with its terminating NUL, and a return of 0 fails
  // the connection.
  static unsigned int PskClientCallback(SSL* ssl, const char* hint,
                                        char* identity,
                                        unsigned int max_identity_len,
                                        unsigned char* psk,
                                        unsigned int max_psk_len);

  static TLSWrap* FromSSL(const SSL* ssl);
  void InitSSL();
  void Destroy();
  void Cycle();
  void ClearIn();
  void ClearOut();
  void EncOut();
  void InvokeQueued(int status, const char* error = nullptr);
  // SSL_shutdown, then EncOut: the close_notify follows what is queued.
  void SendCloseNotify();
  // Encrypted bytes in flight, or held back until a pause of the server
  // ends.
  bool HasUnwrittenOutput();
  // Hands the held shutdown request to the underlying stream.
  void StartPendingShutdown();
  static void OnClientHello(void* arg,
                            const ClientHelloParser::ClientHello& hello);
  static void OnClientHelloParseEnd(void* arg);
  // Builds the script Error for the earliest queued OpenSSL error.
  v8::MaybeLocal<v8::Value> MakeSSLError();
  std::string TakeOpenSSLErrorLine();
  int SetCACerts(SecureContext* sc);
  // The cast is unchecked and relies on the listener being attached to a StreamBase, as the
  // constructor's parameter requires. A null stream_ stays null, so callers must allow for a
  // detached stream.
  StreamBase* underlying_stream() const {
    return static_cast<StreamBase*>(stream_);
  }

  Environment* env_;
  Kind kind_;
  SSL_SESSION* next_session_ = nullptr;
  SSLPointer ssl_;
  ClientHelloParser hello_parser_;
  v8::Global<v8::ArrayBufferView> ocsp_response_;
  BaseObjectPtr<SecureContext> sni_context_;
  BaseObjectPtr<SecureContext> sc_;
  // Plain pointers, so destroying this object's members frees neither BIO directly. An SSL owns
  // the BIOs given to it through SSL_set_bio, and such pointers dangle once it is freed.
  BIO* enc_in_ = nullptr;
  BIO* enc_out_ = nullptr;
  // After a want-read or want-write result, OpenSSL expects SSL_write to be repeated with the same
  // data, so unaccepted cleartext must be kept unchanged and in order.
  std::vector<char> pending_cleartext_input_;
  size_t write_size_ = 0;
  BaseObjectPtr<AsyncWrap> current_write_;
  BaseObjectPtr<AsyncWrap> current_empty_write_;
  // A shutdown asked for while encrypted output was still unwritten, and
  // the reference that keeps this object until it is passed on.
  BaseObjectPtr<AsyncWrap> pending_shutdown_;
  // A reference to the object itself: until it is reset the count cannot reach zero, so the
  // destructor cannot be what clears it. Teardown has to reset it too.
  BaseObjectPtr<TLSWrap> keep_alive_for_shutdown_;
  std::string error_;
  bool session_callbacks_enabled_ = false;
  bool awaiting_new_session_ = false;
  bool in_do_write_ = false;
  bool in_handshake_done_hook_ = false;
  bool started_ = false;
  bool shutdown_ = false;
  bool cert_cb_running_ = false;
  bool eof_ = false;
  bool established_ = false;
  bool write_callback_scheduled_ = false;
  int cycle_depth_ = 0;
  bool start_renegotiation_ = false;  // renegotiate() asked, hello not sent
  bool waiting_cert_cb_ = false;
  // Members are destroyed in reverse order, so this BIO goes before ssl_ unless one of them is
  // reset earlier.
  ordane::BIOPointer trace_bio_;
  bool has_active_write_issued_by_prev_listener_ = false;
  std::vector<unsigned char> alpn_protocols_;
  bool alpn_callback_enabled_ = false;
};

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_TLS_H_
