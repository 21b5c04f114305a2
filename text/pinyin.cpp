// Pinyin and the song-name order, over three static tables: the syllables,
// their initials and the GBK index (generated at build time from Unihan by
// cmake/generators/pinyinindex.py).
#include "pinyin.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

// syllables begin
const char* const kSyllables[409] = {
    nullptr, "a", "ai", "an", "ang", "ao", "ba", "bai", "ban", "bang", "bao", "bei", "ben", "beng", "bi",
    "bian", "biao", "bie", "bin", "bing", "bo", "bu", "ca", "cai", "can", "cang", "cao", "ce", "ceng", "cha",
    "chai", "chan", "chang", "chao", "che", "chen", "cheng", "chi", "chong", "chou", "chu", "chuai", "chuan",
    "chuang", "chui", "chun", "chuo", "ci", "cong", "cou", "cu", "cuan", "cui", "cun", "cuo", "da", "dai",
    "dan", "dang", "dao", "de", "deng", "di", "dian", "diao", "die", "ding", "diu", "dong", "dou", "du",
    "duan", "dui", "dun", "duo", "e", "en", "er", "fa", "fan", "fang", "fei", "fen", "feng", "fu", "fou",
    "ga", "gai", "gan", "gang", "gao", "ge", "ji", "gen", "geng", "gong", "gou", "gu", "gua", "guai", "guan",
    "guang", "gui", "gun", "guo", "ha", "hai", "han", "hang", "hao", "he", "hei", "hen", "heng", "hong",
    "hou", "hu", "hua", "huai", "huan", "huang", "hui", "hun", "huo", "jia", "jian", "jiang", "qiao", "jiao",
    "jie", "jin", "jing", "jiong", "jiu", "ju", "juan", "jue", "jun", "ka", "kai", "kan", "kang", "kao",
    "ke", "ken", "keng", "kong", "kou", "ku", "kua", "kuai", "kuan", "kuang", "kui", "kun", "kuo", "la",
    "lai", "lan", "lang", "lao", "le", "lei", "leng", "li", "lia", "lian", "liang", "liao", "lie", "lin",
    "ling", "liu", "long", "lou", "lu", "luan", "lue", "lun", "luo", "ma", "mai", "man", "mang", "mao", "me",
    "mei", "men", "meng", "mi", "mian", "miao", "mie", "min", "ming", "miu", "mo", "mou", "mu", "na", "nai",
    "nan", "nang", "nao", "ne", "nei", "nen", "neng", "ni", "nian", "niang", "niao", "nie", "nin", "ning",
    "niu", "nong", "nu", "nuan", "nue", "yao", "nuo", "o", "ou", "pa", "pai", "pan", "pang", "pao", "pei",
    "pen", "peng", "pi", "pian", "piao", "pie", "pin", "ping", "po", "pou", "pu", "qi", "qia", "qian",
    "qiang", "qie", "qin", "qing", "qiong", "qiu", "qu", "quan", "que", "qun", "ran", "rang", "rao", "re",
    "ren", "reng", "ri", "rong", "rou", "ru", "ruan", "rui", "run", "ruo", "sa", "sai", "san", "sang", "sao",
    "se", "sen", "seng", "sha", "shai", "shan", "shang", "shao", "she", "shen", "sheng", "shi", "shou",
    "shu", "shua", "shuai", "shuan", "shuang", "shui", "shun", "shuo", "si", "song", "sou", "su", "suan",
    "sui", "sun", "suo", "ta", "tai", "tan", "tang", "tao", "te", "teng", "ti", "tian", "tiao", "tie",
    "ting", "tong", "tou", "tu", "tuan", "tui", "tun", "tuo", "wa", "wai", "wan", "wang", "wei", "wen",
    "weng", "wo", "wu", "xi", "xia", "xian", "xiang", "xiao", "xie", "xin", "xing", "xiong", "xiu", "xu",
    "xuan", "xue", "xun", "ya", "yan", "yang", "ye", "yi", "yin", "ying", "yo", "yong", "you", "yu", "yuan",
    "yue", "yun", "za", "zai", "zan", "zang", "zao", "ze", "zei", "zen", "zeng", "zha", "zhai", "zhan",
    "zhang", "zhao", "zhe", "zhen", "zheng", "zhi", "zhong", "zhou", "zhu", "zhua", "zhuai", "zhuan",
    "zhuang", "zhui", "zhun", "zhuo", "zi", "zong", "zou", "zu", "zuan", "zui", "zun", "zuo", "", "ei", "m",
    "n", "dia", "cen", "nou", "jv", "qv", "xv", "lv", "nv", "gei", "fo", nullptr,
};
// syllables end

