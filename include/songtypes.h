// Song types, levels and quality: the client's numbers against the
// catalogue's and the mobile client's, the file name of a song's file, the
// lossless test, and whether a song may use the enhanced sound modes.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

class SongItem;
struct IZVCatMgr;

namespace vorello {

VC_API int ClientSongType2ServerSongType(int type);
VC_API int ServerSongType2ClientSongType(int type);
VC_API int ClientSongType2IPhoneSongType(int type);
VC_API int ClientSongLevel2ServerSongLevel(int level);
VC_API int IsOnlineSong(int type);
VC_API int IsLQSong(int type);
// Prefix + base + extension into fileName, and the file's download address
// into url (either may be null). Always 0.
VC_API int GetSongFileName(const CString& base, int level, int songType, CString* fileName, CString* url, int flag,
                           CString alternative1, CString alternative2, CString alternative3);
VC_API int IsLossLessUrl(CString text);
// Fills a local song from its catalogue entry; 1 when it was.
VC_API int CheckLocalSongInfo2PexiSong(IZVCatMgr* catMgr, SongItem& song);
VC_API int IsCanExcellent(SongItem& song);
VC_API int IsSupportExcellent();
VC_API int IsSupportDolby();

}  // namespace vorello
