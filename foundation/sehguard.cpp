/*
 * Runs a callback inside a hand-made record of the thread's 32-bit exception chain.
 * RunWithSehGuard saves a jump point, links its frame at the head and calls the function; on a
 * fault GuardHandler stores the code, unwinds and jumps back. Both ways out meet at the line that
 * unlinks the frame.
 */
#include "foundation/sehguard.h"

#include <windows.h>

namespace {

struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD record;  // first: the frame's address is the record's
    void* jump[5];
    DWORD code;
};

EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD* exception, void* frame, CONTEXT*, void*) {
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    static_cast<GuardFrame*>(frame)->code = exception->ExceptionCode;
    // Must precede the jump: the inner frames get their unwind call while their stack still
    // exists.
    RtlUnwind(frame, nullptr, exception, nullptr);
    __builtin_longjmp(static_cast<GuardFrame*>(frame)->jump, 1);
}

NT_TIB* CurrentTib() {
    NT_TIB* tib;
    __asm__ __volatile__("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
}

}  // namespace

__attribute__((noinline)) bool RunWithSehGuard(void (*fn)(void*), void* context, unsigned long* code) {
    NT_TIB* tib = CurrentTib();
    GuardFrame guard;
    guard.record.Next = tib->ExceptionList;
    guard.record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&GuardHandler);
    guard.code = 0;
    // Volatile, so the value read after the jump comes from memory and not from a stale register.
    volatile bool ok = false;
    if (__builtin_setjmp(guard.jump) == 0) {
        tib->ExceptionList = &guard.record;
        fn(context);
        ok = true;
    }
    tib->ExceptionList = guard.record.Next;
    if (code) *code = ok ? 0 : *static_cast<volatile DWORD*>(&guard.code);
    return ok;
}
