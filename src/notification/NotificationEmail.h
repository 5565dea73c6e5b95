#pragma once

#include <QString>
#include <QStringList>
#include <QDateTime>
#include <functional>
#include <memory>

class ErrorList;

// One notification e-mail as MIME text: the header block and the body, with the recipients,
// sender and subject read from the headers once, and the file that holds it. Failures are
// recorded as "X-Tillerby-" error headers at the top of the header block; they stay in the
// stored form (GetMime) and are left out of the transmitted form (GetRawSource).
// Line ends are kEndOfLine throughout.
class NotificationEmail {
public:
    // Builds the e-mail from its MIME text; File stays empty.
    explicit NotificationEmail(const QString &text);
    // Reads the file (FileIOException when it cannot) and builds the e-mail from it.
    static std::shared_ptr<NotificationEmail> FromFile(const QString &file);
    virtual ~NotificationEmail() = default;

    // Checks recipients, subject and sender; the messages go to the calling thread's list in
    // gError, which is cleared first. True when there are none.
    virtual bool Validate();
    // Writes the stored form into File; nothing without a file. NotificationEmailException
    // when the write fails.
    virtual void Save();
    virtual void AddErrorHeader(const QString &name, const QString &text);
    // One header per message of the list (its body), the list's last message on top.
    virtual void AddErrorHeader(const QString &name, const std::shared_ptr<ErrorList> &errors);
    virtual QString GetMime() const;
    virtual QString GetRawSource() const;
    // The date, time and text of every error header, one line each, newest first.
    virtual QString ExtractErrorsFromMime() const;

    // One address and nothing else: "local@domain", or a display name and "<local@domain>".
    static bool IsMailbox(const QString &entry);
    // The template that reports an invalid address of the field "to" or "cc" (the address is its
    // argument).
    static QString InvalidAddressMessage(const QString &field);

    // The moment written into error headers and a new letter's Date; tests fix it (empty: the
    // local clock).
    using Clock = std::function<QDateTime()>;
    static void SetClock(Clock clock);
    static QDateTime Now();

    QString MimeBody;
    QStringList ToRecipients;
    QStringList CcRecipients;
    QString FromAddress;
    QString Subject;
    QString File;
    QString MimeHeaders;

private:
    void UTBuildEmail(const QString &file, const QString &text);
    QString UTExtractHeaderFromMime(const QString &name) const;
    static QString UTErrorHeader(const QString &name, const QString &when, const QString &text);
};
