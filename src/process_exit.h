// How the process ends when a run does not finish: on a signal, on an exception that escapes a
// thread, or on a failure. Files and loads register what must go with them (an uncommitted
// temporary file's path, a load's staging area); the signal thread and the terminate handler
// remove it before the process ends. A run that fails reports one failure on stderr, however
// many threads meet their own on the way out. Every function here may be called from any
// thread unless it says otherwise.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace tpccgen {

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe and a file-size limit become the write
// errors (EPIPE, EFBIG) they are. Call it first thing in main.
void report_write_signals_as_errors();

// From now on every signal whose default action ends the process, unless it was ignored at
// start, runs the load's cleanup (for 20 s at most, and no longer once a second signal comes:
// a database that does not answer never keeps the process from ending; stderr then says the
// cleanup was cut short), removes every registered temporary file, then ends the process by
// that same signal with its default action, so that the parent sees a death by that signal.
// Call it once, before the process starts any other thread. Throws std::system_error when the
// thread that waits for the signals cannot be started.
void clean_up_on_fatal_signals();

// From now on an exception that escapes a thread, which would end the process by
// std::terminate, is reported on stderr as "tpccgen: <what>", every registered temporary file
// is removed, and the process exits with status 1.
void clean_up_on_uncaught_exceptions();

// Once a signal is ending the process, waits for the end: the process dies by the signal and
// never exits as if its work had failed. Returns at once otherwise.
void wait_if_ending_by_signal();

// Prints "tpccgen: <what><reason>" on stderr, unless a failure was reported already. While a
// signal ends the process it reports nothing and waits for the end.
void report_failure(const char* what, const char* reason = "");

// The registry of temporary files that the process removes when it ends by a signal or an
// uncaught exception. A file is created and registered under one lock, so that a signal
// arriving meanwhile never misses it: the signal thread holds the lock from then on.
std::unique_lock<std::mutex> lock_temporary_files();
// REQUIRES: `held` is the lock of lock_temporary_files(). Throws std::bad_alloc.
void register_temporary_file(const std::string& path, const std::unique_lock<std::mutex>& held);
// The file was renamed into place or removed.
void forget_temporary_file(const std::string& path);

// Sets what the signal thread does first when a signal ends the process, before the temporary
// files go (a direct load drops its staging tables there); an empty function clears it. Waits
// while the cleanup runs.
void set_signal_cleanup(std::function<void()> cleanup);

}  // namespace tpccgen
