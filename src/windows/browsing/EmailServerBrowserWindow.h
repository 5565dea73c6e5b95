#pragma once

#include "ui/base/BaseWindow.h"
#include "windows/browsing/EmailBrowserList.h"

#include <QPointer>
#include <functional>
#include <memory>

class ActionStatusControl;
class DefnPanel;
class EmailDisplayControl;
class EmailServerController;
class ExtdListbox;
class QLabel;
class QMimeData;
class QTimer;

// Lists the newest messages waiting on a definition's POP3 or IMAP server (small ones whole,
// large ones as their header), shows any one of them and deletes single messages on the server.
// It follows the mail-source page it was opened from and never runs the source's success or
// failure actions.
class EmailServerBrowserWindow : public BaseWindow {
    Q_OBJECT
public:
    // page: the mail-source page whose changes the browser follows; group: its current values.
    EmailServerBrowserWindow(DefnPanel *page, std::shared_ptr<DefnParams> group, const QString &title);
    ~EmailServerBrowserWindow() override;

    // The mail-source page's way in: a new browser for the group, shown and brought forward.
    static EmailServerBrowserWindow *Open(DefnPanel *page, std::shared_ptr<DefnParams> group, const QString &title);

    void RefreshParameters(std::shared_ptr<DefnParams> params) override;

    ActionStatusControl *Progress_ASC() const;
    ExtdListbox *EmailList_LB() const;
    QTimer *Idle_TM() const { return pIdleTimer; }
    QLabel *MailboxCaption_ST() const;
    QLabel *ServerDetails_ST() const;
    EmailDisplayControl *Email_EDC() const;
    QLabel *MailboxName_ST() const;
    QLabel *DetailsCaption_ST() const;
    QPushButton *Close_PB() const;
    QPushButton *Delete_PB() const;
    QPushButton *Cancel_PB() const;
    QPushButton *Download_PB() const;

    // The operation now running: 0 none, 1 loading, 2 showing, 3 deleting.
    int WindowAction() const { return pWindowAction; }
    // The summary size limit in bytes that a load takes from the preference.
    static qint32 SummarySizeLimit(const QString &preference);

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;

private:
    void Layout();
    void CreateControls();
    void Idle_TM_Action();
    void Download_PB_Action();
    void Delete_PB_Action();
    void Cancel_PB_Action();
    void Close_PB_Action();
    void Event_Activate();

    void LoadAllMail();
    void DisplayEmail(int row);
    void DeleteEmail();
    void ResetInterface();
    void Idle();
    // Runs one operation of the server and handles what it raises.
    void UTRun(int action, const std::function<void()> &work);
    bool UTHaveSource();
    bool UTAskBeforeDeleting(int row);

    EmailBrowserList::BrowserSource<EmailServerController> pSource;
    int pWindowAction = 0;
    qint32 pMessagesAvailable = 0;
    qint32 pMessagesDownloaded = 0;
    qint32 pLoadedEmail = 0;
    QPointer<DefnPanel> pParentWindow;
    QTimer *pIdleTimer = nullptr;
};
