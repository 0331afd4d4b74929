/*
 * Turns OpenSSL certificates, connection details and verification results into script values. The
 * text builders return std::optional and need no V8; X509ToObject combines their results with key
 * details, and GetPeerCert links several such objects through issuerCertificate. A missing text
 * becomes undefined on the object, whereas an empty handle makes the caller give up and return
 * empty as well. Much of what OpenSSL allocates is freed by hand, so an early return added between
 * allocation and release has to free it too.
 */
#include "crypto/crypto_common.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cinttypes>
#include <cstring>
#include <vector>

#include "env-inl.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"

namespace vorn::crypto {

using v8::Array;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Null;
using v8::Object;
using v8::String;
using v8::Undefined;
using v8::Value;

namespace {

using BIOPointer = ordane::BIOPointer;

// Copies the text, because the pointer from BIO_get_mem_data belongs to the BIO and is gone once
// that is freed.
std::optional<std::string> BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);  // NOLINT(runtime/int)
  if (len < 0) return std::nullopt;
  return std::string(data, static_cast<size_t>(len));
}

// Passing the length keeps text that follows an embedded NUL. If V8 cannot create the string, the
// result is an empty handle, which Set turns into a failure.
Local<Value> TextOrUndefined(Isolate* isolate,
                             const std::optional<std::string>& text) {
  if (!text) return Undefined(isolate);
  return String::NewFromUtf8(isolate, text->data(), v8::NewStringType::kNormal,
                             static_cast<int>(text->size()))
      .FromMaybe(Local<String>())
      .As<Value>();
}

// Writes `value` after "label:", quoted and escaped when it holds a
// character that could be mistaken for a separator.
void PrintSafe(std::string* out, const char* label, const unsigned char* value,
               size_t len, bool utf8) {
  // This pass only decides about quoting, so a plain name such as example.org is appended
  // unchanged.
  bool needs_quotes = false;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = value[i];
    if (c == '"' || c == '\'' || c == ',' || c == '\\' || c < 32 || c == 127 ||
        (!utf8 && c > 126)) {
      needs_quotes = true;
      break;
    }
  }
  if (!needs_quotes) {
    if (label != nullptr) out->append(label).append(":");
    out->append(reinterpret_cast<const char*>(value), len);
    return;
  }
  out->push_back('"');
  if (label != nullptr) out->append(label).append(":");
  for (size_t i = 0; i < len; i++) {
    unsigned char c = value[i];
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if ((c >= ' ' && c != ',' && c <= '~') || (utf8 && c >= 128)) {
      out->push_back(static_cast<char>(c));
    } else {
      // The escape has six characters, which fit in the buffer together with the closing NUL.
      char buf[8];
      snprintf(buf, sizeof(buf), "\\u00%02x", c);
      out->append(buf);
    }
  }
  out->push_back('"');
}