const int kIndex[126 * 191] = {
#include "pinyinindex.inc"
};

// Initial of each syllable entry as a number, 1 for a to 26 for z, so "jia" gives 10. Null and
// empty entries give 0, which the sort code reads as no usable initial.
struct Initials {
    unsigned short v[409];
    Initials() {
        for (int i = 0; i < 409; ++i) {
            const char* s = kSyllables[i];
            v[i] = s && *s ? static_cast<unsigned short>(s[0] - 'a' + 1) : 0;
        }
    }
};
const Initials kInitials;

// Looks a byte pair up in a table of 126 rows, leads 0x81 to 0xFE, by 191 columns, trails 0x40 to
// 0xFE. The pair 0xB0 0xA1 lands on 47 * 191 + 97 = 9074. Pairs outside the ranges give 0, the
// entry that has no syllable.
int IndexAt(unsigned lead, unsigned trail) {
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return 0;
    return kIndex[(lead - 0x81) * 191 + (trail - 0x40)];
}

// The syllable entry of a pair when it names a syllable with text, else 0.
int ReadingOf(unsigned lead, unsigned trail) {
    int v = IndexAt(lead, trail);
    // Entries 0 and 408 are null and one between them is an empty string, so the range is tested
    // first, then the pointer, then the text. A nonzero result can be used as an index unchecked.
    return v >= 1 && v <= 407 && kSyllables[v] && *kSyllables[v] ? v : 0;
}

struct Char {
    // Lowercase ASCII for letters and digits, full-width ones included. For other pairs the lead
    // is the low byte and the trail the high one, the reverse of GbkOf.
    unsigned short code;
    unsigned int type;
    int syllable;  // for type 4
    int bytes;     // 1 or 2
    char ascii;    // the ASCII form of types 1 and 2
};

