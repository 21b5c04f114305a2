// Stand-in for the client's external process "VorelloExternal.exe", built on
// the library's own CProcessCallee. Its main thread waits for each hand-over
// and serves the exchange on a thread of its own. Requests:
//   echo:<text>        reply <text>
//   big:<n>            reply of n bytes 'x'
//   size               reply the request's length in decimal (the request is "size" + padding)
//   fail               answer {"result": false}
//   slow:<ms>:<text>   wait, then reply <text>
//   crash              an access violation (the job ends the process)
//   pid                reply the process id
//   quits:<n>          reply how many quit headers arrived, once there are n
//                      (or after 10 s)
//   callback:<text>    call the client back with <text>, reply "cb:" + its reply
//   raw:<kind>         a broken answer (see WriteBroken)
//   main-leaves        the main thread stops waiting for hand-overs and ends
//                      while the process lives on; reply its thread id once
//                      it ended
// With VC_EXTERNAL_SLOW_START=<ms> in its environment it signals the named
// event "VcExternalSlowStart" and waits that long before its first message
// wait, so that it is not input-idle for a while.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "handles.h"
#include "jsontext.h"
#include "misc.h"
#include "processcallee.h"

namespace {

IProcessCallee* g_callee = nullptr;
std::mutex g_quitLock;
std::condition_variable g_quitSeen;
long g_quits = 0;
std::mutex g_callbackLock;
IProcessReader* g_callbackReader = nullptr;  // replies of the client
IProcessWriter* g_callbackWriter = nullptr;  // requests to the client
DWORD g_mainThreadId = 0;
std::atomic<bool> g_mainLeaves{false};
vorello::unique_event g_mainLeft;  // set by the main thread as its last act

bool WriteRaw(HANDLE h, const void* data, DWORD size) {
    DWORD put = 0;
    return WriteFile(h, data, size, &put, nullptr) && put == size;
}

bool WriteLength(HANDLE h, DWORD n) { return WriteRaw(h, &n, 4); }

// Answers that break the format, written straight to the pipe.
void WriteBroken(const std::string& kind, IProcessWriter* writer) {
    HANDLE h = static_cast<CProcessWriter*>(writer)->GetHandle();
    if (kind == "short-close" || kind == "short-exit") {
        // The length promises more than follows, then the peer goes.
        WriteLength(h, 100);
        WriteRaw(h, "{\"result\"", 9);
        if (kind == "short-exit") ExitProcess(4);
        return;  // the writer's release closes the pipe
    }
    if (kind == "absurd") {
        WriteLength(h, 0xFFFFFFF0u);
        WriteRaw(h, "{}", 2);
        return;
    }
    if (kind == "zero") {
        WriteLength(h, 0);
        return;
    }
    if (kind == "nonul") {
        WriteLength(h, 16);
        WriteRaw(h, "{\"result\":true}x", 16);
        return;
    }
    if (kind == "reply-nonul") {
        writer->Write("{\"result\": true}");
        WriteLength(h, 5);
        WriteRaw(h, "hello", 5);
        return;
    }
    // The rest are well-formed messages whose JSON is not the answer.
    const char* text = kind == "notjson"    ? "{\"result\": tru"
                       : kind == "array"    ? "[true]"
                       : kind == "noresult" ? "{\"ok\": true}"
                       : kind == "string"   ? "{\"result\": \"true\"}"
                       : kind == "number"   ? "{\"result\": 1}"
                       : kind == "empty"    ? ""
                                            : "garbage";
    writer->Write(text);
    writer->Write("should never be read");
}

void Answer(IProcessWriter* writer, const std::string& text) {
    writer->Write("{\n   \"result\" : true\n}\n");
    writer->Write(text.c_str());
}

std::string CallBack(const std::string& text) {
    std::lock_guard<std::mutex> hold(g_callbackLock);
    if (!g_callbackReader || !g_callbackWriter) return "<no callback>";
    if (!g_callbackWriter->Write(text.c_str())) return "<callback write failed>";
    char* reply = nullptr;
    if (!g_callbackReader->Read(&reply)) return "<callback read failed>";
    std::string r = reply;
    CoTaskMemFree(reply);
    return r;
}

void TakeCallbackHandles(const Json::Value& header) {
    if (!header.isMember("callback_reader") || !header.isMember("callback_writer")) return;
    if (!header["callback_reader"].isInt() || !header["callback_writer"].isInt()) return;
    HANDLE r = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(header["callback_reader"].asInt()));
    HANDLE w = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(header["callback_writer"].asInt()));
    IProcessReader* reader = nullptr;
    IProcessWriter* writer = nullptr;
    g_callee->CreateChannel(&reader, &writer, r, w);  // refuses what is not a pipe
    std::lock_guard<std::mutex> hold(g_callbackLock);
    if (g_callbackReader) g_callbackReader->Release();
    if (g_callbackWriter) g_callbackWriter->Release();
    g_callbackReader = reader;
    g_callbackWriter = writer;
}

