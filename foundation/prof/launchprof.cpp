/*
 * Collects startup times and named timing records in one process-wide state and writes them out as
 * a text report. prof_launch_start and prof_launch_ready mark the two ends of the startup and must
 * run in that order. Timing records are grouped by key; while profiling is open, a begin and end
 * pair or a ready-made duration fills a slot. prof_check_finished turns the records of one key,
 * together with the startup figures, into a file in the result folder. One mutex guards the state
 * except for the open flag.
 */
#include "launchprof.h"

#include <share.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "filetimedistance.h"
#include "foundation/upcalls.h"
#include "loger.h"
#include "productversion.h"

namespace {

// Counted per key; slots are not reused, so further records are dropped once 200 are taken.
const int kMaxRecords = 200;

struct ProfRecord {
    CString key, name, file, function;
    unsigned long line = 0;
    // Taken on entry, before the lock; beginTick follows after the bookkeeping, and durations
    // count from that one.
    unsigned long callerTick = 0;
    unsigned long beginTick = 0, endTick = 0, secondEndTick = 0;
    int duration = 0;
    int state = 0;  // 1 begun, 2 finished
};

bool Ordered(const CString& a, const CString& b) { return wcscmp(a.GetString(), b.GetString()) < 0; }

struct NameLess {
    bool operator()(const CString& a, const CString& b) const { return Ordered(a, b); }
};

struct ProfVector {
    ProfRecord records[kMaxRecords];
    int used = 0;
    // Leads from a record's full name to its index in records. The report walks this map and not
    // the array, so its lines come out in name order.
    std::map<CString, int, NameLess> byName;  // ordinary text order
};

struct StartupValues {
    unsigned long launchTick = 0, readyTick = 0;
    FILETIME launchTime = {}, readyTime = {}, creationTime = {};
    unsigned long perceivedMs = 0, codeMs = 0;
    unsigned long loadTimes[4] = {};
};

struct ProfState {
    std::mutex lock;
    StartupValues startup;
    volatile int open = 0;
    std::map<CString, ProfVector*, NameLess> vectors;  // never freed: kept until the process ends
};

// Allocated once and left alive, so calls made while the process unloads still find a valid lock
// and maps.
ProfState& State() {
    static ProfState* state = new ProfState();
    return *state;
}

// Begin and end find each other through this text, so both must pass the same module type, level
// and description. Startup, level 2 and "load" give "[StartUp][Level2]load"; level 0 leaves its
// tag out.
CString RecordName(int moduleType, int level, const CString& description) {
    return vorello::GetProfModuleTag(moduleType) + vorello::GetProfLevelTag(level) + description;
}

// Call with the state's lock held. The vector itself is never freed, but its contents may be
// touched only under that lock.
ProfVector* VectorOf(const CString& key, bool make) {
    ProfState& s = State();
    auto it = s.vectors.find(key);
    if (it != s.vectors.end()) return it->second;
    if (!make) return nullptr;
    ProfVector* v = new ProfVector();
    s.vectors[key] = v;
    return v;
}

// Call with the state's lock held; null means the vector is full. A slot is used up as soon as it
// is handed out, and the caller must enter it in byName for it to be reported.
ProfRecord* NextRecord(ProfVector* v, const CString& key, const CString& name, const char* file, const char* function,
                       unsigned long line) {
    if (v->used >= kMaxRecords) return nullptr;
    ProfRecord& r = v->records[v->used++];
    r = ProfRecord{};
    r.key = key;
    r.name = name;
    r.file = vorello::upcall::WidenAnsi(file);
    r.function = vorello::upcall::WidenAnsi(function);
    r.line = line;
    return &r;
}

}  // namespace

namespace vorello {

void set_prof_open(int open) { State().open = open; }

void prof_launch_start() {
    ProfState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.startup.launchTick = GetTickCount();
    GetSystemTimeAsFileTime(&s.startup.launchTime);
}

void prof_launch_ready() {
    ProfState& s = State();
    unsigned long perceived, code;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        StartupValues& v = s.startup;
        v.readyTick = GetTickCount();
        GetSystemTimeAsFileTime(&v.readyTime);
        FILETIME exit, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &v.creationTime, &exit, &kernel, &user);
        // Perceived time counts from the creation of the process, code time from
        // prof_launch_start; they differ by what passed before that call.
        v.perceivedMs = FileTimeDistanceForProf(v.creationTime, v.readyTime);
        v.codeMs = FileTimeDistanceForProf(v.launchTime, v.readyTime);
        perceived = v.perceivedMs;
        code = v.codeMs;
    }
    WriteLog(1, 2, L"prof_launch_ready, 改后用户感知的时间 is:%u", static_cast<unsigned>(perceived));
    WriteLog(1, 2, L"prof_launch_ready, 改后可计算的代码时间 is:%u", static_cast<unsigned>(code));
}

