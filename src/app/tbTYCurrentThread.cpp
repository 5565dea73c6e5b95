/*
 * Returns the running fiber, or nullptr on the main thread.
 */
#include "app/tbTY.h"
#include "platform/Thread.h"

Thread *tbTY::CurrentThread() const
{
    return Thread::Current();
}
