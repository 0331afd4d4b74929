// Symmetric ciphers, cipher contexts and the public-key cipher operations.
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <string>
#include <unordered_map>

#include "ordane.h"

namespace ordane {

// Gives access to OpenSSL's symmetric ciphers and runs RSA operations on whole buffers. A Cipher
// is a thin handle to an EVP_CIPHER, obtained from a numeric identifier, a name or a live context,
// and its queries answer 0, false or an empty value when the handle is null. A CipherCtxPointer
// carries the state of an encryption or decryption: it is configured, initialised with a Cipher,
// fed through update and finished by a last update with finalize set. The public-key entry points
// share RunPkeyOperation and differ in the OpenSSL functions they pass in.
const Cipher Cipher::EMPTY;
// This and the accessors after it look their cipher up once, at the first call, in a local static
// whose initialisation is thread-safe. If OpenSSL doesn't know the algorithm, the Cipher stays
// empty for the life of the process.
const Cipher& Cipher::AES_128_CBC() {
  static const Cipher cipher = FromNid(NID_aes_128_cbc);
  return cipher;
}
const Cipher& Cipher::AES_192_CBC() {
  static const Cipher cipher = FromNid(NID_aes_192_cbc);
  return cipher;
}
const Cipher& Cipher::AES_256_CBC() {
  static const Cipher cipher = FromNid(NID_aes_256_cbc);
  return cipher;
}
const Cipher& Cipher::AES_128_CTR() {
  static const Cipher cipher = FromNid(NID_aes_128_ctr);
  return cipher;
}
const Cipher& Cipher::AES_192_CTR() {
  static const Cipher cipher = FromNid(NID_aes_192_ctr);
  return cipher;
}
const Cipher& Cipher::AES_256_CTR() {
  static const Cipher cipher = FromNid(NID_aes_256_ctr);
  return cipher;
}
const Cipher& Cipher::AES_128_GCM() {
  static const Cipher cipher = FromNid(NID_aes_128_gcm);
  return cipher;
}
const Cipher& Cipher::AES_192_GCM() {
  static const Cipher cipher = FromNid(NID_aes_192_gcm);
  return cipher;
}
const Cipher& Cipher::AES_256_GCM() {
  static const Cipher cipher = FromNid(NID_aes_256_gcm);
  return cipher;
}
const Cipher& Cipher::AES_128_KW() {
  static const Cipher cipher = FromNid(NID_id_aes128_wrap);
  return cipher;
}
const Cipher& Cipher::AES_192_KW() {
  static const Cipher cipher = FromNid(NID_id_aes192_wrap);
  return cipher;
}
const Cipher& Cipher::AES_256_KW() {
  static const Cipher cipher = FromNid(NID_id_aes256_wrap);
  return cipher;
}
const Cipher& Cipher::AES_128_OCB() {
  static const Cipher cipher = FromNid(NID_aes_128_ocb);
  return cipher;
}
const Cipher& Cipher::AES_192_OCB() {
  static const Cipher cipher = FromNid(NID_aes_192_ocb);
  return cipher;
}
const Cipher& Cipher::AES_256_OCB() {
  static const Cipher cipher = FromNid(NID_aes_256_ocb);
  return cipher;
}
const Cipher& Cipher::CHACHA20_POLY1305() {
  static const Cipher cipher = FromNid(NID_chacha20_poly1305);
  return cipher;
}

namespace {

// Fetched ciphers of this thread, by the names they were asked for. A
// cipher found only by name is fetched again on every context set-up,
// which costs more than encrypting a small block.
struct FetchedCiphers {
  // Holds one reference per entry, released when the thread ends. Two spellings of the same cipher
  // make two entries with a reference each, so the loop frees nothing twice.
  std::unordered_map<std::string, EVP_CIPHER*> by_name;
  ~FetchedCiphers() {
    for (auto& entry : by_name) EVP_CIPHER_free(entry.second);
  }
};

}  // namespace

// The returned Cipher borrows the cache's reference, so a fetched cipher must not be used after
// the thread that asked for it has ended. Because the cache is per thread, it needs no lock.
Cipher Cipher::FromName(std::string_view name) {
  thread_local FetchedCiphers cache;
  std::string key(name);
  auto found = cache.by_name.find(key);
  if (found != cache.by_name.end()) return Cipher(found->second);
  // An alias such as aes128 resolves here to AES-128-CBC, and that canonical name is used for the
  // fetch, while the cache keeps the spelling asked for.
  const EVP_CIPHER* named = getCipherByName(name);
  if (named == nullptr) return {};
  const char* canonical = EVP_CIPHER_get0_name(named);
  if (canonical == nullptr) return Cipher(named);
  // A cipher no provider offers stays unfetched; the context set-up then
  // reports that as it always did.
  ERR_set_mark();
  EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, canonical, nullptr);
  ERR_pop_to_mark();
  if (fetched == nullptr) return Cipher(named);
  cache.by_name.emplace(std::move(key), fetched);
  return Cipher(fetched);
}