void prof_get_startup_time(unsigned long& perceivedMs, unsigned long& codeMs, FILETIME& creation) {
    ProfState& s = State();
    StartupValues v;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        v = s.startup;
    }
    // Zero in either figure counts as not measured yet: the assert is reported and the outputs
    // keep the caller's values.
    if (!(v.perceivedMs != 0 && v.codeMs != 0)) {
        ReportAssert(__FILE__, __LINE__, L"perceptiveMillisec != 0 && codeMillisec != 0");
        return;
    }
    perceivedMs = v.perceivedMs;
    codeMs = v.codeMs;
    creation = v.creationTime;
}

void prof_get_startup_time_info(CString& creation, CString& ready) {
    ProfState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    creation.Format(L"%lu", s.startup.creationTime.dwLowDateTime);
    ready.Format(L"%lu", s.startup.readyTime.dwLowDateTime);
}

int prof_get_code_start_time() {
    ProfState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const StartupValues& v = s.startup;
    // Both ticks must be set and rising: 1000 and 3500 give 2500, while a missing mark or a
    // counter that wrapped in between gives 0.
    if (v.launchTick >= 1 && v.readyTick >= 1 && v.readyTick > v.launchTick)
        return static_cast<int>(v.readyTick - v.launchTick);
    return 0;
}

void prof_set_load_dll_time(unsigned long first, unsigned long second, unsigned long third, unsigned long fourth) {
    ProfState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    unsigned long* t = s.startup.loadTimes;
    t[0] = first, t[1] = second, t[2] = third, t[3] = fourth;
}

void prof_get_load_dll_time(unsigned long& first, unsigned long& second, unsigned long& third, unsigned long& fourth) {
    ProfState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const unsigned long* t = s.startup.loadTimes;
    first = t[0], second = t[1], third = t[2], fourth = t[3];
}

CString GetProfModuleTag(int moduleType) {
    switch (moduleType) {
    case E_PROF_MODULE_STARTUP: return L"[StartUp]";
    case E_PROF_MODULE_LOGIN: return L"[Login]";
    case E_PROF_MODULE_OSPREY: return L"[Osprey]";
    default: return CString();
    }
}

CString GetProfLevelTag(int level) {
    CString tag;
    if (level > 0) tag.Format(L"[Level%d]", level);
    return tag;
}

void prof_check_data_begin(const CString& key, int moduleType, const CString& description, const char* file,
                           const char* function, unsigned long line, int level) {
    ProfState& s = State();
    if (!s.open) return;
    unsigned long first = GetTickCount();
    CString name = RecordName(moduleType, level, description);
    std::lock_guard<std::mutex> hold(s.lock);
    ProfVector* v = VectorOf(key, true);
    // Checked before a slot is taken: a repeated begin uses up nothing, and the times of the first
    // one stand even after it has finished.
    if (v->byName.count(name)) return;
    ProfRecord* r = NextRecord(v, key, name, file, function, line);
    if (!r) return;
    v->byName[name] = static_cast<int>(r - v->records);
    r->beginTick = GetTickCount();
    r->callerTick = first;
    r->state = 1;
}

void prof_check_data_end(const CString& key, int moduleType, const CString& description, const char*, const char*,
                         unsigned long, int level) {
    ProfState& s = State();
    if (!s.open) return;
    // Read before the lock, so waiting for it is not counted into the duration.
    unsigned long t = GetTickCount();
    CString name = RecordName(moduleType, level, description);
    bool known;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        ProfVector* v = VectorOf(key, false);
        known = v != nullptr;
        if (v) {
            auto it = v->byName.find(name);
            // Only a begun record can be ended. A begin at 1000 and an end at 1250 give 250; a
            // second end finds state 2 and changes nothing.
            if (it != v->byName.end() && v->records[it->second].state == 1) {
                ProfRecord& r = v->records[it->second];
                r.endTick = t;
                r.duration = static_cast<int>(t - r.beginTick);
                r.secondEndTick = GetTickCount();
                r.state = 2;
            }
        }
    }
    if (!known) WriteLog(1, 4, L"[Prof] %s 文件不存在，请确认\n", key.GetString());
}

