// URL codecs and the URL parser against plain peers in the same run: UTF-8
// percent-encoding and decoding of 1 MiB of text against a table-driven loop
// over the system's UTF-8 converter, and UrlHelper::ParseUrl against
// InternetCrackUrlW.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <string>
#include <vector>

#include "include/urlhelper.h"
#include "benchutil.h"

namespace {

using bench::Best;

// Takes a length or total from each timed body, so that the compiler must keep the work.
volatile size_t g_sink;

// Song titles, paths and query texts: ASCII with some Chinese characters.
CStringW SampleText(size_t bytes) {
    // The line mixes letters, spaces, reserved signs and Chinese characters, so the encoder meets
    // kept bytes, '+' and %XX. A \x escape swallows every hex digit that follows it; the '/' after
    // \x9999 ends it, where a letter such as 'a' would be taken into the number.
    static const wchar_t kLine[] = L"Artist - Title (Live) \x5468\x6770\x4F26 \x4E03\x91CC\x9999/a=b&c=d?x#y ";
    CStringW s;
    while ((size_t)s.GetLength() * 2 < bytes) s += kLine;
    // The cut may fall inside a line but not inside a character, as each one here is a single
    // UTF-16 unit.
    return s.Left((int)(bytes / 2));
}

// The peer encoder: the system's UTF-8 converter and a 256-entry table.
struct EncodeTable {
    // Room for the longest entry, "%XX" and its terminator.
    char text[256][4];
    EncodeTable() {
        static const char kHex[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            // The std::string ends at the literal's terminator, so byte 0 is not found in it and
            // becomes "%00". '/' (0x2F) becomes "%2F", and U+5468, three bytes in UTF-8, becomes
            // "%E5%91%A8".
            bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string("-_.!*'()").find((char)c) != std::string::npos;
            if (c == ' ') {
                text[c][0] = '+', text[c][1] = 0;
            } else if (keep) {
                text[c][0] = (char)c, text[c][1] = 0;
            } else {
                text[c][0] = '%', text[c][1] = kHex[c >> 4], text[c][2] = kHex[c & 15], text[c][3] = 0;
            }
        }
    }
};

CStringW PeerEncode(const CStringW& text) {
    // Built on the first call, which main makes before any timing, so the rounds don't pay for it.
    static const EncodeTable table;
    // The first call only asks for the size. With an explicit length no terminator is counted or
    // written.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), nullptr, 0, nullptr, nullptr);
    std::string utf8(n, 0);
    WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), &utf8[0], n, nullptr, nullptr);
    std::string out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) out += table.text[c];
    // The encoded bytes are all ASCII, so widening them one by one is exact.
    return CStringW(std::wstring(out.begin(), out.end()).c_str());
}

CStringW PeerDecode(const CStringW& text) {
    static signed char hex[256];
    static bool ready = false;
    if (!ready) {
        // -1 marks a byte that is no hex digit, which the decoder tests with >= 0.
        for (int c = 0; c < 256; ++c) hex[c] = -1;
        for (int c = 0; c < 10; ++c) hex['0' + c] = (signed char)c;
        for (int c = 0; c < 6; ++c) hex['a' + c] = hex['A' + c] = (signed char)(10 + c);
        ready = true;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), nullptr, 0, nullptr, nullptr);
    std::string in(n, 0);
    WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), &in[0], n, nullptr, nullptr);
    std::string bytes;
    bytes.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned char c = (unsigned char)in[i];
        // Bytes are gathered first and converted from UTF-8 at the end, because one character can
        // span several escapes. "%2F" gives 2 * 16 + 15 = 47, which is '/'. A '%' without two hex
        // digits after it, as in "%4" at the end or "%zz", is copied as it stands.
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < in.size() && hex[(unsigned char)in[i + 1]] >= 0 &&
                   hex[(unsigned char)in[i + 2]] >= 0) {
            bytes += (char)(hex[(unsigned char)in[i + 1]] * 16 + hex[(unsigned char)in[i + 2]]);
            i += 2;
        } else {
            bytes += (char)c;
        }
    }
    int wn = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    CStringW out;
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), out.GetBuffer(wn), wn);
    // The length is set explicitly because the conversion above wrote no terminator.
    out.ReleaseBufferSetLength(wn);
    return out;
}

}  // namespace