// Reads the character at a byte offset, which must be below text.size() and at the start of a
// character. Case and width are folded here, so 'A', 'a' and the full-width pair 0xA3 0xC1 all
// come out as the letter 'a'.
Char ReadChar(const std::string& text, size_t at) {
    const unsigned lead = static_cast<unsigned char>(text[at]);
    const bool last = at + 1 >= text.size();
    const unsigned trail = last ? 0 : static_cast<unsigned char>(text[at + 1]);
    Char c = {0, PINYIN_TYPE_OTHER, 0, 1, 0};
    // A lead byte at the very end has trail 0, so it enters this branch and counts as a single
    // byte, which keeps the callers' offset within the text. A lead with a real trail of 0x40 or
    // less still takes two bytes, as type other.
    if (lead < 0x81 || trail <= 0x40) {
        if (lead < 0x81 || last) {
            unsigned b = lead;
            if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
            c.code = static_cast<unsigned short>(b);
            if (b >= '0' && b <= '9')
                c.type = PINYIN_TYPE_DIGIT;
            else if (b >= 'a' && b <= 'z')
                c.type = PINYIN_TYPE_LETTER;
            if (c.type != PINYIN_TYPE_OTHER) c.ascii = static_cast<char>(b);
            return c;
        }
        c.bytes = 2;
        c.code = static_cast<unsigned short>(lead + trail * 256);
        return c;
    }
    c.bytes = 2;
    c.code = static_cast<unsigned short>(lead + trail * 256);
    if (lead == 0xA2 || lead == 0xA6) return c;
    if (lead == 0xA3) {
        // Full-width forms sit at fixed distances from ASCII: 0xB0 - 0x80 is '0', 0xC1 - 0x60 is
        // 'a', which also lowers the capital, and 0xE1 - 0x80 is 'a' as well.
        if (trail >= 0xB0 && trail <= 0xB9) {
            c.type = PINYIN_TYPE_DIGIT;
            c.code = static_cast<unsigned short>(trail - 0x80);
        } else if (trail >= 0xC1 && trail <= 0xDA) {
            c.type = PINYIN_TYPE_LETTER;
            c.code = static_cast<unsigned short>(trail - 0x60);
        } else if (trail >= 0xE1 && trail <= 0xFA) {
            c.type = PINYIN_TYPE_LETTER;
            c.code = static_cast<unsigned short>(trail - 0x80);
        }
        if (c.type != PINYIN_TYPE_OTHER) c.ascii = static_cast<char>(c.code);
        return c;
    }
    c.syllable = ReadingOf(lead, trail);
    if (c.syllable) c.type = PINYIN_TYPE_CHINESE;
    return c;
}

// Appends one character to the pinyin and plain texts.
void AppendChar(const std::string& text, size_t at, const Char& c, std::string& pinyin, std::string& plain) {
    if (c.type == PINYIN_TYPE_DIGIT || c.type == PINYIN_TYPE_LETTER) {
        pinyin += c.ascii;
        plain += c.ascii;
    } else if (c.type == PINYIN_TYPE_CHINESE) {
        pinyin += kSyllables[c.syllable];
        plain.append(text, at, 2);
    } else {
        pinyin.append(text, at, c.bytes);
        plain.append(text, at, c.bytes);
    }
}

// The GBK code of one UTF-16 unit (lead byte high, or a single byte), cached:
// the system converter is called once per unit in the process.
std::atomic<unsigned int> g_gbk[65536];

// Bit 16 marks a filled slot, so a code of 0 is still told from an empty slot, and the mask takes
// the mark off again. Relaxed order is enough because each slot stands alone: threads that race on
// a unit store the same value.
unsigned int GbkOf(wchar_t ch) {
    unsigned int cached = g_gbk[static_cast<unsigned short>(ch)].load(std::memory_order_relaxed);
    if (cached) return cached & 0xFFFF;
    char out[4] = {};
    int n = WideCharToMultiByte(936, 0, &ch, 1, out, sizeof(out), nullptr, nullptr);
    unsigned int code = n == 2 ? (static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1])
                               : n == 1 ? static_cast<unsigned char>(out[0]) : static_cast<unsigned int>('?');
    g_gbk[static_cast<unsigned short>(ch)].store(code | 0x10000, std::memory_order_relaxed);
    return code;
}

// 0 Chinese, 1 letter, 2 digit, 3 anything else, 4 empty.
int GetSongNameClass(const CString& name) {
    if (name.IsEmpty()) return 4;
    wchar_t ch = name[0];
    if (ch < 0x80) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return 1;
        return ch >= '0' && ch <= '9' ? 2 : 3;
    }
    unsigned int code = GbkOf(ch);
    unsigned lead = code >> 8, trail = code & 0xFF;
    // Codes below 0x100 include the '?' of units without a GBK form. Full-width letters count as
    // letters on the next line, but full-width digits get 3 there, not 2.
    if (code < 0x100 || trail <= 0x40) return 3;
    if (lead == 0xA3) return (trail >= 0xC1 && trail <= 0xDA) || (trail >= 0xE1 && trail <= 0xFA) ? 1 : 3;
    if (lead == 0xA2 || lead == 0xA6) return 3;
    int s = ReadingOf(lead, trail);
    return s && kInitials.v[s] ? 0 : 3;
}

