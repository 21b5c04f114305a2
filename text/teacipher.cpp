// TEA buffer cipher of the library's data files.
#include "text/teacipher.h"

#include <windows.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "loger.h"

namespace {

// Packs a byte buffer into a self-checking cipher text, unpacks it again, and builds and wipes the
// keys for both. TeaEncrypt pushes header, padding, salt, data and zero tail through one
// ChainWriter, which enciphers whenever eight bytes have gathered; TeaDecrypt pulls the same
// sequence out of a ChainReader, which deciphers on demand. The two sides must agree on that order
// byte for byte. The block functions near the end skip the chaining, and each path wipes its
// expanded key when it is done.
const uint32_t kDelta = 0x9E3779B9u;
// Decipher starts from the sum that Encipher ends with. The full product 0x9E3779B90 loses its top
// digit in 32 bits, and a change of kCycles needs a new value here.
const uint32_t kDecryptSum = 0xE3779B90u;  // kDelta * 16
const int kCycles = 16;
const int kZeroTail = 7;
const int kSaltBytes = 2;

struct KeyWords {
    uint32_t k[4];
};

inline uint32_t LoadBE(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBE(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

void LoadKey(const unsigned char* key, KeyWords& kw) {
    for (int i = 0; i < 4; ++i) kw.k[i] = LoadBE(key + 4 * i);
}

void Encipher(const KeyWords& kw, const unsigned char* in, unsigned char* out) {
    uint32_t y = LoadBE(in), z = LoadBE(in + 4), sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        y += ((z << 4) + kw.k[0]) ^ (z + sum) ^ ((z >> 5) + kw.k[1]);
        z += ((y << 4) + kw.k[2]) ^ (y + sum) ^ ((y >> 5) + kw.k[3]);
    }
    StoreBE(out, y);
    StoreBE(out + 4, z);
}

void Decipher(const KeyWords& kw, const unsigned char* in, unsigned char* out) {
    uint32_t y = LoadBE(in), z = LoadBE(in + 4), sum = kDecryptSum;
    for (int i = 0; i < kCycles; ++i) {
        // The exact reverse of a cycle in Encipher: z was changed last, from the new y, so it has
        // to be undone first, and sum steps down only afterwards.
        z -= ((y << 4) + kw.k[2]) ^ (y + sum) ^ ((y >> 5) + kw.k[3]);
        y -= ((z << 4) + kw.k[0]) ^ (z + sum) ^ ((z >> 5) + kw.k[1]);
        sum -= kDelta;
    }
    StoreBE(out, y);
    StoreBE(out + 4, z);
}

inline unsigned char RandomByte() { return (unsigned char)(rand() & 0xFF); }

// Builds the plaintext stream block by block and enciphers each full block
// with the two-way chaining: t(i) = p(i) ^ c(i-1), c(i) = E(t(i)) ^ t(i-1).
class ChainWriter {
public:
    ChainWriter(const unsigned char* key, unsigned char* out, int* outLen) : out_(out), outLen_(outLen) {
        LoadKey(key, kw_);
        *outLen_ = 0;
    }
    ~ChainWriter() {
        // SecureZeroMemory is used because the compiler may drop a plain memset on an object about
        // to die. prevC_ needs no wipe, as its bytes are already in the output.
        SecureZeroMemory(&kw_, sizeof(kw_));
        SecureZeroMemory(block_, sizeof(block_));
        SecureZeroMemory(prevT_, sizeof(prevT_));
    }
    // Nothing is written until a block is full, so the caller must supply a multiple of 8 bytes in
    // total or the last ones are lost. For block 0 both chain values are zero, which makes it a
    // plain Encipher of its bytes.
    void Put(unsigned char b) {
        block_[pos_++] = b;
        if (pos_ < 8) return;
        unsigned char t[8];
        for (int j = 0; j < 8; ++j) t[j] = block_[j] ^ prevC_[j];
        unsigned char* c = out_ + *outLen_;
        Encipher(kw_, t, c);
        for (int j = 0; j < 8; ++j) c[j] ^= prevT_[j];
        std::memcpy(prevC_, c, 8);
        std::memcpy(prevT_, t, 8);
        SecureZeroMemory(t, sizeof(t));
        *outLen_ += 8;
        pos_ = 0;
    }

private:
    KeyWords kw_;
    unsigned char* out_;
    // The caller's counter doubles as the write position in out_, so it must not change while the
    // writer lives.
    int* outLen_;
    unsigned char block_[8] = {};
    unsigned char prevC_[8] = {};
    unsigned char prevT_[8] = {};
    int pos_ = 0;
};

// Reads the plaintext stream back, deciphering each block when it is first
// needed: x(i) = D(c(i) ^ x(i-1)), p(i) = x(i) ^ c(i-1).
class ChainReader {
public:
    // Reads 8 bytes without looking at inLen, so the caller checks the length first. Block 0 has
    // no predecessor, hence its plaintext is x_ itself.
    ChainReader(const unsigned char* key, const unsigned char* in, int inLen) : in_(in), inLen_(inLen) {
        LoadKey(key, kw_);
        Decipher(kw_, in_, x_);
        std::memcpy(plain_, x_, 8);
    }
    ~ChainReader() {
        SecureZeroMemory(&kw_, sizeof(kw_));
        SecureZeroMemory(x_, sizeof(x_));
        SecureZeroMemory(plain_, sizeof(plain_));
    }
    unsigned char First() const { return plain_[0]; }
    // Starts after the header byte of block 0.
    bool Next(unsigned char& b) {
        if (pos_ == 8) {
            int next = (block_ + 1) * 8;
            if (next + 8 > inLen_) return false;
            // The previous cipher block is read from the input again, so output written over the
            // input would spoil it.
            const unsigned char* prevC = in_ + block_ * 8;
            const unsigned char* c = in_ + next;
            unsigned char t[8];
            for (int j = 0; j < 8; ++j) t[j] = c[j] ^ x_[j];
            Decipher(kw_, t, x_);
            for (int j = 0; j < 8; ++j) plain_[j] = x_[j] ^ prevC[j];
            ++block_;
            pos_ = 0;
        }
        b = plain_[pos_++];
        return true;
    }

private:
    KeyWords kw_;
    const unsigned char* in_;
    int inLen_;
    unsigned char x_[8];
    unsigned char plain_[8];
    int block_ = 0;
    int pos_ = 1;
};

bool Refuse(int inLen, const wchar_t* why) {
    vorello::WriteLog(1, 1, L"TeaDecrypt: cipher text of %d bytes refused: %s", inLen, why);
    return false;
}

}  // namespace

int TeaEncryptedLength(int n) {
    // The upper limit keeps n + 17 within an int. For n = 5 the result is 22 / 8 * 8 = 16, and n =
    // 0 also gives 16, the shortest text TeaDecrypt takes.
    if (n < 0 || n > INT_MAX - 17) return 0;
    return (n + 10 + 7) / 8 * 8;
}

void TeaEncrypt(const unsigned char* in, int n, const unsigned char* key, unsigned char* out, int* outLen) {
    if (!outLen) return;
    *outLen = 0;
    if (!ZVP_CHECK(key && out && (in || n == 0) && TeaEncryptedLength(n) > 0)) return;
    // Fills header, salt, data and tail up to whole blocks: n = 5 makes 15 bytes, so pad is 1; n =
    // 6 makes 16, so pad is 0.
    const int pad = (8 - (n + 10) % 8) % 8;
    ChainWriter w(key, out, outLen);
    // The low three bits carry pad and the rest is noise: a random 0x5E with pad 1 becomes 0x59,
    // and the reader gets 1 back with & 7.
    w.Put((unsigned char)((RandomByte() & 0xF8) | pad));
    for (int i = 0; i < pad; ++i) w.Put(RandomByte());
    for (int i = 0; i < kSaltBytes; ++i) w.Put(RandomByte());
    for (int i = 0; i < n; ++i) w.Put(in[i]);
    for (int i = 0; i < kZeroTail; ++i) w.Put(0);
}

bool TeaDecrypt(const unsigned char* in, int inLen, const unsigned char* key, unsigned char* out, int* outLen) {
    if (!in || !key || !outLen) return Refuse(inLen, L"missing argument");
    if (inLen < 16 || inLen % 8 != 0) return Refuse(inLen, L"length");
    ChainReader r(key, in, inLen);
    const int pad = r.First() & 7;
    // Inverts the length sum: 16 bytes with pad 1 hold 5 data bytes. A pad of 7 would give -1,
    // which no real text has, so it is refused.
    const int m = inLen - pad - 10;
    if (m < 0 || m > *outLen) return Refuse(inLen, L"plaintext length");
    if (m > 0 && !out) return Refuse(inLen, L"missing output");
    *outLen = m;
    unsigned char b = 0;
    for (int i = 0; i < pad + kSaltBytes; ++i)
        if (!r.Next(b)) return Refuse(inLen, L"short");
    for (int i = 0; i < m; ++i) {
        if (!r.Next(b)) return Refuse(inLen, L"short");
        out[i] = b;
    }
    // A wrong key or damaged text normally shows up only here. By then out and *outLen are already
    // filled, so callers must go by the return value.
    for (int i = 0; i < kZeroTail; ++i) {
        if (!r.Next(b)) return Refuse(inLen, L"short");
        if (b != 0) return Refuse(inLen, L"tail");
    }
    return true;
}

void TeaEncryptBlock(const unsigned char* in, const unsigned char* key, unsigned char* out) {
    if (!ZVP_CHECK(in && key && out)) return;
    KeyWords kw;
    LoadKey(key, kw);
    Encipher(kw, in, out);
    SecureZeroMemory(&kw, sizeof(kw));
}

void TeaDecryptBlock(const unsigned char* in, const unsigned char* key, unsigned char* out) {
    if (!ZVP_CHECK(in && key && out)) return;
    KeyWords kw;
    LoadKey(key, kw);
    Decipher(kw, in, out);
    SecureZeroMemory(&kw, sizeof(kw));
}

void UnmaskCipherKey(const uint32_t record[7], unsigned char** key) {
    if (!ZVP_CHECK(record && key)) return;
    *key = nullptr;
    unsigned char* buf = new (std::nothrow) unsigned char[kCipherKeyBufferSize]();
    if (!buf) return;
    const uint32_t mask = record[0];
    // With mask 7, skip is 3, so record[4] is left out and words 1, 2, 3 and 5 form the key. One
    // of the five is skipped for every mask, which gives exactly 16 bytes.
    const unsigned skip = (mask % 10u) & 3u;  // candidate skip + 1 is a decoy
    int j = 0;
    for (unsigned i = 1; i <= 5; ++i) {
        if (i == skip + 1) continue;
        uint32_t w = record[i] ^ mask;
        for (int b = 0; b < 4; ++b) buf[4 * j + b] = (unsigned char)(w >> (8 * b));
        ++j;
    }
    *key = buf;
}

void WipeCipherKey(unsigned char* key) {
    // Clears the full buffer size, not just the 16 key bytes, so a copy passed here must be that
    // large too.
    if (key) SecureZeroMemory(key, kCipherKeyBufferSize);
}

void ReleaseCipherKey(unsigned char** key) {
    if (!key || !*key) return;
    WipeCipherKey(*key);
    delete[] *key;
    *key = nullptr;
}