// Returns OpenSSL's built-in object, which needs no freeing, unlike the fetched ones that FromName
// caches.
Cipher Cipher::FromNid(int nid) {
  const char* name = OBJ_nid2sn(nid);
  if (name == nullptr) return {};
  return Cipher(EVP_get_cipherbyname(name));
}

// Borrows the context's cipher, so the result must not outlive the context or its current cipher
// setting.
Cipher Cipher::FromCtx(const CipherCtxPointer& ctx) {
  if (!ctx) return {};
  return Cipher(EVP_CIPHER_CTX_get0_cipher(ctx.get()));
}

int Cipher::getMode() const {
  return cipher_ == nullptr ? 0 : EVP_CIPHER_get_mode(cipher_);
}
bool Cipher::isGcmMode() const {
  return cipher_ != nullptr && getMode() == EVP_CIPH_GCM_MODE;
}
bool Cipher::isCtrMode() const {
  return cipher_ != nullptr && getMode() == EVP_CIPH_CTR_MODE;
}
bool Cipher::isCcmMode() const {
  return cipher_ != nullptr && getMode() == EVP_CIPH_CCM_MODE;
}
bool Cipher::isOcbMode() const {
  return cipher_ != nullptr && getMode() == EVP_CIPH_OCB_MODE;
}
bool Cipher::isWrapMode() const {
  return cipher_ != nullptr && getMode() == EVP_CIPH_WRAP_MODE;
}
// The null test is needed here: getMode returns 0 for a null handle and EVP_CIPH_STREAM_CIPHER is
// also 0, so an empty Cipher would otherwise pass as a stream cipher.
bool Cipher::isStreamMode() const {
  return cipher_ != nullptr && getMode() == EVP_CIPH_STREAM_CIPHER;
}
bool Cipher::isChaCha20Poly1305() const {
  return cipher_ != nullptr && getNid() == NID_chacha20_poly1305;
}
bool Cipher::isSupportedAuthenticatedMode() const {
  if (cipher_ == nullptr) return false;
  switch (getMode()) {
    case EVP_CIPH_GCM_MODE:
    case EVP_CIPH_CCM_MODE:
    case EVP_CIPH_OCB_MODE:
      return true;
    // ChaCha20-Poly1305 reports plain stream mode, which it shares with unauthenticated ciphers
    // such as RC4 and ChaCha20, so the identifier has to decide.
    case EVP_CIPH_STREAM_CIPHER:
      return getNid() == NID_chacha20_poly1305;
    default:
      return false;
  }
}
int Cipher::getNid() const {
  return cipher_ == nullptr ? 0 : EVP_CIPHER_get_nid(cipher_);
}
int Cipher::getIvLength() const {
  return cipher_ == nullptr ? 0 : EVP_CIPHER_get_iv_length(cipher_);
}
int Cipher::getKeyLength() const {
  return cipher_ == nullptr ? 0 : EVP_CIPHER_get_key_length(cipher_);
}
int Cipher::getBlockSize() const {
  return cipher_ == nullptr ? 0 : EVP_CIPHER_get_block_size(cipher_);
}
const char* Cipher::getName() const {
  return cipher_ == nullptr ? nullptr : OBJ_nid2sn(getNid());
}

