// ordane: small owning wrappers over OpenSSL 3 objects. The library knows
// nothing of scripts or of the runtime: failure is an empty owner, false, 0
// or an empty optional, never an exception, and nothing is printed. Every
// owner is move-only and frees its object with one fixed function; byte
// buffers are cleansed before they are freed.
#ifndef DEPS_ORDANE_INCLUDE_ORDANE_H_
#define DEPS_ORDANE_INCLUDE_ORDANE_H_

#include <openssl/bn.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ordane {

inline constexpr std::string_view kVersion = "1.0.0";

// A non-owning view of bytes.
template <typename T>
struct Buffer {
  T* data = nullptr;
  size_t len = 0;
};

// The owner pattern for objects with one free function.
template <typename T, void (*Free)(T*)>
class Owner {
 public:
  Owner() = default;
  explicit Owner(T* p) : ptr_(p) {}
  Owner(Owner&& other) noexcept : ptr_(other.release()) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { reset(); }

  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }
  T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  void reset(T* p = nullptr) {
    if (ptr_ != nullptr) Free(ptr_);
    ptr_ = p;
  }

 private:
  T* ptr_ = nullptr;
};

// A deleter for standard unique pointers over single OpenSSL objects.
template <typename T, void (*Free)(T*)>
struct FunctionDeleter {
  void operator()(T* p) const { Free(p); }
};

// ---------------------------------------------------------------------------
// Errors

class CryptoErrorList {
 public:
  enum class Option { NO_CAPTURE = 0, CAPTURE_NOW = 1 };
  explicit CryptoErrorList(Option option = Option::CAPTURE_NOW);

  // Empties the list, then drains the calling thread's OpenSSL queue; the
  // front ends up holding the newest error, the back the earliest.
  void capture();
  void add(std::string message);
  std::optional<std::string> pop_front();
  std::optional<std::string> pop_back();

  size_t size() const { return messages_.size(); }
  bool empty() const { return messages_.empty(); }
  auto begin() const { return messages_.begin(); }
  auto end() const { return messages_.end(); }
  const std::string& front() const { return messages_.front(); }
  const std::string& back() const { return messages_.back(); }

 private:
  std::list<std::string> messages_;
};

// Clears this thread's error queue when it holds anything. Looking costs a
// fraction of clearing every slot, and the queue is nearly always empty.
void ClearErrorQueue();

// Clears the error queue on entry and on every way out of its scope.
class ClearErrorOnReturn {
 public:
  explicit ClearErrorOnReturn(CryptoErrorList* errors = nullptr);
  ~ClearErrorOnReturn();
  ClearErrorOnReturn(const ClearErrorOnReturn&) = delete;
  ClearErrorOnReturn& operator=(const ClearErrorOnReturn&) = delete;
  unsigned long peekError();  // NOLINT(runtime/int)

 private:
  CryptoErrorList* errors_;
};

// Sets a mark on entry and pops back to it on every way out.
class MarkPopErrorOnReturn {
 public:
  explicit MarkPopErrorOnReturn(CryptoErrorList* errors = nullptr);
  ~MarkPopErrorOnReturn();
  MarkPopErrorOnReturn(const MarkPopErrorOnReturn&) = delete;
  MarkPopErrorOnReturn& operator=(const MarkPopErrorOnReturn&) = delete;
  unsigned long peekError();  // NOLINT(runtime/int)

 private:
  CryptoErrorList* errors_;
};

// ---------------------------------------------------------------------------
// Owned bytes

class DataPointer {
 public:
  enum class SecureHeapInitResult { INIT_FAILED = 0, NOT_MAPPED = 1, READY = 2 };

  static DataPointer Alloc(size_t len);
  static DataPointer SecureAlloc(size_t len);
  static DataPointer Copy(const Buffer<const void>& buffer);
  static SecureHeapInitResult TryInitSecureHeap(size_t size, size_t min_size);
  static size_t GetSecureHeapUsed();

