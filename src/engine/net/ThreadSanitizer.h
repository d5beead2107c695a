#pragma once

// What ThreadSanitizer cannot see by itself, told to it in the builds that
// use it (VEKT_TSAN); in every other build these are nothing.
//  - Qt orders a posted event's making before its delivery with a lock
//    inside Qt, which is not built for the sanitizer: the poster releases
//    the event, the receiver acquires it.
//  - mremap is not one of the calls the sanitizer follows, so memory it
//    moves keeps the old owner's accesses: such builds map anew and copy.

#if defined(__SANITIZE_THREAD__)
#define VEKT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEKT_THREAD_SANITIZER 1
#endif
#endif

#ifdef VEKT_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace vekt {

#ifdef VEKT_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
inline void SanitizerRelease(const void* object) {
    __tsan_release(const_cast<void*>(object));
}
inline void SanitizerAcquire(const void* object) {
    __tsan_acquire(const_cast<void*>(object));
}
#else
inline constexpr bool kThreadSanitizer = false;
inline void SanitizerRelease(const void*) {}
inline void SanitizerAcquire(const void*) {}
#endif

}  // namespace vekt
