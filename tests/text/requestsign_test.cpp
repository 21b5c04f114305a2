// Request signing: the token hash's known answers, and the enciphered post
// body and salt deciphered with the build's keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base64.h"
#include "hashkey.h"
#include "requestsign.h"
#include "signingkeys.h"
#include "text/teacipher.h"
#include "zvconvert.h"

namespace {

// The key bytes come from the build's own macros, so these tests follow a change of keys without
// being edited.
const unsigned char kPostDataKey[16] = {VC_POST_DATA_KEY_BYTES};
const unsigned char kSaltKey[16] = {VC_SALT_KEY_BYTES};

TEST(RequestSign, AntiCsrfTokenKnownAnswers) {
    EXPECT_EQ(5381, vorello::getAntiCSRFTokenInt(""));
    EXPECT_EQ(177670, vorello::getAntiCSRFTokenInt("a"));
    // The character counts as signed here: 5381 * 33 = 177573, and adding -1 for the byte FF gives
    // 177572. Adding 255 would give another token.
    EXPECT_EQ(177572, vorello::getAntiCSRFTokenInt("\xFF"));
    // 5381 * 33^2 + 97 * 33 + 98, and a value past 31 bits folded.
    EXPECT_EQ(5863208, vorello::getAntiCSRFTokenInt("ab"));
    int h = vorello::getAntiCSRFTokenInt("skey=@abcdefghij; uin=o0123456789");
    EXPECT_GE(h, 0);
    EXPECT_EQ(h, vorello::getAntiCSRFTokenInt(std::string("skey=@abcdefghij; uin=o0123456789")));
}

// The output is never longer than the input, so the input's size is capacity enough. len goes in
// as that capacity and comes back as the plain length. A refused text gives an empty vector.
std::vector<unsigned char> Decipher(const std::vector<unsigned char>& in, const unsigned char* key) {
    std::vector<unsigned char> out(in.size());
    int len = static_cast<int>(out.size());
    if (!TeaDecrypt(in.data(), static_cast<int>(in.size()), key, out.data(), &len)) return {};
    out.resize(len);
    return out;
}

TEST(RequestSign, PostDataDeciphersToTheGbkText) {
    for (const wchar_t* text : {L"", L"uin=10001&op=like", L"\x4E2D\x6587 mixed \x00E9"}) {
        CStringW b64 = vorello::EncryptPostData(text);
        std::string narrow = ZV::t2a(b64, 65001);
        std::vector<char> raw(vorello::DecodeBase64_len(narrow.c_str()) + 1);
        int n = vorello::DecodeBase64(narrow.c_str(), raw.data());
        // Only the n bytes the decoder reports belong to the cipher text; raw was sized from an
        // estimate and is larger.
        std::vector<unsigned char> cipher(raw.begin(), raw.begin() + n);
        std::string gbk = ZV::t2a(text, 936);
        EXPECT_EQ(TeaEncryptedLength(static_cast<int>(gbk.size())), n);
        std::vector<unsigned char> plain = Decipher(cipher, kPostDataKey);
        EXPECT_EQ(gbk, std::string(plain.begin(), plain.end()));
    }
    // Empty text still gives 16 cipher bytes, and base64 turns 16 bytes into six groups of four
    // characters, 24 in all.
    EXPECT_EQ(24, vorello::EncryptPostData(L"").GetLength());
}

TEST(RequestSign, SaltIsFreshButDeciphersToOneBlock) {
    const CStringW text = L"\x6B4C\x66F2 song";
    std::set<std::wstring> seen;
    std::string md5 = vorello::MD5Hash(ZV::t2a(text, 936));
    for (int i = 0; i < 4; ++i) {
        CStringW salt = vorello::GenerateVSalt(0x01020304u, text);
        // Twelve plain bytes plus 10 of framing make 22, rounded up to 24 cipher bytes, hence 48
        // hex digits.
        ASSERT_EQ(48, salt.GetLength());
        seen.insert(salt.GetString());
        std::vector<unsigned char> cipher;
        for (int k = 0; k < 48; k += 2) {
            wchar_t pair[3] = {salt[k], salt[k + 1], 0};
            ASSERT_TRUE(iswxdigit(pair[0]) && !iswupper(pair[0]));
            cipher.push_back(static_cast<unsigned char>(wcstoul(pair, nullptr, 16)));
        }
        std::vector<unsigned char> block = Decipher(cipher, kSaltKey);
        ASSERT_EQ(12u, block.size());
        unsigned version = (block[0] << 24) | (block[1] << 16) | (block[2] << 8) | block[3];
        EXPECT_EQ(static_cast<unsigned>(VC_SALT_VERSION_VALUE), version);
        // The first argument is stored high byte first, after the four version bytes.
        EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4}), std::vector<unsigned char>(block.begin() + 4, block.begin() + 8));
        EXPECT_EQ(md5.substr(0, 4), std::string(block.begin() + 8, block.end()));
    }
    EXPECT_GT(seen.size(), 1u);
}

}  // namespace
