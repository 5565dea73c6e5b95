#pragma once

#include "ui/base/HeldWindow.h"
#include "ui/base/Idler.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Idle;
class INotificationEmailWindow;
class NotificationEmail;
class NotificationEmailSender;

// The store of notification e-mail: "Notifications" in the documents folder, with one daily
// folder ("yyyy-MM-dd Notifications") per day holding "Queued Items" and "Sent Items". Each
// e-mail is one "Email <ticks>.tyEs" file. The one instance lives in gNotificationEmailFolder;
// its 5000 ms tick keeps today's folders in place and deletes old e-mail in minute 0 of each
// hour. Paths are absolute; an empty path is no item.
class NotificationEmailFolder : public Idler {
public:
    NotificationEmailFolder();
    ~NotificationEmailFolder() override;
    NotificationEmailFolder(const NotificationEmailFolder &) = delete;
    NotificationEmailFolder &operator=(const NotificationEmailFolder &) = delete;

    // A new file in today's "Queued Items"; the open window's list is told. Returns the file.
    virtual QString WriteQueuedEmailFile(const QString &text);
    // Saves the e-mail in place when it already lies in a "Queued Items" folder, otherwise
    // queues it as a new file and sets its File. NotificationEmailException on failure.
    virtual void WriteQueuedEmailFile(NotificationEmail &email);
    virtual QString WriteSentEmailFile(const QString &text);
    // Moves a queued file into "Sent Items" (or "Errored Items") of its own daily folder.
    virtual void MoveQueuedToSentEmailFile(const QString &file);
    virtual void MoveQueuedToErroredEmailFile(const QString &file);

    virtual bool CheckIfAEmailFolder(const QString &item);
    virtual bool CheckIfAEmailFile(const QString &item);
    virtual bool CheckIfADailyFolder(const QString &item);
    virtual QString GetFolder() { return pFolder; }
    virtual void DeleteFolder(const QString &item);
    virtual void DeleteFile(const QString &item);
    // Deletes sent e-mail files older than FilesNotificationEmailDays days ("Never": none), and
    // daily folders left without e-mail. Queued and errored e-mail is never deleted.
    virtual void DeleteEmail();
    virtual void ForceUpdate();

    // True when a "Queued Items" folder of any day holds an e-mail file.
    virtual bool HasEmailToSend();
    // The "Queued Items" folders that hold e-mail, oldest day first.
    virtual QStringList GetQueuedFolders();
    // Has the window show and send the queued e-mail of every day; without a window the store
    // sends the folders itself.
    virtual void DisplayAndProcessEmail();
    virtual bool HasNotificationEmailWindow();
    // The store's window, made through the factory when none is open (nullptr without one).
    virtual INotificationEmailWindow *GetNotificationEmailWindow();

    QString TodaysFolder() const { return pTodaysFolder; }
    QString TodaysQueuedFolder() const { return pTodaysQueuedFolder; }
    QString TodaysSentFolder() const { return pTodaysSentFolder; }

    // The window is a later part of the program; it registers how it is made.
    using WindowFactory = std::function<INotificationEmailWindow *(NotificationEmailFolder &)>;
    static void SetWindowFactory(WindowFactory factory);
    // The store's clock (today's folders, retention); tests fix it.
    using Clock = std::function<QDateTime()>;
    static void SetClock(Clock clock);
    static QDateTime Now();

    static inline const QString kQueuedItems = QStringLiteral("Queued Items");
    static inline const QString kSentItems = QStringLiteral("Sent Items");
    static inline const QString kErroredItems = QStringLiteral("Errored Items");

private:
    void Idle() override;
    void UTCheckFolderStructure();
    QString UTCreateFolder(const QString &parent, const QString &name);
    QString UTWriteEmailFile(const QString &text, const QString &folder);
    void UTMoveQueuedEmailFile(const QString &file, const QString &folderName);
    QString UTMessage(const char *messageTemplate, const QString &argument) const;

    QString pFolder;
    QDateTime pFolderDate;
    QString pTodaysQueuedFolder;
    QString pTodaysSentFolder;
    HeldWindow<INotificationEmailWindow> pNotificationEmailWindow;
    QString pTodaysFolder;
    std::unique_ptr<::Idle> pTimer;
    std::unique_ptr<NotificationEmailSender> pSender;
};