  DataPointer() = default;
  DataPointer(void* data, size_t len, bool secure = false);
  explicit DataPointer(const Buffer<void>& buffer, bool secure = false);
  DataPointer(DataPointer&& other) noexcept;
  DataPointer& operator=(DataPointer&& other) noexcept;
  DataPointer(const DataPointer&) = delete;
  DataPointer& operator=(const DataPointer&) = delete;
  ~DataPointer();

  void* get() const { return data_; }
  size_t size() const { return len_; }
  bool isSecure() const { return secure_; }
  explicit operator bool() const { return data_ != nullptr; }
  bool operator==(std::nullptr_t) const { return data_ == nullptr; }

  template <typename T = void>
  T* data() const {
    return static_cast<T*>(data_);
  }

  void zero();
  void reset(void* data = nullptr, size_t len = 0);
  void reset(const Buffer<void>& buffer);
  Buffer<void> release();
  // Shrinks (never grows) into a new pointer and leaves this one empty.
  DataPointer resize(size_t len);

  template <typename T = void>
  operator Buffer<T>() const {
    return {static_cast<T*>(data_), len_};
  }

 private:
  void* data_ = nullptr;
  size_t len_ = 0;
  bool secure_ = false;
};

// ---------------------------------------------------------------------------
// FIPS and random bytes

bool isFipsEnabled();
bool setFipsEnabled(bool enable, CryptoErrorList* errors = nullptr);
bool testFipsEnabled();
// Whether a provider named "fips" can be loaded.
bool isFipsProviderAvailable();

// How often the generator is reseeded before a request for bytes fails. A
// generator that keeps failing after reseeding will not recover; waiting on
// it forever would hang the caller.
constexpr int kCsprngMaxReseeds = 16;

// Fills the buffer with cryptographically strong bytes. With a null buffer
// and length 0 it only makes sure the generator is seeded.
[[nodiscard]] bool CSPRNG(void* buffer, size_t length);

// ---------------------------------------------------------------------------
// Big numbers

using PrimeProgressCallback = std::function<bool(int, int)>;

class BignumPointer {
 public:
  struct PrimeConfig {
    int bits;
    bool safe = false;
    const BignumPointer& add;
    const BignumPointer& rem;
  };

  BignumPointer() = default;
  explicit BignumPointer(BIGNUM* bignum);
  BignumPointer(const unsigned char* bytes, size_t len);
  BignumPointer(BignumPointer&& other) noexcept;
  BignumPointer& operator=(BignumPointer&& other) noexcept;
  BignumPointer(const BignumPointer&) = delete;
  BignumPointer& operator=(const BignumPointer&) = delete;
  ~BignumPointer();

  static BignumPointer New();
  static BignumPointer NewSecure();
  static BignumPointer NewSub(const BignumPointer& a, const BignumPointer& b);
  static BignumPointer NewLShift(size_t bits);
  static BignumPointer NewPrime(const PrimeConfig& config,
                                PrimeProgressCallback callback = nullptr);
  static const BIGNUM* One();

  static size_t GetByteCount(const BIGNUM* bn);
  static size_t GetBitCount(const BIGNUM* bn);
  static DataPointer Encode(const BIGNUM* bn);
  static DataPointer EncodePadded(const BIGNUM* bn, size_t size);
  static int EncodePaddedInto(const BIGNUM* bn, unsigned char* out, size_t size);
  static std::optional<uint64_t> GetWord(const BIGNUM* bn);

  BIGNUM* get() const { return bn_; }
  explicit operator bool() const { return bn_ != nullptr; }
  bool operator==(std::nullptr_t) const { return bn_ == nullptr; }
  BIGNUM* release();
  void reset(BIGNUM* bn = nullptr);
  bool reset(const unsigned char* bytes, size_t len);