std::string_view Cipher::getModeLabel() const {
  if (cipher_ == nullptr) return {};
  switch (getMode()) {
    case EVP_CIPH_STREAM_CIPHER:
      return "stream";
    case EVP_CIPH_ECB_MODE:
      return "ecb";
    case EVP_CIPH_CBC_MODE:
      return "cbc";
    case EVP_CIPH_CFB_MODE:
      return "cfb";
    case EVP_CIPH_OFB_MODE:
      return "ofb";
    case EVP_CIPH_CTR_MODE:
      return "ctr";
    case EVP_CIPH_GCM_MODE:
      return "gcm";
    case EVP_CIPH_CCM_MODE:
      return "ccm";
    case EVP_CIPH_XTS_MODE:
      return "xts";
    case EVP_CIPH_WRAP_MODE:
      return "wrap";
    case EVP_CIPH_OCB_MODE:
      return "ocb";
    default:
      return "{unknown}";
  }
}

int Cipher::bytesToKey(const Digest& digest,
                       const Buffer<const unsigned char>& input,
                       unsigned char* key, unsigned char* iv) const {
  return EVP_BytesToKey(cipher_, Digest::MD5(), nullptr, input.data,
                        static_cast<int>(input.len), 1, key, iv);
}

namespace {

struct CipherWalk {
  const std::function<void(const char*)>* callback;
};

// OpenSSL passes a null cipher for aliases, so the first argument is ignored and the name is
// looked up instead. Aliases are thus reported under their own names.
void VisitCipher(const EVP_CIPHER* unused, const char* from, const char* to,
                 void* arg) {
  if (from == nullptr) return;
  const EVP_CIPHER* cipher = EVP_get_cipherbyname(from);
  if (cipher == nullptr) return;
  const char* real = EVP_CIPHER_get0_name(cipher);
  if (real == nullptr) return;
  // A trial fetch: a cipher can be known by name while no loaded provider implements it, and such
  // a name is left out. The reference is dropped at once, as just the success of the fetch
  // matters.
  EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, real, nullptr);
  if (fetched == nullptr) return;
  EVP_CIPHER_free(fetched);
  (*static_cast<CipherWalk*>(arg)->callback)(from);
}

}  // namespace

void Cipher::ForEach(const std::function<void(const char*)>& callback) {
  ClearErrorQueue();
  CipherWalk walk{&callback};
  EVP_CIPHER_do_all_sorted(VisitCipher, &walk);
  // Failed trial fetches leave entries in the error queue, which later code could mistake for its
  // own failures.
  ClearErrorQueue();
}

// ---------------------------------------------------------------------------
// Contexts

CipherCtxPointer CipherCtxPointer::New() {
  CipherCtxPointer ctx(EVP_CIPHER_CTX_new());
  if (ctx) EVP_CIPHER_CTX_reset(ctx.get());
  return ctx;
}

