/* vc-version-host <file>: reads the file's four version numbers through the
 * library's undecorated GetWholeFileVersion, as a host of another compiler
 * would, and checks Vorello_InitVersionInfo. Prints what it read; the exit
 * code tells which step failed (0: all as expected for 19.57.2312.1023). */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The string manager of the CString header. The library only reads the
 * characters; a call into the manager would be a fault, so every slot ends
 * the process with a code of its own. */
static void __fastcall ManagerCalled(void) { ExitProcess(90); }
static void* g_managerTable[5] = {(void*)ManagerCalled, (void*)ManagerCalled, (void*)ManagerCalled,
                                  (void*)ManagerCalled, (void*)ManagerCalled};
static void* g_manager = g_managerTable;

/* CStringData followed by the characters, as the library's CString expects:
 * manager, length, allocated length, references. */
struct StringBlock {
    void** manager;
    int length;
    int allocated;
    long references;
    wchar_t chars[MAX_PATH];
};

typedef int(__stdcall* WholeFileVersionFn)(const void* string, unsigned*, unsigned*, unsigned*, unsigned*);
typedef int(__cdecl* InitVersionInfoFn)(HINSTANCE, unsigned*);

int wmain(int argc, wchar_t** argv) {
    static struct StringBlock block;
    wchar_t* string;
    unsigned major = 0, minor = 0, third = 0, fourth = 0, version = 0;
    HMODULE library;
    WholeFileVersionFn whole;
    InitVersionInfoFn init;
    int result;
    if (argc < 2) return 2;
    library = LoadLibraryW(L"VorelloCommon.dll");
    if (!library) return 3;
    whole = (WholeFileVersionFn)GetProcAddress(library, "GetWholeFileVersion");
    init = (InitVersionInfoFn)GetProcAddress(library, "Vorello_InitVersionInfo");
    if (!whole || !init) return 4;

    block.manager = (void**)&g_manager;
    block.length = (int)wcslen(argv[1]);
    if (block.length >= MAX_PATH) return 2;
    block.allocated = block.length;
    block.references = -1; /* locked: owned by this host alone */
    wcscpy(block.chars, argv[1]);
    string = block.chars; /* a CString is one pointer to its characters */

    result = whole(&string, &major, &minor, &third, &fourth);
    printf("GetWholeFileVersion: %d, %u.%u.%u.%u\n", result, major, minor, third, fourth);
    if (result != 1) return 5;
    if (major != 19 || minor != 57 || third != 2312 || fourth != 1023) return 6;
    /* Null out pointers are skipped. */
    major = 0;
    if (whole(&string, &major, NULL, NULL, NULL) != 1 || major != 19) return 7;

    if (init(NULL, NULL) != 1) return 8;
    if (init(NULL, &version) != 1 || version != 1957) return 9;
    printf("Vorello_InitVersionInfo: 1, version %u\n", version);
    if (block.references != -1 || wcscmp(block.chars, argv[1]) != 0) return 10;
    FreeLibrary(library);
    return 0;
}