  size_t byteLength() const;
  DataPointer encode() const;
  DataPointer encodePadded(size_t size) const;
  size_t encodeInto(unsigned char* out) const;
  int encodePaddedInto(unsigned char* out, size_t size) const;
  bool setWord(uint64_t word);
  std::optional<uint64_t> getWord() const;
  DataPointer toHex() const;
  bool isZero() const;
  bool isOne() const;
  BignumPointer clone() const;

  int isPrime(int checks, PrimeProgressCallback callback = nullptr) const;
  bool generate(const PrimeConfig& config,
                PrimeProgressCallback callback = nullptr);

  std::strong_ordering operator<=>(const BignumPointer& other) const;
  std::strong_ordering operator<=>(const BIGNUM* other) const;
  bool operator==(const BignumPointer& other) const {
    return (*this <=> other) == std::strong_ordering::equal;
  }

 private:
  BIGNUM* bn_ = nullptr;
};

// ---------------------------------------------------------------------------
// I/O objects

class BIOPointer : public Owner<BIO, BIO_free_all> {
 public:
  using Owner::Owner;
  static BIOPointer NewMem();
  static BIOPointer NewSecMem();
  static BIOPointer New(const BIO_METHOD* method);
  static BIOPointer New(const void* data, size_t len);
  static BIOPointer New(const BIGNUM* bn);
  static BIOPointer NewFile(std::string_view path, std::string_view mode);
  static BIOPointer NewFp(FILE* fd, int close_flag);
  static int Write(BIOPointer* bio, std::string_view message);
  bool resetBio() const;
};

// pem_password_cb shapes: the user data of PasswordCallback is a
// Buffer<char> holding the passphrase.
int PasswordCallback(char* buf, int size, int rwflag, void* u);
int NoPasswordCallback(char* buf, int size, int rwflag, void* u);

// ---------------------------------------------------------------------------
// Digests

class Digest {
 public:
  Digest() = default;
  explicit Digest(const EVP_MD* md) : md_(md) {}
  static Digest FromName(std::string_view name);
  // Looked up on first use, not while the program starts: that would load
  // the library for programs that never use it.
  static const Digest& MD5();
  static const Digest& SHA1();
  static const Digest& SHA256();
  static const Digest& SHA384();
  static const Digest& SHA512();

  const EVP_MD* get() const { return md_; }
  operator const EVP_MD*() const { return md_; }
  explicit operator bool() const { return md_ != nullptr; }
  size_t size() const;

 private:
  const EVP_MD* md_ = nullptr;
};

const EVP_MD* getDigestByName(std::string_view name);
const EVP_CIPHER* getCipherByName(std::string_view name);

DataPointer hashDigest(const Buffer<const unsigned char>& data,
                       const EVP_MD* md);
DataPointer xofHashDigest(const Buffer<const unsigned char>& data,
                          const EVP_MD* md, size_t length);

inline void FreeMdCtx(EVP_MD_CTX* ctx) { EVP_MD_CTX_free(ctx); }

class EVPMDCtxPointer : public Owner<EVP_MD_CTX, FreeMdCtx> {
 public:
  using Owner::Owner;
  static EVPMDCtxPointer New();

  bool digestInit(const EVP_MD* md);
  bool digestUpdate(const Buffer<const void>& input);
  DataPointer digestFinal(size_t length);
  bool digestFinalInto(Buffer<void>* buffer);
  size_t getExpectedSize();
  size_t getDigestSize() const;
  const EVP_MD* getDigest() const;
  bool hasXofFlag() const;
  bool copyTo(const EVPMDCtxPointer& other) const;

  std::optional<EVP_PKEY_CTX*> signInit(EVP_PKEY* key, const EVP_MD* md);
  std::optional<EVP_PKEY_CTX*> verifyInit(EVP_PKEY* key, const EVP_MD* md);
  DataPointer signOneShot(const Buffer<const unsigned char>& data) const;
  DataPointer sign(const Buffer<const unsigned char>& data) const;
  bool verify(const Buffer<const unsigned char>& data,
              const Buffer<const unsigned char>& signature) const;
};