// Appends one name as kind and value. It returns false only when a directory name cannot be
// printed; unsupported kinds get a fixed marker and count as success, so they do not cost the
// caller the rest of the list.
bool PrintGeneralName(std::string* out, const GENERAL_NAME* gen) {
  switch (gen->type) {
    case GEN_DNS: {
      const ASN1_IA5STRING* s = gen->d.dNSName;
      out->append("DNS:");
      PrintSafe(out, nullptr, s->data, s->length, false);
      return true;
    }
    case GEN_EMAIL: {
      const ASN1_IA5STRING* s = gen->d.rfc822Name;
      out->append("email:");
      PrintSafe(out, nullptr, s->data, s->length, false);
      return true;
    }
    case GEN_URI: {
      const ASN1_IA5STRING* s = gen->d.uniformResourceIdentifier;
      out->append("URI:");
      PrintSafe(out, nullptr, s->data, s->length, false);
      return true;
    }
    case GEN_IPADD: {
      const ASN1_OCTET_STRING* ip = gen->d.iPAddress;
      const unsigned char* b = ip->data;
      char buf[64];
      out->append("IP Address:");
      if (ip->length == 4) {
        snprintf(buf, sizeof(buf), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        out->append(buf);
      } else if (ip->length == 16) {
        // The eight 16-bit groups are joined without shortening runs of zeros, so the loopback
        // address reads 0:0:0:0:0:0:0:1.
        for (int i = 0; i < 8; i++) {
          snprintf(buf, sizeof(buf), i == 0 ? "%X" : ":%X",
                   (b[2 * i] << 8) | b[2 * i + 1]);
          out->append(buf);
        }
      } else {
        // Any other length is shown as a marker, since reading b as an address could run past its
        // end.
        snprintf(buf, sizeof(buf), "<invalid length=%d>", ip->length);
        out->append(buf);
      }
      return true;
    }
    case GEN_DIRNAME: {
      BIOPointer bio = BIOPointer::NewMem();
      if (!bio) return false;
      constexpr unsigned long kFlags =  // NOLINT(runtime/int)
          XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
          ASN1_STRFLGS_RFC2253 | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_DUMP_UNKNOWN |
          ASN1_STRFLGS_DUMP_DER;
      if (X509_NAME_print_ex(bio.get(), gen->d.directoryName, 0, kFlags) < 0)
        return false;
      std::optional<std::string> text = BioText(bio.get());
      if (!text) return false;
      out->append("DirName:");
      PrintSafe(out, nullptr, reinterpret_cast<const unsigned char*>(text->data()),
                text->size(), true);
      return true;
    }
    case GEN_RID: {
      char oid[256];
      // The final 1 asks for the dotted number even when OpenSSL knows a name for the identifier.
      OBJ_obj2txt(oid, sizeof(oid), gen->d.registeredID, 1);
      out->append("Registered ID:").append(oid);
      return true;
    }
    case GEN_X400:
      out->append("X400Name:<unsupported>");
      return true;
    case GEN_EDIPARTY:
      out->append("EdiPartyName:<unsupported>");
      return true;
    default:
      out->append("othername:<unsupported>");
      return true;
  }
}

template <typename T>
Local<Value> MaybeText(Isolate* isolate, const T& text) {
  return TextOrUndefined(isolate, text);
}

// Rejects an empty handle, so callers can pass the result of a string conversion straight in and
// check for failure once, here.
bool Set(Local<Context> context, Local<Object> obj, const char* key,
         Local<Value> value) {
  if (value.IsEmpty()) return false;
  return obj->Set(context, OneByteString(context->GetIsolate(), key), value)
      .FromMaybe(false);
}

// Builds an object keyed by attribute name, such as CN. A repeated attribute turns its value into
// an array: for OU values a, b and c the property is first a, then [a, b], and the third value is
// appended to that array, so the order of the name is kept.
MaybeLocal<Value> NameObject(Environment* env, X509_NAME* name) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  // With a null prototype, a lookup by script finds what the certificate carries and no inherited
  // property such as toString.
  Local<Object> result = Object::New(isolate, Null(isolate), nullptr, nullptr, 0);
  int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; i++) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(entry);
    int nid = OBJ_obj2nid(obj);
    char key_buf[80];
    const char* key_text;
    if (nid != NID_undef) {
      key_text = OBJ_nid2sn(nid);
    } else {
      // A type without a registered name is written as its dotted number, cut to the buffer's size
      // if needed.
      OBJ_obj2txt(key_buf, sizeof(key_buf), obj, 0);
      key_text = key_buf;
    }
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    // A value that cannot be converted reads as the empty string.
    Local<String> value =
        len >= 0 ? String::NewFromUtf8(isolate, reinterpret_cast<char*>(utf8),
                                       v8::NewStringType::kNormal, len)
                       .FromMaybe(Local<String>())
                 : String::Empty(isolate);
    // V8 has its own copy of the text by now. After a failed conversion the pointer is still null,
    // which OPENSSL_free accepts.
    OPENSSL_free(utf8);
    Local<String> key;
    if (value.IsEmpty() || !String::NewFromUtf8(isolate, key_text).ToLocal(&key))
      return {};
    bool has;
    if (!result->HasOwnProperty(context, key).To(&has)) return {};
    if (!has) {
      if (!result->Set(context, key, value).FromMaybe(false)) return {};
      continue;
    }
    Local<Value> present;
    if (!result->Get(context, key).ToLocal(&present)) return {};
    if (present->IsArray()) {
      Local<Array> list = present.As<Array>();
      if (!list->Set(context, list->Length(), value).FromMaybe(false)) return {};
    } else {
      Local<Value> pair[] = {present, value};
      if (!result->Set(context, key, Array::New(isolate, pair, 2))
               .FromMaybe(false))
        return {};
    }
  }
  return result;
}

