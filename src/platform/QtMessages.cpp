/*
 * Routes Qt's messages through one handler that holds them, writes them to the standard error
 * output, or sends them to the system log, depending on a route kept in file-level state under one
 * mutex. The constructor installs the handler in the Held route. SetRoute switches the route and
 * writes out what was held. The destructor writes anything still held to the standard error output
 * and puts back the handler Qt had before. At most 500 messages are held; the rest are only
 * counted, and that count is reported when the held messages are written.
 */
#include "platform/QtMessages.h"

#include "platform/SystemLog.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

// Keeps the formatted text for writing out later, and the category and raw message so that Held()
// can match and return them.
struct HeldMessage {
    QtMsgType type;
    QString text;
    QString category;
    QString message;
};

// A start that never settles where its messages go must not grow without end.
constexpr qsizetype kMostHeld = 500;

std::mutex sMutex;
// Lets SetRoute do nothing while no QtMessages is alive.
bool sInstalled = false;
QtMessages::Route sRoute = QtMessages::Route::Held;
// The handler Qt had before this one; the StandardError route passes messages to it, and the
// destructor reinstalls it. When it is null, handle formats and writes the message itself.
QtMessageHandler sQtHandler = nullptr;
QList<HeldMessage> sHeld;
// Messages refused once the cap was reached; flushHeld reports the count once and resets it.
qsizetype sDropped = 0;

bool isFault(QtMsgType type)
{
    return type == QtCriticalMsg || type == QtFatalMsg;
}

void toStandardError(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void toSystemLog(QtMsgType type, const QString &text)
{
    // Critical and fatal messages go at Error priority and are also copied to the standard error
    // output; all other messages go at Debug priority.
    SystemLog::ToSystemLog(text, isFault(type) ? SystemLog::Priority::Error : SystemLog::Priority::Debug);
    if (isFault(type))
        toStandardError(text);
}

// Called with the mutex held.
void flushHeld(QtMessages::Route route)
{
    // std::exchange leaves sHeld empty before anything is written, so held messages are written
    // only once.
    for (const HeldMessage &message : std::exchange(sHeld, {})) {
        if (route == QtMessages::Route::SystemLog)
            toSystemLog(message.type, message.text);
        else
            toStandardError(message.text);
    }
    if (sDropped > 0) {
        // For example, 503 messages arriving while held keep 500, and this line reports 3.
        const QString dropped = QStringLiteral("(%1 more of Qt's messages were dropped)").arg(sDropped);
        if (route == QtMessages::Route::SystemLog)
            SystemLog::ToSystemLog(dropped, SystemLog::Priority::Debug);
        else
            toStandardError(dropped);
        sDropped = 0;
    }
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const std::lock_guard<std::mutex> lock(sMutex);
    // A local copy, so that a fatal message can be redirected without changing sRoute for later
    // messages.
    QtMessages::Route route = sRoute;
    // A fatal message ends the process at once: it and all before it are written now.
    if (type == QtFatalMsg && route == QtMessages::Route::Held) {
        flushHeld(QtMessages::Route::StandardError);
        route = QtMessages::Route::StandardError;
    }
    switch (route) {
    case QtMessages::Route::Held:
        // The held text is formatted now, while the context is still valid; the context does not
        // outlive this call.
        if (sHeld.size() < kMostHeld)
            sHeld.append({type, qFormatLogMessage(type, context, message), QString::fromLatin1(context.category), message});
        else
            ++sDropped;
        break;
    case QtMessages::Route::StandardError:
        if (sQtHandler)
            sQtHandler(type, context, message);
        else
            toStandardError(qFormatLogMessage(type, context, message));
        break;
    case QtMessages::Route::SystemLog:
        toSystemLog(type, qFormatLogMessage(type, context, message));
        break;
    }
}

}

QtMessages::QtMessages()
{
    const std::lock_guard<std::mutex> lock(sMutex);
    sRoute = Route::Held;
    sInstalled = true;
    // Keeps the previous handler so the destructor can restore it.
    sQtHandler = qInstallMessageHandler(&handle);
}

QtMessages::~QtMessages()
{
    const std::lock_guard<std::mutex> lock(sMutex);
    // Under any other route, SetRoute has already written out what was held.
    if (sRoute == Route::Held)
        flushHeld(Route::StandardError);
    qInstallMessageHandler(sQtHandler);
    sInstalled = false;
}

void QtMessages::SetRoute(Route route)
{
    const std::lock_guard<std::mutex> lock(sMutex);
    if (!sInstalled)
        return;
    // Switching back to Held only holds new messages; nothing is written out.
    sRoute = route;
    if (route != Route::Held)
        flushHeld(route);
}

QStringList QtMessages::Held(const QStringList &categories)
{
    const std::lock_guard<std::mutex> lock(sMutex);
    QStringList texts;
    for (const HeldMessage &message : sHeld) {
        // Categories must match exactly, and the raw message is returned, not the formatted text.
        if (categories.contains(message.category))
            texts << message.message;
    }
    return texts;
}
