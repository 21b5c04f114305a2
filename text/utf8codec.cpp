// The strict UTF-8 codec. The scalar loops are the definition; the vector
// runs only take characters the scalar loop would take the same way, with room
// to spare, and stop before anything else, so the scalar loop decides every
// error, every cut-off sequence and every limit of the destination. The vector
// functions carry their instruction set in a target attribute: the rest of the
// library still runs on a processor without them.
#include "text/utf8codec.h"

#include <windows.h>

#include <cpuid.h>

#include <cstring>

#include <emmintrin.h>
#include <tmmintrin.h>

namespace vorello {
namespace utf8 {

namespace {

#define VC_SSE2 __attribute__((target("sse2"), force_align_arg_pointer))
#define VC_SSSE3 __attribute__((target("ssse3"), force_align_arg_pointer))
#define VC_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline

// One 16-byte window of the decoding runs: its bytes from each of its first
// three places on, which of them lead 2- and 3-byte characters (lead3 as
// bits), and which are not ASCII (as bits).
struct Window {
    __m128i v0, v1, v2, is2, is3;
    unsigned lead3, high;
};

// Classifies the window at q (at least 18 bytes there): how many bytes it
// takes (whole ASCII, 2- and 3-byte characters before the first byte that is
// not one; the last may end up to two bytes beyond the window), 0 when none.
// *take marks the places where the characters taken start. An all-ASCII
// window (w->high 0) fills only w->v0.
VC_SSE2_INLINE unsigned DecodeWindow(const unsigned char* q, unsigned* take, Window* w) {
    const __m128i v0 = w->v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned high = w->high = static_cast<unsigned>(_mm_movemask_epi8(v0));
    if (high == 0) {
        *take = 0xFFFFu;
        return 16;
    }
    const __m128i v1 = w->v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    const __m128i v2 = w->v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
    // Signed bytes: 80..BF are -128..-65, C2..DF -62..-33, E0..EF -32..-17.
    const __m128i isCont = _mm_cmplt_epi8(v0, _mm_set1_epi8(-64));
    const __m128i is2 = w->is2 =
        _mm_and_si128(_mm_cmpgt_epi8(v0, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v0, _mm_set1_epi8(-32)));
    const __m128i is3 = w->is3 =
        _mm_and_si128(_mm_cmpgt_epi8(v0, _mm_set1_epi8(-33)), _mm_cmplt_epi8(v0, _mm_set1_epi8(-16)));
    // E0 needs a second byte from A0 up (else overlong), ED one below A0
    // (else a surrogate code point).
    const __m128i below = _mm_cmplt_epi8(v1, _mm_set1_epi8(-96));
    const __m128i badE = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8(static_cast<char>(0xE0))), below),
                                      _mm_andnot_si128(below, _mm_cmpeq_epi8(v0, _mm_set1_epi8(static_cast<char>(0xED)))));
    const unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(isCont)) |
                          ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v2, _mm_set1_epi8(-64)))) >> 14) << 16);
    const unsigned lead2 = static_cast<unsigned>(_mm_movemask_epi8(is2));
    const unsigned lead3 = w->lead3 = static_cast<unsigned>(_mm_movemask_epi8(is3));
    const unsigned expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2);
    const unsigned other = high & ~(cont | lead2 | lead3) & 0xFFFFu;  // C0, C1, F0..FF
    const unsigned bad = (cont ^ expected) | other | static_cast<unsigned>(_mm_movemask_epi8(badE));
    const unsigned starts = ~cont & ~expected & 0x1FFFFu;
    unsigned end;
    if (__builtin_expect(bad == 0, 1)) {
        // Every character starting in the window is whole and good; the
        // last may end up to two bytes beyond it. The next window starts
        // there: read from the two last bytes themselves (which are then C2..EF
        // leads or no leads), its address waits for two loads, not for the
        // whole window.
        const unsigned b14 = q[14], b15 = q[15];
        end = 16u + (b15 >= 0xC0u) + (b15 >= 0xE0u) + (b14 >= 0xE0u);
    } else {
        // Characters wholly before the first bad position and before 16.
        unsigned limit = static_cast<unsigned>(__builtin_ctz(bad));
        if (limit > 16) limit = 16;
        const unsigned bounds = (starts & ((2u << limit) - 1u)) | 1u;
        end = 31u - static_cast<unsigned>(__builtin_clz(bounds));  // bit 0 is always there
        if (end == 0) return 0;
    }
    *take = starts & ((1u << end) - 1u) & 0xFFFFu;
    return end;
}

