/*
 * Writes the program's messages, each flattened to one UTF-8 line, to standard error under the
 * product name and to the system log; Say sends one message to both.
 */
#include "platform/SystemLog.h"

#include "BuildInfo.h"

#include <cstdio>
#include <syslog.h>

namespace {
// Line ends inside a message would split it into entries that no longer belong together.
QByteArray oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // simplified also trims the ends and folds runs of whitespace, so "a\n\n b" becomes "a b".
    return line.simplified().toUtf8();
}
}

namespace SystemLog {

void ToStandardError(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", BuildInfo::kProductName, oneLine(text).constData());
    std::fflush(stderr);
}

void ToSystemLog(const QString &text, Priority priority)
{
    // The log is opened on the first entry only, tagged with the product name and the process id.
    static bool opened = false;
    if (!opened) {
        ::openlog(BuildInfo::kProductName, LOG_PID, LOG_USER);
        opened = true;
    }
    const int level = priority == Priority::Warning ? LOG_WARNING : priority == Priority::Debug ? LOG_DEBUG : LOG_ERR;
    ::syslog(level, "%s", oneLine(text).constData());
}

void Say(const QString &text, Priority priority)
{
    ToStandardError(text);
    ToSystemLog(text, priority);
}

}