int main() {
    const int rounds = 7;
    const CStringW text = SampleText(1 << 20);
    const CStringW encoded = PeerEncode(text);
    {
        // Both sides must agree before they are timed: the encoders on the same output, then both
        // decoders on the original text. check carries the encoded form from the first test into
        // the second.
        CStringW check = text;
        vorello::UTF8URLEncode(check);
        if (check != encoded) {
            std::printf("encoders disagree\n");
            return 1;
        }
        vorello::UTF8URLDecode(check);
        if (check != text || PeerDecode(encoded) != text) {
            std::printf("decoders disagree\n");
            return 1;
        }
    }
    // The size of the plain text, matching 1 << 20 above; change the two together. Decoding speed
    // is also given per MiB of plain text, although its input is longer.
    const double mib = 1.0;
    double own = Best(rounds, [&] {
        // The codec works in place, so each round needs a fresh copy, and the copy is part of the
        // time.
        CStringW s = text;
        vorello::UTF8URLEncode(s);
        g_sink = s.GetLength();
    });
    double peer = Best(rounds, [&] { g_sink = PeerEncode(text).GetLength(); });
    // The ratio is peer time over own time, that is a speed ratio: above 1 means the own codec is
    // faster.
    std::printf("UTF-8 URL encode 1 MiB  own %7.1f MiB/s  table loop %7.1f MiB/s  own/peer speed %.2f\n", mib / own,
                mib / peer, peer / own);

    own = Best(rounds, [&] {
        CStringW s = encoded;
        vorello::UTF8URLDecode(s);
        g_sink = s.GetLength();
    });
    peer = Best(rounds, [&] { g_sink = PeerDecode(encoded).GetLength(); });
    std::printf("UTF-8 URL decode 1 MiB  own %7.1f MiB/s  table loop %7.1f MiB/s  own/peer speed %.2f\n", mib / own,
                mib / peer, peer / own);

    const wchar_t* urls[] = {
        L"http://music.example.com/song/file/M500abc.mp3?sha1=0123456789abcdef&guid=42",
        L"https://www.example.com:8443/a/b/c/index.html?x=1&y=2",
        L"http://10.0.0.1:8080/stream",
        L"ftp://files.example.org/pub/list.txt",
    };
    const int count = 20000;
    own = Best(rounds, [&] {
        size_t total = 0;
        for (int i = 0; i < count; ++i) {
            // A new object for each URL, so its construction is timed too. i & 3 takes the four
            // URLs in turn; the mask must change if the list does.
            UrlHelper u;
            total += u.ParseUrl(urls[i & 3]) + u.m_strHost.GetLength();
        }
        g_sink = total;
    });
    peer = Best(rounds, [&] {
        size_t total = 0;
        for (int i = 0; i < count; ++i) {
            wchar_t host[257], path[2085], scheme[32];
            // The length fields are both input and output: they give the buffer sizes and come
            // back as the lengths copied, so they are set anew for each URL. For the first one the
            // host length comes back as 17. Parts left at zero are not returned.
            URL_COMPONENTSW parts = {};
            parts.dwStructSize = sizeof(parts);
            parts.lpszScheme = scheme;
            parts.dwSchemeLength = 32;
            parts.lpszHostName = host;
            parts.dwHostNameLength = 257;
            parts.lpszUrlPath = path;
            parts.dwUrlPathLength = 2085;
            total += InternetCrackUrlW(urls[i & 3], 0, 0, &parts) + parts.dwHostNameLength;
        }
        g_sink = total;
    });
    std::printf("ParseUrl, %d URLs        own %7.2f us/URL  InternetCrackUrlW %7.2f us/URL  own/peer speed %.2f\n",
                count, own * 1e6 / count, peer * 1e6 / count, peer / own);
    return 0;
}
