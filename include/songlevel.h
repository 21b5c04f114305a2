// Audio quality levels of the client's media files.
#pragma once

// The values 0 to 16; a media file's name announces its level in its first
// four characters (CUtil::GetSLFromFileName).
enum EM_SONG_LEVEL {
    EM_SONG_LEVEL_UNKNOWN = 0,
    EM_SONG_LEVEL_MAX = 16,
};
