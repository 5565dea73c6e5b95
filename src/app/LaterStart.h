#pragma once

#include <QString>

// A start that finds another copy holding the documents folder, and that copy cannot serve it.
namespace LaterStart {
// Says that this start does nothing, and why: on the standard error output and in the system
// log, where the owner of a scheduled start looks, and in a window as well where this start has
// a display, since nobody reads the output of a start from a desktop launcher.
void SayRefused(const QString &documents, const QString &refusal);
}
