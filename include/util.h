// CUtil: the static utility class whose members belong to several areas of the
// library. Each area keeps its members in its own section below.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "remoteconfig.h"
#include "songlevel.h"
// CTickCtl and CDllLoadWrapper were declared here once; their callers still find them.
#include "dllloadwrapper.h"
#include "tickctl.h"
// Placement flags of the safe-position routines (CUtil::MusicSetSafeWindowPos,
// vorello::SetSafeWindowPos).
enum : unsigned int {
    SSWP_ALWAYS = 1,         // place the window even when it is already visible
    SSWP_BOTTOM = 2,         // near-window form: try just below the near window
    SSWP_RIGHT = 4,          // ... just right of it
    SSWP_LEFT = 8,           // ... just left of it
    SSWP_TOP = 16,           // ... just above it
    SSWP_ALLWORKAREA = 32,   // first form: push a visible window fully into its work area
};

class VC_API CUtil {
public:
    // ---- Compression and MD5 ----------------------------------------------
    // MD5 of a file read in 512 KiB chunks: 0, 1 for a null path, else the C
    // run-time error number of the failed open or read (EIO when it gave none).
    static int FileMD5(const wchar_t* path, void* digest);
    // 0; a null data pointer gives EINVAL (or the run time's error number) and
    // writes nothing.
    static int BlockMD5(char* data, unsigned long length, void* digest);
    // 16 digest bytes as lower-case hex: a pair only when both digits fit in
    // size, then a NUL when there is room.
    static void MD5SigToStr(void* digest, char* out, int size);
    // Appends count bytes as lower-case hex.
    static void MD5SigToString(void* data, int count, std::string& out);
    // out = lower-case hex MD5 of the text's UTF-8; 0.
    static int Catlstring2utf8Md5Str(CStringW& text, CStringW& out);

    // Inflates a zlib stream of n bytes into *out, sizing the output from the
    // largest expansion ratio seen so far in the process (first guess capped,
    // grown on each retry, 30 attempts). 0, or a zlib error code (Z_MEM_ERROR
    // when memory runs out, -5 when the attempts run out); -1 for a null
    // argument or n <= 0. *out is empty after any failure.
    static int UncompressCommonAutoResize(std::string* out, unsigned char* source, long n);
    static int UncompressCommonAutoResize(std::string* out, std::string* source);
    // Upper-case hex of the zlib form of the text in the thread's ANSI code
    // page; "" for an empty text or when compression fails.
    static CStringW CompressAndEncodeData(CStringW& text);
    // Packs the files into one zip archive (deflate, level 9, all-zero entry
    // information). makeName non-zero: zipPath is a folder and becomes
    // <folder>\tempfile<local time %Y%m%d%H%M%S>.zip. Entry names: the file
    // name, or with keepFolders the path below the archive's folder. 0, or
    // the first error: of creating the archive, of an entry, or of closing it.
    static int CompressFiles(int makeName, CStringW& zipPath, const std::vector<CStringW>& files,
                             int keepFolders);
    // Copies one file into the open entry of a zip archive in 10240-byte
    // chunks. 0, the C run-time error number, or a zip error.
    static int CompressOneFile(void* zip, const CStringW& path);

    // ---- Start-up settings ------------------------------------------------
    // Switches in "startup.ini" of <application data>\Halvern\Vorello\, read
    // before anything else runs; a getter gives its default (below) when the
    // file or the value is missing or empty. A setter makes the folder and the
    // file when they are missing.
    static CStringW _GetDPICfgFilePath();
    static int GetAutoDPIFlag();              // [dpi] disable, 0
    static void SetAutoDPIFlag(int value);
    static int GetDirect2DEnabled();          // [direct2D] open, -1
    static void SetDirect2DEnabled(int value);
    static int GetDirect2DLevel();            // [direct2D] level, 4
    static void SetDirect2DLevel(int value);
    static int GetD2DForMVPlayEnable();       // [D2DForMVPlay] enable, 1
    static void SetD2DForMVPlayEnable(int value);
    static int GetForceUseSysAACDecoder();    // [ForceUseSysAACDecoder] enable, 0
    static void SetForceUseSysAACDecoder(int value);
    static int GetGestureSupportFlag();       // [gesture] disable, 0
    static void SetGestureSupportFlag(int value);

