#pragma once

#include "platform/basic/BasicHost.h"

#include <QString>
#include <exception>
#include <memory>

struct BasicProgram;

// One BASIC script: its source and, once compiled, its compiled program, kept until the source
// is set again. Subclasses answer the four callbacks: input requests, prints, compile errors
// (line counted from 0, the error code) and runtime errors (line counted from 1, the
// exception). One script object runs for one caller at a time: a caller on another thread waits
// until the run in progress ends.
class BasicScript : public BasicHost {
public:
    BasicScript();
    ~BasicScript() override;
    BasicScript(const BasicScript &) = delete;
    BasicScript &operator=(const BasicScript &) = delete;

    void setSource(const QString &source);
    QString source() const { return pSource; }
    bool isCompiled() const { return pProgram != nullptr; }

    // Compiles without running; false when errors were reported.
    bool compile();
    // Runs, compiling first when the source has no compiled program; false when a compile or
    // runtime error was reported. A cancel by the user leaves as CancelException.
    bool run();

    // Holds the script for one caller across several calls (for example setting its input,
    // running and reading its result); the script's own calls take it too. A caller on another
    // thread waits; the holder's own thread may take it again.
    class Lock {
    public:
        explicit Lock(BasicScript &script);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        BasicScript &pScript;
    };

protected:
    QString input(const QString &prompt) override;
    void print(const QString &text) override;
    virtual void compileError(int line, int errorNumber, const QString &message);
    virtual void runtimeError(int line, const std::exception &error);

private:
    bool compileLocked();

    QString pSource;
    std::shared_ptr<const BasicProgram> pProgram;
    int pLockDepth = 0;
    int pLockThread = -1;
};
