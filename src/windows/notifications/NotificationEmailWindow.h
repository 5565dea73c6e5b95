#pragma once

#include "notification/INotificationEmailWindow.h"
#include "ui/base/BaseWindow.h"

#include <QString>
#include <memory>

class ActionStatusControl;
class EmailDisplayControl;
class EmailListControl;
class ExtdListbox;
class NotificationEmailFolder;
class NotificationEmailSender;
class QMimeData;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

// "Notification Email": the daily folders of queued and sent notification e-mail on the left,
// the e-mails of the opened folder beside them, and below, behind a disclosure triangle, the
// e-mail chosen. E-mail is deleted here and queued e-mail sent by hand; at the end of a run the
// store sends today's queue through it. At most one exists; the store makes it.
class NotificationEmailWindow : public BaseWindow, public INotificationEmailWindow {
    Q_OBJECT
public:
    static constexpr int kCollapsedHeight = 278;
    static constexpr int kDesignHeight = 558;

    explicit NotificationEmailWindow(NotificationEmailFolder &store);
    ~NotificationEmailWindow() override;

    // INotificationEmailWindow
    bool IsOpen() const override;
    void DisplayFolderContents(const QString &rootFolder) override;
    void DisplayAndProcess(const QString &folder) override;
    void AddFile(const QString &file) override;

    EmailListControl *GetEmailList() const;

    ExtdListbox *Finder_LB() const;
    QWidget *Button_CV() const;
    QPushButton *DeleteFolder_PB() const;
    QPushButton *DeleteEmail_PB() const;
    QPushButton *SendAllEmail_PB() const;
    QPushButton *SendEmail_PB() const;
    EmailListControl *EmailList_NEL() const;
    ActionStatusControl *Progress_ASC() const;
    QPushButton *Cancel_PB() const;
    QToolButton *Display_DT() const;
    EmailDisplayControl *Email_EDC() const;
    QTimer *Idle_TM() const { return pIdle; }
    void Idle_TM_Action() { UTIdle(); }

    // The folders the tree has selected, and the row the display shows.
    QString CurrentEmailFolder() const { return pCurrentEmailFolder; }
    QString CurrentTodayFolder() const { return pCurrentTodayFolder; }
    int LoadedEmail() const { return pLoadedEmail; }
    bool EmailBeingSent() const;
    // A send, or the listing and sending at the end of a run, is under way: the window waits
    // inside it and holds still (no close, no other folder, no other send) until it ends.
    bool IsBusy() const { return pBusy > 0 || EmailBeingSent(); }
    bool GetAllowClose() override;
    NotificationEmailSender *Sender() const { return pSender.get(); }

    // The folder a tree row stands for.
    static QString RowFolder(const QTreeWidgetItem *row);

    // Makes the notification e-mail store open this window.
    static void Register();

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;

private:
    class BusyScope;

    void Layout();
    void CreateControls();
    void CreateFinder();
    void Event_EnableMenuItems();
    bool _FilePrint_Action();

    void UTIdle();
    void UTCollapseWindow();
    void UTExpandWindow();
    void Display_DT_Action(bool open);
    void Email_EDC_DropObject(const QMimeData *item);
    bool EmailList_NEL_KeyDown(const QString &key);
    void Cancel_PB_Action();

    // The folder tree.
    void Finder_LB_Change();
    void Finder_LB_DoubleClick();
    void UTOpenEmailFolder();
    bool Finder_LB_KeyDown(const QString &key);
    bool Finder_LB_DragRow(QMimeData *drag);
    void UTExpandFolder(QTreeWidgetItem *row);
    void UTCollapseFolder(QTreeWidgetItem *row);
    void UTLoadEmail(int row);
    void UTDeleteFolder();
    void UTDeleteEmail();
    QTreeWidgetItem *UTAddFolderRow(QTreeWidgetItem *parent, const QString &folder, bool daily);

    // Sending.
    void UTSendFromButton(bool all);
    void UTSendSingleEmail(int row);
    void UTSendAllEmail();
    void UTDispatchMode(bool on);

    NotificationEmailFolder *pNotificationEmailFolder = nullptr;
    QString pCurrentEmailFolder;
    QString pCurrentTodayFolder;
    std::unique_ptr<NotificationEmailSender> pSender;
    int pLastHeight = kDesignHeight;
    int pLoadedEmail = 0;
    QTimer *pIdle = nullptr;
    bool pClosed = false;
    int pBusy = 0;
    // Rows are being filled in by the program: their selection and expansion are not the user's.
    bool pFilling = false;
};
