// The song record's masked copies.
#include "songitem.h"

namespace {

// The mask handed in is the destination's, so a cleared bit means that the destination keeps the
// value it already has. What the source's own mask says plays no part.
template <typename T>
inline void TakeIf(unsigned int mask, unsigned int bit, T& to, const T& from) {
    if (mask & bit) to = from;
}

}  // namespace

// ---------------------------------------------------------------- action tags

UserSongActiontag::UserSongActiontag()
    : m_nFieldMask(ACTIONFIELD_ALL),
      m_u64Value(0),
      m_nValue1(0),
      m_nValue2(0),
      m_nValue3(0),
      m_nValue4(0),
      m_nValue5(0),
      m_nValue6(0),
      m_nValue7(0),
      m_u64Value2(0) {}

// The delegated default constructor has to run first, because the assignment reads m_nFieldMask
// and would otherwise test an uninitialised number. The mask of the source is not carried over:
// the new tag keeps ACTIONFIELD_ALL even if other had a narrower mask. The copy constructor of
// SongItem differs in this point.
UserSongActiontag::UserSongActiontag(const UserSongActiontag& other) : UserSongActiontag() {
    *this = other;
}

// This object's own mask selects which of the first seven values are overwritten. m_nValue7,
// m_u64Value2 and m_strText have no bit and are taken every time. m_nFieldMask is not assigned, so
// a target with a narrowed mask goes on filtering later assignments in the same way.
UserSongActiontag& UserSongActiontag::operator=(const UserSongActiontag& other) {
    if (this == &other) return *this;
    const unsigned int m = m_nFieldMask;
    TakeIf(m, ACTIONFIELD_WIDEVALUE, m_u64Value, other.m_u64Value);
    TakeIf(m, ACTIONFIELD_INT1, m_nValue1, other.m_nValue1);
    TakeIf(m, ACTIONFIELD_INT2, m_nValue2, other.m_nValue2);
    TakeIf(m, ACTIONFIELD_INT3, m_nValue3, other.m_nValue3);
    TakeIf(m, ACTIONFIELD_INT4, m_nValue4, other.m_nValue4);
    TakeIf(m, ACTIONFIELD_INT5, m_nValue5, other.m_nValue5);
    TakeIf(m, ACTIONFIELD_INT6, m_nValue6, other.m_nValue6);
    m_nValue7 = other.m_nValue7;
    m_u64Value2 = other.m_u64Value2;
    m_strText = other.m_strText;
    return *this;
}

// ---------------------------------------------------------------- song record

SongItem::SongItem()
    : m_u64SongId(0),
      m_nValue1(0),
      m_nSongType(0),
      m_nValue2(0),
      m_nValue3(0),
      m_nValue4(0),
      m_nValue5(0),
      m_nValue6(0),
      m_nValue7(0),
      m_nValue8(0),
      m_nValue9(0),
      m_nValue10(0),
      m_byValue1(0),
      m_byValue2(0),
      m_byValue3(0),
      m_nValue11(0),
      m_nValue12(0),
      m_nValue13(0),
      m_sValue1(0),
      m_sValue2(0),
      m_nValue14(0),
      m_nValue15(0),
      m_nValue16(0),
      m_nFieldMask(SONGFIELD_ALL),
      m_nValue17(0),
      m_nValue18(0),
      m_nValue19(0),
      m_nValue20(0),
      m_nValue21(0),
      m_u64Value1(0),
      m_u64Value2(0),
      m_u64Value3(0),
      m_nValue22(0),
      m_bExtensionParsed(0) {}

SongItem::SongItem(const SongItem& other) : SongItem() {
    *this = other;  // the mask is all ones here, so this takes everything
    // operator= leaves the mask alone, so it is adopted here, and only after the fields. Set any
    // earlier, a narrow mask would leave the fields it excludes at the zeros and empty texts of
    // the default constructor. From now on the copy filters assignments to itself just as its
    // source does.
    m_nFieldMask = other.m_nFieldMask;
}

