#pragma once

#include "windows/shared/DefnPanel.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>

class FieldEditor;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The notification page: switches the notification e-mail on and off, takes its From address
// and send mode, and keeps the letter and its To, Cc and Subject lines that the template editor
// hands back, writing them into "NotificationEmailDetails" only when the page is saved.
class NotificationEmailPanel : public DefnPanel {
    Q_OBJECT
public:
    explicit NotificationEmailPanel(QWidget *parent = nullptr);
    ~NotificationEmailPanel() override;

    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    void Validate() override;
    std::shared_ptr<DefnParams> Save() override;
    bool Complete() override;
    void SetInitialFocus() override;

    QCheckBox *NotificationSendEmail_CB() const { return pNotificationSendEmail_CB; }
    QPushButton *NotificationMessage_PB() const { return pNotificationMessage_PB; }
    QLabel *Caption_ST(int index) const;
    FieldEditor *NotificationFromAddress_EF() const { return pNotificationFromAddress_EF; }
    QGroupBox *SendMode_GB() const { return pSendMode_GB; }
    QRadioButton *NotificationSendMode_RB(int index) const;

    // The template editor loads its letter from here and hands it back when it was changed.
    void GetEmailMessage(QString &text, QByteArray &styles, QString &alignments, QString &to, QString &cc,
                         QString &subject) const;
    void SetEmailMessage(const QString &text, const QByteArray &styles, const QString &alignments, const QString &html,
                         const QString &to, const QString &cc, const QString &subject);
    // Closes the template editor opened from the page, through its own close handling.
    void TerminateEditorWindow();
    // The letter's text, for the variable references it holds.
    QString GetEmailText() const;
    // The template editor opened by "Edit Template Message": none until that window registers
    // how it is made; nothing opens without it.
    using EditorMaker = std::function<QWidget *(NotificationEmailPanel &page)>;
    static void SetEditorMaker(EditorMaker maker);
    QWidget *EditorWindow() const { return pEmailLetterWindow; }

private:
    void CreateControls();
    void NotificationSendEmail_CB_Action();
    void NotificationMessage_PB_Action();
    void NotificationFromAddress_EF_TextChanged();
    void NotificationFromAddress_EF_Open();
    void NotificationSendMode_RB_Action();
    void ChangeSettings();
    void UTWrite(DefnParams &group);

    QCheckBox *pNotificationSendEmail_CB = nullptr;
    QPushButton *pNotificationMessage_PB = nullptr;
    QLabel *pCaption_ST[2] = {};
    FieldEditor *pNotificationFromAddress_EF = nullptr;
    QGroupBox *pSendMode_GB = nullptr;
    QButtonGroup *pSendModes = nullptr;

    bool pSendNotification = false;
    QString pMessageText;
    QByteArray pMessageStyles;
    QString pMessageAlignments;
    QPointer<QWidget> pEmailLetterWindow;
    QString pMessageHTML;
    QString pMessageToAddress;
    QString pMessageSubject;
    QString pMessageCcAddress;
};
