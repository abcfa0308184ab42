// The process's fatal-error reports: a fatal signal writes "fatal error: ..." and a backtrace, an
// uncaught exception "panic: ..." and a backtrace, to standard error and to the crash output.
#pragma once

namespace glintry::diag {

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP (on an
// alternate signal stack) and the terminate handler. Call from the main thread; later calls do
// nothing. The crash bookkeeping calls it itself.
void InstallCrashHandlers();

// The open file that reports also go to, or -1 for standard error only. The caller keeps the file
// open until it withdraws it.
void SetCrashOutput(int fd);

}  // namespace glintry::diag