// Writes the units of the characters a classified window that is not all
// ASCII takes, and gives how many.
VC_SSE2_INLINE int DecodeUnits(const Window& w, unsigned take, wchar_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i m3f = _mm_set1_epi16(0x3F);
    // The unit each place would start: lo for places 0..7, hi for 8..15.
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i b = half ? _mm_unpackhi_epi8(w.v0, zero) : _mm_unpacklo_epi8(w.v0, zero);
        const __m128i c1 = _mm_and_si128(half ? _mm_unpackhi_epi8(w.v1, zero) : _mm_unpacklo_epi8(w.v1, zero), m3f);
        const __m128i c2 = _mm_and_si128(half ? _mm_unpackhi_epi8(w.v2, zero) : _mm_unpacklo_epi8(w.v2, zero), m3f);
        const __m128i u3 = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b, 12), _mm_slli_epi16(c1, 6)), c2);
        const __m128i u2 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, _mm_set1_epi16(0x1F)), 6), c1);
        const __m128i s2 = half ? _mm_unpackhi_epi8(w.is2, w.is2) : _mm_unpacklo_epi8(w.is2, w.is2);
        const __m128i s3 = half ? _mm_unpackhi_epi8(w.is3, w.is3) : _mm_unpacklo_epi8(w.is3, w.is3);
        halves[half] = _mm_or_si128(_mm_or_si128(_mm_and_si128(s3, u3), _mm_and_si128(s2, u2)),
                                    _mm_andnot_si128(_mm_or_si128(s2, s3), b));
    }
    const __m128i lo = halves[0], hi = halves[1];
    if (take == 0x9249u) {
        // Characters at places 0, 3, 6 of the first half and 1, 4, 7 of the
        // second (six 3-byte ones, mostly).
        out[0] = static_cast<wchar_t>(_mm_extract_epi16(lo, 0));
        out[1] = static_cast<wchar_t>(_mm_extract_epi16(lo, 3));
        out[2] = static_cast<wchar_t>(_mm_extract_epi16(lo, 6));
        out[3] = static_cast<wchar_t>(_mm_extract_epi16(hi, 1));
        out[4] = static_cast<wchar_t>(_mm_extract_epi16(hi, 4));
        out[5] = static_cast<wchar_t>(_mm_extract_epi16(hi, 7));
        return 6;
    }
    unsigned short cand[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cand), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cand + 8), hi);
    wchar_t* const first = out;
    while (take) {
        *out++ = static_cast<wchar_t>(cand[__builtin_ctz(take)]);
        take &= take - 1;
    }
    return static_cast<int>(out - first);
}

// How many bits a byte has: the processors this runs on may have no popcnt,
// and the library call for it costs more than a window.
struct BitCounts {
    unsigned char count[256];
};

constexpr BitCounts MakeBitCounts() {
    BitCounts t{};
    for (int m = 1; m < 256; ++m) t.count[m] = static_cast<unsigned char>(t.count[m >> 1] + (m & 1));
    return t;
}

constexpr BitCounts kBits = MakeBitCounts();

