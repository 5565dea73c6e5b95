#pragma once

#include <cstddef>

// What a switch between the GUI thread's stacks must carry besides the registers: the C++ run
// time's list of exceptions being handled (one per OS thread, so a fiber parked inside a catch
// block would otherwise hand its exception to whichever stack ends a catch next), and the
// stack bounds AddressSanitizer needs to follow a switch.
namespace FiberSwitch {

struct ExceptionState {
    void *caughtExceptions = nullptr;
    unsigned int uncaughtExceptions = 0;
};

void SaveExceptionState(ExceptionState &state);
void RestoreExceptionState(const ExceptionState &state);

// Around every switch: StartSwitch before, with the bounds of the stack being entered (a null
// fakeStack when the stack being left will never run again), FinishSwitch after.
void StartSwitch(void **fakeStack, const void *bottom, std::size_t size);
void FinishSwitch(void *fakeStack, const void **oldBottom, std::size_t *oldSize);

}