// The target's mask decides, not the source's, so after a = b with a narrowed a the record is a
// mixture: masked-out fields are still a's and the others are b's. Members assigned without TakeIf
// are overwritten whatever the mask holds. The copy constructor goes through here too, so a member
// missing from this list would be lost in copies as well as in assignments.
SongItem& SongItem::operator=(const SongItem& other) {
    if (this == &other) return *this;
    const unsigned int m = m_nFieldMask;

    TakeIf(m, SONGFIELD_SONGID, m_u64SongId, other.m_u64SongId);
    // No bit guards this field or the others assigned plainly below. A caller that wants to keep
    // one of them has to save it first and put it back afterwards.
    m_nValue1 = other.m_nValue1;
    TakeIf(m, SONGFIELD_SONGTYPE, m_nSongType, other.m_nSongType);
    TakeIf(m, SONGFIELD_INT2, m_nValue2, other.m_nValue2);
    TakeIf(m, SONGFIELD_INT3, m_nValue3, other.m_nValue3);
    m_nValue4 = other.m_nValue4;
    m_nValue5 = other.m_nValue5;
    TakeIf(m, SONGFIELD_INT6, m_nValue6, other.m_nValue6);
    TakeIf(m, SONGFIELD_INT7, m_nValue7, other.m_nValue7);
    TakeIf(m, SONGFIELD_INT8, m_nValue8, other.m_nValue8);
    TakeIf(m, SONGFIELD_INT9, m_nValue9, other.m_nValue9);
    TakeIf(m, SONGFIELD_INT10, m_nValue10, other.m_nValue10);
    TakeIf(m, SONGFIELD_BYTE1, m_byValue1, other.m_byValue1);
    TakeIf(m, SONGFIELD_BYTE2, m_byValue2, other.m_byValue2);
    TakeIf(m, SONGFIELD_BYTE3, m_byValue3, other.m_byValue3);
    TakeIf(m, SONGFIELD_INT11, m_nValue11, other.m_nValue11);
    m_nValue12 = other.m_nValue12;

    TakeIf(m, SONGFIELD_TEXT1, m_strText1, other.m_strText1);
    TakeIf(m, SONGFIELD_TEXT2, m_strText2, other.m_strText2);
    TakeIf(m, SONGFIELD_TEXT3, m_strText3, other.m_strText3);
    m_strText4 = other.m_strText4;
    TakeIf(m, SONGFIELD_FILEPATH, m_strFilePath, other.m_strFilePath);
    m_strText6 = other.m_strText6;
    TakeIf(m, SONGFIELD_TEXT7, m_strText7, other.m_strText7);
    TakeIf(m, SONGFIELD_TEXT8, m_strText8, other.m_strText8);
    TakeIf(m, SONGFIELD_TEXT9, m_strText9, other.m_strText9);
    m_strText10 = other.m_strText10;
    m_strText11 = other.m_strText11;
    m_strText12 = other.m_strText12;
    m_strText13 = other.m_strText13;
    m_strText14 = other.m_strText14;
    TakeIf(m, SONGFIELD_TEXT15, m_strText15, other.m_strText15);
    TakeIf(m, SONGFIELD_EXTENSION, m_strExtension, other.m_strExtension);
    m_strText17 = other.m_strText17;
    m_strText18 = other.m_strText18;
    m_strText19 = other.m_strText19;
    m_strText20 = other.m_strText20;
    m_strText21 = other.m_strText21;
    m_strText22 = other.m_strText22;
    m_strText23 = other.m_strText23;
    m_strText24 = other.m_strText24;
    m_strText25 = other.m_strText25;
    m_strText26 = other.m_strText26;
    m_strText27 = other.m_strText27;
    m_strText28 = other.m_strText28;
    m_strText29 = other.m_strText29;
    m_strText30 = other.m_strText30;
    m_strText31 = other.m_strText31;
    m_strText32 = other.m_strText32;
    m_strText33 = other.m_strText33;

    m_nValue13 = other.m_nValue13;
    TakeIf(m, SONGFIELD_SHORT1, m_sValue1, other.m_sValue1);
    TakeIf(m, SONGFIELD_SHORT2, m_sValue2, other.m_sValue2);
    TakeIf(m, SONGFIELD_INT14, m_nValue14, other.m_nValue14);
    TakeIf(m, SONGFIELD_INT15, m_nValue15, other.m_nValue15);
    TakeIf(m, SONGFIELD_INT16, m_nValue16, other.m_nValue16);
    m_nValue17 = other.m_nValue17;
    m_nValue18 = other.m_nValue18;
    m_nValue19 = other.m_nValue19;
    m_nValue20 = other.m_nValue20;
    m_nValue21 = other.m_nValue21;
    m_u64Value1 = other.m_u64Value1;
    m_u64Value2 = other.m_u64Value2;
    m_u64Value3 = other.m_u64Value3;
    m_nValue22 = other.m_nValue22;
    // The cache follows the source even where the mask keeps our own text.
    m_bExtensionParsed = other.m_bExtensionParsed;
    m_mapExtension = other.m_mapExtension;

    // The mask is not consulted for the lists; both branches leave this one equal to the source's.
    if (other.m_vecSubRecords.empty()) m_vecSubRecords.clear();
    else m_vecSubRecords = other.m_vecSubRecords;
    // The source may live inside our own nested songs (at any depth): copy its
    // lists out before ours change, or assigning them could destroy it midway.
    if (other.m_vecSongs.empty()) {
        // Nested songs and their action tags go together.
        m_vecSongs.clear();
        // The source's own tags are not looked at in this branch: a source that holds tags but no
        // nested songs leaves this record with neither.
        m_vecActionTags.clear();
    } else {
        // Copying the vector runs the SongItem copy constructor for each element, which comes back
        // into operator= and so copies the songs nested further down. The cost therefore grows
        // with the whole tree below other, not only with its first level.
        std::vector<SongItem> songs(other.m_vecSongs);
        std::vector<UserSongActiontag> tags(other.m_vecActionTags);
        // From this line on other must not be read, since it may have been an element of the list
        // being replaced, as in a = a.m_vecSongs[0]. That is why the tags were copied out above,
        // before the songs are assigned, and why no field is taken from other below.
        m_vecSongs = songs;
        m_vecActionTags = tags;
    }
    return *this;
}
