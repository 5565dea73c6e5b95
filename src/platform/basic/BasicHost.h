#pragma once

#include <QString>

// What a running script asks of its owner: the answer to an input request, and its prints.
class BasicHost {
public:
    virtual ~BasicHost() = default;
    virtual QString input(const QString &prompt) = 0;
    virtual void print(const QString &text) = 0;
};
