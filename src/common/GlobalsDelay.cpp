#include "common/Globals.h"
#include "platform/CancelException.h"
#include "platform/Keyboard.h"
#include "platform/Thread.h"
#include "platform/UserCancel.h"

#include <algorithm>

namespace Globals {

namespace {

constexpr int kPeriodKey = 47;

[[noreturn]] void RaiseCancel()
{
    gCancelled = false;
    throw CancelException();
}

bool CancelPending()
{
    return gCancelled || UserCancel::IsPending();
}

}

void gDelay(int milliseconds)
{
    const int wait = std::max(0, milliseconds);
    if (Thread::Current()) {
        if (UserCancel::UserCancelled() || gCancelled)
            RaiseCancel();
        if (wait == 0) {
            Thread::Yield();
            return;
        }
        // A cancel that comes while the thread sleeps ends the sleep and is raised at once, so
        // that a long pause (the 2 s before a status window closes) can be cancelled as well.
        if (Thread::WaitUntil(CancelPending, wait)) {
            UserCancel::Clear();
            RaiseCancel();
        }
        return;
    }
    if ((Keyboard::AsyncOSKey() && Keyboard::AsyncKeyDown(kPeriodKey)) || gCancelled) {
        UserCancel::Clear(); // the same press must not cancel a thread's next wait as well
        RaiseCancel();
    }
    Thread::WaitUntil({}, wait);
}

}
