// Where a song's local file is, whether it still exists, and whether a file
// name is one the player handles. None of these throws or logs.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <vector>

class SongItem;

namespace vorello {

// The local file of a catalogue song at a quality level, asked of the
// client's data host; "" when there is none or it does not exist (then, with
// check 1, the host is told the file is gone).
VC_API CString GetLocalSong(SongItem* song, int level, int option, int check);
VC_API CString GetLocalSongWithoutCacheSong(SongItem* song, int level, int option);
// Whether the path exists, from a process-wide cache of answers (exact
// text): mode 1 asks the disk again; mode -2 turns a cached "no" into "yes"
// without asking; any other mode answers from the cache once a path is in it.
VC_API int GetPathExist(CString& path, int mode);
// Whether a song record's own file (song types 0 and 3) is there; other
// song types always are.
VC_API int IsAvailableLocal2URLType(SongItem& song, int unused);
// Whether the extension (with its dot, upper case) occurs in string 1111 of
// the resource module; a name without an extension always does.
VC_API int IsValidMediaFile(CString& name);
// Whether the extension occurs in ".hkm".
VC_API int IsAccompanimentMedia(CString path);
// Whether "." + extension + " " in upper case occurs in list.
VC_API int IsSpecialFile(const CString& path, const CString& list);
// The song file beside a lyric file (".lrc", ".vlr"): the first of .mp3,
// .ape, .flac, .m4a, .wma with the same base that exists replaces path (in
// lower case) and gives 1; 0 when none does or the base is empty. A path of
// neither lyric kind gives 1, unchanged.
VC_API int FindAssociateFile(CString& path);
// Deletes the files of the folder itself (not below) whose extension, with
// its dot and exactly as written, is one of extensions.
VC_API void DeleteFilesWithExtName(const CString& folder, const std::vector<CString>& extensions);

}  // namespace vorello
