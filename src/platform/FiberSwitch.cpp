/*
 * Carries the C++ runtime's per-thread exception record and AddressSanitizer's stack bounds across
 * a stack switch. SaveExceptionState and RestoreExceptionState copy the first two fields of the
 * record that __cxa_get_globals returns out of and into an ExceptionState. StartSwitch and
 * FinishSwitch pass straight through to the sanitizer when it is built in, and do nothing
 * otherwise.
 */
#include "platform/FiberSwitch.h"

#include <cstring>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#else
namespace __cxxabiv1 {
// Declared here where cxxabi.h is not included; only the function's address-returning signature is
// used.
struct __cxa_eh_globals;
extern "C" __cxa_eh_globals *__cxa_get_globals();
}
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TB_ASAN_FIBERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TB_ASAN_FIBERS 1
#endif

#ifdef TB_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace FiberSwitch {

// Both libsupc++ and libc++abi begin their per-thread record with these two fields: the
// exceptions being handled and the count of exceptions in flight.
void SaveExceptionState(ExceptionState &state)
{
    const void *globals = __cxxabiv1::__cxa_get_globals();
    std::memcpy(&state.caughtExceptions, globals, sizeof(void *));
    // The count is read directly after the pointer, with no padding assumed between the two
    // fields.
    std::memcpy(&state.uncaughtExceptions, static_cast<const char *>(globals) + sizeof(void *), sizeof(unsigned int));
}

void RestoreExceptionState(const ExceptionState &state)
{
    void *globals = __cxxabiv1::__cxa_get_globals();
    std::memcpy(globals, &state.caughtExceptions, sizeof(void *));
    std::memcpy(static_cast<char *>(globals) + sizeof(void *), &state.uncaughtExceptions, sizeof(unsigned int));
}

#ifdef TB_ASAN_FIBERS
void StartSwitch(void **fakeStack, const void *bottom, std::size_t size)
{
    __sanitizer_start_switch_fiber(fakeStack, bottom, size);
}

void FinishSwitch(void *fakeStack, const void **oldBottom, std::size_t *oldSize)
{
    __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
}
#else
void StartSwitch(void **, const void *, std::size_t)
{
}

void FinishSwitch(void *, const void **, std::size_t *)
{
}
#endif

}
