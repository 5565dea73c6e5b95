/*
 * Builds "level;Title;Body" messages from templates, keeps them per thread in an ErrorList keyed
 * by thread id, and shows them. Display reads the calling thread's list, gives it to the
 * unattended sink or to a dialog from the window maker, clears it, and quits on level 3. The quit,
 * window, warnings and unattended hooks are process-wide and set beforehand. A thread's list is
 * dropped when its Thread finishes or is destroyed.
 */
#include "errors/Errors.h"

#include "BuildInfo.h"
#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/FileIOException.h"
#include "platform/DialogSeam.h"
#include "platform/RuntimeException.h"
#include "platform/Thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace {

// Function-local statics: each hook is shared by all Errors objects and threads, and stays empty
// until its setter runs.
Errors::QuitHandler &quitHandler()
{
    static Errors::QuitHandler handler;
    return handler;
}

Errors::WindowMaker &windowMaker()
{
    static Errors::WindowMaker maker;
    return maker;
}

Errors::UnattendedSink &unattendedSink()
{
    static Errors::UnattendedSink sink;
    return sink;
}

Errors::WarningsSetting &warningsSetting()
{
    static Errors::WarningsSetting setting;
    return setting;
}

// QCoreApplication::exit only asks the event loop to end, then returns to the caller.
void quitProgram(int exitCode)
{
    if (quitHandler())
        quitHandler()(exitCode);
    else
        QCoreApplication::exit(exitCode);
}

}

// pContext is the context of WatchThread's connections; it is destroyed with this object, which
// cuts them, so no drop runs after this object is gone.
Errors::Errors() : pContext(std::make_unique<QObject>()) {}

Errors::~Errors() = default;

void Errors::SetQuitHandler(QuitHandler handler)
{
    quitHandler() = std::move(handler);
}

void Errors::SetWindowMaker(WindowMaker maker)
{
    windowMaker() = std::move(maker);
}

void Errors::SetWarningsSetting(WarningsSetting setting)
{
    warningsSetting() = std::move(setting);
}

void Errors::SetUnattendedSink(UnattendedSink sink)
{
    unattendedSink() = std::move(sink);
}

bool Errors::IsUnattended()
{
    return static_cast<bool>(unattendedSink());
}

qint64 Errors::ThreadKey()
{
    return Thread::CurrentThreadId();
}

// A built message of level 1 or less; a plain sentence without a level is not one.
bool Errors::IsWarning(const QString &message)
{
    bool isNumber = false;
    // The whole trimmed first field must be a number: "1" and "-2" are warnings, but "1x" is not,
    // though LevelOf reads 1 from it.
    const int level = message.section(kSemiColon, 0, 0).trimmed().toInt(&isNumber);
    return isNumber && level <= 1;
}

bool Errors::WarningsShown()
{
    return !warningsSetting() || warningsSetting()();
}

QString Errors::Substitute(QString text, const QString &arguments)
{
    // With no arguments, every "*" is replaced by nothing; with one field (no ";"), every "*" gets
    // the same text.
    const QStringList fields = arguments.isEmpty() ? QStringList() : arguments.split(kSemiColon);
    if (fields.size() < 2)
        return text.replace(QLatin1Char('*'), arguments);
    // Two or more fields fill the stars in turn: "2;T;* as *" with "a;b" gives "2;T;a as b". Stars
    // beyond the last field stay.
    return FillPlaceholders(text, fields);
}

QString Errors::FillPlaceholders(const QString &text, const QStringList &fields)
{
    // One pass over the template alone: a "*" inside a name (a script, a definition) is text.
    QString output;
    qsizetype next = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('*') && next < fields.size())
            output += fields.at(next++);
        else
            output += c;
    }
    return output;
}

QString Errors::BuildMessage(const QString &messageTemplate, qint32 level, const QString &arguments) const
{
    // A warning is built whatever the preference says, so an exception or a report that carries
    // it keeps its text; only adding it to the list for display is suppressed (Append).
    QString body = messageTemplate;
    // This runs before the arguments go in, so a "+" inside an argument value stays as it is.
    body.replace(QLatin1Char('+'), QLatin1String(BuildInfo::kProductName));
    // The level becomes the first field, so the template's own first field becomes the title.
    return Substitute(QString::number(level) + kSemiColon + body, arguments);
}

QString Errors::Arguments(const QStringList &texts)
{
    QStringList safe;
    safe.reserve(texts.size());
    for (QString text : texts)
        safe.append(text.replace(kSemiColon, QStringLiteral("\uFF1B")));
    return safe.join(kSemiColon);
}

QString Errors::BuildMessageText(const QString &messageTemplate, const QString &arguments) const
{
    // All after the title, as a built message's body.
    QString body = messageTemplate.section(kSemiColon, 1);
    body.replace(QLatin1Char('+'), QLatin1String(BuildInfo::kProductName));
    return Substitute(body, arguments);
}

