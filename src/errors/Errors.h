#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ErrorList;
class FileIOException;
class QDialog;
class QWidget;
class RuntimeException;

// The error collector: builds messages from templates, keeps one list of messages per thread
// and shows a thread's list in an error window. The one instance lives in gError.
class Errors {
public:
    Errors();
    ~Errors();
    Errors(const Errors &) = delete;
    Errors &operator=(const Errors &) = delete;

    // "level;Title;Body" from a "Title;Body" template; warnings too (Append drops them when the
    // preference hides warnings).
    QString BuildMessage(const QString &messageTemplate, qint32 level, const QString &arguments) const;
    // Joins outside texts (file names, reasons, server replies) into one argument text; a ";"
    // inside a text would split it, and in a built message end its field, so it becomes "\uFF1B".
    static QString Arguments(const QStringList &texts);

    // The n-th "*" of the text takes the n-th field; a "*" without a field stays. The fields are
    // never searched for "*" themselves.
    static QString FillPlaceholders(const QString &text, const QStringList &fields);

    // The substituted body alone; never suppressed.
    QString BuildMessageText(const QString &messageTemplate, const QString &arguments) const;

    void Append(const QString &message);
    void Append(const QString &messageTemplate, qint32 level, const QString &arguments);
    void Append(const RuntimeException &exception);

    // Shows the thread's list (a sheet on the window when one is given) and returns its highest
    // level; after a fatal message the program quits. The quit ends the event loop only once
    // the caller returns: a caller that goes on must look at fatalShown first.
    qint32 Display(QWidget *window = nullptr);
    void Display(const QString &messageTemplate, qint32 level, const QString &arguments);
    qint32 Display(const QString &messageTemplate, qint32 level, const QString &arguments, QWidget *window);
    void Display(const RuntimeException &exception);
    qint32 Display(const RuntimeException &exception, QWidget *window);
    // "Unable to read file" with the file's name and the reason, at level 2; a sheet on the
    // window when one is given. fileName replaces the name the exception carries when given.
    qint32 DisplayUnreadableFile(const FileIOException &error, QWidget *window = nullptr, const QString &fileName = QString());

    // Whether a fatal message has been shown: the program is ending.
    bool fatalShown() const { return pFatalShown; }

    void Clear();
    std::shared_ptr<ErrorList> GetErrorList() const;
    qint32 GetMaxLevel() const;
    // Index of the thread's last message, -1 when it has none; not the number of messages.
    qint32 GetErrorCount() const;

    // What a fatal message does once its window has closed; tests replace it.
    using QuitHandler = std::function<void(int exitCode)>;
    static void SetQuitHandler(QuitHandler handler);

    // Makes the window that shows a list: a sheet on parent (standing alone when there is
    // none) while a program window is open, else a modal window. The error windows live above
    // this layer and register their maker at start-up; without one nothing is shown.
    using WindowMaker = std::function<QDialog *(std::shared_ptr<ErrorList> list, bool asSheet, QWidget *parent)>;
    static void SetWindowMaker(WindowMaker maker);
    // Reads whether warnings are shown; the preferences store, above this layer, sets it.
    using WarningsSetting = std::function<bool()>;
    static void SetWarningsSetting(WarningsSetting setting);
    // With nobody at the screen the messages go here ("level;Title;Body", in order) in place of
    // a window, so that nothing waits on a window; an empty sink shows windows again.
    using UnattendedSink = std::function<void(const QStringList &messages)>;
    static void SetUnattendedSink(UnattendedSink sink);
    static bool IsUnattended();

private:
    static qint64 ThreadKey();
    static bool WarningsShown();
    static bool IsWarning(const QString &message);
    static bool AnyWindowOpen();
    static QString Substitute(QString text, const QString &arguments);
    void WatchThread(qint64 key);

    QHash<qint64, std::shared_ptr<ErrorList>> pThreadMessages;
    bool pFatalShown = false;
    QSet<qint64> pWatchedThreads;
    // Context of the connections that drop a list when its thread goes.
    std::unique_ptr<QObject> pContext;
};