    // ---- Remote-configuration decisions -----------------------------------
    // Whether downloads fall back to plain HTTP: one of "bUseHttpSetting",
    // "bUseHttpFeedBack", "bUseHttpPlayErr" of "zolt_config" is set and the
    // pushed switch list ("is_local_p2p_switch_enable") lets it count. A key
    // whose switch is 2 is reset to 0. False without the settings store.
    static bool GetLocalUseHttp();
    // Turns the peer-to-peer downloads off for the rest of the run.
    static void CurrentRunCloseP2P();
    // "hp2p.dll" beside the executable (looked up once per process) on
    // Windows 7 or later.
    static bool IsSupportHP2P();
    // Whether song (music-video) downloads go through the P2P proxy:
    // "is_use_download_proxy" ("is_mv_use_download_proxy", default 1) set,
    // no HTTP fall-back, no "notUseDownloadProxy" marker in the application-
    // data folder at the first call, P2P not closed for the run. False
    // without the settings store.
    static bool GetUseP2P();
    static bool GetMVUseP2P();
    // The command itself while keepP2P and P2P are on, else the P2P commands
    // 13 to 26 mapped to their plain forms.
    static ZVNetwork::DLCMD_t ConvertCmd(ZVNetwork::DLCMD_t cmd, bool isMV, bool keepP2P);
    // Whether a file (or level) uses the accelerated P2P component: the file
    // name is listed in "use_dhp2p_file_id", or the level (of the file name,
    // audio only) in "audio_use_dhp2p_rate" / "video_use_dhp2p_rate".
    static ZVNetwork::P2PComponentsType GetAudioUseP2PType(CString fileName);
    static ZVNetwork::P2PComponentsType GetAudioUseP2PType(EM_SONG_LEVEL level);
    static ZVNetwork::P2PComponentsType GetVideoUseP2PType(CString fileName);
    static ZVNetwork::P2PComponentsType GetVideoUseP2PType(EM_VIDEO_LEVEL level);
    // GetUseP2P and one of the three lists above is a non-empty array.
    static bool IsUseDHp2p();
    // "vorello_dolbyPlayer" is present and non-zero.
    static bool IsUseWMP();
    // Whether the URL's host matches a trusted host pattern ("vorello_url",
    // else the built-in "*.<maker domain>" ones). strict: the URL is
    // lower-cased first and refused when it carries a second "http" URL.
    static bool IsVorelloURL(CString url, int strict);
    // Whole-text wildcard match over bytes ('?' one byte, '*' any run). Texts
    // over kMaxMatchText bytes or patterns over kMaxMatchPattern bytes never
    // match: the match table then stays within 2 x (kMaxMatchText + 1) bytes
    // and kMaxMatchText x kMaxMatchPattern steps.
    enum { kMaxMatchText = 1024, kMaxMatchPattern = 256 };
    static bool isMatch(std::string text, std::string pattern);
    // Whether the logged-in account is in the grey release of a pushed
    // "GrayStrategy": inGray 1 and reason 3 (its number), 2 (a tail), 1 (full
    // switch); -1 otherwise. The text and JSON forms return 0 when there is no
    // strategy to look at, the record form always 1.
    static int CheckUINGrayStrategy(CStringA& json, int& inGray, int* reason);
    static int CheckUINGrayStrategy(Json::Value& json, int& inGray, int* reason);
    static int CheckUINGrayStrategy(_tagGrayParam& param, int& inGray, int* reason);
    // The client's identification string "V1_WPC_DQ_<main>.<sub>.<build>_<private>_GW_D".
    static CString GetVemta();
    // A pushed command payload: 1 (result 0) for an XML document whose top
    // element is <cmd value="4116">, saved whole to savePath when it holds a
    // "plist" and the path is not empty; result -1 for another command; 0
    // when it does not load. The set is not used.
    static int ParseDownloadInfo(CString payload, CString savePath, int& result, std::set<CString>& unused);

    // ---- Processes ----------------------------------------------------------
    // 1 when the executable's file name is "vorello.exe" in any letter case;
    // worked out once per process.
    static int CurrentProcessIsVorello();

