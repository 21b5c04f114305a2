// The library's buffer cipher for its own data files: TEA with 16 cycles on
// big-endian words, inside a byte format of a random header byte holding the
// padding count, random padding, two salt bytes, the data and seven zero bytes,
// with two-way chaining of the 8-byte blocks. Internal to the library.
#pragma once
#include <cstdint>

// Cipher-text length for n plaintext bytes: n + 10 rounded up to a multiple of 8.
int TeaEncryptedLength(int n);

// Enciphers n bytes into out, which must hold TeaEncryptedLength(n) bytes.
// *outLen is set to 0 and raised by 8 per block written.
void TeaEncrypt(const unsigned char* in, int n, const unsigned char* key, unsigned char* out, int* outLen);

// Deciphers and checks a cipher text. *outLen: in the capacity of out, out the
// plaintext length (left alone when the text is refused before that is known).
bool TeaDecrypt(const unsigned char* in, int inLen, const unsigned char* key, unsigned char* out, int* outLen);

// One 8-byte block; out may be the input.
void TeaEncryptBlock(const unsigned char* in, const unsigned char* key, unsigned char* out);
void TeaDecryptBlock(const unsigned char* in, const unsigned char* key, unsigned char* out);

// Size of the buffer UnmaskCipherKey hands out; its first 16 bytes are the key.
const int kCipherKeyBufferSize = 26;

// Builds a 16-byte key from a masked record of seven 32-bit words into a new
// buffer of kCipherKeyBufferSize bytes. Release it with ReleaseCipherKey, which
// wipes it first; copies of a key are wiped with WipeCipherKey.
void UnmaskCipherKey(const uint32_t record[7], unsigned char** key);
void WipeCipherKey(unsigned char* key);
void ReleaseCipherKey(unsigned char** key);

// Owns an unmasked key for one scope and wipes it on the way out.
class CCipherKey {
public:
    explicit CCipherKey(const uint32_t record[7]) { UnmaskCipherKey(record, &key_); }
    ~CCipherKey() { ReleaseCipherKey(&key_); }
    CCipherKey(const CCipherKey&) = delete;
    CCipherKey& operator=(const CCipherKey&) = delete;
    const unsigned char* get() const { return key_; }

private:
    unsigned char* key_ = nullptr;
};