// One step of a decoding run at p + *used (see DecodeRunSse2): classifies the
// window, moves *used past what it takes and, when counting only or for
// ASCII, *units too. 0: the run stops; 1: done; 2: the caller writes the
// units of take at dst + *units.
VC_SSE2_INLINE int DecodeStep(const unsigned char* p, wchar_t* dst, int* used, int* units, unsigned* take, Window* w) {
    const unsigned end = DecodeWindow(p + *used, take, w);
    if (end == 0) return 0;
    *used += static_cast<int>(end);
    if (!dst) {
        *units += kBits.count[*take & 0xFFu] + kBits.count[*take >> 8];
        return 1;
    }
    if (w->high != 0) return 2;
    wchar_t* out = dst + *units;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(w->v0, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(w->v0, _mm_setzero_si128()));
    *units += 16;
    return 1;
}

// Decodes whole ASCII, 2- and 3-byte characters, 16 bytes a window, while at
// least 18 bytes are left (the window and the two bytes that may end its last
// character, so a run may take all the input) and at least 17 units are free
// (16 and the spare unit a multi-byte character needs). Returns the bytes
// taken; *made the units.
VC_SSE2 int DecodeRunSse2(const unsigned char* p, int remaining, wchar_t* dst, int room, int* made) {
    int used = 0, units = 0;
    unsigned take = 0;
    Window w;
    while (remaining - used >= 18 && room - units >= 17) {
        const int step = DecodeStep(p, dst, &used, &units, &take, &w);
        if (step == 0) break;
        if (step == 2) units += DecodeUnits(w, take, dst + units);
    }
    *made = units;
    return used;
}

// Six 3-byte characters of a classified window (take and lead3 0x9249): their
// leads and continuation bytes gathered into units by byte shuffles; gives 6.
VC_SSSE3 inline __attribute__((always_inline)) int GatherSix(const Window& w, wchar_t* out) {
    const __m128i places = _mm_setr_epi8(0, -128, 3, -128, 6, -128, 9, -128, 12, -128, 15, -128, -128, -128, -128, -128);
    const __m128i m3f = _mm_set1_epi16(0x3F);
    const __m128i lead = _mm_shuffle_epi8(w.v0, places);
    const __m128i c1 = _mm_and_si128(_mm_shuffle_epi8(w.v1, places), m3f);
    const __m128i c2 = _mm_and_si128(_mm_shuffle_epi8(w.v2, places), m3f);
    const __m128i u = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(lead, 12), _mm_slli_epi16(c1, 6)), c2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), u);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(u, 8));
    std::memcpy(out + 4, &last, 4);
    return 6;
}

// DecodeRunSse2 with runs of six 3-byte characters gathered by GatherSix.
VC_SSSE3 int DecodeRunSsse3(const unsigned char* p, int remaining, wchar_t* dst, int room, int* made) {
    int used = 0, units = 0;
    unsigned take = 0;
    Window w;
    while (remaining - used >= 18 && room - units >= 17) {
        const int step = DecodeStep(p, dst, &used, &units, &take, &w);
        if (step == 0) break;
        if (step == 2)
            units += take == 0x9249u && w.lead3 == 0x9249u ? GatherSix(w, dst + units) : DecodeUnits(w, take, dst + units);
    }
    *made = units;
    return used;
}

// The UTF-8 bytes of eight units below U+D800 or from U+E000 up, each unit's
// in a 32-bit word (lead, then continuation bytes, then zeros); words0 holds
// units 0..3, words1 units 4..7. two and three mark the units of two bytes or
// more and of three bytes; ascii is the mask of the units below U+0080.
VC_SSE2_INLINE void EncodeWords(__m128i v, __m128i ascii, __m128i* two, __m128i* three, __m128i* words0,
                                __m128i* words1) {
    const __m128i m3f = _mm_set1_epi16(0x3F);
    const __m128i x80 = _mm_set1_epi16(0x80);
    const __m128i not2 = _mm_set1_epi16(static_cast<short>(0xF800));
    *two = _mm_andnot_si128(ascii, _mm_set1_epi16(-1));
    *three = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(v, not2), _mm_setzero_si128()), _mm_set1_epi16(-1));
    const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
    const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    const __m128i low = _mm_or_si128(_mm_and_si128(v, m3f), x80);
    const __m128i mid = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), m3f), x80);
    const __m128i b0 = _mm_or_si128(_mm_and_si128(*three, lead3),
                                    _mm_or_si128(_mm_and_si128(_mm_andnot_si128(*three, *two), lead2),
                                                 _mm_andnot_si128(*two, v)));
    const __m128i b1 = _mm_or_si128(_mm_and_si128(*three, mid), _mm_andnot_si128(*three, low));
    const __m128i pair = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
    *words0 = _mm_unpacklo_epi16(pair, low);
    *words1 = _mm_unpackhi_epi16(pair, low);
}