    // Starts "\"path\" parameters" with this process's own token, suspended
    // until it is in the library's job (when there is one), so nothing it
    // starts can escape the job. The caller closes the process handle; null
    // on failure (logged). threadId, when given, receives the main thread id.
    static HANDLE CreateProcessWithCurrentProcessToken(const wchar_t* appPath, const wchar_t* parameters,
                                                       unsigned long* threadId);
    // The same without the job; failures are not logged.
    static HANDLE CreateProcessWithCurrentProcessToken2(const wchar_t* appPath, const wchar_t* parameters,
                                                        unsigned long* threadId);
    // 1 when a running process's lower-cased executable file name is in the set.
    static int FindProcessByProcessMap(const std::set<CString>& names);
    // Ends every process whose executable file name is one of the names (any
    // case), this one included. 1 after the walk; 0 without a snapshot.
    static int KillVorelloRunningInternal(std::vector<CString> names);
    // Ends every other process whose first module is the path (any case).
    static int TerminalProcessByAppPath(const wchar_t* lpszAppPath);
    // Lower-cases the paths in place; for each process (this one included) the
    // first path holding its executable name that it opens for is compared
    // with its first module, and the process ended on equality.
    static int TerminalProcessByAppPath(std::vector<CString>& vecAppPaths);
    // 1 with the parent's id / executable file name when found.
    static int GetParentProcessId(unsigned long& parentId);
    static int GetParentProcessName(CString& name);
    // 1 when a compatibility layer is set for the executable's path under
    // HKCU; with remove, the entry is deleted too.
    static int IsCurrentProcessRunInCompatibilityMode(int remove);
    // Takes the current folder out of the DLL search order.
    static void FuckDLLHijack();
    static void EnableDEPProtect();
    static void EnableTerminationOnHeapCorruption();
    // Gives free heap and working-set pages back to the system.
    static void OptimizeMemory();

    // ---- Folders, drives and special folders --------------------------------

    // The shell folder of a CSIDL; "" when the system does not know it. Without
    // create, documents, music, desktop, application data, internet cache and
    // (common) program files are asked of the system once and kept.
    static CString GetSpecialFolderPath(int csidl, int create);

    // ---- DPI scaling and window placement -----------------------------------
    // The client lays out in logical units of 96 DPI. Flag 1 reads the screen's
    // DPI (a DPI the screen does not give, 0 or less, counts as 96); every
    // other value is only stored. Until then every conversion gives its input.
    static void SetCommonDPIFlag(int flag);
    static int GetCommonDPIFlag();
    static float GetDPIScale();
    // MulDiv to the nearest integer; the input when the horizontal DPI is 96.
    static int ScaleX(int v);
    static int UnscaleX(int v);
    static int ScaleY(int v);
    static int UnscaleY(int v);
    // Left and top converted, then width and height, all horizontally.
    static void ScaleRECT(RECT* rc);
    static void UnscaleRECT(RECT* rc);
    static void ScaleSIZE(SIZE* size);
    static void ScalePOINT(POINT* pt);
    static void UnscaleSIZE(SIZE* size);
    static void UnscalePOINT(POINT* pt);
    static void ScaleINT(int* v);
    static void UnscaleINT(int* v);
    static void ScaleLONG(long* v);
    static void ScaleUINT(unsigned int* v);
    static void UnscaleLONG(long* v);
    static void UnscaleUINT(unsigned int* v);
    static void ScaleDOUBLE(double* v);
    static void UnscaleDOUBLE(double* v);
    static float ScaleFloatX(float v);
    static float UnScaleFloatX(float v);
    static float ScaleFloatY(float v);
    static float UnScaleFloatY(float v);