// Must come before init with a wrap-mode cipher such as AES_128_KW, or OpenSSL rejects the cipher.
void CipherCtxPointer::setAllowWrap() {
  if (get() != nullptr)
    EVP_CIPHER_CTX_set_flags(get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
}
bool CipherCtxPointer::setKeyLength(size_t length) {
  return get() != nullptr &&
         EVP_CIPHER_CTX_set_key_length(get(), static_cast<int>(length)) != 0;
}
// Belongs between the init that selects the cipher and the one that supplies the IV, since the IV
// is read with the length then in force. The control call can fail with 0 or a negative value,
// hence the test for > 0.
bool CipherCtxPointer::setIvLength(size_t length) {
  return get() != nullptr &&
         EVP_CIPHER_CTX_ctrl(get(), EVP_CTRL_AEAD_SET_IVLEN,
                             static_cast<int>(length), nullptr) > 0;
}
// For GCM decryption, set the expected tag before the finalising update, which fails on a
// mismatch. The const_cast is needed because the control call takes a non-const pointer, though it
// just reads the tag here.
bool CipherCtxPointer::setAeadTag(const Buffer<const char>& tag) {
  return get() != nullptr &&
         EVP_CIPHER_CTX_ctrl(get(), EVP_CTRL_AEAD_SET_TAG,
                             static_cast<int>(tag.len),
                             const_cast<char*>(tag.data)) > 0;
}
// A null tag sets the length alone. In CCM and OCB the tag length enters the computation itself,
// so it has to be fixed before data is processed.
bool CipherCtxPointer::setAeadTagLength(size_t length) {
  return get() != nullptr &&
         EVP_CIPHER_CTX_ctrl(get(), EVP_CTRL_AEAD_SET_TAG,
                             static_cast<int>(length), nullptr) > 0;
}
// With padding off, the total input must be a multiple of the block size or the final step fails:
// with AES-CBC, 32 bytes pass and 30 don't.
bool CipherCtxPointer::setPadding(bool padding) {
  return get() != nullptr &&
         EVP_CIPHER_CTX_set_padding(get(), padding ? 1 : 0) != 0;
}
int CipherCtxPointer::getBlockSize() const {
  return get() == nullptr ? 0 : EVP_CIPHER_CTX_get_block_size(get());
}
int CipherCtxPointer::getMode() const {
  return get() == nullptr ? 0 : EVP_CIPHER_CTX_get_mode(get());
}
int CipherCtxPointer::getNid() const {
  return get() == nullptr ? 0 : EVP_CIPHER_CTX_get_nid(get());
}
bool CipherCtxPointer::isGcmMode() const {
  return get() != nullptr && getMode() == EVP_CIPH_GCM_MODE;
}
bool CipherCtxPointer::isOcbMode() const {
  return get() != nullptr && getMode() == EVP_CIPH_OCB_MODE;
}
bool CipherCtxPointer::isCcmMode() const {
  return get() != nullptr && getMode() == EVP_CIPH_CCM_MODE;
}
bool CipherCtxPointer::isWrapMode() const {
  return get() != nullptr && getMode() == EVP_CIPH_WRAP_MODE;
}
bool CipherCtxPointer::isChaCha20Poly1305() const {
  return get() != nullptr && getNid() == NID_chacha20_poly1305;
}

bool CipherCtxPointer::init(const Cipher& cipher, bool encrypt,
                            const unsigned char* key, const unsigned char* iv) {
  if (get() == nullptr) return false;
  // Null arguments keep what the context already has, so set-up can take several calls: first the
  // cipher, then the lengths, then key and IV.
  return EVP_CipherInit_ex(get(), cipher.get(), nullptr, key, iv,
                           encrypt ? 1 : 0) == 1;
}

// With finalize set, in is ignored, so the remaining input needs an earlier call without it.
// Output can lag behind input: encrypting with padded AES-CBC, 10 bytes give 0, 10 more give 16,
// and the final call gives the last 16. out therefore needs room for up to a block more than the
// input.
bool CipherCtxPointer::update(const Buffer<const unsigned char>& in,
                              unsigned char* out, int* out_len, bool finalize) {
  if (get() == nullptr) return false;
  if (finalize) return EVP_CipherFinal_ex(get(), out, out_len) == 1;
  return EVP_CipherUpdate(get(), out, out_len, in.data,
                          static_cast<int>(in.len)) == 1;
}

// Call it after the finalising update of an encryption, when the tag is complete. out must hold
// length bytes.
bool CipherCtxPointer::getAeadTag(size_t length, unsigned char* out) {
  return get() != nullptr &&
         EVP_CIPHER_CTX_ctrl(get(), EVP_CTRL_AEAD_GET_TAG,
                             static_cast<int>(length), out) > 0;
}

// ---------------------------------------------------------------------------
// Public-key cipher operations

namespace {

using InitFn = int (*)(EVP_PKEY_CTX*);
using OperationFn = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*,
                            const unsigned char*, size_t);

// Order matters: init selects the operation, and the padding follows at once because OpenSSL
// accepts the OAEP digest and label just when OAEP padding is in force. A failure at any step
// gives an empty result, and ctx frees the context on each return path.
DataPointer RunPkeyOperation(const EVPKeyPointer& key,
                             const Cipher::CipherParams& params,
                             const Buffer<const void>& in, InitFn init,
                             OperationFn operation, bool set_mgf1) {
  if (!key) return {};
  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || init(ctx.get()) <= 0) return {};
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), params.padding) <= 0) return {};
  if (params.digest) {
    if (EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), params.digest.get()) <= 0)
      return {};
    if (set_mgf1 &&
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), params.digest.get()) <= 0) {
      return {};
    }
  }
  if (params.label.data != nullptr && params.label.len != 0) {
    // On success the context takes over this copy and later frees it with OpenSSL's allocator, so
    // the caller's own bytes can't be handed over. If the call fails, the copy still belongs to
    // this function and must be freed here.
    void* label = OPENSSL_memdup(params.label.data, params.label.len);
    if (label == nullptr) return {};
    if (EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), label,
                                         static_cast<int>(params.label.len)) <=
        0) {
      OPENSSL_clear_free(label, params.label.len);
      return {};
    }
  }
  const auto* data = static_cast<const unsigned char*>(in.data);
  size_t out_len = 0;
  // A null output asks for the largest size needed. Decrypting with a 2048-bit RSA key this
  // reports 256, while the second call may set out_len to 5 for a five-byte message, so the buffer
  // is cut afterwards.
  if (operation(ctx.get(), nullptr, &out_len, data, in.len) <= 0) return {};
  DataPointer out = DataPointer::Alloc(out_len);
  if (!out) return {};
  if (operation(ctx.get(), out.data<unsigned char>(), &out_len, data,
                in.len) <= 0) {
    return {};
  }
  return out.resize(out_len);
}

}  // namespace