// The first i2d_X509 call only measures and the second writes. Writing moves the pointer it is
// given past the last byte, so a separate variable is passed and der.data() still marks the start.
MaybeLocal<Object> DerBuffer(Environment* env, X509* cert) {
  int size = i2d_X509(cert, nullptr);
  if (size <= 0) return {};
  std::vector<unsigned char> der(static_cast<size_t>(size));
  unsigned char* out = der.data();
  i2d_X509(cert, &out);
  return Buffer::Copy(env, reinterpret_cast<char*>(der.data()), der.size());
}

}  // namespace

// Puts each part of the name on its own line, with short attribute names. Control characters
// inside values are escaped, so a line break in a value cannot pass for the start of another
// attribute.
std::optional<std::string> X509NameText(X509_NAME* name) {
  BIOPointer bio = BIOPointer::NewMem();
  if (!bio) return std::nullopt;
  constexpr unsigned long kFlags =  // NOLINT(runtime/int)
      ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_UTF8_CONVERT |
      XN_FLAG_SEP_MULTILINE | XN_FLAG_FN_SN;
  if (X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return std::nullopt;
  return BioText(bio.get());
}

// Joins the names with a comma and a space, the separators that the quoting in PrintSafe protects.
// The result is nullopt if the extension is absent, cannot be decoded or holds a name that cannot
// be printed; a partial list is not returned.
std::optional<std::string> SubjectAltNameText(X509* cert) {
  int index = X509_get_ext_by_NID(cert, NID_subject_alt_name, -1);
  if (index < 0) return std::nullopt;
  GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(
      X509V3_EXT_d2i(X509_get_ext(cert, index)));
  if (names == nullptr) return std::nullopt;
  std::string out;
  bool ok = true;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); i++) {
    if (i != 0) out.append(", ");
    if (!PrintGeneralName(&out, sk_GENERAL_NAME_value(names, i))) {
      ok = false;
      break;
    }
  }
  GENERAL_NAMES_free(names);
  if (!ok) return std::nullopt;
  return out;
}

// Writes one line for each entry: the access method, a dash and the location, as in OCSP - URI:
// followed by the address. PrintSafe escapes control characters in a URI, so its text cannot begin
// a new line. Failures are handled as in SubjectAltNameText.
std::optional<std::string> InfoAccessText(X509* cert) {
  int index = X509_get_ext_by_NID(cert, NID_info_access, -1);
  if (index < 0) return std::nullopt;
  AUTHORITY_INFO_ACCESS* info = static_cast<AUTHORITY_INFO_ACCESS*>(
      X509V3_EXT_d2i(X509_get_ext(cert, index)));
  if (info == nullptr) return std::nullopt;
  std::string out;
  bool ok = true;
  for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(info); i++) {
    ACCESS_DESCRIPTION* desc = sk_ACCESS_DESCRIPTION_value(info, i);
    if (i != 0) out.append("\n");
    char method[80];
    i2t_ASN1_OBJECT(method, sizeof(method), desc->method);
    out.append(method).append(" - ");
    if (!PrintGeneralName(&out, desc->location)) {
      ok = false;
      break;
    }
  }
  AUTHORITY_INFO_ACCESS_free(info);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> Asn1TimeText(const ASN1_TIME* time) {
  BIOPointer bio = BIOPointer::NewMem();
  if (!bio || ASN1_TIME_print(bio.get(), time) != 1) return std::nullopt;
  return BioText(bio.get());
}