void Errors::Append(const QString &message)
{
    // A suppressed warning never reaches the list, so it cannot raise the thread's level.
    if (message.isEmpty() || (IsWarning(message) && !WarningsShown()))
        return;
    const qint64 key = ThreadKey();
    auto it = pThreadMessages.find(key);
    if (it != pThreadMessages.end())
        (*it)->AddMessage(message);
    else
        pThreadMessages.insert(key, std::make_shared<ErrorList>(message));
    WatchThread(key);
}

void Errors::Append(const QString &messageTemplate, qint32 level, const QString &arguments)
{
    Append(BuildMessage(messageTemplate, level, arguments));
}

void Errors::Append(const RuntimeException &exception)
{
    Append(exception.Message);
}

bool Errors::AnyWindowOpen()
{
    // The active window is null while the program is not in front, so any visible plain or tool
    // window also counts.
    if (QApplication::activeWindow())
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isVisible())
            continue;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Window || type == Qt::Tool)
            return true;
    }
    return false;
}

qint32 Errors::Display(QWidget *window)
{
    const std::shared_ptr<ErrorList> list = GetErrorList();
    if (!list)
        return 0;
    const qint32 level = list->GetMaxLevel();
    // A list of level 0 or less is neither shown nor cleared, so its messages stay in the list.
    if (level <= 0)
        return level;

    if (unattendedSink()) {
        const QStringList messages = list->GetMessages();
        unattendedSink()(messages);
    } else if (windowMaker()) {
        // A sheet on the given window; without one it stands alone, modal to the program.
        const bool asSheet = AnyWindowOpen();
        // The dialog is parented to the given widget's top-level window only when shown as a
        // sheet; otherwise it has no parent.
        QPointer<QDialog> dialog = windowMaker()(list, asSheet, asSheet && window ? window->window() : nullptr);
        DialogSeam::Exec(dialog);
        // The parent window may have gone while the dialog was up, taking the dialog with it.
        delete dialog.data();
    }

    // The list is cleared even when neither a sink nor a window maker is set, so those messages go
    // unshown.
    Clear();
    if (level == 3) {
        pFatalShown = true;
        // A start by a scheduler learns from the exit status that nothing was done.
        quitProgram(IsUnattended() ? 1 : 0);
    }
    // This line is reached after a fatal message too, because the quit request returns here, and
    // the caller still gets 3.
    return level;
}

void Errors::Display(const QString &messageTemplate, qint32 level, const QString &arguments)
{
    Append(messageTemplate, level, arguments);
    Display();
}

qint32 Errors::Display(const QString &messageTemplate, qint32 level, const QString &arguments, QWidget *window)
{
    Append(messageTemplate, level, arguments);
    return Display(window);
}

void Errors::Display(const RuntimeException &exception)
{
    Append(exception);
    Display();
}

qint32 Errors::Display(const RuntimeException &exception, QWidget *window)
{
    Append(exception);
    return Display(window);
}

qint32 Errors::DisplayUnreadableFile(const FileIOException &error, QWidget *window, const QString &fileName)
{
    // A given fileName overrides the one in the exception; Arguments keeps a semicolon in the name
    // or the reason from splitting the fields.
    return Display(QStringLiteral("Unable to read file;+ is unable to read file '*' because *."), 2,
                   Arguments({fileName.isEmpty() ? error.GetFileName() : fileName, error.GetReason()}), window);
}

void Errors::Clear()
{
    pThreadMessages.remove(ThreadKey());
}

std::shared_ptr<ErrorList> Errors::GetErrorList() const
{
    return pThreadMessages.value(ThreadKey());
}

qint32 Errors::GetMaxLevel() const
{
    const std::shared_ptr<ErrorList> list = GetErrorList();
    return list ? list->GetMaxLevel() : 0;
}

qint32 Errors::GetErrorCount() const
{
    const std::shared_ptr<ErrorList> list = GetErrorList();
    // The -1 returned with no list matches GetMessageCount's last index, where one message gives
    // 0.
    return list ? list->GetMessageCount() : -1;
}

void Errors::WatchThread(qint64 key)
{
    Thread *thread = Thread::Current();
    // A thread without a Thread object is never watched, so its list stays until Clear.
    if (!thread || pWatchedThreads.contains(key))
        return;
    // Thread ids are never reused, so a finished thread's list could never be read again.
    pWatchedThreads.insert(key);
    const auto drop = [this, key] {
        pThreadMessages.remove(key);
        pWatchedThreads.remove(key);
    };
    // Both signals may fire; the second drop finds nothing left to remove.
    QObject::connect(thread, &Thread::Finished, pContext.get(), drop);
    QObject::connect(thread, &QObject::destroyed, pContext.get(), drop);
}
