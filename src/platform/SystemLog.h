#pragma once

#include <QString>

// What the program has to say when no window may say it: the standard error output, and the
// system log where a scheduled start's output may be lost.
namespace SystemLog {
// One line on the standard error output, "Tillerby: text".
void ToStandardError(const QString &text);
enum class Priority { Error, Warning, Debug };
// One entry in the system log under the program's name, facility user.
void ToSystemLog(const QString &text, Priority priority = Priority::Error);
// Both: what a scheduled start must say wherever its owner looks.
void Say(const QString &text, Priority priority = Priority::Error);
}
