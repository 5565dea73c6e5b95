#pragma once

#include "notification/ReferenceHandler.h"
#include "ui/base/BaseWindow.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QTextBrowser>
#include <memory>

class ActionStatusControl;
class DatabaseController;
class DefinitionPagesWindow;
class DefnPanel;
class DefnParams;
class Email;
class ExtdListbox;
class IEmailController;
class ProgressStaticText;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The view of the notification preview: it shows the letter's images from their local files and
// loads nothing else (no remote resource, no style sheet). Message values in the letter arrive
// HTML-escaped, so only the definition's own template names files here.
class PreviewHtmlView : public QTextBrowser {
public:
    explicit PreviewHtmlView(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;

    // Shows a letter at the letter editor's point sizes. Its HTML keeps only each run's HTML
    // size, which the view would read against its own default font (size 1 at seven tenths of
    // it): `pointSizes` gives the editor's size for each HTML size, under 0 for unsized text.
    void ShowLetter(const QString &html, const QMap<int, qreal> &pointSizes);
};

// Runs the definition being edited against real messages of its source, one selected message at
// a time, and shows what a run would do with it: sender and subject, the record the database mode
// would add, update, delete or read, and the notification e-mail. The database is only read and
// the source's success and failure actions are never called; only the user's test send transmits
// anything. It follows the editor's pages while it is open.
class DefinitionTestWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit DefinitionTestWindow(DefinitionPagesWindow *parent);
    ~DefinitionTestWindow() override;

    // Loads the seven groups the editor's pages hold now; again each time the editor tests.
    void Initialise();
    void RefreshParameters(std::shared_ptr<DefnParams> params) override;

    QWidget *DatabaseArea() const;
    QLabel *Caption_ST(int index) const;
    QLabel *Info_ST() const;
    ProgressStaticText *DatabaseResult_ST() const;
    ExtdListbox *Record_LB() const;
    QWidget *NotificationArea() const;
    QFrame *HTMLBorder() const;
    PreviewHtmlView *Email_HTML() const;
    QLabel *Subject_ST() const;
    QLabel *Cc_ST() const;
    QLabel *To_ST() const;
    QPushButton *ShowAttachs_PB() const;
    QPushButton *PrintEmail_PB() const;
    ProgressStaticText *NotificationResult_ST() const;
    QPushButton *SendEmail_PB() const;
    QTimer *Idle_TM() const { return pIdleTimer; }
    ActionStatusControl *Progress_ASC() const;
    QWidget *ButtonArea() const;
    QPushButton *FirstEmail_PB() const;
    QPushButton *NextEmail_PB() const;
    QPushButton *Exit_PB() const;
    QPushButton *Cancel_PB() const;
    QWidget *ButtonArea1() const;
    QLabel *EmailFrom_ST() const;
    QLabel *EmailSubject_ST() const;

    // What the window holds for the current message.
    const RecordDictionary &Record() const { return pRecord; }
    std::shared_ptr<Email> CurrentEmail() const { return pEmail; }
    QString MessageHTML() const { return pEmailMessageHTML; }
    const NotificationAttachments &Attachments() const { return pAttachments; }
    bool IsBusy() const { return pProcessingEmail || pSendingMail; }

    // The HTML view is reloaded only when the letter changed: counts the loads.
    int HtmlLoads() const { return pHtmlLoads; }

    void setVisible(bool visible) override;

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;

private:
    void Layout();
    void CreateControls();
    void Record_LB_Open();
    void ShowAttachs_PB_Action();
    void PrintEmail_PB_Action();
    void SendEmail_PB_Action();
    void Idle_TM_Action();
    void FirstEmail_PB_Action();
    void NextEmail_PB_Action();
    void Exit_PB_Action();
    void Cancel_PB_Action();
    void Event_Activate();

    QList<DefnPanel *> UTPages() const;
    qint32 UTLoadParameters(const std::shared_ptr<DefnParams> &group);
    // Takes the groups the pages sent while a step or a send ran.
    void UTTakePendingGroups();
    void UTProcess(qint32 processType);
    std::shared_ptr<Email> UTRetrieveEmail(bool firstMessage);
    void UTProcessRecord(Email &email);
    void UTBuildRecord(Email *email, const QString &recordText);
    void UTShowNotification();
    void UTShowAttachments();
    void UTSendEmail();
    void Idle();
    // A step or a send ended by cancel: the red note for its three seconds, then an empty line.
    void UTShowCancelled();
    // Closes the source after a failed or cancelled step; the next scan connects it again.
    void UTDropSourceLink();
    bool UTHaveSource();
    static bool UTHaveMessages();

    QPointer<DefinitionPagesWindow> pParentWindow;
    QString pFieldNames;
    std::shared_ptr<IEmailController> pEmailController;
    std::shared_ptr<DefnParams> pEmailSelectionDetails;
    std::shared_ptr<DefnParams> pVariables;
    std::shared_ptr<DefnParams> pFieldMappings;
    QString pMailbox;
    qint32 pMessageNo = 0;
    std::shared_ptr<DefnParams> pDatabaseSelectionDetails;
    RecordDictionary pRecord;
    std::shared_ptr<DefnParams> pNotificationEmailDetails;
    std::shared_ptr<DatabaseController> pDatabaseController;
    qint32 pDatabaseMode = 0;
    std::shared_ptr<DefnParams> pDatabaseDetails;
    std::shared_ptr<DefnParams> pEmailDetails;
    bool pBodyType = false;
    NotificationAttachments pAttachments;
    QString pEmailMessageHTML;
    std::shared_ptr<Email> pEmail;
    AttachmentCache pAttachmentCache;
    bool pSendingMail = false;
    bool pProcessingEmail = false;
    bool pHasNotificationEmail = false;
    bool pEmailEOF = false;
    NotificationAttachments pInlineGraphics;
    qint32 pRefreshProcessAction = 0;

    // The source was disconnected after a failed or cancelled step: the next scan connects it.
    bool pReconnect = false;
    // Groups the pages sent while a step or a send ran, taken in order when it ends.
    QList<std::shared_ptr<DefnParams>> pPendingGroups;
    bool pClosed = false;
    int pHtmlLoads = 0;
    QTimer *pIdleTimer = nullptr;
};