// Returns 0 for a time that cannot be read. That is also the value of the epoch itself, so a
// caller cannot tell the two apart.
int64_t Asn1TimeToEpochSeconds(const ASN1_TIME* time) {
  struct tm tm;
  if (ASN1_TIME_to_tm(time, &tm) != 1) return 0;
  // Days from the civil date, proleptic Gregorian.
  int64_t y = tm.tm_year + 1900;
  int64_t m = tm.tm_mon + 1;
  // Years are counted from March, which puts the leap day at the end and gives January and
  // February to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
  // 135080, so days is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Integer division rounds towards zero, so negative years are shifted first to round down: -1
  // gives era -1, not 0.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Writes two upper-case digits for each byte with colons between, so the bytes 10 and 255 give
// 0A:FF. A SHA-1 digest of 20 bytes becomes 59 characters.
std::optional<std::string> FingerprintText(X509* cert, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (X509_digest(cert, md, digest, &len) != 1 || len == 0) return std::nullopt;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; i++) {
    if (i != 0) out.push_back(':');
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// A serial number can be longer than any built-in integer, so it goes through a BIGNUM to
// hexadecimal text; 255 becomes FF.
std::optional<std::string> SerialNumberText(X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  if (serial == nullptr) return std::nullopt;
  BIGNUM* bn = ASN1_INTEGER_to_BN(serial, nullptr);
  if (bn == nullptr) return std::nullopt;
  char* hex = BN_bn2hex(bn);
  // The text is a separate allocation, so the number can be freed before the null check, which
  // then has nothing left to release.
  BN_free(bn);
  if (hex == nullptr) return std::nullopt;
  std::string out = ToUpper(hex);
  OPENSSL_free(hex);
  return out;
}

// Gathers the fields of one certificate, which stays the caller's. Key details that do not apply,
// such as a modulus for an EC key, are still set, as undefined, so the finished object has the
// same properties for every kind of key. A null certificate or a failed property gives an empty
// handle.
MaybeLocal<Object> X509ToObject(Environment* env, X509* cert) {
  if (cert == nullptr) return {};
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  EscapableHandleScope scope(isolate);
  Local<Object> info = Object::New(isolate);
  Local<Value> subject, issuer;
  if (!NameObject(env, X509_get_subject_name(cert)).ToLocal(&subject) ||
      !NameObject(env, X509_get_issuer_name(cert)).ToLocal(&issuer)) {
    return {};
  }
  Local<Value> undefined = Undefined(isolate);
  Local<Value> modulus = undefined, exponent = undefined, pubkey = undefined,
               bits = undefined, asn1_curve = undefined, nist_curve = undefined;
  // The key is borrowed from the certificate and must not be freed here. Without a readable key
  // the id is 0, which matches neither branch below.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  int key_id = key == nullptr ? 0 : EVP_PKEY_get_base_id(key);
  if (key_id == EVP_PKEY_RSA || key_id == EVP_PKEY_RSA_PSS) {
    // Both pointers must start as null, since that makes EVP_PKEY_get_bn_param allocate the
    // number. The caller then owns it, hence the BN_free calls below, which also accept null.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, "n", &n);
    EVP_PKEY_get_bn_param(key, "e", &e);
    if (n != nullptr) {
      char* hex = BN_bn2hex(n);
      if (hex != nullptr) {
        modulus = OneByteString(isolate, hex);
        OPENSSL_free(hex);
      }
      bits = Integer::New(isolate, BN_num_bits(n));
    }
    if (e != nullptr) {
      BIOPointer bio = BIOPointer::NewMem();
      // BN_print writes hexadecimal digits without a prefix, so 65537 arrives as 10001 and is
      // stored as 0x10001.
      if (bio && BN_print(bio.get(), e) == 1) {
        std::optional<std::string> text = BioText(bio.get());
        if (text) exponent = OneByteString(isolate, ("0x" + *text).c_str());
      }
    } else {
      exponent = Null(isolate);
    }
    BN_free(n);
    BN_free(e);
    // For RSA, pubkey holds the whole DER structure with algorithm and key, while the EC branch
    // stores just the encoded curve point. Readers of the property have to know the key type.
    int der_len = i2d_PUBKEY(key, nullptr);
    if (der_len > 0) {
      std::vector<unsigned char> der(static_cast<size_t>(der_len));
      unsigned char* out = der.data();
      i2d_PUBKEY(key, &out);
      Local<Object> buf;
      if (Buffer::Copy(env, reinterpret_cast<char*>(der.data()), der.size())
              .ToLocal(&buf))
        pubkey = buf;
    }
  } else if (key_id == EVP_PKEY_EC) {
    // The call with a null buffer asks for the length, and the second one fills a vector of that
    // size.
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", nullptr, 0,
                                        &len) == 1 &&
        len > 0) {
      std::vector<unsigned char> point(len);
      if (EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point.data(),
                                          len, &len) == 1) {
        Local<Object> buf;
        if (Buffer::Copy(env, reinterpret_cast<char*>(point.data()), len)
                .ToLocal(&buf))
          pubkey = buf;
      }
    }
    int key_bits = EVP_PKEY_get_bits(key);
    if (key_bits > 0) bits = Integer::New(isolate, key_bits);
    char group[80];
    size_t group_len = 0;
    if (EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof(group),
                                       &group_len) == 1 &&
        group_len > 0) {
      // The group may be given as a short name or as a NIST name, so both lookups are tried. P-256
      // is found by the second one and yields asn1Curve prime256v1 and nistCurve P-256. A curve
      // without a NIST name, such as secp256k1, leaves nistCurve undefined.
      int nid = OBJ_sn2nid(group);
      if (nid == NID_undef) nid = EC_curve_nist2nid(group);
      if (nid != NID_undef) {
        const char* sn = OBJ_nid2sn(nid);
        if (sn != nullptr && *sn != '\0') asn1_curve = OneByteString(isolate, sn);
        const char* nist = EC_curve_nid2nist(nid);
        if (nist != nullptr && *nist != '\0')
          nist_curve = OneByteString(isolate, nist);
      }
    }
  }

  Local<Value> ext_key_usage = undefined;
  // Null means that the extension is absent or could not be decoded; in both cases the property
  // stays undefined.
  EXTENDED_KEY_USAGE* eku = static_cast<EXTENDED_KEY_USAGE*>(
      X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
  if (eku != nullptr) {
    std::vector<Local<Value>> usages;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); i++) {
      char oid[256];
      // Usages are listed as dotted numbers, for example 1.3.6.1.5.5.7.3.1 for server
      // authentication.
      if (OBJ_obj2txt(oid, sizeof(oid), sk_ASN1_OBJECT_value(eku, i), 1) >= 0)
        usages.push_back(OneByteString(isolate, oid));
    }
    sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
    ext_key_usage = Array::New(isolate, usages.data(), usages.size());
  }
  Local<Value> raw;
  Local<Object> der;
  raw = DerBuffer(env, cert).ToLocal(&der) ? der.As<Value>() : undefined;

  // The first property that fails ends the chain and the whole object is dropped. For ca, only the
  // answer 1 counts: X509_check_ca has other non-zero answers, such as the one for a self-signed
  // version 1 certificate, and these read as false.
  if (!Set(context, info, "subject", subject) ||
      !Set(context, info, "issuer", issuer) ||
      !Set(context, info, "subjectaltname",
           MaybeText(isolate, SubjectAltNameText(cert))) ||
      !Set(context, info, "infoAccess", MaybeText(isolate, InfoAccessText(cert))) ||
      !Set(context, info, "ca",
           v8::Boolean::New(isolate, X509_check_ca(cert) == 1)) ||
      !Set(context, info, "modulus", modulus) ||
      !Set(context, info, "exponent", exponent) ||
      !Set(context, info, "pubkey", pubkey) ||
      !Set(context, info, "bits", bits) ||
      !Set(context, info, "valid_from",
           MaybeText(isolate, Asn1TimeText(X509_get0_notBefore(cert)))) ||
      !Set(context, info, "valid_to",
           MaybeText(isolate, Asn1TimeText(X509_get0_notAfter(cert)))) ||
      !Set(context, info, "fingerprint",
           MaybeText(isolate, FingerprintText(cert, EVP_sha1()))) ||
      !Set(context, info, "fingerprint256",
           MaybeText(isolate, FingerprintText(cert, EVP_sha256()))) ||
      !Set(context, info, "fingerprint512",
           MaybeText(isolate, FingerprintText(cert, EVP_sha512()))) ||
      !Set(context, info, "ext_key_usage", ext_key_usage) ||
      !Set(context, info, "serialNumber",
           MaybeText(isolate, SerialNumberText(cert))) ||
      !Set(context, info, "raw", raw) ||
      !Set(context, info, "asn1Curve", asn1_curve) ||
      !Set(context, info, "nistCurve", nist_curve)) {
    return {};
  }
  // Only this handle outlives the scope. The many temporary ones are released at each return,
  // which matters when GetPeerCert converts a long chain.
  return scope.Escape(info);
}

