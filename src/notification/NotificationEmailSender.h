#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ActionStatusControl;
class EmailSMTPServerController;
class NotificationEmail;
class NotificationEmailFolder;
class QWidget;
class RuntimeException;

// Sends listed notification e-mail over one SMTP session: the bottom row first, each sent file
// moved to "Sent Items" and its row dropped, each failed one labelled, given error headers and
// saved where it lies. The controller is made at the first send and kept for later ones; each
// send goes to the server the preferences name when it starts.
// Whatever ends a send, the connection is closed and dispatch mode left; a failure of the server
// or the link leaves each letter it kept from going marked with why.
class NotificationEmailSender {
public:
    // The rows a send works on: the window's e-mail list, or a folder's files.
    class Rows {
    public:
        virtual ~Rows() = default;
        virtual int GetCount() const = 0;
        virtual std::shared_ptr<NotificationEmail> GetNotificationEmail(int row) = 0;
        virtual void AddError(int row, const QString &label) = 0;
        // Moves the row's file to "Sent Items" and removes the row.
        virtual void MoveToSentFolder(int row) = 0;
    };

    // The e-mail files of one folder in name order; sent ones leave through the store.
    class FolderRows : public Rows {
    public:
        FolderRows(NotificationEmailFolder &store, const QString &folder);
        int GetCount() const override { return int(pFiles.size()); }
        std::shared_ptr<NotificationEmail> GetNotificationEmail(int row) override;
        void AddError(int, const QString &) override {}
        void MoveToSentFolder(int row) override;

    private:
        NotificationEmailFolder &pStore;
        QStringList pFiles;
        QList<std::shared_ptr<NotificationEmail>> pEmails;
    };

    // The status line and the window that failures are shown over may both be null.
    NotificationEmailSender(ActionStatusControl *progress, QWidget *window);
    ~NotificationEmailSender();
    NotificationEmailSender(const NotificationEmailSender &) = delete;
    NotificationEmailSender &operator=(const NotificationEmailSender &) = delete;

    // Sends rows first to last; a send already under way makes this do nothing.
    void Send(Rows &rows, int first, int last);
    void SendAll(Rows &rows) { Send(rows, 0, rows.GetCount() - 1); }
    bool IsSending() const { return pEmailBeingSent; }
    EmailSMTPServerController *Controller() const { return pController.get(); }
    // Sends through this client from now on (one the caller has set up, its time-out say).
    void SetController(std::unique_ptr<EmailSMTPServerController> controller);

    // What dispatch mode changes in the window (buttons, triangle, cancel button).
    std::function<void(bool on)> DispatchModeChanged;
    // A row was sent and is about to leave the list.
    std::function<void(int row)> RowSent;

    static inline const QString kFormatLabel = QStringLiteral("Email incorrectly formatted");
    static inline const QString kTransmissionLabel = QStringLiteral("Email transmission error occured");
    static inline const QString kMailboxLabel = QStringLiteral("Mailbox transfer (to 'Sent') failed");

private:
    void UTSendRows(Rows &rows, int first, int last);
    // Sends one row; a lost link marks the rows from first up to it as not reached and raises.
    void UTSendRow(Rows &rows, int first, int row);
    // Marks the rows from last up to first with the text of why they stay queued; returns the
    // letters that stay, marked or not (a file gone is not one of them).
    QList<std::shared_ptr<NotificationEmail>> UTMarkNotReached(Rows &rows, int first, int last, const QString &text);
    void UTMark(Rows &rows, int row, NotificationEmail &email, const QString &label,
                const std::function<void()> &addHeaders);
    void UTDispatchMode(bool on);
    // Closes the connection and leaves dispatch mode, and adds to the thread's list the failure
    // that ended the send, if one did; in a run nobody watches, also the messages of the letters
    // that failed before it and of those it left queued after it. True when it added any.
    bool UTEndSend(const RuntimeException *ended = nullptr);
    // The recipient, subject, server and reason of a message that names a letter.
    static QString UTLetterArguments(const NotificationEmail &email, const QString &host, const QString &reason);

    ActionStatusControl *pProgress = nullptr;
    QWidget *pWindow = nullptr;
    std::unique_ptr<EmailSMTPServerController> pController;
    bool pEmailBeingSent = false;
    bool pCursorSet = false;
    // The messages of the letters this send failed one by one, and of those left queued behind
    // a failure that ended it, for a report where nobody sees the list.
    QStringList pLetterFailures;
    QStringList pLettersNotReached;
};