// ---------------------------------------------------------------------------
// MACs

class EVPMacPointer : public Owner<EVP_MAC, EVP_MAC_free> {
 public:
  using Owner::Owner;
  static EVPMacPointer Fetch(const char* name);
};

class EVPMacCtxPointer : public Owner<EVP_MAC_CTX, EVP_MAC_CTX_free> {
 public:
  using Owner::Owner;
  static EVPMacCtxPointer New(EVP_MAC* mac);
  bool init(const Buffer<const void>& key, const OSSL_PARAM* params = nullptr);
  bool update(const Buffer<const void>& data);
  DataPointer final(size_t length);
};

class HMACCtxPointer {
 public:
  HMACCtxPointer() = default;
  HMACCtxPointer(HMACCtxPointer&& other) noexcept;
  HMACCtxPointer& operator=(HMACCtxPointer&& other) noexcept;
  HMACCtxPointer(const HMACCtxPointer&) = delete;
  HMACCtxPointer& operator=(const HMACCtxPointer&) = delete;
  ~HMACCtxPointer() { reset(); }

  static HMACCtxPointer New();
  explicit operator bool() const { return ctx_ != nullptr; }
  bool operator==(std::nullptr_t) const { return ctx_ == nullptr; }
  EVP_MAC_CTX* get() const { return ctx_; }

  bool init(const Buffer<const void>& key, const EVP_MD* md);
  bool update(const Buffer<const void>& data);
  DataPointer digest();
  bool digestInto(Buffer<void>* buffer);
  size_t digestSize() const { return digest_size_; }
  void reset();

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* ctx_ = nullptr;
  size_t digest_size_ = 0;
};

// ---------------------------------------------------------------------------
// Key derivation

bool checkHkdfLength(const EVP_MD* md, size_t length);
DataPointer hkdf(const EVP_MD* md, const Buffer<const unsigned char>& key,
                 const Buffer<const unsigned char>& info,
                 const Buffer<const unsigned char>& salt, size_t length);

bool checkScryptParams(uint64_t N, uint64_t r, uint64_t p, uint64_t maxmem);
DataPointer scrypt(const Buffer<const char>& pass,
                   const Buffer<const unsigned char>& salt, uint64_t N,
                   uint64_t r, uint64_t p, uint64_t maxmem, size_t length);

DataPointer pbkdf2(const EVP_MD* md, const Buffer<const char>& pass,
                   const Buffer<const unsigned char>& salt, uint32_t iterations,
                   size_t length);

enum class Argon2Type { ARGON2D = 0, ARGON2I = 1, ARGON2ID = 2 };

// OpenSSL 3.0 has no Argon2; the reference library computes it. `version`
// is 0x13 or 0x10; `memcost` is in KiB.
DataPointer argon2(const Buffer<const char>& pass,
                   const Buffer<const unsigned char>& salt, uint32_t lanes,
                   size_t length, uint32_t memcost, uint32_t iter,
                   uint32_t version, const Buffer<const unsigned char>& secret,
                   const Buffer<const unsigned char>& ad, Argon2Type type);

// ---------------------------------------------------------------------------
// Asymmetric keys

// The result of parsing or writing a key: a value, or an error with the
// OpenSSL code behind it when there is one.
template <typename T, typename E>
struct Outcome {
  bool has_value = false;
  T value;
  std::optional<E> error;
  std::optional<unsigned long> openssl_error;  // NOLINT(runtime/int)

  static Outcome Ok(T&& v) {
    Outcome out;
    out.has_value = true;
    out.value = std::move(v);
    return out;
  }
  static Outcome Fail(E e, std::optional<unsigned long> code = {}) {  // NOLINT
    Outcome out;
    out.error = e;
    out.openssl_error = code;
    return out;
  }
  explicit operator bool() const { return has_value; }
};

