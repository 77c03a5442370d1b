// The cryptographic primitives the trust checks need, all taken from
// libgcrypt: SHA-256 (patch files), BLAKE2b (signature prehash, key
// checksum), Ed25519 (signatures) and random bytes (key generation).
#ifndef CORVANTH_TRUST_CRYPTO_H_
#define CORVANTH_TRUST_CRYPTO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvanth::trust {

using Sha256Digest = std::array<uint8_t, 32>;
using Blake2b512Digest = std::array<uint8_t, 64>;
using Ed25519PublicKey = std::array<uint8_t, 32>;
// The seed (32 bytes) followed by the public key (32 bytes).
using Ed25519SecretKey = std::array<uint8_t, 64>;
using Ed25519Signature = std::array<uint8_t, 64>;

// Initialises the library once per process; safe to call from any thread
// before the first use. False when the library cannot be used.
bool cryptoReady();

// An incremental SHA-256: bytes go in as they arrive, the digest at the end.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t n);
  // The digest of everything since construction or the last reset.
  Sha256Digest finish();
  void reset();

 private:
  void* handle_;  // gcry_md_hd_t, owned
};

// An incremental BLAKE2b-512, the prehash of a signed file.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(const void* data, size_t n);
  Blake2b512Digest finish();

 private:
  void* handle_;  // gcry_md_hd_t, owned
};

Sha256Digest sha256(const void* data, size_t n);
Blake2b512Digest blake2b512(const void* data, size_t n);

// Fills out with n bytes from the library's strong random generator.
void randomBytes(void* out, size_t n);

// A fresh key pair. False when the library fails.
bool ed25519Generate(Ed25519SecretKey* secret, Ed25519PublicKey* publicKey);
// The plain (not prehashed) Ed25519 signature of message.
bool ed25519Sign(const Ed25519SecretKey& secret, const void* message, size_t n,
                 Ed25519Signature* signature);
// False for a key that is refused, whatever the signature: see
// ed25519KeyUsable.
bool ed25519Verify(const Ed25519PublicKey& publicKey, const void* message, size_t n,
                   const Ed25519Signature& signature);
// True when publicKey is a point of the curve, in its canonical encoding,
// not of small order, with both coordinates at least 2^192. Keys that fail
// the last test come from no generator (the chance is 2^-62); libgcrypt
// ends the process on them instead of failing the verification.
bool ed25519KeyUsable(const Ed25519PublicKey& publicKey);

// Lower-case hexadecimal of bytes, and back (false on a wrong length or digit).
std::string toHex(const uint8_t* data, size_t n);
bool fromHex(const std::string& text, uint8_t* out, size_t n);

}  // namespace corvanth::trust

#endif  // CORVANTH_TRUST_CRYPTO_H_