// Describes the peer's certificate and, unless abbreviated, its issuers: first those the peer
// sent, then those in the trust store. Undefined means that there is no connection or no
// certificate, or that copying one failed; an empty handle means that building the objects failed.
MaybeLocal<Value> GetPeerCert(Environment* env, SSL* ssl, bool abbreviated,
                              bool is_server) {
  ordane::ClearErrorOnReturn clear;
  Isolate* isolate = env->isolate();
  if (ssl == nullptr) return Undefined(isolate);
  // A server's peer chain leaves the peer's own certificate out.
  X509* own = is_server ? SSL_get1_peer_certificate(ssl) : nullptr;
  ordane::Owner<X509, X509_free> own_owner(own);
  // The chain still belongs to the connection and is not freed here, unlike own, for which
  // SSL_get1_peer_certificate returned a reference.
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  if (own == nullptr && (chain == nullptr || sk_X509_num(chain) == 0))
    return Undefined(isolate);
  if (abbreviated) {
    // On the client side the chain begins with the server's own certificate, so entry 0 is the
    // peer in that case.
    X509* first = own != nullptr ? own : sk_X509_value(chain, 0);
    Local<Object> obj;
    if (!X509ToObject(env, first).ToLocal(&obj)) return {};
    return obj;
  }
  // Work on copies so the connection's own chain stays as it is.
  std::vector<X509*> list;
  if (own != nullptr) list.push_back(X509_dup(own));
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); i++)
    list.push_back(X509_dup(sk_X509_value(chain, i)));
  auto free_list = [&list] {
    for (X509* cert : list) X509_free(cert);
    list.clear();
  };
  // A failed copy leaves a null entry. X509_free ignores null, so the whole list can be released
  // the same way.
  for (X509* cert : list) {
    if (cert == nullptr) {
      free_list();
      return Undefined(isolate);
    }
  }
  Local<Context> context = env->context();
  Local<String> issuer_key = OneByteString(isolate, "issuerCertificate");
  // The list cannot be empty, since either own was added or the chain had an entry. The first copy
  // moves to current_owner and leaves the list, so that free_list does not free it as well.
  X509* current = list.front();
  list.erase(list.begin());
  ordane::Owner<X509, X509_free> current_owner(current);
  Local<Object> result, current_obj;
  if (!X509ToObject(env, current).ToLocal(&result)) {
    free_list();
    return {};
  }
  current_obj = result;
  // Link issuers found among the certificates the peer sent.
  for (bool found = true; found;) {
    found = false;
    // The scan starts again after each match, because a peer may send an issuer ahead of the
    // certificate it issued. A match is taken off the list, so the search ends even if two
    // certificates name each other as issuer.
    for (size_t i = 0; i < list.size(); i++) {
      // This compares names and key identifiers but checks no signature, so a link in the result
      // does not prove that the issuer really signed the certificate.
      if (X509_check_issued(list[i], current) != X509_V_OK) continue;
      Local<Object> issuer_obj;
      if (!X509ToObject(env, list[i]).ToLocal(&issuer_obj) ||
          !current_obj->Set(context, issuer_key, issuer_obj).FromMaybe(false)) {
        free_list();
        return {};
      }
      current_obj = issuer_obj;
      // This frees the previous certificate and takes over the new one, which therefore has to
      // leave the list below or it would be freed twice.
      current_owner.reset(list[i]);
      current = list[i];
      list.erase(list.begin() + i);
      found = true;
      break;
    }
  }
  free_list();
  // Then continue through the trust store of the connection's context.
  while (X509_check_issued(current, current) != X509_V_OK) {
    // The loop runs until a certificate is its own issuer. If the store knows no issuer, it stops
    // early and the last object simply has no issuerCertificate.
    X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));
    X509_STORE_CTX* store_ctx = X509_STORE_CTX_new();
    X509* found = nullptr;
    if (store_ctx == nullptr ||
        X509_STORE_CTX_init(store_ctx, store, nullptr, nullptr) != 1 ||
        X509_STORE_CTX_get1_issuer(&found, store_ctx, current) != 1) {
      found = nullptr;
    }
    X509_STORE_CTX_free(store_ctx);
    if (found == nullptr) break;
    Local<Object> issuer_obj;
    if (!X509ToObject(env, found).ToLocal(&issuer_obj) ||
        !current_obj->Set(context, issuer_key, issuer_obj).FromMaybe(false)) {
      X509_free(found);
      return {};
    }
    current_obj = issuer_obj;
    // Compared before the reset, while the old pointer is still held. Getting the same certificate
    // back means there is no progress, and without this check the loop would not end.
    bool same = found == current;
    current_owner.reset(found);
    current = found;
    if (same) break;
  }
  // A root refers to itself, which makes the object graph circular. Code that follows
  // issuerCertificate has to stop when an object is its own issuer.
  if (X509_check_issued(current, current) == X509_V_OK) {
    if (!current_obj->Set(context, issuer_key, current_obj).FromMaybe(false))
      return {};
  }
  return result;
}

