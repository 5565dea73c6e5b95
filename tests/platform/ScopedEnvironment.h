#pragma once

#include <QByteArray>
#include <QString>

// Sets (or, with no value, unsets) an environment variable for one scope and puts the old
// value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QString &value, bool unset = false)
        : pName(name), pHad(qEnvironmentVariableIsSet(name)), pOld(qgetenv(name))
    {
        if (unset)
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~ScopedEnvironment()
    {
        if (pHad)
            qputenv(pName, pOld);
        else
            qunsetenv(pName);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *pName;
    bool pHad;
    QByteArray pOld;
};
