#pragma once

#include "definitions/DefnParams.h"
#include "platform/SecretStore.h"

#include <QHash>
#include <functional>

class IEmailController;

// The mail-source group: where a definition's messages come from and what happens to them afterwards.
class EmailParams : public DefnParams {
public:
    explicit EmailParams(const QString &name);
    using DefnParams::Validate;

    // Moves keys of older files ("EmailServer..." to "POP3Server...", "Eudora" to its full name).
    void Normalise() override;
    // Reports each fault of the chosen source; for an IMAP server or a mail client it asks the
    // source for its mailboxes and refreshes the stored list.
    void Validate(Definition *definition) override;
    // Whether the other group denotes the same connection.
    bool Equals(const DefnParams *other) const override;
    // A new, unconnected message source for the chosen mode (an IEmailController), or nullptr.
    // Throws EmailControllerException when the source's kind was never registered.
    std::shared_ptr<ProcessObject> GetProcessObject(ActionStatusControl *statusControl) override;

    // The server passwords go to the secret store; the file keeps the key with an empty value,
    // or the stored (Base64) form when no secret service takes it, and records which it was. An
    // empty password is recorded as in the store only where it stands for one the store could not
    // give and the file read recorded it there; one the file read had no record of stays so.
    FileValue valueForFile(const QString &key, const QString &value) const override;
    // Puts back a password kept in the secret store; a Base64 password read from the file stays,
    // as does an empty one recorded as never put in the store. A password the store could not
    // give is noted (UnreadablePassword), never taken as empty; so is one of a file without the
    // record where no store can be reached.
    void restoreFromFile() override;
    // Why the secret store could not give the password of the kind's server (kPOP3, kIMAP) when
    // the group was read; empty when it could, or when the group holds a password of its own or
    // names another server or account by now.
    QString UnreadablePassword(const QString &kind) const;
    // What the user is told of that password (empty when there is none to tell of); no login is
    // to be tried without it.
    QString UnreadablePasswordMessage(const QString &kind) const;
    // Hands the passwords of the kinds (kPOP3, kIMAP) the store could not give for from on to to,
    // a group of from's values made afresh (the wizard's page, from itself included), where to
    // names the same servers and holds no password; to keeps no other.
    static void KeepUnreadablePasswords(const DefnParams *from, DefnParams &to, const QStringList &kinds);

    // Makes one kind of message source for a group. The kinds are kPOP3, kIMAP, kFile and the
    // five mail-client names; each source registers its own maker at start-up.
    using ControllerMaker =
        std::function<std::shared_ptr<IEmailController>(DefnParams *group, ActionStatusControl *statusControl)>;
    // An empty maker removes the kind.
    static void RegisterController(const QString &kind, ControllerMaker maker);
    static const QString kPOP3;
    static const QString kIMAP;
    static const QString kFile;
    // The five mail clients a definition can name in "EmailClientName".
    static const QStringList &ClientNames();

    // How the group reaches the secret store; tests put a fake here, empty restores the real one.
    // A fake's Read tells found from absent; its Find, where set, answers reads in Read's place
    // with the reason of a store that could not give the secret.
    struct SecretAccess {
        std::function<bool(const QString &key, const QString &secret)> Write;
        std::function<bool(const QString &key, QString &secret)> Read;
        std::function<SecretStore::Lookup(const QString &key, QString &secret, QString &reason)> Find = {};
        // The lookup through the fake; empty (the real store) when none is set.
        SecretStore::Finder Finder() const;
        bool WriteSecret(const QString &key, const QString &secret) const;
    };
    static void SetSecretAccess(SecretAccess access);

    // The keys and messages of the mailbox checks of one kind of source (IMAP server or mail
    // client): the stored list, the three chosen mailboxes, and what is said when one is missing.
    struct MailboxChecks {
        QString listKey;
        QString inputKey;
        QString successKey;
        QString failedKey;
        QString noInput;
        QString inputMissing;
        QString successMissing;
        QString failedMissing;
    };
    static const MailboxChecks &IMAPMailboxChecks();
    static const MailboxChecks &ClientMailboxChecks();
    // Whole entries only, without regard to case: "Arch" is not in "Archive,Sent".
    static bool MailboxListed(const QString &list, const QString &name);

    // The mail file or folder a group names: the display name, the saved location (the text
    // after the descriptor's tab, empty when there is none) and the item that location names
    // (an absolute path, or "~/" under the home folder), empty when it names none. The page,
    // the checks and the mail-file source all read the choice through here.
    struct MailFileChoice {
        QString name;
        QString location;
        QString item;
    };
    static MailFileChoice MailFile(const DefnParams *group);
    // The secret store's key of a server password: kind, host and account.
    static QString SecretKey(const QString &kind, const QString &host, const QString &account);

private:
    struct Unreadable {
        QString secretKey;
        QString reason;
        // What the file read recorded of it.
        SecretStore::Record record = SecretStore::Record::None;
    };
    // Per server kind, the password the secret store could not give when the group was read.
    QHash<QString, Unreadable> pUnreadable;
};