// Describes the certificate this side of the connection uses, without any issuers. The certificate
// is only borrowed from the connection and so is not freed.
MaybeLocal<Value> GetCert(Environment* env, SSL* ssl) {
  ordane::ClearErrorOnReturn clear;
  X509* cert = ssl == nullptr ? nullptr : SSL_get_certificate(ssl);
  if (cert == nullptr) return Undefined(env->isolate());
  Local<Object> obj;
  if (!X509ToObject(env, cert).ToLocal(&obj)) return {};
  return obj;
}

// Returns an empty handle while no cipher has been agreed, not undefined as the certificate
// getters do. The two names differ in style: ECDHE-RSA-AES128-GCM-SHA256 has the standard name
// TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256.
MaybeLocal<Object> GetCipherInfo(Environment* env, SSL* ssl) {
  const SSL_CIPHER* cipher = ssl == nullptr ? nullptr : SSL_get_current_cipher(ssl);
  if (cipher == nullptr) return {};
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> info = Object::New(isolate);
  const char* standard = SSL_CIPHER_standard_name(cipher);
  if (!Set(context, info, "name", OneByteString(isolate, SSL_CIPHER_get_name(cipher))) ||
      !Set(context, info, "standardName",
           OneByteString(isolate, standard != nullptr ? standard : "")) ||
      !Set(context, info, "version",
           OneByteString(isolate, SSL_CIPHER_get_version(cipher)))) {
    return {};
  }
  return info;
}

