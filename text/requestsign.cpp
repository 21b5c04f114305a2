// Request signing over the buffer cipher, MD5 and Base64.
#include "requestsign.h"

#include <cstdio>
#include <vector>

#include "base64.h"
#include "hashkey.h"
#include "signingkeys.h"
#include "text/teacipher.h"
#include "zvconvert.h"

namespace vorello {
namespace {

// Turns text into a 31-bit integer token by hashing, and encrypts request data and a small salt
// record with fixed keys. EncryptPostData goes from text to code page 936 bytes, cipher and
// Base64; GenerateVSalt packs version, user number and four digest bytes into 12 bytes and gives
// their cipher text as hex.
const unsigned char kPostDataKey[16] = {VC_POST_DATA_KEY_BYTES};
const unsigned char kSaltKey[16] = {VC_SALT_KEY_BYTES};
const unsigned int kSaltVersion = VC_SALT_VERSION_VALUE;

void PutBE(unsigned char* p, unsigned int v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace

int getAntiCSRFTokenInt(const std::string& text) {
    unsigned int h = 5381;
    // This is h * 33 plus the signed byte, wrapping at 32 bits: "a" gives 5381 * 33 + 97 = 177670,
    // and a byte of 0xFF subtracts 1.
    for (char c : text) h = h + (h << 5) + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(c)));
    return static_cast<int>(h & 0x7FFFFFFF);
}

CStringW EncryptPostData(const CStringW& text) {
    std::string bytes = ZV::t2a(text, 936);
    int n = static_cast<int>(bytes.size());
    std::vector<unsigned char> out(TeaEncryptedLength(n));
    int outLen = 0;
    TeaEncrypt(reinterpret_cast<const unsigned char*>(bytes.data()), n, kPostDataKey, out.data(), &outLen);
    return EncodeBase64(out.data(), outLen);
}

CStringW GenerateVSalt(unsigned int userNumber, CStringW text) {
    unsigned char block[12];
    PutBE(block, kSaltVersion);
    PutBE(block + 4, userNumber);
    std::string digest = MD5Hash(ZV::t2a(text, 936));
    for (int i = 0; i < 4; ++i) block[8 + i] = i < static_cast<int>(digest.size()) ? static_cast<unsigned char>(digest[i]) : 0;
    unsigned char out[24];
    int outLen = 0;
    TeaEncrypt(block, 12, kSaltKey, out, &outLen);
    wchar_t hex[49];
    // Each call writes two digits and a terminator that the next one overwrites, so 24 bytes fill
    // 48 places plus the end.
    for (int i = 0; i < 24; ++i) swprintf(hex + 2 * i, 3, L"%02x", out[i]);
    hex[48] = 0;
    return CStringW(hex);
}

}  // namespace vorello