// Sort key of one unit: a to z in either case and width give 1 to 26, ASCII digits 26 to 35,
// characters with a reading the number of their initial, and the rest 1000. With chineseFirst that
// initial drops by 1000, so b goes from 2 to -998 and readings sort before Latin letters.
int GetCharSortKey(const CString& name, int index, bool chineseFirst) {
    // An empty name gets the largest key and sorts last, while a position past the end of a name
    // with text gets the smallest, so a prefix sorts before the longer name.
    if (name.IsEmpty()) return 1000;
    if (index >= name.GetLength()) return -1000;
    wchar_t ch = name[index];
    if (ch < 0x80) {
        if (ch >= 'a' && ch <= 'z') return ch - 'a' + 1;
        if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 1;
        if (ch >= '0' && ch <= '9') return ch - 22;
        return 1000;
    }
    unsigned int code = GbkOf(ch);
    unsigned lead = code >> 8, trail = code & 0xFF;
    if (code < 0x100 || lead < 0x81 || trail < 0x41) return 1000;
    if (lead == 0xA2 || lead == 0xA6) return 1000;
    if (lead == 0xA3) {
        if (trail >= 0xC1 && trail <= 0xDA) return trail - 0xC0;
        if (trail >= 0xE1 && trail <= 0xFA) return trail - 0xE0;
        return 1000;
    }
    int s = ReadingOf(lead, trail);
    if (!s || !kInitials.v[s]) return 1000;
    return kInitials.v[s] - (chineseFirst ? 1000 : 0);
}

// Negative, 0 or positive, comparing the UTF-16 code units.
int CompareUnits(const CString& a, const CString& b) {
    int n = a.GetLength() < b.GetLength() ? a.GetLength() : b.GetLength();
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return a.GetLength() - b.GetLength();
}