// Reports the temporary key the server used in the key exchange. Without such a key, or with a
// kind not handled here, the object still has its three properties, all undefined.
MaybeLocal<Object> GetEphemeralKey(Environment* env, SSL* ssl) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  // Calling this for a server connection aborts the process, so callers must check the side first.
  CHECK(!SSL_is_server(ssl));
  Local<Value> undefined = Undefined(isolate);
  Local<Value> type = undefined, name = undefined, size = undefined;
  EVP_PKEY* key = nullptr;
  // On success the caller owns a reference to the key, which is released after the branches below.
  if (SSL_get_peer_tmp_key(ssl, &key) == 1 && key != nullptr) {
    int id = EVP_PKEY_get_id(key);
    int bits = EVP_PKEY_get_bits(key);
    // These two have key types of their own, so the name comes from the type's id; for other
    // curves it has to be looked up from the group.
    if (id == EVP_PKEY_X25519 || id == EVP_PKEY_X448) {
      type = OneByteString(isolate, "ECDH");
      name = OneByteString(isolate, OBJ_nid2sn(id));
      size = Integer::New(isolate, bits);
    } else if (id == EVP_PKEY_EC) {
      char group[80];
      size_t len = 0;
      if (EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof(group),
                                         &len) == 1) {
        int nid = OBJ_sn2nid(group);
        if (nid == NID_undef) nid = EC_curve_nist2nid(group);
        if (nid != NID_undef) {
          type = OneByteString(isolate, "ECDH");
          name = OneByteString(isolate, OBJ_nid2sn(nid));
          size = Integer::New(isolate, bits);
        }
      }
    } else if (id == EVP_PKEY_DH) {
      type = OneByteString(isolate, "DH");
      size = Integer::New(isolate, bits);
    }
    EVP_PKEY_free(key);
  }
  Local<Object> info = Object::New(isolate);
  if (!Set(context, info, "type", type) || !Set(context, info, "name", name) ||
      !Set(context, info, "size", size)) {
    return {};
  }
  return info;
}

