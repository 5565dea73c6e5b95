#pragma once

#include "windows/shared/DefnPanel.h"

#include <QPointer>
#include <functional>

class BaseWindow;
class EmailParams;
class EncodingsPopupMenu;
class ExtdPopupMenu;
class FieldEditor;
class FileStaticText;
class MailboxNamePopupMenu;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class RoundRectangle;

// The editor's page for where a definition's messages come from (the group "EmailDetails"):
// a POP3 server, an IMAP server, a desktop mail client or mail files, what is done with a
// message afterwards, and the encoding of incoming mail. Four radio buttons choose the source;
// each source has its own page of a page panel, shown by the mode:
//   mode 0 none (first page, disabled), 1 POP3 (page 0), 2 IMAP (page 1), 3 mail client
//   (page 3), 4 mail files (page 2).
// The mailbox menus follow the lists the page publishes under "IMAPServerMailboxNames" and
// "ClientMailboxNames" for the window that holds it.
class EmailPanel : public DefnPanel {
    Q_OBJECT
public:
    explicit EmailPanel(QWidget *parent = nullptr);
    ~EmailPanel() override;

    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    // Compares the group with its mail source: a stale mailbox list is replaced, a mailbox
    // that is gone becomes "None", a lost mail file is reported. Findings go to gError.
    void Validate() override;
    std::shared_ptr<DefnParams> Save() override;
    bool Complete() override;
    void SetInitialFocus() override;
    void Idle() override;
    qint32 GetMode() override;
    // Offers to set the Eudora folders in the preferences when they are not set.
    virtual void CheckEudoraPreferences();

    // The mail browsers are built elsewhere and reach the page through these makers: each gets
    // the page (which the browser listens to) and its current values (the server browser its
    // title too) and returns its window. While a maker is unset its buttons stay disabled.
    using ServerBrowserMaker =
        std::function<BaseWindow *(DefnPanel *page, std::shared_ptr<DefnParams> values, const QString &title)>;
    using EmailBrowserMaker = std::function<BaseWindow *(DefnPanel *page, std::shared_ptr<DefnParams> values)>;
    static void SetBrowserMakers(ServerBrowserMaker server, EmailBrowserMaker email);

    // The page's own Close: closes the browsers it opened and leaves the hub. The window that
    // holds the page runs it when it closes; the page's end runs it too.
    void Event_Close();

    // Controls, by their names.
    RoundRectangle *EmailDetails_RT() const { return pEmailDetails_RT; }
    QStackedWidget *EmailDetails_PP() const { return pEmailDetails_PP; }
    QLabel *Caption_ST(int index) const;
    QRadioButton *EmailMode_RB(int index) const;
    EncodingsPopupMenu *Encodings_PM() const { return pEncodings_PM; }
    FieldEditor *POP3ServerHost_EF() const { return pPOP3ServerHost_EF; }
    FieldEditor *POP3ServerAccount_EF() const { return pPOP3ServerAccount_EF; }
    FieldEditor *POP3ServerPassword_EF() const { return pPOP3ServerPassword_EF; }
    QCheckBox *POP3ServerDelete_CB() const { return pPOP3ServerDelete_CB; }
    QCheckBox *POP3SSLProtocol_CB() const { return pPOP3SSLProtocol_CB; }
    QPushButton *TestPOP3Server_PB() const { return pTestPOP3Server_PB; }
    FieldEditor *IMAPServerHost_EF() const { return pIMAPServerHost_EF; }
    FieldEditor *IMAPServerAccount_EF() const { return pIMAPServerAccount_EF; }
    FieldEditor *IMAPServerPassword_EF() const { return pIMAPServerPassword_EF; }
    MailboxNamePopupMenu *IMAPServerInputMailbox_PM() const { return pIMAPServerInputMailbox_PM; }
    MailboxNamePopupMenu *IMAPServerSuccessOutputMailbox_PM() const { return pIMAPServerSuccessOutputMailbox_PM; }
    MailboxNamePopupMenu *IMAPServerFailedOutputMailbox_PM() const { return pIMAPServerFailedOutputMailbox_PM; }
    QCheckBox *IMAPSSLProtocol_CB() const { return pIMAPSSLProtocol_CB; }
    QPushButton *RefreshIMAPMailboxes_PB() const { return pRefreshIMAPMailboxes_PB; }
    QPushButton *TestIMAPServer_PB() const { return pTestIMAPServer_PB; }
    FileStaticText *EmailFile_ST() const { return pEmailFile_ST; }
    QPushButton *SelectEmailFile_PB() const { return pSelectEmailFile_PB; }
    QPushButton *SelectEmailFolder_PB() const { return pSelectEmailFolder_PB; }
    QPushButton *TestEmailFile_PB() const { return pTestEmailFile_PB; }
    QCheckBox *IgnoreDeleted_CB() const { return pIgnoreDeleted_CB; }
    QCheckBox *IgnoreRead_CB() const { return pIgnoreRead_CB; }
    QCheckBox *ProcessRead_CB() const { return pProcessRead_CB; }
    ExtdPopupMenu *EmailClientName_PM() const { return pEmailClientName_PM; }
    MailboxNamePopupMenu *EmailClientInputMailbox_PM() const { return pEmailClientInputMailbox_PM; }
    MailboxNamePopupMenu *EmailClientSuccessOutputMailbox_PM() const { return pEmailClientSuccessOutputMailbox_PM; }
    MailboxNamePopupMenu *EmailClientFailedOutputMailbox_PM() const { return pEmailClientFailedOutputMailbox_PM; }
    QPushButton *TestEmailClient_PB() const { return pTestEmailClient_PB; }

