/*
 * Holds and checks the email source settings of a definition, with EmailMode choosing no source
 * (0), a POP3 server (1), an IMAP server (2), a mail client (3) or a mail file (4).
 * GetProcessObject turns the mode into a kind and builds the source through a maker registered for
 * that kind in a process-wide table. Validate checks the chosen mode's fields and, for IMAP and
 * clients, asks that source for its mailbox list. Server passwords sit in the group as Base64
 * text: valueForFile moves them into the secret store as the file is written, and restoreFromFile
 * brings them back after reading. Passwords the store could not give are marked in pUnreadable,
 * which Validate reports and a later save uses to keep the file's record.
 */
#include "definitions/EmailParams.h"

#include "common/Globals.h"
#include "definitions/IEmailController.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "platform/MacFile.h"
#include "platform/SecretStore.h"
#include "services/MailboxName.h"
#include "services/StringHandler.h"

#include <QFileInfo>
#include <algorithm>
#include <QHash>

namespace {
const QString kEmailMode = QStringLiteral("EmailMode");
const QString kClientName = QStringLiteral("EmailClientName");
const QString kNone = QStringLiteral("None");

// Each message text is a title and a detail separated by ';', with '*' where an argument goes.
const QString kM0 = QStringLiteral(
    "No email extraction details defined.;The email scanning definition does not define any email source.");
const QString kP1 = QStringLiteral(
    "Insufficient POP3 server details.;POP3 email server access has been specified however no server host address "
    "has been supplied.");
const QString kP2 = QStringLiteral(
    "Insufficient POP3 server details.;A POP3 server address has been provided however no account details has been "
    "supplied.");
const QString kI1 = QStringLiteral(
    "Insufficient IMAP server details.;IMAP email server access has been specified however no server host address "
    "has been supplied.");
const QString kI2 = QStringLiteral(
    "Insufficient IMAP server details.;An IMAP server address has been provided however no server account details "
    "have been supplied.");
const QString kC1 = QStringLiteral(
    "No email client specified;Email client processing has been specified however no email client has been choosen.");
const QString kF1 = QStringLiteral(
    "No email file/folder has been specified.;Email file/folder processing has been specified however no file or "
    "foldeer has been selected.");
const QString kF2 = QStringLiteral(
    "The specified email file/folder does not exist.;The specified email file or email folder either does not "
    "represent a valid file/folder or does not exist.");
const QString kUnavailable = QStringLiteral(
    "Message source not available;The message source '*' is not available in this version of +.");
const QString kPasswordUnreadable = QStringLiteral(
    "Password not available;The password of account '*' on the * server '*' could not be read from the secret "
    "store (*), so + did not log in to the server.");

// The keys and messages of the mailbox check for an IMAP source; Validate runs the same steps with
// kClientChecks for a mail client.
const EmailParams::MailboxChecks kIMAPChecks = {
    QStringLiteral("IMAPServerMailboxNames"),
    QStringLiteral("IMAPServerInputMailbox"),
    QStringLiteral("IMAPServerSuccessOutputMailbox"),
    QStringLiteral("IMAPServerFailedOutputMailbox"),
    QStringLiteral("No input mailbox has been choosen;An IMAP server has been selected however no input mailbox has "
                   "been choosen."),
    QStringLiteral("IMAP server's 'Input' mailbox does not exist.;The specified input mailbox (*) associated with the "
                   "selected IMAP server does not exist within the list of available mailboxes."),
    QStringLiteral("IMAP server's  'Successfull' mailbox does not exist.;The specified 'Successfull' mailbox (*) "
                   "associated with the selected IMAP server does not exist within the list of available mailboxes."),
    QStringLiteral("IMAP server's 'Unsuccessfull' mailbox does not exist.;The specified 'Unsuccessfull' mailbox (*) "
                   "associated with the selected IMAP server does not exist within the list of available mailboxes."),
};

const EmailParams::MailboxChecks kClientChecks = {
    QStringLiteral("EmailClientMailboxNames"),
    QStringLiteral("EmailClientInputMailbox"),
    QStringLiteral("EmailClientSuccessOutputMailbox"),
    QStringLiteral("EmailClientFailedOutputMailbox"),
    QStringLiteral("No input mailbox has been choosen;An email client has been selected however no input mailbox has "
                   "been choosen."),
    QStringLiteral("Email client's 'Input' mailbox does not exist.;The specified input mailbox (*) associated with "
                   "the selected email client does not exist within the list of available mailboxes."),
    QStringLiteral("Email client's  'Successfull' mailbox does not exist.;The specified 'Successfull' mailbox (*) "
                   "associated with the selected email client does not exist within the list of available "
                   "mailboxes."),
    QStringLiteral("Email client's 'Unsuccessfull' mailbox does not exist.;The specified 'Unsuccessfull' mailbox (*) "
                   "associated with the selected email client does not exist within the list of available "
                   "mailboxes."),
};

// The two server kinds whose passwords are kept in the secret store.
struct ServerKeys {
    QString kind;
    QString host;
    QString account;
    QString password;
    // The file's record of whether the password went to the secret store.
    QString record;
};
// keysOf searches this list by kind without regard to case, while valueForFile and restoreFromFile
// walk both entries.
const QList<ServerKeys> &serverKeys()
{
    static const QList<ServerKeys> keys = {
        {QStringLiteral("POP3"), QStringLiteral("POP3ServerHost"), QStringLiteral("POP3ServerAccount"),
         QStringLiteral("POP3ServerPassword"), QStringLiteral("POP3ServerPasswordInSecretStore")},
        {QStringLiteral("IMAP"), QStringLiteral("IMAPServerHost"), QStringLiteral("IMAPServerAccount"),
         QStringLiteral("IMAPServerPassword"), QStringLiteral("IMAPServerPasswordInSecretStore")},
    };
    return keys;
}

// Keys are lower-case kinds, so RegisterController and GetProcessObject match a kind without
// regard to case.
QHash<QString, EmailParams::ControllerMaker> &makers()
{
    static QHash<QString, EmailParams::ControllerMaker> registry;
    return registry;
}

// Starts default-constructed, so with no function set Finder gives an empty finder and WriteSecret
// goes to SecretStore::Write; SetSecretAccess replaces it for every group.
EmailParams::SecretAccess &secretAccess()
{
    static EmailParams::SecretAccess access;
    return access;
}

const ServerKeys *keysOf(const QString &kind)
{
    for (const ServerKeys &server : serverKeys())
        if (server.kind.compare(kind, Qt::CaseInsensitive) == 0)
            return &server;
    return nullptr;
}

// "", "none" and "NONE" are unset, but " None" is not, since nothing is trimmed.
bool isUnset(const QString &value)
{
    return value.isEmpty() || value.compare(kNone, Qt::CaseInsensitive) == 0;
}

QString builtMessage(const QString &messageTemplate, const QStringList &arguments)
{
    // With an error collector present, the message is built there with the same 2 and the
    // arguments.
    if (gError)
        return gError->BuildMessage(messageTemplate, 2, Errors::Arguments(arguments));
    // Each "*" takes the next argument.
    QString text = QStringLiteral("2;");
    qsizetype next = 0;
    // Example: the template "a '*' b" with {"IMAP"} gives "2;a 'IMAP' b"; a '*' beyond the last
    // argument is kept as '*'.
    for (const QChar c : messageTemplate)
        text += c == QLatin1Char('*') && next < arguments.size() ? arguments.at(next++) : QString(c);
    return text;
}
}