void Serve(IProcessReader* reader, IProcessWriter* writer) {
    char* headerText = nullptr;
    if (!reader->Read(&headerText)) return;
    std::string headerString = headerText;
    CoTaskMemFree(headerText);
    Json::Value header;
    if (!ZV::StringToJson(headerString, header) || !header.isObject()) return;
    if (header.isMember("quit") && header["quit"].isBool() && header["quit"].asBool()) {
        std::lock_guard<std::mutex> hold(g_quitLock);
        ++g_quits;
        g_quitSeen.notify_all();
        return;
    }
    TakeCallbackHandles(header);
    char* requestText = nullptr;
    if (!reader->Read(&requestText)) return;
    std::string request = requestText;
    CoTaskMemFree(requestText);

    if (request.compare(0, 5, "echo:") == 0) return Answer(writer, request.substr(5));
    if (request.compare(0, 4, "big:") == 0) return Answer(writer, std::string(atoi(request.c_str() + 4), 'x'));
    if (request.compare(0, 4, "size") == 0) return Answer(writer, std::to_string(request.size()));
    if (request == "fail") {
        writer->Write("{\"result\": false}");
        writer->Write("should never be read");
        return;
    }
    if (request.compare(0, 5, "slow:") == 0) {
        size_t colon = request.find(':', 5);
        Sleep(atoi(request.c_str() + 5));
        return Answer(writer, colon == std::string::npos ? "" : request.substr(colon + 1));
    }
    if (request == "crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (request == "pid") return Answer(writer, std::to_string(GetCurrentProcessId()));
    if (request.compare(0, 6, "quits:") == 0) {
        long wanted = atol(request.c_str() + 6);
        std::unique_lock<std::mutex> hold(g_quitLock);
        g_quitSeen.wait_for(hold, std::chrono::seconds(10), [wanted] { return g_quits >= wanted; });
        return Answer(writer, std::to_string(g_quits));
    }
    if (request.compare(0, 9, "callback:") == 0) return Answer(writer, "cb:" + CallBack(request.substr(9)));
    if (request.compare(0, 4, "raw:") == 0) return WriteBroken(request.substr(4), writer);
    if (request == "main-leaves") {
        g_mainLeaves = true;
        std::thread([] { Sleep(INFINITE); }).detach();  // keeps the process once this one ends
        if (!g_callee->Quit() || WaitForSingleObject(g_mainLeft.get(), 10000) != WAIT_OBJECT_0)
            return Answer(writer, "main stayed");
        Sleep(50);  // the thread's end is past its last act
        return Answer(writer, std::to_string(g_mainThreadId));
    }
    writer->Write("{\"result\": false}");
}

// No error box and no debugger for the crash on request: the process just ends.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndOnCrash);
    wchar_t slow[16] = {};
    if (GetEnvironmentVariableW(L"VC_EXTERNAL_SLOW_START", slow, 15)) {
        vorello::unique_handle started(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"VcExternalSlowStart"));
        if (started) SetEvent(started.get());
        started.reset();
        Sleep(static_cast<DWORD>(_wtoi(slow)));
    }
    g_callee = static_cast<IProcessCallee*>(vorello::CreateInstance("ProcessCallee"));
    if (!g_callee) return 2;
    g_mainThreadId = GetCurrentThreadId();
    g_mainLeft.create(true, false);
    IProcessReader* reader = nullptr;
    IProcessWriter* writer = nullptr;
    while (g_callee->WaitForChannel(&reader, &writer)) {
        std::thread([reader, writer] {
            Serve(reader, writer);
            reader->Release();
            writer->Release();
        }).detach();
    }
    if (g_mainLeaves) {
        // The process lives on without this thread.
        g_mainLeft.SetEvent();
        ExitThread(0);
    }
    return 0;
}
