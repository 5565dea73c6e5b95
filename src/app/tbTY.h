#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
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
    // A later start of the program with the same documents folder handed its request over:
    // "start", or "start option" when the Option key was held.
    void Event_StartRequested(const QByteArray &request);
    // Why this copy cannot serve a later start's request, asked before it is answered; empty when
    // it can. A copy without a display cannot show its window.
    QString StartRequestRefusal(const QByteArray &request) const;

    // The running fiber, or nullptr on the main thread.
    Thread *CurrentThread() const;

    int MajorVersion() const;
    int MinorVersion() const;
    int Revision() const;
    QString ShortVersion() const;

    bool HasStarted() const { return pStarted; }

    // Start-up's table and menu builders; public so that tests can run them alone.
    void UTBuildCharDelimiterTable();
    void UTCreateFontNameAndSizeMenu();
    void UTCreateMonthsTable(const QString &list);

    // ---- menu bar and menu handlers ----
    // The application's menu bar (nullptr until start-up installs it) and its handlers.
    Menu *MenuBar() const;
    void SetMenuBar(Menu *menuBar);
    // Binds the application's commands by name; start-up calls it after SetMenuBar.
    void _ApplicationAddMenuHandlers();
    // The application's enabling step, run at every menu update.
    virtual void Event_EnableMenuItems();

    // Each returns true when it handled the command.
    virtual bool _FileQuit_Action();
    virtual bool _AppleAbout_Action();
    virtual bool _HelpSupport_Action();
    virtual bool _HelpHomepage_Action();
    // Opens a viewer for a text file the user picks; no menu item issues it.
    virtual bool _HelpDisplayText_Action();
    virtual bool _FileCloseWindow_Action();
    virtual bool _EditPreferences_Action();
    virtual bool _FilePageSetup_Action();
    virtual bool _FileDefnControl_Action();
    virtual bool _FileBASICScriptMaint_Action();
    virtual bool _FileProcessingReports_Action();
    virtual bool _FileNotificationEmail_Action();
    virtual bool _OnlineManualPart1_Action();
    virtual bool _OnlineManualPart2_Action();
    virtual bool _OnlineManualPart3_Action();
    virtual bool _OnlineManualPart4_Action();
    virtual bool _OnlineManualPart5_Action();
    virtual bool _OnlineManualPart6_Action();
    virtual bool _OnlineManualPart7_Action();
    virtual bool _HelpCheckforNewVersion_Action();
    virtual bool _FileSQLScriptMaint_Action();
    virtual bool _HelpFeedback_Action();
    virtual bool _EditSelectAll_Action();
    virtual bool _OnlineManualPart9_Action();
    virtual bool _HelpScreenCasts_Action();
    // Process Definition(s) from any window in front: the queued definitions, as the
    // definition-control window's button processes them.
    virtual bool _DefnProcess_Action();
    // ---- end of menu bar and menu handlers ----

private:
    static bool hasVisibleWindow();
    void OpenApplication(const QString &document);
    // Whether a start processes at once: auto-start on and the Option key up (then a processing
    // list that is not empty decides).
    static bool AutoStartPreferred(bool optionHeld);
    // Whether a later start's request is a run of the processing list, not the window.
    static bool RequestProcesses(bool optionHeld);
    // Whether anybody is expected at the screen: where messages, questions and Qt's notices go.
    // Without a display nobody ever is.
    static void SetUnattended(bool unattended);
    // Start-up without a display where it would open the main window: it says why and ends.
    static void RefuseWithoutDisplay(bool optionHeld, bool listEmpty);
    // Decides, once the preferences are known, whether anybody is expected at the screen, and
    // says what the preferences store met while it read its files.
    static void SettleAttendance(const QStringList &preferencesMessages);
    void ServeStartRequest(bool optionHeld);

    bool pStarted = false;
    bool pStartupDone = false;
    QList<QByteArray> pPendingRequests;
    // A fatal message ended start-up: the program ends without writing anything.
    bool pStopped = false;
};

// The application object, typed as the program's own class.
tbTY *App();

namespace Globals {
// Drops every singleton, table and menu start-up made; the end of the process and tests call it.
void ReleaseAll();
}
