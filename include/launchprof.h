// Launch profiling: the time from process creation to "ready" as the user
// perceives it and as the client's own code spends it, the load times of a
// few modules, and named measurements grouped under a report key (up to 200
// per key), written on request as a text report into the "ProfResult" folder
// of the cache folder. Named measurements are kept only while switched on
// with set_prof_open.
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <atlstr.h>

enum _E_PROF_MODULE_TYPE {
    E_PROF_MODULE_STARTUP = 0,  // "[StartUp]"
    E_PROF_MODULE_LOGIN = 1,    // "[Login]"
    E_PROF_MODULE_OSPREY = 2,   // "[Osprey]"
};

namespace vorello {

VC_API void set_prof_open(int open);
VC_API void prof_launch_start();
VC_API void prof_launch_ready();
VC_API void prof_get_startup_time(unsigned long& perceivedMs, unsigned long& codeMs, FILETIME& creation);
VC_API void prof_get_startup_time_info(CString& creation, CString& ready);
VC_API int prof_get_code_start_time();
VC_API void prof_set_load_dll_time(unsigned long first, unsigned long second, unsigned long third, unsigned long fourth);
VC_API void prof_get_load_dll_time(unsigned long& first, unsigned long& second, unsigned long& third,
                                   unsigned long& fourth);
VC_API void prof_check_data_begin(const CString& key, int moduleType, const CString& description, const char* file,
                                  const char* function, unsigned long line, int level);
VC_API void prof_check_data_end(const CString& key, int moduleType, const CString& description, const char* file,
                                const char* function, unsigned long line, int level);
VC_API void prof_time_check_join_obj(const CString& key, int moduleType, const CString& description, int durationMs,
                                     const char* file, const char* function, unsigned long line, int level);
// Writes the key's report (also with profiling switched off); nothing for an
// unknown key.
VC_API void prof_check_finished(const CString& key);

VC_API CString GetProfModuleTag(int moduleType);
VC_API CString GetProfLevelTag(int level);
// The report's folder, "<cache folder>ProfResult\", made when missing.
VC_API CString GetProfResultFolder();
// The key as it goes into the report's file name: characters a file name
// cannot hold (and path separators) become '_'.
VC_API CString ProfReportFileKey(const CString& key);

}  // namespace vorello
