/*
 * Defines the C library's allocation, locking, waiting and system-call functions again, so that
 * the process's calls to them arrive here first. Each wrapper passes its name to record() and then
 * forwards to the real function, so behaviour stays the same whether or not the thread is armed.
 * Arming belongs to one thread, but the count and the first name are shared by the whole process
 * and last until reset().
 */
#include "tests/support/RealtimeTrap.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

extern "C"
{
// glibc's own entry points, called directly: looking the allocator up with dlsym could itself
// allocate and come back into malloc before its pointer was set.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace
{
// A flag, not a depth: after two arm() calls on a thread, a single disarm() ends the recording.
thread_local bool armed = false;
std::atomic<int> count { 0 };
// Points at the wrappers' string literals, so keeping a name needs no copy and no heap.
std::atomic<const char*> first { nullptr };

// Runs inside malloc and the lock functions, so it must not allocate or lock: either would call it
// again without end.
void record(const char* what)
{
    if (! armed)
        return;
    const char* none = nullptr;
    // Succeeds only while no name is stored: after a malloc and then a free, the name is still
    // "malloc" and the count is 2.
    first.compare_exchange_strong(none, what);
    count.fetch_add(1);
}

template <typename Function>
Function next(const char* name)
{
    // RTLD_NEXT searches the libraries after this one in load order; an ordinary lookup would find
    // the wrapper itself, which would then call itself forever.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using MutexFunction = int (*)(pthread_mutex_t*);
using RwLockFunction = int (*)(pthread_rwlock_t*);
using CondWaitFunction = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitFunction = int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
using IoFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using SleepFunction = int (*)(const timespec*, timespec*);
using YieldFunction = int (*)();
using PollFunction = int (*)(pollfd*, nfds_t, int);

// Resolved before main, while nothing is armed.
const MutexFunction realMutexLock = next<MutexFunction>("pthread_mutex_lock");
const MutexFunction realMutexTryLock = next<MutexFunction>("pthread_mutex_trylock");
const RwLockFunction realReadLock = next<RwLockFunction>("pthread_rwlock_rdlock");
const RwLockFunction realWriteLock = next<RwLockFunction>("pthread_rwlock_wrlock");
const CondWaitFunction realCondWait = next<CondWaitFunction>("pthread_cond_wait");
const CondTimedWaitFunction realCondTimedWait = next<CondTimedWaitFunction>("pthread_cond_timedwait");
const IoFunction realRead = next<IoFunction>("read");
const WriteFunction realWrite = next<WriteFunction>("write");
const SleepFunction realNanosleep = next<SleepFunction>("nanosleep");
const YieldFunction realYield = next<YieldFunction>("sched_yield");
const PollFunction realPoll = next<PollFunction>("poll");
} // namespace

namespace realtimeTrap
{
void arm() { armed = true; }
void disarm() { armed = false; }
int violations() { return count.load(); }
// Call it once disarmed: a name too long for the string's internal buffer, such as
// "pthread_mutex_trylock", is copied to the heap and would count as a violation.
std::string firstViolation()
{
    const char* what = first.load();
    return what != nullptr ? what : "";
}
// Two separate stores, so no thread should be armed meanwhile, or the count and the name may
// disagree. Armed flags are left as they are.
void reset()
{
    count = 0;
    first = nullptr;
}
} // namespace realtimeTrap

extern "C"
{
void* malloc(size_t size)
{
    record("malloc");
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    record("calloc");
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    record("realloc");
    return __libc_realloc(p, size);
}
void free(void* p)
{
    // Freeing null does nothing, so it is not a violation.
    if (p != nullptr)
        record("free");
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size)
{
    record("memalign");
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    record("aligned_alloc");
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    record("posix_memalign");
    *out = __libc_memalign(alignment, size);
    // The error is the return value, as callers of posix_memalign expect, not errno.
    return *out != nullptr ? 0 : ENOMEM;
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    record("pthread_mutex_lock");
    return realMutexLock(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    // Recorded even though it never blocks, and whether or not the lock is obtained.
    record("pthread_mutex_trylock");
    return realMutexTryLock(mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    record("pthread_rwlock_rdlock");
    return realReadLock(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    record("pthread_rwlock_wrlock");
    return realWriteLock(lock);
}

// Blocking waits and the usual system calls: I/O, sleeping, yielding, polling.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    record("pthread_cond_wait");
    return realCondWait(condition, mutex);
}
int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* until)
{
    record("pthread_cond_timedwait");
    return realCondTimedWait(condition, mutex, until);
}
ssize_t read(int fd, void* data, size_t size)
{
    record("read");
    return realRead(fd, data, size);
}
ssize_t write(int fd, const void* data, size_t size)
{
    record("write");
    return realWrite(fd, data, size);
}
int nanosleep(const timespec* duration, timespec* remaining)
{
    record("nanosleep");
    return realNanosleep(duration, remaining);
}
int sched_yield()
{
    record("sched_yield");
    return realYield();
}
// The parameter named count hides the violation counter here; record() still reaches the counter.
int poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    record("poll");
    return realPoll(fds, count, timeoutMs);
}
}

// operator new and delete reach malloc and free above, but a standard library
// may bypass them; replacing them makes the trap independent of that.
void* operator new(size_t size)
{
    // Goes straight to __libc_malloc, so one new counts once, under this name, and not a second
    // time as "malloc".
    record("operator new");
    // A request for zero bytes must still give a non-null pointer, hence at least one byte.
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Array allocations are therefore reported as "operator new" too.
void* operator new[](size_t size) { return operator new(size); }
// All the deletes go through the free above: they are reported as "free", a null pointer is
// ignored, and the block returns to the heap that operator new took it from.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