// Encodes units below U+D800 and from U+E000 up, 8 a step (16 when all are
// ASCII), while at least 8 units are left and at least 28 bytes are free (8
// characters of 3 bytes and a spare word). Returns the units taken; *made the bytes.
VC_SSE2 int EncodeRunSse2(const unsigned short* s, int remaining, char* dst, int room, int* made) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i not2 = _mm_set1_epi16(static_cast<short>(0xF800));
    int used = 0, bytes = 0;
    while (remaining - used >= 8 && room - bytes >= 28) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + used));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, notAscii), zero);
        if (_mm_movemask_epi8(ascii) == 0xFFFF) {
            if (remaining - used >= 16) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + used + 8));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(w, notAscii), zero)) == 0xFFFF) {
                    if (dst) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes), _mm_packus_epi16(v, w));
                    used += 16;
                    bytes += 16;
                    continue;
                }
            }
            if (dst) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + bytes), _mm_packus_epi16(v, v));
            used += 8;
            bytes += 8;
            continue;
        }
        const unsigned sur = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(v, not2), _mm_set1_epi16(static_cast<short>(0xD800)))));
        const int n = sur ? __builtin_ctz(sur) / 2 : 8;  // units before the first surrogate
        if (n == 0) break;
        __m128i two, three, words0, words1;
        EncodeWords(v, ascii, &two, &three, &words0, &words1);
        if (n == 8 && _mm_movemask_epi8(three) == 0xFFFF) {
            // Eight 3-byte characters: the words squeezed to 24 bytes.
            if (dst) {
                const __m128i lo24 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
                const __m128i lo48 = _mm_set_epi32(0, 0, 0xFFFF, static_cast<int>(0xFFFFFFFF));
                // Each 64-bit lane: w0 | w1 << 24, then lane 1 moved down next to lane 0.
                __m128i a0 = _mm_or_si128(_mm_and_si128(words0, lo24), _mm_slli_epi64(_mm_srli_epi64(words0, 32), 24));
                __m128i a1 = _mm_or_si128(_mm_and_si128(words1, lo24), _mm_slli_epi64(_mm_srli_epi64(words1, 32), 24));
                const __m128i next48 = _mm_slli_si128(lo48, 6);
                a0 = _mm_or_si128(_mm_and_si128(a0, lo48), _mm_and_si128(_mm_srli_si128(a0, 2), next48));  // 12 bytes
                a1 = _mm_or_si128(_mm_and_si128(a1, lo48), _mm_and_si128(_mm_srli_si128(a1, 2), next48));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes), _mm_or_si128(a0, _mm_slli_si128(a1, 12)));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + bytes + 16), _mm_srli_si128(a1, 4));
            }
            bytes += 24;
            used += 8;
            continue;
        }
        const __m128i lens = _mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(1), two), three);
        // Where each character ends: the running sum of the lengths.
        __m128i ends = _mm_add_epi16(lens, _mm_slli_si128(lens, 2));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
        unsigned int words[8];
        unsigned short start[8], end[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), words0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 4), words1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(start), _mm_sub_epi16(ends, lens));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end), ends);
        const int total = end[n - 1];
        if (dst) {
            // Each character is written as a whole word and the next one
            // overwrites its spare bytes. The spare bytes of the last must not
            // stay (callers rely on what lies beyond the text): the four bytes
            // there are put back as they were (room holds 28).
            char* out = dst + bytes;
            char kept[4];
            std::memcpy(kept, out + total, 4);
            if (n == 8) {
                for (int i = 0; i < 8; ++i) std::memcpy(out + start[i], &words[i], 4);
            } else {
                for (int i = 0; i < n; ++i) std::memcpy(out + start[i], &words[i], 4);
            }
            std::memcpy(out + total, kept, 4);
        }
        bytes += total;
        used += n;
    }
    *made = bytes;
    return used;
}

