// The primitives of crypto.h on libgcrypt.
#include "trust/crypto.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace corvanth::trust {

namespace {

gcry_md_hd_t mdOpen(int algorithm) {
  cryptoReady();
  gcry_md_hd_t handle = nullptr;
  if (gcry_md_open(&handle, algorithm, 0) != 0) return nullptr;
  return handle;
}

template <size_t N>
std::array<uint8_t, N> digestOf(int algorithm, const void* data, size_t n) {
  std::array<uint8_t, N> out{};
  cryptoReady();
  gcry_md_hash_buffer(algorithm, out.data(), data, n);
  return out;
}

// Owns one S-expression.
struct Sexp {
  gcry_sexp_t value = nullptr;
  ~Sexp() { gcry_sexp_release(value); }
};

// Copies the data of token name's first value into out (exactly n bytes,
// shorter values padded in front, since leading zeros may be dropped).
bool tokenBytes(gcry_sexp_t list, const char* name, uint8_t* out, size_t n, bool stripPrefix) {
  Sexp token;
  token.value = gcry_sexp_find_token(list, name, 0);
  if (token.value == nullptr) return false;
  size_t length = 0;
  const char* data = gcry_sexp_nth_data(token.value, 1, &length);
  if (data == nullptr) return false;
  // A point may carry the 0x40 prefix of its native encoding.
  if (stripPrefix && length == n + 1 && static_cast<uint8_t>(data[0]) == 0x40) {
    ++data;
    --length;
  }
  if (length > n) return false;
  std::memset(out, 0, n - length);
  std::memcpy(out + (n - length), data, length);
  return true;
}

}  // namespace

bool cryptoReady() {
  static bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

Sha256::Sha256() : handle_(mdOpen(GCRY_MD_SHA256)) {}
Sha256::~Sha256() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Sha256::update(const void* data, size_t n) {
  if (handle_ != nullptr && n != 0) gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, n);
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  if (handle_ == nullptr) return out;
  const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_SHA256);
  if (digest != nullptr) std::memcpy(out.data(), digest, out.size());
  return out;
}

void Sha256::reset() {
  if (handle_ != nullptr) gcry_md_reset(static_cast<gcry_md_hd_t>(handle_));
}

Blake2b512::Blake2b512() : handle_(mdOpen(GCRY_MD_BLAKE2B_512)) {}
Blake2b512::~Blake2b512() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Blake2b512::update(const void* data, size_t n) {
  if (handle_ != nullptr && n != 0) gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, n);
}

Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest out{};
  if (handle_ == nullptr) return out;
  const unsigned char* digest =
      gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_BLAKE2B_512);
  if (digest != nullptr) std::memcpy(out.data(), digest, out.size());
  return out;
}

Sha256Digest sha256(const void* data, size_t n) {
  return digestOf<32>(GCRY_MD_SHA256, data, n);
}
Blake2b512Digest blake2b512(const void* data, size_t n) {
  return digestOf<64>(GCRY_MD_BLAKE2B_512, data, n);
}
Blake2b256Digest blake2b256(const void* data, size_t n) {
  return digestOf<32>(GCRY_MD_BLAKE2B_256, data, n);
}

void randomBytes(void* out, size_t n) {
  cryptoReady();
  gcry_randomize(out, n, GCRY_VERY_STRONG_RANDOM);
}

bool ed25519Generate(Ed25519SecretKey* secret, Ed25519PublicKey* publicKey) {
  if (!cryptoReady()) return false;
  Sexp params, key;
  if (gcry_sexp_build(&params.value, nullptr, "(genkey (ecc (curve Ed25519)(flags eddsa)))") != 0 ||
      gcry_pk_genkey(&key.value, params.value) != 0) {
    return false;
  }
  Sexp privatePart;
  privatePart.value = gcry_sexp_find_token(key.value, "private-key", 0);
  if (privatePart.value == nullptr) return false;
  if (!tokenBytes(privatePart.value, "d", secret->data(), 32, false) ||
      !tokenBytes(privatePart.value, "q", publicKey->data(), 32, true)) {
    return false;
  }
  std::memcpy(secret->data() + 32, publicKey->data(), 32);
  return true;
}

bool ed25519Sign(const Ed25519SecretKey& secret, const void* message, size_t n,
                 Ed25519Signature* signature) {
  if (!cryptoReady()) return false;
  Sexp key, data, result;
  if (gcry_sexp_build(&key.value, nullptr,
                      "(private-key (ecc (curve Ed25519)(flags eddsa)(q %b)(d %b)))", 32,
                      secret.data() + 32, 32, secret.data()) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(n), message) != 0 ||
      gcry_pk_sign(&result.value, data.value, key.value) != 0) {
    return false;
  }
  return tokenBytes(result.value, "r", signature->data(), 32, false) &&
         tokenBytes(result.value, "s", signature->data() + 32, 32, false);
}

bool ed25519Verify(const Ed25519PublicKey& publicKey, const void* message, size_t n,
                   const Ed25519Signature& signature) {
  if (!cryptoReady()) return false;
  Sexp key, data, sig;
  if (gcry_sexp_build(&key.value, nullptr, "(public-key (ecc (curve Ed25519)(flags eddsa)(q %b)))",
                      32, publicKey.data()) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(n), message) != 0 ||
      gcry_sexp_build(&sig.value, nullptr, "(sig-val (eddsa (r %b)(s %b)))", 32,
                      signature.data(), 32, signature.data() + 32) != 0) {
    return false;
  }
  return gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

std::string toHex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

bool fromHex(const std::string& text, uint8_t* out, size_t n) {
  if (text.size() != 2 * n) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; ++i) {
    int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace corvanth::trust