bool LessByCHN(const CString& a, const CString& b) {
    if (a.IsEmpty() || b.IsEmpty()) return !a.IsEmpty() && b.IsEmpty();
    // One rule for every length: a lexicographic order over (key, unit), a
    // name that ends first having the smallest key.
    int n = a.GetLength() + (a.GetLength() < b.GetLength() ? 1 : 0);
    // When a is shorter, n takes in one position past its end. "ab" against "abc" compares -1000
    // with 3 at index 2 and gives true; the other way round it is 3 against -1000 and false.
    for (int i = 0; i < n; ++i) {
        int ka = GetCharSortKey(a, i, false), kb = GetCharSortKey(b, i, false);
        if (ka != kb) return ka < kb;
        // Units with equal keys, such as two characters with the same initial, must be told apart
        // before the next position is looked at, or the order would not be lexicographic.
        if (i < a.GetLength() && i < b.GetLength() && a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

// The strict order behind both song sort functors. It compares the first character's key, then the
// name class, then by the rule of that class, and last the raw units, so two names tie only when
// they are identical. Equal names give false in both directions, as a sort needs.
bool SongLess(const CString& a, const CString& b) {
    int ca = GetSongNameClass(a), cb = GetSongNameClass(b);
    int ka = GetCharSortKey(a, 0, true), kb = GetCharSortKey(b, 0, true);
    if (ka != kb) return ka < kb;
    // 'z' and '0' both have key 26, so the class decides and the letter goes first. The same step
    // puts an empty name, class 4, after one that starts with a symbol, class 3.
    if (ca != cb) return ca < cb;
    if (ca == 1 || ca == 3) {
        int c = a.CompareNoCase(b);
        if (c) return c < 0;
    } else if (ca == 0) {
        if (LessByCHN(a, b)) return true;
        if (LessByCHN(b, a)) return false;
    }
    return CompareUnits(a, b) < 0;
}

}  // namespace

CPinyinConvert::~CPinyinConvert() {}

int CPinyinConvert::GbkSyllable(unsigned char lead, unsigned char trail) { return IndexAt(lead, trail); }
const char* CPinyinConvert::Syllable(int entry) { return entry >= 0 && entry < 409 ? kSyllables[entry] : nullptr; }
unsigned short CPinyinConvert::Initial(int entry) { return entry >= 0 && entry < 409 ? kInitials.v[entry] : 0; }

int CPinyinConvert::Convert(std::string& gbk, ATL::CAtlArray<CHARINFO, CHARINFOTraits>& out, int& typeMask) {
    typeMask = 0;
    out.RemoveAll();
    for (size_t at = 0; at < gbk.size();) {
        Char c = ReadChar(gbk, at);
        CHARINFO info;
        info.code = c.code;
        info.type = c.type;
        if (c.type == PINYIN_TYPE_CHINESE) info.pinyin = kSyllables[c.syllable];
        out.Add(info);
        typeMask |= static_cast<int>(c.type);
        at += c.bytes;
    }
    return 1;
}

int CPinyinConvert::Convert(std::string& gbk, std::string& pinyin, std::string& plain, int& typeMask,
                            ATL::CAtlArray<HZINFO, HZINFOTraits>& out) {
    typeMask = 0;
    out.RemoveAll();
    // The results are built apart and swapped in after the loop, so gbk stays readable even when
    // the caller passes the same string as an output.
    std::string py, pl;
    for (size_t at = 0; at < gbk.size();) {
        Char c = ReadChar(gbk, at);
        if (c.type == PINYIN_TYPE_CHINESE) {
            // Taken before AppendChar, so it is the offset where this character's syllable starts.
            // For 'x' followed by a character read "bai" the second field is 1.
            HZINFO info = {c.code, static_cast<unsigned int>(py.size())};
            out.Add(info);
        }
        AppendChar(gbk, at, c, py, pl);
        typeMask |= static_cast<int>(c.type);
        at += c.bytes;
    }
    pinyin.swap(py);
    plain.swap(pl);
    return 1;
}

// Fills two maps that lead back to the source: pinyin offset to code and gbk offset, and plain
// offset to gbk offset. Offsets drift apart where width is folded: after 0xA3 0xC1, a 'b' sits at
// plain offset 1 but gbk offset 2. The maps are not emptied first, so entries under other keys
// remain.
int CPinyinConvert::Convert(std::string& gbk, std::string& pinyin, std::string& plain, int& typeMask,
                            ATL::CAtlMap<int, PYINFO, INTTraits, PYINFOTraits>& pinyinMap,
                            ATL::CAtlMap<int, int, INTTraits, INTTraits>& positionMap) {
    typeMask = 0;
    std::string py, pl;
    for (size_t at = 0; at < gbk.size();) {
        Char c = ReadChar(gbk, at);
        positionMap.SetAt(static_cast<int>(pl.size()), static_cast<int>(at));
        int before = static_cast<int>(py.size());
        AppendChar(gbk, at, c, py, pl);
        PYINFO info = {c.code, static_cast<int>(at)};
        pinyinMap.SetAt(before, info);
        typeMask |= static_cast<int>(c.type);
        at += c.bytes;
    }
    pinyin.swap(py);
    plain.swap(pl);
    return 1;
}

namespace vorello {

int SongSortString_less::operator()(const CString& a, const CString& b) const { return SongLess(a, b) ? 1 : 0; }
// Swapping the arguments, not negating the result, keeps equal names at 0 here too.
int SongSortString_bigger::operator()(const CString& a, const CString& b) const { return SongLess(b, a) ? 1 : 0; }
int IsSongNameLessByCHN(const CString& a, const CString& b) { return LessByCHN(a, b) ? 1 : 0; }
int IsSongNameBiggerByCHN(const CString& a, const CString& b) { return LessByCHN(b, a) ? 1 : 0; }

}  // namespace vorello
