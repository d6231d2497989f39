#ifndef THREADANNOTATIONS_H
#define THREADANNOTATIONS_H

// Hand-overs between threads that happen inside Qt, which ThreadSanitizer
// does not see in an uninstrumented Qt (a QMutex, an event queue), told to
// it by hand: what one thread did before release(key) happens before what
// another does after acquire(key). Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define VIGORVH_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VIGORVH_THREAD_SANITIZER 1
#endif
#endif

#if defined(VIGORVH_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace ThreadAnnotations {

inline void acquire(const void *key)
{
#if defined(VIGORVH_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void *>(key));
#else
    (void)key;
#endif
}

inline void release(const void *key)
{
#if defined(VIGORVH_THREAD_SANITIZER)
    __tsan_release(const_cast<void *>(key));
#else
    (void)key;
#endif
}

} // namespace ThreadAnnotations

#endif // THREADANNOTATIONS_H
