// The BASIC engine: a script's source in, lexed, parsed, compiled and run. A script that runs
// on is stopped as the user's cancel stops it, after a few seconds or once it holds too much
// memory, so that an endless loop or a large array is no finding: the engine looks for a cancel
// every thousand or so steps. An allocation the bound refuses fails as one the system refuses,
// with std::bad_alloc, which the engine reports as the script's out-of-memory error.
#include "FuzzSupport.h"
#include "platform/CancelException.h"
#include "platform/UserCancel.h"
#include "platform/basic/BasicScript.h"

#include <QElapsedTimer>
#include <QTimer>
#include <new>
#include <sanitizer/allocator_interface.h>

extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

// The sanitizer's own operator new ends the process on a refused allocation; the system's throws.
void *operator new(size_t size)
{
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void *operator new[](size_t size)
{
    return operator new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
}
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, size_t) noexcept
{
    std::free(memory);
}

namespace {

constexpr qint64 kRunMilliseconds = 1000;
constexpr size_t kMaxHeldBytes = size_t(256) << 20;

class FuzzScript : public BasicScript {
protected:
    QString input(const QString &) override { return QStringLiteral("42"); }
};

QElapsedTimer runClock;

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start();
    // Runs whenever the engine lets events in, between its steps.
    auto *bound = new QTimer();
    QObject::connect(bound, &QTimer::timeout, [] {
        if (runClock.isValid()
            && (runClock.elapsed() > kRunMilliseconds || __sanitizer_get_current_allocated_bytes() > kMaxHeldBytes))
            gCancelled = true;
    });
    bound->start(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScript script;
    script.setSource(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    gCancelled = false;
    runClock.start();
    try {
        script.run();
    } catch (const CancelException &) {
    }
    runClock.invalidate();
    gCancelled = false;
    return 0;
}