// Why a key did not parse: not of the kind tried, encrypted without a
// passphrase, or anything else.
enum class KeyParseError { UNRECOGNIZED = 0, PASSPHRASE_NEEDED = 1, PARSE_FAILED = 2 };

class EVPKeyCtxPointer;

class EVPKeyPointer : public Owner<EVP_PKEY, EVP_PKEY_free> {
 public:
  using Owner::Owner;

  enum class PKFormatType {
    DER = 0, PEM = 1, JWK = 2, RAW_PUBLIC = 3, RAW_PRIVATE = 4, RAW_SEED = 5,
    STORE = 6,
  };
  enum class PKEncodingType { PKCS1 = 0, PKCS8 = 1, SPKI = 2, SEC1 = 3 };

  struct AsymmetricKeyEncodingConfig {
    bool key_object_output = false;
    PKFormatType format = PKFormatType::DER;
    PKEncodingType type = PKEncodingType::PKCS8;
    int ec_point_form = 4;  // uncompressed
    AsymmetricKeyEncodingConfig() = default;
    AsymmetricKeyEncodingConfig(bool output, PKFormatType f, PKEncodingType t)
        : key_object_output(output), format(f), type(t) {}
  };
  using PublicKeyEncodingConfig = AsymmetricKeyEncodingConfig;

  struct PrivateKeyEncodingConfig : AsymmetricKeyEncodingConfig {
    const EVP_CIPHER* cipher = nullptr;
    // Absent differs from present and empty.
    std::optional<DataPointer> passphrase;
    PrivateKeyEncodingConfig() = default;
    PrivateKeyEncodingConfig(bool output, PKFormatType f, PKEncodingType t)
        : AsymmetricKeyEncodingConfig(output, f, t) {}
    PrivateKeyEncodingConfig(const PrivateKeyEncodingConfig& other);
    PrivateKeyEncodingConfig& operator=(const PrivateKeyEncodingConfig& other);
    PrivateKeyEncodingConfig(PrivateKeyEncodingConfig&&) = default;
    PrivateKeyEncodingConfig& operator=(PrivateKeyEncodingConfig&&) = default;
  };

  using ParseKeyResult = Outcome<EVPKeyPointer, KeyParseError>;
  using WriteKeyResult = Outcome<BIOPointer, bool>;

  static EVPKeyPointer New();
  static EVPKeyPointer NewRawPrivate(int id,
                                     const Buffer<const unsigned char>& data);
  static EVPKeyPointer NewRawPublic(int id,
                                    const Buffer<const unsigned char>& data);

  // PEM "PUBLIC KEY", "RSA PUBLIC KEY" or "CERTIFICATE", in that order.
  static ParseKeyResult TryParsePublicKeyPEM(
      const Buffer<const unsigned char>& data);
  static ParseKeyResult TryParsePublicKey(
      const PublicKeyEncodingConfig& config,
      const Buffer<const unsigned char>& data);
  static ParseKeyResult TryParsePrivateKey(
      const PrivateKeyEncodingConfig& config,
      const Buffer<const unsigned char>& data);
  // Whether DER bytes start like an RSAPrivateKey (version 0 or 1).
  static bool IsRSAPrivateKey(const Buffer<const unsigned char>& data);

  WriteKeyResult writePrivateKey(const PrivateKeyEncodingConfig& config) const;
  WriteKeyResult writePublicKey(const PublicKeyEncodingConfig& config) const;

  // The key id, with the names of provider-only keys mapped to their ids.
  static int id(const EVP_PKEY* key);
  int id() const { return id(get()); }
  int base_id() const;
  int bits() const;
  size_t size() const;
  EVPKeyCtxPointer newCtx() const;

  size_t rawPublicKeySize() const;
  size_t rawPrivateKeySize() const;
  DataPointer rawPublicKey() const;
  DataPointer rawPrivateKey() const;
  BIOPointer derPublicKey() const;

