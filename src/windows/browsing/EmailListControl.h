#pragma once

#include "notification/NotificationEmailSender.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class BaseWindow;
class ExtdListbox;
class NotificationEmail;
class NotificationEmailFolder;
class QLabel;

// The notification e-mails of one folder of the store, one row each: first recipient, decoded
// subject and, once an e-mail has failed, the label of its latest failure. Each row keeps the
// e-mail read when the row was added; the window shows, deletes and sends through it.
class EmailListControl : public QWidget, public NotificationEmailSender::Rows {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 471;
    static constexpr int kDesignHeight = 231;

    explicit EmailListControl(QWidget *parent = nullptr);

    QLabel *EmailCount_ST() const { return pCount; }
    ExtdListbox *EmailList_LB() const { return pList; }

    void Initialise(NotificationEmailFolder *store, BaseWindow *window);
    // Lists the folder's e-mail files; it is then the loaded folder.
    void Load(const QString &folder);
    // A row for the file when it lies directly in the loaded folder.
    void AddFile(const QString &file);
    void Clear();
    // Clear() when the loaded folder lies directly in the given one.
    void Clear(const QString &folder);
    void AddError(int row, const QString &text) override;
    int GetCount() const override;
    int GetSelectedIndex() const;
    std::shared_ptr<NotificationEmail> GetNotificationEmail(int row) override;
    // The store moves the row's file into "Sent Items"; the row goes only when that worked.
    void MoveToSentFolder(int row) override;
    void DeleteEmail(int row);
    QString LoadedFolder() const { return pLoadedFolder; }
    // While held (the window lists or sends from these rows), a dropped folder is not taken.
    void SetHeld(bool held) { pHeld = held; }

    // The window's answer to a key typed in the list: true when it handled the key.
    std::function<bool(const QString &key)> KeyDown;

    static inline const QString kFormatHeader = QStringLiteral("EmailFormatError");
    static inline const QString kMailboxHeader = QStringLiteral("EmailMailboxError");
    static inline const QString kTransmissionHeader = QStringLiteral("EmailTransmissionError");

signals:
    void LoadSelectedEmail(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UTUpdateCount();
    static QString UTParseErrorHeaders(const QString &headers);
    void UTRemoveRow(int row);
    void UTTwoColumns();
    void EmailList_LB_MouseMove(const QPoint &position);
    bool EmailList_LB_DropObject(const QMimeData *item);

    QString pLoadedFolder;
    bool pHeld = false;
    NotificationEmailFolder *pNotificationEmailFolder = nullptr;
    BaseWindow *pParentWindow = nullptr;
    QLabel *pCount = nullptr;
    ExtdListbox *pList = nullptr;
};
