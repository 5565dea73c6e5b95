#pragma once

#include <QObject>
#include <QString>
#include <exception>

class Thread;
class Menu;

// The application object: start-up, shut-down, the last-resort exception handler and the
// application's menu handlers.
class tbTY : public QObject {
    Q_OBJECT
public:
    tbTY();
    ~tbTY() override;

    void Event_OpenDocument(const QString &document);
    void Event_NewDocument();
    void Event_Close();
    bool Event_UnhandledException(const std::exception &error);

    // The running fiber, or nullptr on the main thread.
    Thread *CurrentThread() const;

    int MajorVersion() const;
    int MinorVersion() const;
    int Revision() const;
    QString ShortVersion() const;

    bool HasStarted() const { return pStarted; }

    // ---- menu bar and menu handlers ----
    // ---- end of menu bar and menu handlers ----

private:
    void OpenApplication(const QString &document);
    void UTBuildCharDelimiterTable();
    void UTCreateFontNameAndSizeMenu();
    void UTCreateMonthsTable(const QString &list);

    bool pStarted = false;
};

// The application object, typed as the program's own class.
tbTY *App();