    // Window operations in logical units (the trailing text names the caller
    // and is not used).
    // The primary screen in logical units of the screen's live DPI.
    static int MusicGetScreenWidth();
    static int MusicGetScreenHeight();
    // A default player size for large screens, pulled back inside the screen.
    static void SetPlayerRc(RECT& rc);
    static int MusicShowWindow(HWND hwnd, UINT show, wchar_t* caller = nullptr);
    static int MusicGetWindowRect(HWND hwnd, RECT* rc, wchar_t* caller = nullptr);
    static int MusicMoveWindow(HWND hwnd, int x, int y, int width, int height, int repaint,
                               wchar_t* caller = nullptr);
    static int MusicGetCursorPos(POINT* pt);
    // 1 with the window's monitor and work rectangles in logical units.
    static int MusicGetMonitorInfoByHwnd(HWND hwnd, MONITORINFO& info);
    // 0, 0 unless there are two monitors or more and the window's is known.
    static void MusicGetMonitorFromWindowLeftTopPoint(HWND hwnd, int& x, int& y);
    static void MusicGetMonitorFromWindowLeftTopPointWhenCenter(HWND monitorWindow, HWND window, int& x, int& y);
    // Left, right, top, bottom of the window's monitor; zeros without one.
    static void MusicGetMonitorFromWindowLeftTopPoints(HWND hwnd, int& left, int& right, int& top, int& bottom);
    // Centres the window on the player window's monitor unless that is the
    // primary one (0: the caller centres it there).
    static int MusicCenterMonitorWindow(HWND hwnd, HWND player);
    // Flag 2: below the reference window, or above it when below would leave
    // the reference's work area.
    static void MusicMoveWindowCloseToWindow(HWND hwnd, HWND reference, UINT flags);
    // The system's SetWindowPos in pixels, unless the client's skin manager
    // refuses a z-order change (then 0). A null window gives 1.
    static int SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags,
                            wchar_t* caller = nullptr);
    // Logical position; keepOnMonitor centres on the primary monitor a point
    // that lies in no work area.
    static int MusicSetWindowPosEx(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags,
                                   wchar_t* caller, bool keepOnMonitor);
    // Keeps a window visible: its caption strip must touch a work area, else it
    // goes to the default rectangle (logical units). See the SSWP_ flags.
    static int MusicSetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback,
                                     UINT swpFlags, int* offScreen = nullptr);
    static int MusicSetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback,
                                     HWND nearWindow, UINT swpFlags);

    // ---- System queries and ticks -------------------------------------------

    // 1 when the system reports an internet connection.
    static int GetNetConnectedState();
    // Appends the machine's DNS server addresses in list order; 1 on success.
    static int GetDNSAddress(std::vector<CString>& addresses);
    // The DNS server addresses joined by "/"; "" when they cannot be read.
    static CString GetDNSAddressString();
    // Resolves each name's A records and appends (name, dotted address) pairs.
    static void GetIPAddressByName(std::vector<CString> names, std::multimap<CString, CString>& addresses);
    // 0 when WinSock cannot start or its TCP provider fails to initialise.
    static int CheckWinSockServiceProviderState();
    // 1 for a non-empty text of digits, dots, blanks and tabs only.
    static int IsIPAddress(CString& text);
    static int IsIPAddressA(CStringA& text);
    // Ticks from a to b; across a wrap of the counter one less than b - a.
    static unsigned long GetTickDistance(unsigned long a, unsigned long b);
    // Milliseconds from a to b counting every month as 30 days; 0 when b < a.
    static unsigned long long DiffFileTime(const FILETIME& a, const FILETIME& b);
    // Milliseconds from a to b below one hour; (unsigned long)-2 for an hour or
    // more, (unsigned long)-1 when the span does not convert (b < a).
    static unsigned long DiffFileTimeForProf(const FILETIME& a, const FILETIME& b);
    // Appends the pieces of text between separators, empty pieces included.
    static void split(const CString& text, std::vector<CString>& pieces, CString separator);

    // ---- Song levels, P2P file ids and URL parameters -----------------------
    // The level a media file's name announces by its first four characters
    // (case included); EM_SONG_LEVEL_UNKNOWN for any other name.
    static EM_SONG_LEVEL GetSLFromFileName(CString fileName);
    // The quality number of a level; 0 for a level without one.
    static int SongLevel2Quality(EM_SONG_LEVEL level);
    // "<prefix>_<level>", the settings domain under which a rate is saved.
    static CString GetRateSaveDomain(EM_SONG_LEVEL level, const wchar_t* prefix);
    // The value after the first "name=" of the URL's query, up to the next '&';
    // "" without a query or the name. A plain text search: a longer parameter
    // name ending in the name matches too.
    static CString GetUrlParam(CString url, CString name);
    // The id the P2P component knows a download by: the lower-case hex MD5 of
    // the URL's file part joined with its "sha1" parameter.
    static CString GetP2PMD5FileId(CString url);

private:
    CUtil() = delete;
};