DataPointer Cipher::encrypt(const EVPKeyPointer& key,
                            const CipherParams& params,
                            const Buffer<const void>& in) {
  return RunPkeyOperation(key, params, in, EVP_PKEY_encrypt_init,
                          EVP_PKEY_encrypt, false);
}
DataPointer Cipher::decrypt(const EVPKeyPointer& key,
                            const CipherParams& params,
                            const Buffer<const void>& in) {
  return RunPkeyOperation(key, params, in, EVP_PKEY_decrypt_init,
                          EVP_PKEY_decrypt, false);
}
DataPointer Cipher::sign(const EVPKeyPointer& key, const CipherParams& params,
                         const Buffer<const void>& in) {
  return RunPkeyOperation(key, params, in, EVP_PKEY_sign_init, EVP_PKEY_sign,
                          false);
}
// Undoes sign with the public key and returns the embedded bytes. It compares them with nothing,
// so that check is left to the caller.
DataPointer Cipher::recover(const EVPKeyPointer& key,
                            const CipherParams& params,
                            const Buffer<const void>& in) {
  return RunPkeyOperation(key, params, in, EVP_PKEY_verify_recover_init,
                          EVP_PKEY_verify_recover, false);
}
// Differs from Cipher::encrypt in that the OAEP digest, if given, is also set explicitly for MGF1.
DataPointer Rsa::encrypt(const EVPKeyPointer& key,
                         const Cipher::CipherParams& params,
                         const Buffer<const void>& in) {
  return RunPkeyOperation(key, params, in, EVP_PKEY_encrypt_init,
                          EVP_PKEY_encrypt, true);
}
DataPointer Rsa::decrypt(const EVPKeyPointer& key,
                         const Cipher::CipherParams& params,
                         const Buffer<const void>& in) {
  return RunPkeyOperation(key, params, in, EVP_PKEY_decrypt_init,
                          EVP_PKEY_decrypt, true);
}

}  // namespace ordane