const EmailParams::MailboxChecks &EmailParams::IMAPMailboxChecks()
{
    return kIMAPChecks;
}

const EmailParams::MailboxChecks &EmailParams::ClientMailboxChecks()
{
    return kClientChecks;
}

// Example: "Inbox,Sent" splits at kComma into two names, each compared with SameMailboxName; an
// empty list splits into one empty name.
bool EmailParams::MailboxListed(const QString &list, const QString &name)
{
    const QStringList names = list.split(kComma);
    return std::any_of(names.cbegin(), names.cend(), [&name](const QString &listed) { return SameMailboxName(listed, name); });
}

// The descriptor is read through DecryptBase64 and split at the first kTab, the name before it and
// the location after it. Without a kTab the whole text is the name and the location stays empty,
// and a null group gives empty text. The item is asked of MacFile::FolderItemFor even for an empty
// location.
EmailParams::MailFileChoice EmailParams::MailFile(const DefnParams *group)
{
    MailFileChoice choice;
    const QString descriptor =
        group ? gStringHandler->DecryptBase64(group->GetAttribute(QStringLiteral("EmailFolderItemDescriptor")).ToString())
              : QString();
    const qsizetype tab = descriptor.indexOf(kTab);
    choice.name = tab < 0 ? descriptor : descriptor.left(tab);
    if (tab >= 0)
        choice.location = descriptor.mid(tab + 1);
    choice.item = MacFile::FolderItemFor(choice.location);
    return choice;
}