void prof_time_check_join_obj(const CString& key, int moduleType, const CString& description, int durationMs,
                              const char* file, const char* function, unsigned long line, int level) {
    ProfState& s = State();
    if (!s.open) return;
    CString name = RecordName(moduleType, level, description);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        ProfVector* v = VectorOf(key, true);
        ProfRecord* r = NextRecord(v, key, name, file, function, line);
        if (!r) return;
        r->duration = durationMs;
        // Finished from the start, so a prof_check_data_end of the same name leaves it alone.
        r->state = 2;
        // A record of the same name already there keeps its place.
        v->byName.insert(std::make_pair(name, static_cast<int>(r - v->records)));
    }
    WriteLog(1, 2, L"ProfVector::vec_data_join(), strKey = %s, nTimeWorth = %d", name.GetString(), durationMs);
}

CString ProfReportFileKey(const CString& key) {
    CString safe = key;
    for (int i = 0; i < safe.GetLength(); ++i) {
        wchar_t c = safe[i];
        // Replaces control characters and those Windows forbids in file names: "a/b:c" becomes
        // "a_b_c".
        if (c < 0x20 || c == 0x7F || wcschr(L"\\/:*?\"<>|", c)) safe.SetAt(i, L'_');
    }
    return safe;
}

CString GetProfResultFolder() {
    CString cache = upcall::CacheFolder();
    if (cache.IsEmpty()) return CString();
    // No separator is inserted, so the cache folder has to end in a backslash.
    CString folder = cache + L"ProfResult\\";
    upcall::MakeFolder(folder);
    return folder;
}

void prof_check_finished(const CString& key) {
    ProfState& s = State();
    CString text;
    {
        // The whole text is built under the lock, so no record changes midway; the file is written
        // after the release.
        std::lock_guard<std::mutex> hold(s.lock);
        ProfVector* v = VectorOf(key, false);
        if (!v) return;
        const StartupValues& st = s.startup;
        CString line;
        int cold = 0, autoStart = 0;
        upcall::MainModuleLaunchFlags(cold, autoStart);
        // Main version 3 and sub version 12 print as 312.
        text.Format(L"version=%d, time=%d, cold=%d, auto=%d\n", VC_VERSION_MAIN * 100 + VC_VERSION_SUB, static_cast<int>(st.perceivedMs),
                    cold, autoStart);
        const wchar_t* modules[4] = {L"Talvo.dll加载", L"ZVFlashWrapper.dll加载", L"Vorello.dll加载", L"prefetch耗时"};
        for (int i = 0; i < 4; ++i) {
            line.Format(L"%s__%d__%s__%d\n", modules[i], static_cast<int>(st.loadTimes[i]), L"", 0);
            text += line;
        }
        // A record begun but not ended is listed too, with duration 0.
        for (const auto& entry : v->byName) {
            const ProfRecord& r = v->records[entry.second];
            line.Format(L"%s__%d__%s__%d\n", r.name.GetString(), r.duration, r.function.GetString(),
                        static_cast<int>(r.line));
            text += line;
        }
    }
    CString folder = GetProfResultFolder();
    if (folder.IsEmpty()) {
        WriteLog(1, 4, L"prof_check_finished(): no cache folder for the report of %s", key.GetString());
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString name;
    name.Format(L"%s_%04d_%02d_%02d_%02d_%02d_%02d.txt", ProfReportFileKey(key).GetString(), now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
    FILE* f = _wfsopen((folder + name).GetString(), L"wb", _SH_DENYNO);
    if (!f) {
        WriteLog(1, 4, L"prof_check_finished(): cannot write %s", (folder + name).GetString());
        return;
    }
    // Written as raw wchar_t units without a byte order mark; binary mode keeps each newline a
    // single character.
    fwrite(text.GetString(), sizeof(wchar_t), text.GetLength(), f);
    fclose(f);
}

}  // namespace vorello
