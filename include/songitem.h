// The client's song record. Modules pass it to the library by reference, so
// the member order and types below are part of the exported interface: add new
// per-song attributes to the extension text (key=value, see CSplitHLP), never
// as members.
//
// An assignment into a record copies a guarded member only when the
// destination's field mask has that member's bit; members without a bit are
// always copied and the mask itself never is.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <map>
#include <vector>

// Bits of SongItem::m_nFieldMask. 0x200 and bits 28-31 guard nothing.
enum SongItemField : unsigned int {
    SONGFIELD_INT6 = 0x1,
    SONGFIELD_INT7 = 0x2,
    SONGFIELD_SONGTYPE = 0x4,
    SONGFIELD_INT16 = 0x8,
    SONGFIELD_TEXT1 = 0x10,
    SONGFIELD_TEXT2 = 0x20,
    SONGFIELD_TEXT3 = 0x40,
    SONGFIELD_INT2 = 0x80,
    SONGFIELD_INT9 = 0x100,
    SONGFIELD_INT8 = 0x400,
    SONGFIELD_INT3 = 0x800,
    SONGFIELD_SHORT2 = 0x1000,
    SONGFIELD_SHORT1 = 0x2000,
    SONGFIELD_BYTE3 = 0x4000,
    SONGFIELD_INT11 = 0x8000,
    SONGFIELD_FILEPATH = 0x10000,
    SONGFIELD_TEXT7 = 0x20000,
    SONGFIELD_TEXT8 = 0x40000,
    SONGFIELD_SONGID = 0x80000,
    SONGFIELD_INT15 = 0x100000,
    SONGFIELD_INT14 = 0x200000,
    SONGFIELD_TEXT15 = 0x400000,
    SONGFIELD_EXTENSION = 0x800000,
    SONGFIELD_TEXT9 = 0x1000000,
    SONGFIELD_INT10 = 0x2000000,
    SONGFIELD_BYTE2 = 0x4000000,
    SONGFIELD_BYTE1 = 0x8000000,
    SONGFIELD_ALL = 0xFFFFFFFF,
};

// Bits of UserSongActiontag::m_nFieldMask.
enum UserSongActionField : unsigned int {
    ACTIONFIELD_INT2 = 0x1,
    ACTIONFIELD_WIDEVALUE = 0x2,
    ACTIONFIELD_INT1 = 0x4,
    ACTIONFIELD_INT3 = 0x8,
    ACTIONFIELD_INT4 = 0x10,
    ACTIONFIELD_INT5 = 0x20,
    ACTIONFIELD_INT6 = 0x40,
    ACTIONFIELD_ALL = 0xFFFFFFFF,
};

class VC_API UserSongActiontag {
public:
    UserSongActiontag();
    // A copy takes every member but keeps its own mask at all ones.
    UserSongActiontag(const UserSongActiontag& other);
    UserSongActiontag& operator=(const UserSongActiontag& other);

    unsigned int m_nFieldMask;
    unsigned __int64 m_u64Value;
    int m_nValue1;
    int m_nValue2;
    int m_nValue3;
    int m_nValue4;
    int m_nValue5;
    int m_nValue6;
    int m_nValue7;
    unsigned __int64 m_u64Value2;
    CStringW m_strText;
};

struct VC_API SongItemSubRecord {
    int m_nValue1;
    CStringW m_str1;
    CStringW m_str2;
    CStringW m_str3;
    CStringW m_str4;
    CStringW m_str5;
    CStringW m_str6;
    CStringW m_str7;
    CStringW m_str8;
    CStringW m_str9;
    int m_nValue2;
    int m_nValue3;
    int m_nValue4;

    SongItemSubRecord() : m_nValue1(0), m_nValue2(0), m_nValue3(0), m_nValue4(0) {}
};

typedef std::map<CStringW, CStringW> SongPropertyMap;

class VC_API SongItem {
public:
    // A new record takes every member in assignments (mask all ones).
    SongItem();
    // Every member of the source, its mask included.
    SongItem(const SongItem& other);
    // The masked copy: see the header comment.
    SongItem& operator=(const SongItem& other);
    ~SongItem() = default;

    unsigned __int64 m_u64SongId;   // 0x80000
    int m_nValue1;
    int m_nSongType;                // 0x4; 0 is a local file
    int m_nValue2;                  // 0x80
    int m_nValue3;                  // 0x800
    int m_nValue4;
    int m_nValue5;
    int m_nValue6;                  // 0x1
    int m_nValue7;                  // 0x2
    int m_nValue8;                  // 0x400
    int m_nValue9;                  // 0x100
    int m_nValue10;                 // 0x2000000
    unsigned char m_byValue1;       // 0x8000000
    unsigned char m_byValue2;       // 0x4000000
    unsigned char m_byValue3;       // 0x4000
    int m_nValue11;                 // 0x8000
    int m_nValue12;
    CStringW m_strText1;            // 0x10
    CStringW m_strText2;            // 0x20
    CStringW m_strText3;            // 0x40
    CStringW m_strText4;
    CStringW m_strFilePath;         // 0x10000; for song type 3 it may end with '\'
    CStringW m_strText6;
    CStringW m_strText7;            // 0x20000
    CStringW m_strText8;            // 0x40000
    CStringW m_strText9;            // 0x1000000
    CStringW m_strText10;
    CStringW m_strText11;
    CStringW m_strText12;
    CStringW m_strText13;
    CStringW m_strText14;
    CStringW m_strText15;           // 0x400000
    CStringW m_strExtension;        // 0x800000; key=value pairs joined by '&'
    CStringW m_strText17;
    CStringW m_strText18;
    CStringW m_strText19;
    CStringW m_strText20;
    CStringW m_strText21;
    CStringW m_strText22;
    CStringW m_strText23;
    CStringW m_strText24;
    CStringW m_strText25;
    CStringW m_strText26;
    CStringW m_strText27;
    CStringW m_strText28;
    CStringW m_strText29;
    CStringW m_strText30;
    CStringW m_strText31;
    CStringW m_strText32;
    CStringW m_strText33;
    int m_nValue13;
    short m_sValue1;                // 0x2000
    short m_sValue2;                // 0x1000
    int m_nValue14;                 // 0x200000
    int m_nValue15;                 // 0x100000
    int m_nValue16;                 // 0x8
    unsigned int m_nFieldMask;      // never copied by assignment
    int m_nValue17;
    int m_nValue18;
    int m_nValue19;
    int m_nValue20;
    int m_nValue21;
    unsigned __int64 m_u64Value1;
    unsigned __int64 m_u64Value2;
    unsigned __int64 m_u64Value3;
    int m_nValue22;
    int m_bExtensionParsed;         // set once m_strExtension is parsed into the cache
    SongPropertyMap m_mapExtension; // the parsed pairs of m_strExtension
    std::vector<SongItemSubRecord> m_vecSubRecords;
    std::vector<SongItem> m_vecSongs;
    std::vector<UserSongActiontag> m_vecActionTags;
};