const QString EmailParams::kPOP3 = QStringLiteral("POP3");
const QString EmailParams::kIMAP = QStringLiteral("IMAP");
const QString EmailParams::kFile = QStringLiteral("File");

// A new group starts in mode "0", no source, which Validate reports until a mode is chosen.
EmailParams::EmailParams(const QString &name) : DefnParams(name)
{
    pAttribute.Value(kEmailMode, QStringLiteral("0"));
}

// These spellings are the canonical ones: GetProcessObject passes them on as kinds, and Normalise
// maps the older "Eudora" onto one of them.
const QStringList &EmailParams::ClientNames()
{
    static const QStringList names = {QStringLiteral("Eudora (Classic)"), QStringLiteral("OSX Mail"),
                                      QStringLiteral("Outlook"), QStringLiteral("Entourage"),
                                      QStringLiteral("PowerMail")};
    return names;
}

void EmailParams::RegisterController(const QString &kind, ControllerMaker maker)
{
    // An empty maker removes the kind, and registering a kind again replaces its maker.
    if (maker)
        makers().insert(kind.toLower(), std::move(maker));
    else
        makers().remove(kind.toLower());
}

void EmailParams::SetSecretAccess(SecretAccess access)
{
    secretAccess() = std::move(access);
}

SecretStore::Finder EmailParams::SecretAccess::Finder() const
{
    // Find is preferred. A Read alone is wrapped so that true means Found and false means Absent,
    // with an empty reason, and with neither the finder is empty.
    if (Find)
        return Find;
    if (!Read)
        return {};
    return [read = Read](const QString &key, QString &secret, QString &reason) {
        reason.clear();
        return read(key, secret) ? SecretStore::Lookup::Found : SecretStore::Lookup::Absent;
    };
}

bool EmailParams::SecretAccess::WriteSecret(const QString &key, const QString &secret) const
{
    return Write ? Write(key, secret) : SecretStore::Write(key, secret);
}

// Example: kind "IMAP", host " Mail.Host " and account "Bob" give "IMAP", "mail.host" and "Bob"
// joined by kSpace, so hosts differing only in case or surrounding blanks share one key.
QString EmailParams::SecretKey(const QString &kind, const QString &host, const QString &account)
{
    // Host names are matched without regard to case; account names may not be.
    return kind + kSpace + host.trimmed().toLower() + kSpace + account;
}

void EmailParams::Normalise()
{
    static const QString legacyPrefix = QStringLiteral("EmailServer");
    // The keys are copied first because the loop removes and adds keys.
    const QStringList keys = pAttribute.Keys();
    for (const QString &key : keys) {
        if (!key.startsWith(legacyPrefix, Qt::CaseInsensitive))
            continue;
        // Example: "EmailServerHost" becomes "POP3ServerHost". When the new key already exists its
        // value is kept, and the legacy key is only removed.
        const QString newKey = QStringLiteral("POP3Server") + key.mid(legacyPrefix.size());
        if (!HasKey(newKey))
            SetAttribute(newKey, GetAttribute(key));
        Remove(key);
    }
    // The older client name "Eudora" is brought to its spelling in ClientNames.
    if (GetAttribute(kClientName).ToString().compare(QStringLiteral("Eudora"), Qt::CaseInsensitive) == 0)
        SetAttribute(kClientName, QStringLiteral("Eudora (Classic)"));
}

void EmailParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
    const auto text = [this](const QString &key) { return GetAttribute(key).ToString(); };
    const MailboxChecks *checks = nullptr;
    // The mode is read as a number, so "2" and " 2x" both give 2. A non-numeric mode gives 0 and
    // is reported as no source, and modes above 4 are not checked.
    switch (GetAttribute(kEmailMode).ToNumber()) {
    case 0:
        gError->Append(kM0, 2, QString());
        return;
    // POP3 is checked without asking the server: first the host, then the account, then whether
    // the stored password could be read.
    case 1:
        if (text(QStringLiteral("POP3ServerHost")).isEmpty())
            gError->Append(kP1, 2, QString());
        else if (text(QStringLiteral("POP3ServerAccount")).isEmpty())
            gError->Append(kP2, 2, QString());
        else
            gError->Append(UnreadablePasswordMessage(kPOP3));
        return;
    case 2:
        // Each IMAP failure returns at once, so the mailbox check runs only with a host, an
        // account and a readable password.
        if (text(QStringLiteral("IMAPServerHost")).isEmpty()) {
            gError->Append(kI1, 2, QString());
            return;
        }
        if (text(QStringLiteral("IMAPServerAccount")).isEmpty()) {
            gError->Append(kI2, 2, QString());
            return;
        }
        // The mailbox list would need a login.
        if (const QString unreadable = UnreadablePasswordMessage(kIMAP); !unreadable.isEmpty()) {
            gError->Append(unreadable);
            return;
        }
        checks = &kIMAPChecks;
        break;
    case 3: {
        // A name that is none of the five clients (only a hand-edited file holds one) has no
        // source to ask, so it is reported as no client chosen.
        const QString client = text(kClientName);
        if (isUnset(client) || !ClientNames().contains(client, Qt::CaseInsensitive)) {
            gError->Append(kC1, 2, QString());
            return;
        }
        checks = &kClientChecks;
        break;
    }
    // A descriptor without a location (no kTab) passes unchecked; with one, the folder item must
    // be found and exist on disk.
    case 4: {
        const QString descriptor = text(QStringLiteral("EmailFolderItemDescriptor"));
        if (descriptor.isEmpty()) {
            gError->Append(kF1, 2, QString());
            return;
        }
        const MailFileChoice file = MailFile(this);
        if (!file.location.isEmpty() && (file.item.isEmpty() || !QFileInfo::exists(file.item)))
            gError->Append(kF2, 2, QString());
        return;
    }
    default:
        return;
    }

    QString mailboxes;
    try {
        // The source is built with no status control, only to list mailboxes. A kind with no
        // registered maker makes GetProcessObject throw EmailControllerException, which is caught
        // below. A maker giving nullptr, or an object that is not an IEmailController, gives the
        // unavailable message naming IMAP or the client.
        const auto source = std::dynamic_pointer_cast<IEmailController>(GetProcessObject(nullptr));
        if (!source) {
            gError->Append(builtMessage(kUnavailable, {checks == &kIMAPChecks ? kIMAP : text(kClientName)}));
            return;
        }
        mailboxes = source->GetListOfMailboxes();
    } catch (const EmailControllerException &exception) {
        gError->Append(exception);
        return;
    } catch (const EmailServerDisconnectionException &exception) {
        gError->Append(exception);
        return;
    }
    // The fetched list is stored so that the group keeps the mailboxes found at the last check;
    // the group changes only when the list differs.
    if (mailboxes != text(checks->listKey))
        SetAttribute(checks->listKey, mailboxes);

    // The input mailbox is required, while the success and failed mailboxes are optional and
    // checked only when set; each unlisted name is passed along with its message.
    const QString input = text(checks->inputKey);
    if (isUnset(input))
        gError->Append(checks->noInput, 2, QString());
    else if (!MailboxListed(mailboxes, input))
        gError->Append(checks->inputMissing, 2, input);
    const QString success = text(checks->successKey);
    if (!isUnset(success) && !MailboxListed(mailboxes, success))
        gError->Append(checks->successMissing, 2, success);
    const QString failed = text(checks->failedKey);
    if (!isUnset(failed) && !MailboxListed(mailboxes, failed))
        gError->Append(checks->failedMissing, 2, failed);
}

