// ThreadSanitizer suppressions, built into every instrumented program of a ThreadSanitizer
// build, so that a test's child process run as another user needs no file it may be unable to
// read. The test programs that only start tpccgen are not instrumented and get none.
//
// Debian's oneTBB (libtbb.so.12) is not built with -fsanitize=thread. Its scheduler hands
// tasks, pipeline blocks and their buffers from thread to thread through atomics and futex
// waits inside the library, which ThreadSanitizer cannot see, so every such hand-off looks
// like a race: a block written by the worker that generated it and read by the worker that
// writes it to the file, a task object built by one thread and run by another, memory freed
// after the scheduler has joined its users. Any stack that passes through the library is one
// of these, and no other pattern tells them apart from real races.
//
// What this leaves checked: every access on a stack without the scheduler (threads the tests
// start themselves, the signal thread, the main thread before and after the parallel part),
// and lock-order inversions anywhere, which are not races and are not suppressed here. Since a
// worker's whole stack passes through the library, the pieces the workers share are checked
// apart, on plain std::threads (tests/unit/shared_state_test.cpp: the date caches, the progress
// meter and console lines, the temporary-file registry); the buffer pool and the completion
// lines stay inside the scheduler's frames.
// With a oneTBB built with -DTBB_SANITIZE=thread the suppression must go.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libtbb.so\n"; }
#endif