    // The browsers the page opened last (they may have closed since), for the editor's tests.
    BaseWindow *ServerBrowserWindow() const { return pServerBrowserWindow; }
    BaseWindow *EmailBrowserWindow() const { return pEmailBrowserWindow; }

signals:
    // Locks (false) or frees (true) the editor while IMAP mailbox names load; a non-empty
    // message is shown in the editor's status strip meanwhile.
    void EnableWizard(bool flag, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Construction and layout (EmailPanel.cpp).
    void CreateControls();
    void CreatePOP3Page(QWidget *page);
    void CreateIMAPPage(QWidget *page);
    void CreateFilesPage(QWidget *page);
    void CreateClientPage(QWidget *page);
    // The host, account and password fields of the POP3 or IMAP page, the fields from the column.
    void CreateServerFields(QWidget *page, const QString &kind, int passwordCaption, int column, int hostTop,
                            int accountTop);
    // The SSL check box with its label and the "Test Server" button of the POP3 or IMAP page.
    void CreateSSLAndTest(QWidget *page, const QString &kind, int caption, int sslTop, int testTop);
    // The heading and the success and failure mailbox menus under it, from the top given; the
    // menus are named "<prefix>SuccessOutputMailbox_PM" and "<prefix>FailedOutputMailbox_PM".
    std::pair<MailboxNamePopupMenu *, MailboxNamePopupMenu *> CreateTransferMenus(QWidget *page, int top,
                                                                                 const QList<int> &captions,
                                                                                 const QString &prefix,
                                                                                 const QString &source);
    QLabel *AddCaption(QWidget *parent, int index, const QString &text);
    FieldEditor *AddField(QWidget *parent, const QString &name, const QString &help, bool password);
    QCheckBox *AddCheckBox(QWidget *parent, const QString &name, const QString &help);
    MailboxNamePopupMenu *AddMailboxMenu(QWidget *parent, const QString &name, const QString &notifyName,
                                         const QString &help);
    QPushButton *AddButton(QWidget *parent, const QString &name, const QString &caption, const QString &help,
                           int pixels);

    // Handlers of the controls (EmailPanelEvents.cpp).
    void MarkChanged();
    void EmailMode_RB_Action(int index);
    void EmailClientName_PM_Change();
    void TestPOP3Server_PB_Action();
    void TestIMAPServer_PB_Action();
    void RefreshIMAPMailboxes_PB_Action();
    void TestEmailClient_PB_Action();
    void SelectEmailFile_PB_Action();
    void SelectEmailFolder_PB_Action();
    void MailboxMenus_Open();
    void MailboxMenus_Close();

    // The page's routines (EmailPanelEvents.cpp).
    void ChangeModeSettings(qint32 mode);
    void WriteValues(DefnParams &group);
    void UTSetClientMailboxNames(const QString &names, const QString &notifyName);
    void UTSetIMAPMailboxNames(const QString &names, const QString &notifyName);
    void AdjustEmailClientMenu(ExtdPopupMenu *menu);
    void AdjustEmailEncodingsMenu(const QString &clientName);
    void UTEnabled(bool enabled);
    void UTRefreshIMAPMailboxMenu();
    void UTOpenServerBrowser(const QString &title);
    void UTOpenClientFileBrowser();
    void UTCloseBrowserWindows();
    QString UTSelectEmailFile(const QString &current);
    QString UTSelectEmailFolder(const QString &current);
    void UTTakeChosenItem(const QString &chosen);
    // Selects a row of the client menu without running its handler again.
    void UTSelectClientRow(int row);
    // Validation of the mailboxes of an IMAP server or a mail client against its source.
    void UTValidateMailboxes(bool imap);
    // Whether the client can be asked; says why not (through gError: collected, or shown at
    // once) when it can not.
    bool UTClientUsable(const QString &client, bool showNow);

    qint32 pEmailMode = 0;
    QString pClientMailboxNames;
    qint32 pOrigMenuIndex = 0;
    QPointer<BaseWindow> pServerBrowserWindow;
    QPointer<BaseWindow> pEmailBrowserWindow;
    QString pIMAPMailboxNames;
    // The window the mailbox menus are registered under with the hub, once they are.
    QPointer<QWidget> pHubWindow;
    bool pMenusOpen = false;
    bool pClientChoiceRunning = false;

    RoundRectangle *pEmailDetails_RT = nullptr;
    QStackedWidget *pEmailDetails_PP = nullptr;
    QList<QLabel *> pCaptions;
    QList<QRadioButton *> pEmailMode_RB;
    EncodingsPopupMenu *pEncodings_PM = nullptr;
    FieldEditor *pPOP3ServerHost_EF = nullptr;
    FieldEditor *pPOP3ServerAccount_EF = nullptr;
    FieldEditor *pPOP3ServerPassword_EF = nullptr;
    QCheckBox *pPOP3ServerDelete_CB = nullptr;
    QCheckBox *pPOP3SSLProtocol_CB = nullptr;
    QPushButton *pTestPOP3Server_PB = nullptr;
    FieldEditor *pIMAPServerHost_EF = nullptr;
    FieldEditor *pIMAPServerAccount_EF = nullptr;
    FieldEditor *pIMAPServerPassword_EF = nullptr;
    MailboxNamePopupMenu *pIMAPServerInputMailbox_PM = nullptr;
    MailboxNamePopupMenu *pIMAPServerSuccessOutputMailbox_PM = nullptr;
    MailboxNamePopupMenu *pIMAPServerFailedOutputMailbox_PM = nullptr;
    QCheckBox *pIMAPSSLProtocol_CB = nullptr;
    QPushButton *pRefreshIMAPMailboxes_PB = nullptr;
    QPushButton *pTestIMAPServer_PB = nullptr;
    FileStaticText *pEmailFile_ST = nullptr;
    QPushButton *pSelectEmailFile_PB = nullptr;
    QPushButton *pSelectEmailFolder_PB = nullptr;
    QPushButton *pTestEmailFile_PB = nullptr;
    QCheckBox *pIgnoreDeleted_CB = nullptr;
    QCheckBox *pIgnoreRead_CB = nullptr;
    QCheckBox *pProcessRead_CB = nullptr;
    ExtdPopupMenu *pEmailClientName_PM = nullptr;
    MailboxNamePopupMenu *pEmailClientInputMailbox_PM = nullptr;
    MailboxNamePopupMenu *pEmailClientSuccessOutputMailbox_PM = nullptr;
    MailboxNamePopupMenu *pEmailClientFailedOutputMailbox_PM = nullptr;
    QPushButton *pTestEmailClient_PB = nullptr;
};