// Where pshufb takes each output byte of four units from their words (see
// EncodeWords), for every mix of lengths: index bit j marks unit j as two
// bytes or more, bit j + 4 as three bytes. Unused places take zero.
struct PackTable {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char length[256];
};

constexpr PackTable MakePackTable() {
    PackTable t{};
    for (int i = 0; i < 256; ++i) {
        int out = 0;
        for (int j = 0; j < 4; ++j) {
            const int len = 1 + ((i >> j) & 1) + ((i >> (j + 4)) & 1);
            for (int k = 0; k < len; ++k) t.shuffle[i][out++] = static_cast<unsigned char>(4 * j + k);
        }
        t.length[i] = static_cast<unsigned char>(out);
        for (; out < 16; ++out) t.shuffle[i][out] = 0x80;
    }
    return t;
}

constexpr PackTable kPack = MakePackTable();

// Encodes units below U+D800 and from U+E000 up like EncodeRunSse2, with the
// same limits, but packs every mix of one, two and three bytes with a byte
// shuffle instead of character by character. Before a surrogate it takes the
// first four units if they come before it, else it stops.
VC_SSSE3 int EncodeRunSsse3(const unsigned short* s, int remaining, char* dst, int room, int* made) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i not2 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int used = 0, bytes = 0;
    while (remaining - used >= 8 && room - bytes >= 28) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + used));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, notAscii), zero);
        if (_mm_movemask_epi8(ascii) == 0xFFFF) {
            if (remaining - used >= 16) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + used + 8));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(w, notAscii), zero)) == 0xFFFF) {
                    if (dst) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes), _mm_packus_epi16(v, w));
                    used += 16;
                    bytes += 16;
                    continue;
                }
            }
            if (dst) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + bytes), _mm_packus_epi16(v, v));
            used += 8;
            bytes += 8;
            continue;
        }
        const unsigned sur = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(v, not2), _mm_set1_epi16(static_cast<short>(0xD800)))));
        const int n = sur ? __builtin_ctz(sur) / 2 : 8;  // units before the first surrogate
        if (n < 4) break;
        __m128i two, three, words0, words1;
        EncodeWords(v, ascii, &two, &three, &words0, &words1);
        const unsigned kinds = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two, three)));
        const unsigned i0 = (kinds & 0x0Fu) | ((kinds >> 4) & 0xF0u);
        const unsigned len0 = kPack.length[i0];
        if (n < 8) {
            // Units 0..3 only. Nothing beyond bytes has been written yet, so
            // what lies past the text is taken before the store and put back.
            if (dst) {
                char* out = dst + bytes;
                const __m128i packed =
                    _mm_shuffle_epi8(words0, _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[i0])));
                const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
                const __m128i mine = _mm_cmplt_epi8(places, _mm_set1_epi8(static_cast<char>(len0)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                                 _mm_or_si128(packed, _mm_andnot_si128(mine, keep)));
            }
            bytes += static_cast<int>(len0);
            used += 4;
            continue;
        }
        const unsigned i1 = ((kinds >> 4) & 0x0Fu) | ((kinds >> 8) & 0xF0u);
        const unsigned len1 = kPack.length[i1];
        if (dst) {
            // The first store leaves spare bytes that the second overwrites;
            // the second ends with what lay past the text before (room holds
            // len0 + 16 <= 28).
            char* out = dst + bytes;
            const __m128i p0 =
                _mm_shuffle_epi8(words0, _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[i0])));
            const __m128i p1 =
                _mm_shuffle_epi8(words1, _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[i1])));
            const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + len0));
            const __m128i mine = _mm_cmplt_epi8(places, _mm_set1_epi8(static_cast<char>(len1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + len0), _mm_or_si128(p1, _mm_andnot_si128(mine, keep)));
        }
        bytes += static_cast<int>(len0 + len1);
        used += 8;
    }
    *made = bytes;
    return used;
}

}  // namespace

