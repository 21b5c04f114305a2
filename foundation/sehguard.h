// The library's structured-exception guard (mingw has no __try): a frame of
// the thread's exception chain that the system offers an exception only
// after every frame inside declined it; it unwinds those frames and jumps
// back to where the guard was set. The guarded frame holds no C++ object; the
// function's own frames are abandoned when it faults (their destructors do
// not run), so it should work on objects that its caller owns and keeps
// outside the guard. fn must not let a C++ exception out. Internal to the
// library; its tests compile it in.
#pragma once

// True when fn returned; false when it raised a structured exception, whose
// code goes to *code (when not null).
bool RunWithSehGuard(void (*fn)(void* context), void* context, unsigned long* code);