bool EmailParams::Equals(const DefnParams *other) const
{
    if (!other)
        return false;
    // Modes compare as text, so "2" and "02" differ. Mode 4 is never equal, and mode 0 or any
    // other mode compares no keys, so two such groups with the same mode are equal.
    const QString mode = GetAttribute(kEmailMode).ToString();
    if (mode.compare(other->GetAttribute(kEmailMode).ToString(), Qt::CaseInsensitive) != 0)
        return false;
    QStringList keys;
    // Only these keys of each mode are compared, so other fields, such as the IMAP success
    // mailbox, may differ between equal groups.
    if (mode == QStringLiteral("1"))
        keys = {"POP3ServerHost", "POP3ServerAccount", "POP3ServerPassword", "POP3SSLProtocol"};
    else if (mode == QStringLiteral("2"))
        keys = {"IMAPServerHost", "IMAPServerAccount", "IMAPServerPassword", "IMAPServerInputMailbox",
                "IMAPSSLProtocol"};
    else if (mode == QStringLiteral("3"))
        keys = {"EmailClientName", "EmailClientInputMailbox"};
    else if (mode == QStringLiteral("4"))
        return false;
    for (const QString &key : keys) {
        // Base64 is case-sensitive: two stored passwords that differ only in case are two
        // passwords, and the open connection must not be kept for the other one.
        const Qt::CaseSensitivity sensitivity =
            key.endsWith(QStringLiteral("Password")) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (GetAttribute(key).ToString().compare(other->GetAttribute(key).ToString(), sensitivity) != 0)
            return false;
    }
    return true;
}

std::shared_ptr<ProcessObject> EmailParams::GetProcessObject(ActionStatusControl *statusControl)
{
    QString kind;
    // Modes 0 and above 4 give nullptr, as does a client name missing from ClientNames; a listed
    // client name is matched without regard to case and replaced by its spelling there.
    switch (GetAttribute(kEmailMode).ToNumber()) {
    case 1:
        kind = kPOP3;
        break;
    case 2:
        kind = kIMAP;
        break;
    case 3: {
        const QString client = GetAttribute(kClientName).ToString();
        for (const QString &name : ClientNames()) {
            if (client.compare(name, Qt::CaseInsensitive) == 0)
                kind = name;
        }
        if (kind.isEmpty())
            return nullptr;
        break;
    }
    case 4:
        kind = kFile;
        break;
    default:
        return nullptr;
    }
    // A kind with no registered maker throws, unlike an unknown client, which gives nullptr.
    const auto maker = makers().constFind(kind.toLower());
    if (maker == makers().constEnd())
        throw EmailControllerException(0, builtMessage(kUnavailable, {kind}));
    return maker.value()(this, statusControl);
}

DefnParams::FileValue EmailParams::valueForFile(const QString &key, const QString &value) const
{
    // Only the POP3 and IMAP password keys are handled here; every other key is written as its
    // value, with no record.
    for (const ServerKeys &server : serverKeys()) {
        if (key.compare(server.password, Qt::CaseInsensitive) != 0)
            continue;
        // An empty password went nowhere, unless it stands for one the store could not give: that
        // keeps what its file recorded, "in the store" only where the store took it once.
        if (value.isEmpty()) {
            // With no unreadable mark the record says "not in store". A mark whose file said "in
            // store" keeps that record, and any other mark writes no record element.
            if (UnreadablePassword(server.kind).isEmpty())
                return {value, false, server.record, SecretRecordText(false)};
            if (pUnreadable.value(server.kind).record == SecretStore::Record::InStore)
                return {value, false, server.record, SecretRecordText(true)};
            return {value};
        }
        const QString secretKey = SecretKey(server.kind, GetAttribute(server.host).ToString(),
                                            GetAttribute(server.account).ToString());
        // The group holds the password as Base64 of its UTF-8 text, the form restoreFromFile
        // writes back, and it is stored under the key of the current host and account.
        const QString password = QString::fromUtf8(QByteArray::fromBase64(value.toLatin1()));
        // When the store takes it, the file keeps an empty value, and the record says the store
        // holds the password.
        if (secretAccess().WriteSecret(secretKey, password))
            return {QString(), false, server.record, SecretRecordText(true)};
        // No secret service: the file keeps the stored form and is made readable by its owner only.
        return {value, true, server.record, SecretRecordText(false)};
    }
    return {value};
}