bool VectorPathAvailable() {
    static const bool has = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
    return has;
}

bool ShufflePathAvailable() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return VectorPathAvailable() && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
    }();
    return has;
}

Path BestPath() {
    static const Path best = ShufflePathAvailable() ? Path::Ssse3 : VectorPathAvailable() ? Path::Sse2 : Path::Scalar;
    return best;
}

int Decode(const char* src, int srcLen, wchar_t* dst, int dstMax, Path path) {
    if (!src || srcLen <= 0) return 0;
    const bool vector = path != Path::Scalar;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    int remaining = srcLen;  // bytes left, the current lead included
    int count = 0;
    for (;;) {
        if (count >= dstMax) return count;
        if (vector && remaining >= 18 && dstMax - count >= 17) {
            int made = 0;
            int used = path == Path::Ssse3 ? DecodeRunSsse3(p, remaining, dst ? dst + count : nullptr, dstMax - count, &made)
                                           : DecodeRunSse2(p, remaining, dst ? dst + count : nullptr, dstMax - count, &made);
            p += used;
            remaining -= used;
            count += made;
            if (remaining == 0) return count;
        }
        unsigned int b = *p;
        if (b < 0x80) {
            if (dst) dst[count] = (wchar_t)b;
            ++count;
            ++p;
            if (--remaining == 0) return count;
            // Runs of ASCII four bytes at a time; the same result as one by one.
            while (remaining >= 4 && dstMax - count >= 4) {
                unsigned int quad;
                memcpy(&quad, p, 4);
                if (quad & 0x80808080u) break;
                if (dst) {
                    dst[count] = (wchar_t)p[0];
                    dst[count + 1] = (wchar_t)p[1];
                    dst[count + 2] = (wchar_t)p[2];
                    dst[count + 3] = (wchar_t)p[3];
                }
                count += 4;
                p += 4;
                remaining -= 4;
            }
            if (remaining == 0) return count;
            continue;
        }
        if (b < 0xC0) return -1;  // a continuation byte where a lead belongs
        // A sequence cut off by the end of the input is dropped, so each kind
        // first checks that its continuation bytes are there. The lead and
        // the first continuation byte are checked before the byte is verified
        // as a continuation byte; a multi-byte character needs one spare unit
        // beyond what it writes.
        if (b < 0xE0) {
            if (remaining <= 1) return count;
            if (b < 0xC2) return -1;  // C0, C1: overlong
            if (!(count + 1 < dstMax)) return count;
            unsigned int c1 = p[1];
            if ((c1 & 0xC0) != 0x80) return -1;
            if (dst) dst[count] = (wchar_t)(((b & 0x1F) << 6) | (c1 & 0x3F));
            ++count;
            p += 2;
            remaining -= 2;
        } else if (b < 0xF0) {
            if (remaining <= 2) return count;
            unsigned int c1 = p[1];
            if (b == 0xE0 && !(c1 & 0x20)) return -1;  // overlong
            if (b == 0xED && (c1 & 0x20)) return -1;   // surrogate code points
            if (!(count + 1 < dstMax)) return count;
            unsigned int c2 = p[2];
            if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return -1;
            if (dst) dst[count] = (wchar_t)(((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
            ++count;
            p += 3;
            remaining -= 3;
        } else {
            if (b >= 0xF8) return -1;
            if (remaining <= 3) return count;
            unsigned int c1 = p[1];
            if (b == 0xF0 && !(c1 & 0x30)) return -1;  // overlong
            if (b >= 0xF5) return -1;                 // above U+10FFFF
            if (b == 0xF4 && (c1 & 0x30)) return -1;   // above U+10FFFF
            if (!(count + 2 < dstMax)) return count;
            unsigned int c2 = p[2], c3 = p[3];
            if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || (c3 & 0xC0) != 0x80) return -1;
            unsigned int v = (((b & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F)) - 0x10000;
            if (dst) {
                dst[count] = (wchar_t)(0xD800 | (v >> 10));
                dst[count + 1] = (wchar_t)(0xDC00 | (v & 0x3FF));
            }
            count += 2;
            p += 4;
            remaining -= 4;
        }
        if (remaining == 0) return count;
    }
}

int Encode(const wchar_t* src, int srcLen, char* dst, int dstMax, int* done, Path path) {
    int count = 0;
    *done = 0;
    if (!src || srcLen <= 0) return 0;
    const unsigned short* s = reinterpret_cast<const unsigned short*>(src);
    int i = 0;
    while (i < srcLen && count < dstMax) {
        if (path != Path::Scalar && srcLen - i >= 8 && dstMax - count >= 28) {
            int made = 0;
            i += path == Path::Ssse3 ? EncodeRunSsse3(s + i, srcLen - i, dst ? dst + count : nullptr, dstMax - count, &made)
                                     : EncodeRunSse2(s + i, srcLen - i, dst ? dst + count : nullptr, dstMax - count, &made);
            count += made;
            if (i >= srcLen || count >= dstMax) break;
        }
        unsigned int u = s[i];
        if (u < 0x80) {
            if (dst) dst[count] = (char)u;
            ++count;
            ++i;
            // Runs of ASCII four units at a time; the same result as one by one.
            while (srcLen - i >= 4 && dstMax - count >= 4 && (s[i] | s[i + 1] | s[i + 2] | s[i + 3]) < 0x80) {
                if (dst) {
                    dst[count] = (char)s[i];
                    dst[count + 1] = (char)s[i + 1];
                    dst[count + 2] = (char)s[i + 2];
                    dst[count + 3] = (char)s[i + 3];
                }
                count += 4;
                i += 4;
            }
            continue;
        }
        // A character is written only when all its bytes fit.
        if (u < 0x800) {
            if (count + 1 >= dstMax) break;
            if (dst) {
                dst[count] = (char)(0xC0 | (u >> 6));
                dst[count + 1] = (char)(0x80 | (u & 0x3F));
            }
            count += 2;
            ++i;
            continue;
        }
        if (u < 0xD800 || u > 0xDFFF) {
            if (count + 2 >= dstMax) break;
            if (dst) {
                dst[count] = (char)(0xE0 | (u >> 12));
                dst[count + 1] = (char)(0x80 | ((u >> 6) & 0x3F));
                dst[count + 2] = (char)(0x80 | (u & 0x3F));
            }
            count += 3;
            ++i;
            continue;
        }
        if (u >= 0xDC00) {  // a low surrogate first
            *done = count;
            return -1;
        }
        // A high surrogate that ends the input is dropped.
        if (srcLen - i < 2) break;
        unsigned int next = s[i + 1];
        if (next < 0xDC00 || next > 0xDFFF) {
            *done = count;
            return -1;
        }
        unsigned int cp = (((u & 0x3FF) << 10) | (next & 0x3FF)) + 0x10000;
        if (count + 3 >= dstMax) break;
        if (dst) {
            dst[count] = (char)(0xF0 | (cp >> 18));
            dst[count + 1] = (char)(0x80 | ((cp >> 12) & 0x3F));
            dst[count + 2] = (char)(0x80 | ((cp >> 6) & 0x3F));
            dst[count + 3] = (char)(0x80 | (cp & 0x3F));
        }
        count += 4;
        i += 2;
    }
    *done = count;
    return count;
}

}  // namespace utf8
}  // namespace vorello
