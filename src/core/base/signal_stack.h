#pragma once
// A signal stack for the calling thread, so that a fatal signal raised by a
// stack overflow on it can still be handled (the crash record). Each thread
// that runs the program's work calls this once at its start; the stack is
// released when the thread ends. Calling it again does nothing.
namespace talvenor {

void useOwnSignalStack();

}  // namespace talvenor