void EmailParams::restoreFromFile()
{
    // Marks describe the file just read, so any left from an earlier read are dropped first.
    pUnreadable.clear();
    for (const ServerKeys &server : serverKeys()) {
        // The record is taken for both servers before any skip, so no record key stays in the
        // group, whichever source the group uses.
        const SecretStore::Record record = TakeSecretRecord(server.record);
        // A password in the file is the stored form of an older version or of a save without
        // a secret service; it stays as read. What the store holds under its key is left alone:
        // the account of another definition may use it.
        if (!GetAttribute(server.password).ToString().isEmpty())
            continue;
        // A group of another source holds neither host nor account: nothing to ask for.
        if (GetAttribute(server.host).ToString().isEmpty() && GetAttribute(server.account).ToString().isEmpty())
            continue;
        const QString secretKey =
            SecretKey(server.kind, GetAttribute(server.host).ToString(), GetAttribute(server.account).ToString());
        // An empty value written before the record was the mark of a password in the store.
        const SecretStore::Answer answer =
            SecretStore::Resolve(secretKey, record, SecretStore::Owner::MailAccount, secretAccess().Finder());
        switch (answer.use) {
        // The found password is put back in the stored Base64 form; an empty secret leaves the
        // value as it was read.
        case SecretStore::Use::Secret:
            if (!answer.secret.isEmpty())
                SetAttribute(server.password, QString::fromLatin1(answer.secret.toUtf8().toBase64()));
            break;
        // Stop and Without both mark the password as unreadable under the key asked for. Validate
        // can then report it, and valueForFile can keep the record until the host, account or
        // password changes.
        case SecretStore::Use::Stop:
        case SecretStore::Use::Without:
            pUnreadable.insert(server.kind, {secretKey, answer.reason, record});
            // The reader leaves an empty value out; kept, a save records it again.
            SetAttribute(server.password, QString());
            break;
        case SecretStore::Use::AsWritten:
            // No password: the server is asked without one, as the user left it.
            if (record == SecretStore::Record::NotInStore)
                SetAttribute(server.password, QString());
            break;
        }
    }
}

// A mark counts only while the password is still empty and the host and account still give the key
// that was asked for. Changing the host after reading, for example, makes the reason empty, so no
// message is reported.
QString EmailParams::UnreadablePassword(const QString &kind) const
{
    const ServerKeys *server = keysOf(kind);
    const auto mark = pUnreadable.constFind(server ? server->kind : QString());
    if (!server || mark == pUnreadable.constEnd() || !GetAttribute(server->password).ToString().isEmpty())
        return QString();
    const QString secretKey =
        SecretKey(server->kind, GetAttribute(server->host).ToString(), GetAttribute(server->account).ToString());
    return secretKey == mark->secretKey ? mark->reason : QString();
}

// The four '*' of the message take the account, kind, host and reason, and keysOf finds the kind
// here because a reason is found only for a known kind.
QString EmailParams::UnreadablePasswordMessage(const QString &kind) const
{
    const QString reason = UnreadablePassword(kind);
    if (reason.isEmpty())
        return QString();
    const ServerKeys &server = *keysOf(kind);
    return builtMessage(kPasswordUnreadable, {GetAttribute(server.account).ToString(), server.kind,
                                              GetAttribute(server.host).ToString(), reason});
}

// Copies the marks of the listed kinds from one email group to another and replaces all of the
// target's marks, so marks of kinds not listed are dropped there. Nothing happens unless both
// groups are EmailParams.
void EmailParams::KeepUnreadablePasswords(const DefnParams *from, DefnParams &to, const QStringList &kinds)
{
    const auto *source = dynamic_cast<const EmailParams *>(from);
    auto *target = dynamic_cast<EmailParams *>(&to);
    if (!source || !target)
        return;
    QHash<QString, Unreadable> kept;
    for (const QString &kind : kinds)
        if (const ServerKeys *server = keysOf(kind); server && source->pUnreadable.contains(server->kind))
            kept.insert(server->kind, source->pUnreadable.value(server->kind));
    target->pUnreadable = kept;
}