  bool isRsaVariant() const;
  // Keys that sign whole messages in one call, without a separate digest.
  bool isOneShotVariant() const;
  // DSA and ECDSA: signatures made of r and s.
  bool isSigVariant() const;
  int getDefaultSignPadding() const;
  // The byte length of r and of s for DSA and EC keys.
  std::optional<unsigned int> getBytesOfRS() const;
  bool validateDsaParameters() const;
};

// IEEE P1363 (r and s, each left-padded to n bytes) and DER signatures.
bool extractP1363(const Buffer<const unsigned char>& der, unsigned char* out,
                  size_t n);
DataPointer p1363ToDer(const Buffer<const unsigned char>& sig, size_t n);

class EVPKeyCtxPointer : public Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free> {
 public:
  using Owner::Owner;
  static EVPKeyCtxPointer New(const EVPKeyPointer& key);
  static EVPKeyCtxPointer NewFromID(int id);

  bool initForKeygen();
  bool initForParamgen();
  bool initForDerive(const EVPKeyPointer& peer);
  int initForSign();
  int initForVerify();
  bool initForEncrypt();
  bool initForDecrypt();
  static bool setRsaPadding(EVP_PKEY_CTX* ctx, int padding,
                            std::optional<int> salt_len = std::nullopt);
  bool setSignatureMd(const EVP_MD* md);
  DataPointer sign(const Buffer<const unsigned char>& data);
  bool verify(const Buffer<const unsigned char>& signature,
              const Buffer<const unsigned char>& data);
  DataPointer derive();
  bool publicCheck() const;
  bool privateCheck() const;
  EVPKeyPointer keygen();
  EVPKeyPointer paramgen();
};

// ---------------------------------------------------------------------------
// Ciphers

class CipherCtxPointer;

class Cipher {
 public:
  static constexpr size_t MAX_AUTH_TAG_LENGTH = 16;

  struct CipherParams {
    int padding;
    Digest digest;
    Buffer<const void> label;
  };

  Cipher() = default;
  explicit Cipher(const EVP_CIPHER* cipher) : cipher_(cipher) {}

  static Cipher FromName(std::string_view name);
  static Cipher FromNid(int nid);
  static Cipher FromCtx(const CipherCtxPointer& ctx);
  static void ForEach(const std::function<void(const char*)>& callback);

  static const Cipher EMPTY;
  // Looked up on first use (see Digest).
  static const Cipher& AES_128_CBC();
  static const Cipher& AES_192_CBC();
  static const Cipher& AES_256_CBC();
  static const Cipher& AES_128_CTR();
  static const Cipher& AES_192_CTR();
  static const Cipher& AES_256_CTR();
  static const Cipher& AES_128_GCM();
  static const Cipher& AES_192_GCM();
  static const Cipher& AES_256_GCM();
  static const Cipher& AES_128_KW();
  static const Cipher& AES_192_KW();
  static const Cipher& AES_256_KW();
  static const Cipher& AES_128_OCB();
  static const Cipher& AES_192_OCB();
  static const Cipher& AES_256_OCB();
  static const Cipher& CHACHA20_POLY1305();

  const EVP_CIPHER* get() const { return cipher_; }
  operator const EVP_CIPHER*() const { return cipher_; }
  explicit operator bool() const { return cipher_ != nullptr; }

  int getMode() const;
  bool isGcmMode() const;
  bool isCtrMode() const;
  bool isCcmMode() const;
  bool isOcbMode() const;
  bool isWrapMode() const;
  bool isStreamMode() const;
  bool isChaCha20Poly1305() const;
  bool isSupportedAuthenticatedMode() const;
  int getNid() const;
  int getIvLength() const;
  int getKeyLength() const;
  int getBlockSize() const;
  const char* getName() const;
  std::string_view getModeLabel() const;

  int bytesToKey(const Digest& digest, const Buffer<const unsigned char>& input,
                 unsigned char* key, unsigned char* iv) const;

