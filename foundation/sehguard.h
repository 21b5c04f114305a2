// Runs a plain function under a structured-exception guard (mingw has no
// __try): the same mechanism as ResolveLnkFile's guard, a frame of the
// thread's exception chain that unwinds and jumps back when the system offers
// it an exception. The guarded frame holds no C++ object; the function's own
// frames are abandoned when it faults (their destructors do not run), so it
// should build its results in objects that the caller owns and may leak.
// fn must not let a C++ exception out. Internal to the library; its tests
// compile it in.
#pragma once

// True when fn returned; false when it raised a structured exception, whose
// code goes to *code (when not null).
bool RunWithSehGuard(void (*fn)(void* context), void* context, unsigned long* code);
