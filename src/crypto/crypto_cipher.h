/*
 * Lets script code run OpenSSL encryption and decryption through one wrapped object. The static
 * callbacks take V8 arguments, and the private members beneath them work on plain buffers and
 * names. They share one cipher context, one tag buffer and the tag's state, so calls on an object
 * depend on those made before. The kind passed to the constructor tells the two directions apart.
 */
#ifndef SRC_CRYPTO_CRYPTO_CIPHER_H_
#define SRC_CRYPTO_CRYPTO_CIPHER_H_

#include "crypto/crypto_util.h"

namespace vorn::crypto {

// One OpenSSL cipher context driven by the script classes Cipheriv and
// Decipheriv: initialise, update any number of times, final once.
class CipherBase final : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // Adds nothing to the tracker, so a heap report shows the size of this object but not the memory
  // OpenSSL holds behind ctx_.
  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "CipherBase"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  enum CipherKind { kCipher, kDecipher };
  // Two failure values let the caller of Update tell a size problem from a state problem, which
  // the plain bool of Final cannot do.
  enum UpdateResult { kSuccess, kErrorMessageSize, kErrorState };
  enum AuthTagState { kAuthTagUnknown, kAuthTagKnown, kAuthTagComputed };

  CipherBase(Environment* env, v8::Local<v8::Object> object, CipherKind kind);

  void InitIv(const char* name, const ArrayBufferOrViewContents& key,
              const ArrayBufferOrViewContents& iv, unsigned int auth_tag_len);
  void CommonInit(const char* name, const ordane::Cipher& cipher,
                  const ArrayBufferOrViewContents& key,
                  const ArrayBufferOrViewContents& iv,
                  unsigned int auth_tag_len);
  bool InitAuthenticated(const char* name, size_t iv_len,
                         unsigned int auth_tag_len);
  bool IsAuthenticatedMode() const;
  // The output goes to `engine_out` (engine memory) when it is given, else
  // to `out`.
  UpdateResult Update(const unsigned char* data, size_t len,
                      ordane::DataPointer* out,
                      v8::Local<v8::ArrayBuffer>* engine_out, int* out_len);
  bool Final(ordane::DataPointer* out);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void UpdateMethod(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void FinalMethod(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAutoPadding(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetAuthTag(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAuthTag(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAAD(const v8::FunctionCallbackInfo<v8::Value>& args);

  ordane::CipherCtxPointer ctx_;
  CipherKind kind_;
  AuthTagState auth_tag_state_ = kAuthTagUnknown;
  // The cast gives the largest unsigned int, far beyond what auth_tag_ can hold, so it cannot be
  // mistaken for a real tag length.
  unsigned int auth_tag_len_ = static_cast<unsigned int>(-1);
  unsigned char auth_tag_[ordane::Cipher::MAX_AUTH_TAG_LENGTH] = {0};
  bool pending_auth_failed_ = false;
  int max_message_size_ = 0;
};

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_CIPHER_H_