  static DataPointer encrypt(const EVPKeyPointer& key,
                             const CipherParams& params,
                             const Buffer<const void>& in);
  static DataPointer decrypt(const EVPKeyPointer& key,
                             const CipherParams& params,
                             const Buffer<const void>& in);
  static DataPointer sign(const EVPKeyPointer& key, const CipherParams& params,
                          const Buffer<const void>& in);
  static DataPointer recover(const EVPKeyPointer& key,
                             const CipherParams& params,
                             const Buffer<const void>& in);

 private:
  const EVP_CIPHER* cipher_ = nullptr;
};

inline void FreeCipherCtx(EVP_CIPHER_CTX* ctx) { EVP_CIPHER_CTX_free(ctx); }

class CipherCtxPointer : public Owner<EVP_CIPHER_CTX, FreeCipherCtx> {
 public:
  using Owner::Owner;
  static CipherCtxPointer New();

  void setAllowWrap();
  bool setKeyLength(size_t length);
  bool setIvLength(size_t length);
  bool setAeadTag(const Buffer<const char>& tag);
  bool setAeadTagLength(size_t length);
  bool setPadding(bool padding);
  int getBlockSize() const;
  int getMode() const;
  int getNid() const;
  bool isGcmMode() const;
  bool isOcbMode() const;
  bool isCcmMode() const;
  bool isWrapMode() const;
  bool isChaCha20Poly1305() const;

  bool init(const Cipher& cipher, bool encrypt,
            const unsigned char* key = nullptr,
            const unsigned char* iv = nullptr);
  bool update(const Buffer<const unsigned char>& in, unsigned char* out,
              int* out_len, bool finalize = false);
  bool getAeadTag(size_t length, unsigned char* out);
};

// The RSA public-key cipher operations with OAEP's MGF1 set to the same
// digest as the label hash.
struct Rsa {
  static DataPointer encrypt(const EVPKeyPointer& key,
                             const Cipher::CipherParams& params,
                             const Buffer<const void>& in);
  static DataPointer decrypt(const EVPKeyPointer& key,
                             const Cipher::CipherParams& params,
                             const Buffer<const void>& in);
};

// ---------------------------------------------------------------------------
// Key encapsulation (see kem.cc). Both clear the error queue on entry and on
// every way out.

class KEM {
 public:
  struct EncapsulateResult {
    DataPointer ciphertext;
    DataPointer shared_key;
  };
  static std::optional<EncapsulateResult> Encapsulate(const EVPKeyPointer& key);
  static DataPointer Decapsulate(const EVPKeyPointer& key,
                                 const Buffer<const void>& ciphertext);
};

// ---------------------------------------------------------------------------
// Engines (OpenSSL's deprecated engine interface; see engine.cc)

class EnginePointer {
 public:
  EnginePointer() = default;
  explicit EnginePointer(void* engine, bool finish_on_release = false);
  EnginePointer(EnginePointer&& other) noexcept;
  EnginePointer& operator=(EnginePointer&& other) noexcept;
  EnginePointer(const EnginePointer&) = delete;
  EnginePointer& operator=(const EnginePointer&) = delete;
  ~EnginePointer();

  static EnginePointer getEngineByName(const char* name,
                                       CryptoErrorList* errors = nullptr);
  static void initEnginesOnce();

  explicit operator bool() const { return engine_ != nullptr; }
  bool setAsDefault(uint32_t flags, CryptoErrorList* errors = nullptr);
  bool init(bool finish_on_release = false);
  EVPKeyPointer loadPrivateKey(const char* key_name);
  void reset(void* engine = nullptr, bool finish_on_release = false);
  void* release();
  // The engine, still owned here (an ENGINE*).
  void* get() const { return engine_; }

 private:
  void* engine_ = nullptr;
  bool finish_on_release_ = false;
};

}  // namespace ordane

#endif  // DEPS_ORDANE_INCLUDE_ORDANE_H_