// The macro builds both the constant and the returned text from one word, so CERT_HAS_EXPIRED
// matches X509_V_ERR_CERT_HAS_EXPIRED and returns the name without its prefix. Numbers not listed
// give UNSPECIFIED.
const char* X509ErrorCode(long number) {  // NOLINT(runtime/int)
  switch (number) {
#define CASE(name) \
  case X509_V_ERR_##name: return #name;
    CASE(UNABLE_TO_GET_ISSUER_CERT)
    CASE(UNABLE_TO_GET_CRL)
    CASE(UNABLE_TO_DECRYPT_CERT_SIGNATURE)
    CASE(UNABLE_TO_DECRYPT_CRL_SIGNATURE)
    CASE(UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY)
    CASE(CERT_SIGNATURE_FAILURE)
    CASE(CRL_SIGNATURE_FAILURE)
    CASE(CERT_NOT_YET_VALID)
    CASE(CERT_HAS_EXPIRED)
    CASE(CRL_NOT_YET_VALID)
    CASE(CRL_HAS_EXPIRED)
    CASE(ERROR_IN_CERT_NOT_BEFORE_FIELD)
    CASE(ERROR_IN_CERT_NOT_AFTER_FIELD)
    CASE(ERROR_IN_CRL_LAST_UPDATE_FIELD)
    CASE(ERROR_IN_CRL_NEXT_UPDATE_FIELD)
    CASE(OUT_OF_MEM)
    CASE(DEPTH_ZERO_SELF_SIGNED_CERT)
    CASE(SELF_SIGNED_CERT_IN_CHAIN)
    CASE(UNABLE_TO_GET_ISSUER_CERT_LOCALLY)
    CASE(UNABLE_TO_VERIFY_LEAF_SIGNATURE)
    CASE(CERT_CHAIN_TOO_LONG)
    CASE(CERT_REVOKED)
    CASE(PATH_LENGTH_EXCEEDED)
    CASE(INVALID_PURPOSE)
    CASE(CERT_UNTRUSTED)
    CASE(CERT_REJECTED)
    CASE(HOSTNAME_MISMATCH)
    CASE(INVALID_CA)
#undef CASE
    default:
      return "UNSPECIFIED";
  }
}

// Zero is X509_V_OK, so a successful verification gives undefined rather than OpenSSL's text for
// it.
MaybeLocal<Value> GetValidationErrorReason(Environment* env,
                                           long number) {  // NOLINT
  Isolate* isolate = env->isolate();
  if (number == 0) return Undefined(isolate);
  std::string reason = X509_verify_cert_error_string(number);
  bool hint = number == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
              number == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
              (number == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT &&
               !env->options()->use_system_ca);
  if (hint) {
    reason += "; if the root CA is installed locally, try running Vorn.js "
              "with --use-system-ca";
  }
  return OneByteString(isolate, reason.c_str());
}

// Zero is handled before the lookup, because X509ErrorCode would answer UNSPECIFIED for it and
// make success look like an error.
MaybeLocal<Value> GetValidationErrorCode(Environment* env,
                                         long number) {  // NOLINT
  if (number == 0) return Undefined(env->isolate());
  return OneByteString(env->isolate(), X509ErrorCode(number));
}

}  // namespace vorn::crypto
