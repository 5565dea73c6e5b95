#include "../../platform/ScopedEnvironment.h"
#include "DovecotPeer.h"
#include "ServerOutcome.h"
#include "ServerTestGlobals.h"
#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "platform/TLSTrust.h"
#include "services/TextReplace.h"
#include "sources/clients/ClientSources.h"
#include "sources/server/EmailServerController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

// The server sources against the real Dovecot, plain and over TLS, each case with a user of its
// own; what they did is read back from the Maildir.
namespace {

using namespace DovecotPeer;

QByteArray Message(const char *subject)
{
    return QByteArray("From: a@example.com\r\nSubject: ") + subject + "\r\n\r\nbody of " + subject + "\r\n";
}

QStringList Subjects(const QList<QByteArray> &messages)
{
    QStringList subjects;
    for (const QByteArray &message : messages) {
        const qsizetype at = message.indexOf("Subject: ") + 9;
        subjects.append(QString::fromLatin1(message.mid(at, message.indexOf('\n', at) - at)).trimmed());
    }
    subjects.sort();
    return subjects;
}

struct Transport {
    const char *tag;
    const char *ssl;
};
const Transport kTransports[] = {{"plain", "false"}, {"tls", "True"}};

class EmailServerDovecotTest : public DovecotTest {
protected:
    void SetUp() override
    {
        DovecotTest::SetUp();
        for (const auto &[key, variable] : {std::pair{"POP3Port", "TILLERBY_TEST_POP3_PORT"}, {"POPSSLPort", "TILLERBY_TEST_POP3S_PORT"},
                                            {"IMAPPort", "TILLERBY_TEST_IMAP_PORT"}, {"IMAPSSLPort", "TILLERBY_TEST_IMAPS_PORT"}})
            gPreferences->SetPreference(QLatin1String(key), Env(variable));
    }

    std::shared_ptr<IEmailController> Source(const QString &type, const Transport &transport, const QString &user,
                                             const QList<std::pair<QString, QString>> &settings = {})
    {
        pGroup = std::make_shared<EmailParams>(QStringLiteral("EmailDetails"));
        pGroup->SetAttribute(QStringLiteral("EmailMode"), type == QStringLiteral("POP3") ? QStringLiteral("1") : QStringLiteral("2"));
        pGroup->SetAttribute(type + QStringLiteral("SSLProtocol"), QString::fromLatin1(transport.ssl));
        pGroup->SetAttribute(type + QStringLiteral("ServerHost"), Env("TILLERBY_TEST_DOVECOT_HOST"));
        pGroup->SetAttribute(type + QStringLiteral("ServerAccount"), user);
        pGroup->SetAttribute(type + QStringLiteral("ServerPassword"), QStringLiteral("c2VjcmV0")); // "secret"
        for (const auto &[key, value] : settings)
            pGroup->SetAttribute(key, value);
        return std::dynamic_pointer_cast<IEmailController>(pGroup->GetProcessObject(nullptr));
    }

    ServerTestGlobals pGlobals{true};
    std::shared_ptr<EmailParams> pGroup;
};

}

// IMAP: newest first, size-limited summaries, a move on success, a move on failure, one message
// not selected and left alone (unread).
TEST_F(EmailServerDovecotTest, IMAPMailboxProcessed)
{
    for (const Transport &transport : kTransports) {
        SCOPED_TRACE(transport.tag);
        const QString user = UniqueUser(QStringLiteral("source-imap-") + QLatin1String(transport.tag));
        for (const char *subject : {"one", "two", "three", "four"})
            ASSERT_TRUE(Seed(user, Message(subject)));
        ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
        ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Failed Items")));

        const auto lister = Source(QStringLiteral("IMAP"), transport, user);
        ASSERT_TRUE(lister);
        QStringList mailboxes;
        ASSERT_EQ(Attempt([&] { mailboxes = lister->GetListOfMailboxes().split(','); }).kind, "none");
        mailboxes.sort();
        EXPECT_EQ(mailboxes, (QStringList{"Done", "Failed Items", "INBOX"}));
        EXPECT_EQ(lister->GetStatus(), 0);

        const auto source = Source(QStringLiteral("IMAP"), transport, user,
                                   {{"IMAPServerInputMailbox", "INBOX"},
                                    {"IMAPServerSuccessOutputMailbox", "Done"},
                                    {"IMAPServerFailedOutputMailbox", "Failed Items"}});
        const ServerOutcome outcome = Attempt([&] {
            source->ConnectServer();
            EXPECT_EQ(source->GetNoOfMessagesAvailable(), 4);
            const auto server = std::dynamic_pointer_cast<EmailServerController>(source);
            QString mailbox;
            qint32 number = 0;
            // "four" (newest) as a summary, its body on demand; it succeeds.
            auto email = source->GetNextMessageSummary(mailbox, number);
            ASSERT_TRUE(email);
            EXPECT_EQ(number, 4);
            EXPECT_EQ(email->ExtractField(QStringLiteral("Subject")), QStringLiteral("four"));
            EXPECT_TRUE(email->IsNotFullyLoaded());
            EXPECT_EQ(email->GetBody().trimmed(), QStringLiteral("body of four"));
            EXPECT_EQ(source->PerformSuccessProcessing(number), QStringLiteral("Moved email to mailbox Done"));
            // "three" is larger than the limit: header only; it fails.
            email = server->GetNextMessage(mailbox, number, 20);
            ASSERT_TRUE(email);
            EXPECT_EQ(number, 3);
            EXPECT_TRUE(email->IsNotFullyLoaded());
            EXPECT_EQ(source->PerformFailureProcessing(number), QStringLiteral("Moved email to mailbox Failed Items"));
            // "two" fits a large limit: whole; it is not selected, so nothing is done with it.
            email = server->GetNextMessage(mailbox, number, 100000);
            ASSERT_TRUE(email);
            EXPECT_EQ(number, 2);
            EXPECT_FALSE(email->IsNotFullyLoaded());
            // The server offers MOVE: the moved messages have left the inbox already.
            EXPECT_EQ(Subjects(MaildirMessages(user)), (QStringList{"one", "two"}));
            source->DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_EQ(Subjects(MaildirMessages(user)), (QStringList{"one", "two"}));
        EXPECT_EQ(Subjects(MaildirMessages(user, QStringLiteral("Done"))), QStringList{"four"});
        EXPECT_EQ(Subjects(MaildirMessages(user, QStringLiteral("Failed Items"))), QStringList{"three"});
        // Fetched with BODY.PEEK: none of the messages left behind is marked read.
        for (const auto &file : MaildirFiles(user))
            EXPECT_FALSE(file.first.section(QStringLiteral(":2,"), 1).contains(QLatin1Char('S'))) << file.first.toStdString();
    }
}

// POP3: newest first, the success action deletes, the deletion final at QUIT; a failure keeps.
TEST_F(EmailServerDovecotTest, POP3MailboxProcessed)
{
    for (const Transport &transport : kTransports) {
        SCOPED_TRACE(transport.tag);
        const QString user = UniqueUser(QStringLiteral("source-pop3-") + QLatin1String(transport.tag));
        for (const char *subject : {"one", "two", "three"})
            ASSERT_TRUE(Seed(user, Message(subject)));
        const auto source = Source(QStringLiteral("POP3"), transport, user, {{"POP3ServerDelete", "true"}});
        ASSERT_TRUE(source);
        EXPECT_EQ(source->GetListOfMailboxes(), QString());
        QStringList seen;
        const ServerOutcome outcome = Attempt([&] {
            source->ConnectServer();
            QString mailbox;
            qint32 number = 0;
            while (const auto email = source->GetNextMessageSummary(mailbox, number)) {
                const QString subject = email->ExtractField(QStringLiteral("Subject"));
                seen.append(subject);
                if (subject == QStringLiteral("two")) {
                    EXPECT_EQ(source->PerformFailureProcessing(number), QString());
                } else {
                    EXPECT_EQ(email->GetBody().trimmed(), QStringLiteral("body of ") + subject);
                    EXPECT_EQ(source->PerformSuccessProcessing(number), QString()); // told at QUIT
                }
            }
            EXPECT_EQ(MaildirMessages(user).size(), 3); // DELE is applied at QUIT
            source->DisconnectServer();
            const QList<IEmailController::HeldOutcome> confirmed = source->TakeConfirmations();
            ASSERT_EQ(confirmed.size(), 2);
            for (const IEmailController::HeldOutcome &deleted : confirmed)
                EXPECT_EQ(deleted.line, QStringLiteral("Deleted email from the POP3 server"));
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_EQ(seen, (QStringList{"three", "two", "one"}));
        EXPECT_EQ(Subjects(MaildirMessages(user)), QStringList{"two"});
    }
}

// A run cut off after some moves must not find them again: each move or delete leaves the inbox
// at once (the numbers handed out stay valid across the expunges), and a message a stopped run
// left flagged deleted is not handed out.
TEST_F(EmailServerDovecotTest, IMAPMessagesLeaveTheInboxAtOnce)
{
    const QString user = UniqueUser(QStringLiteral("source-imap-at-once"));
    for (const char *subject : {"one", "two", "three", "four", "five"})
        ASSERT_TRUE(Seed(user, Message(subject)));
    ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
    QString error;
    Doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), user, QStringLiteral("\\Deleted"),
             QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("header"), QStringLiteral("subject"),
             QStringLiteral("two")},
            QByteArray(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    const auto source = Source(QStringLiteral("IMAP"), kTransports[0], user,
                               {{"IMAPServerInputMailbox", "INBOX"}, {"IMAPServerSuccessOutputMailbox", "Done"}});
    QList<qint32> numbers;
    QStringList subjects;
    const ServerOutcome outcome = Attempt([&] {
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        while (const auto email = source->GetNextMessageSummary(mailbox, number)) {
            numbers.append(number);
            subjects.append(email->ExtractField(QStringLiteral("Subject")));
        }
        // Out of order, as the mailbox browser may: each expunge renumbers the messages above it.
        source->RemoveMessage(3);
        EXPECT_EQ(Subjects(MaildirMessages(user)), (QStringList{"five", "four", "one", "two"}));
        EXPECT_EQ(source->GetMessageBody(4).trimmed(), QByteArray("body of four"));
        EXPECT_EQ(source->PerformSuccessProcessing(5), QStringLiteral("Moved email to mailbox Done"));
        EXPECT_EQ(source->PerformSuccessProcessing(1), QStringLiteral("Moved email to mailbox Done"));
        EXPECT_EQ(Subjects(MaildirMessages(user)), (QStringList{"four", "two"}));
        EXPECT_EQ(Subjects(MaildirMessages(user, QStringLiteral("Done"))), (QStringList{"five", "one"}));
        // Cut off: no expunge, no close.
        std::dynamic_pointer_cast<EmailServerController>(source)->DropConnection();
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    EXPECT_EQ(numbers, (QList<qint32>{5, 4, 3, 1}));
    EXPECT_EQ(subjects, (QStringList{"five", "four", "three", "one"}));

    // The next run finds only what is left to do.
    const auto next = Source(QStringLiteral("IMAP"), kTransports[1], user, {{"IMAPServerInputMailbox", "INBOX"}});
    subjects.clear();
    EXPECT_EQ(Attempt([&] {
                  next->ConnectServer();
                  QString mailbox;
                  qint32 number = 0;
                  while (const auto email = next->GetNextMessage(mailbox, number))
                      subjects.append(email->ExtractField(QStringLiteral("Subject")));
                  next->DisconnectServer();
              }).kind,
              "none");
    EXPECT_EQ(subjects, QStringList{"four"});
    // What was flagged deleted before it, by a stopped run or by another mail client, is left for
    // that client's own expunge: this run's removals went by UID and it expunged nothing else.
    EXPECT_EQ(Subjects(MaildirMessages(user)), (QStringList{"four", "two"}));
}

// Reading ahead only peeks: a run cut off in the middle of a window leaves every message it did
// not finish in the inbox, unread, and the next run takes exactly those.
TEST_F(EmailServerDovecotTest, RunCutOffMidWindowLeavesTheRestUntouched)
{
    const QString user = UniqueUser(QStringLiteral("source-imap-ahead"));
    QList<QByteArray> subjects;
    for (int i = 1; i <= 40; ++i) {
        subjects.append("message " + QByteArray::number(i));
        ASSERT_TRUE(Seed(user, Message(subjects.last().constData())));
    }
    ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));

    const auto source = Source(QStringLiteral("IMAP"), kTransports[0], user,
                               {{"IMAPServerInputMailbox", "INBOX"}, {"IMAPServerSuccessOutputMailbox", "Done"}});
    QStringList taken;
    const ServerOutcome outcome = Attempt([&] {
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        for (int i = 0; i < 5; ++i) {
            const auto email = source->GetNextMessage(mailbox, number);
            ASSERT_TRUE(email);
            taken.append(email->ExtractField(QStringLiteral("Subject")));
            EXPECT_EQ(source->PerformSuccessProcessing(number), QStringLiteral("Moved email to mailbox Done"));
        }
        // The sixth was read ahead and handed out, but its record never came.
        ASSERT_TRUE(source->GetNextMessage(mailbox, number));
        std::dynamic_pointer_cast<EmailServerController>(source)->DropConnection();
    });
    ASSERT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    EXPECT_EQ(taken, (QStringList{"message 40", "message 39", "message 38", "message 37", "message 36"}));
    EXPECT_EQ(Subjects(MaildirMessages(user, QStringLiteral("Done"))).size(), 5);
    const auto left = MaildirFiles(user);
    EXPECT_EQ(left.size(), 35);
    for (const auto &file : left) {
        // Maildir keeps the flags after ":2,"; S is \Seen.
        const qsizetype info = file.first.indexOf(QStringLiteral(":2,"));
        EXPECT_TRUE(info < 0 || !file.first.mid(info + 3).contains(QLatin1Char('S'))) << file.first.toStdString();
    }

    const auto next = Source(QStringLiteral("IMAP"), kTransports[1], user, {{"IMAPServerInputMailbox", "INBOX"}});
    QStringList nextSubjects;
    EXPECT_EQ(Attempt([&] {
                  next->ConnectServer();
                  QString mailbox;
                  qint32 number = 0;
                  while (const auto email = next->GetNextMessageSummary(mailbox, number))
                      nextSubjects.append(email->ExtractField(QStringLiteral("Subject")));
                  next->DisconnectServer();
              }).kind,
              "none");
    ASSERT_EQ(nextSubjects.size(), 35);
    EXPECT_EQ(nextSubjects.first(), QStringLiteral("message 35"));
    EXPECT_EQ(nextSubjects.last(), QStringLiteral("message 1"));
}

namespace {

// The attachments of a message as sent: a CSV in quoted-printable, a uuencoded note and a
// calendar file, each with CR LF line ends; and the files they must give.
const QByteArray kCsv = "name;total\r\nAnn;25.00\r\nB\xC3\xB6" "b;7.50\r\n";
const QByteArray kNote = "begin 644 note.txt\r\n%:&5L;&\\@=V]R;&0*\r\n`\r\nend\r\n";
const QByteArray kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:Stock take\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
const QByteArray kWithAttachments =
    "From: a@example.com\r\nSubject: attached\r\nMessage-ID: <attached@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"P\"\r\n\r\n"
    "--P\r\nContent-Type: text/plain\r\n\r\nThree files.\r\n"
    "--P\r\nContent-Type: text/csv; name=orders.csv\r\nContent-Disposition: attachment; filename=orders.csv\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\nname;total\r\nAnn;25.00\r\nB=C3=B6b;7.50\r\n\r\n"
    "--P\r\nContent-Type: application/octet-stream; name=note.uue\r\nContent-Disposition: attachment; filename=note.uue\r\n"
    "Content-Transfer-Encoding: x-uuencode\r\n\r\n" + kNote + "\r\n"
    "--P\r\nContent-Type: text/calendar; method=PUBLISH; name=stock.ics\r\nContent-Disposition: attachment; filename=stock.ics\r\n"
    "Content-Transfer-Encoding: 7bit\r\n\r\n" + kCalendar + "\r\n"
    "--P--\r\n";

// The first message of a mail file in the folder that holds the text, read as a definition
// reading that file reads it.
std::shared_ptr<Email> FirstMessageOfMailFile(const QString &folder, const QByteArray &text)
{
    QFile file(QDir(folder).filePath(QStringLiteral("message.eml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return nullptr;
    file.close();
    ClientSources::Register();
    EmailParams group(QStringLiteral("EmailDetails"));
    group.SetAttribute(QStringLiteral("EmailMode"), QStringLiteral("4"));
    group.SetAttribute(QStringLiteral("EmailFolderItemDescriptor"),
                       gStringHandler->EncryptBase64(QStringLiteral("message.eml\t") + file.fileName()));
    const auto source = std::dynamic_pointer_cast<IEmailController>(group.GetProcessObject(nullptr));
    for (const QString &kind : EmailParams::ClientNames() + QStringList{EmailParams::kFile})
        EmailParams::RegisterController(kind, {});
    if (!source)
        return nullptr;
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    return source->GetNextMessage(mailbox, number);
}

// The services saving attachments needs, for one test.
class AttachmentServices {
public:
    AttachmentServices() : pSaved{gFileHandler, gAppFolder, gTextReplace, gDEDelimiter}
    {
        gFileHandler = &pFiles;
        gAppFolder = &pFolder;
        gTextReplace = &pReplace;
        gDEDelimiter = QStringLiteral("\r");
        Clear();
    }
    ~AttachmentServices()
    {
        Clear();
        std::tie(gFileHandler, gAppFolder, gTextReplace, gDEDelimiter) = pSaved;
    }
    AttachmentServices(const AttachmentServices &) = delete;
    AttachmentServices &operator=(const AttachmentServices &) = delete;
    void Clear() { QDir(QDir(pFolder.GetFolder()).filePath(QStringLiteral("Attachments"))).removeRecursively(); }

    // Each saved file's bytes by its name; the folder is emptied for the next message.
    QHash<QString, QByteArray> Saved(Email &message)
    {
        QHash<QString, QByteArray> files;
        const QString list = message.GetAttachments();
        for (const QString &url : list.split(gDEDelimiter, Qt::SkipEmptyParts)) {
            QFile file(QUrl(url).toLocalFile());
            files.insert(QFileInfo(file).fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        Clear();
        return files;
    }

private:
    std::tuple<FileHandler *, ApplicationFolder *, TextReplace *, QString> pSaved;
    FileHandler pFiles;
    ApplicationFolder pFolder;
    TextReplace pReplace;
};

}

// Attachments that are not Base64 are saved with the bytes that were sent, whichever way the
// message came: from IMAP or POP3 whole or as a summary whose body comes later, or from a mail
// file.
TEST_F(EmailServerDovecotTest, AttachmentsKeepTheBytesThatWereSentFromEverySource)
{
    AttachmentServices services;
    const QHash<QString, QByteArray> sent{{"orders.csv", kCsv}, {"note.uue", kNote}, {"stock.ics", kCalendar}};
    const QString user = UniqueUser(QStringLiteral("source-attachments"));
    ASSERT_TRUE(Seed(user, kWithAttachments));
    for (const char *type : {"IMAP", "POP3"}) {
        for (const bool summary : {false, true}) {
            SCOPED_TRACE(std::string(type) + (summary ? " summary" : " whole"));
            const auto source = Source(QLatin1String(type), kTransports[0], user, {{"IMAPServerInputMailbox", "INBOX"}});
            ASSERT_TRUE(source);
            const ServerOutcome outcome = Attempt([&] {
                source->ConnectServer();
                QString mailbox;
                qint32 number = 0;
                const auto message = summary ? source->GetNextMessageSummary(mailbox, number) : source->GetNextMessage(mailbox, number);
                ASSERT_TRUE(message);
                EXPECT_EQ(message->IsNotFullyLoaded(), summary);
                EXPECT_EQ(services.Saved(*message), sent);
                source->DisconnectServer();
            });
            EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        }
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto message = FirstMessageOfMailFile(folder.path(), kWithAttachments);
    ASSERT_TRUE(message);
    EXPECT_EQ(services.Saved(*message), sent);
}

// An authority named by SSL_CERT_FILE or by a folder of SSL_CERT_DIR is trusted for both TLS
// sources once the program has read them at start-up, beside the system's store; without
// either the server's certificate is refused.
TEST_F(EmailServerDovecotTest, AnAuthorityOfSSLCertFileOrDirIsTrustedBesideTheSystemStore)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QFile::copy(Env("TILLERBY_TEST_CA"), folder.filePath(QStringLiteral("office-ca.pem"))));
    struct Case {
        const char *name;
        QString file;
        QString dir;
        bool trusted;
    };
    const Case cases[] = {
        {"neither", QString(), QString(), false},
        {"SSL_CERT_FILE", Env("TILLERBY_TEST_CA"), QString(), true},
        {"SSL_CERT_DIR, the folder after one that does not exist", QString(),
         folder.filePath(QStringLiteral("none")) + QDir::listSeparator() + folder.path(), true},
        {"SSL_CERT_FILE of no certificate", folder.filePath(QStringLiteral("none.pem")), QString(), false},
    };
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    struct Restore {
        QSslConfiguration kept = QSslConfiguration::defaultConfiguration();
        ~Restore() { QSslConfiguration::setDefaultConfiguration(kept); }
    } restore;
    for (const Case &c : cases) {
        for (const char *type : {"IMAP", "POP3"}) {
            SCOPED_TRACE(std::string(c.name) + " " + type);
            QSslConfiguration::setDefaultConfiguration(sTrust->Plain());
            ScopedEnvironment file("SSL_CERT_FILE", c.file, c.file.isEmpty());
            ScopedEnvironment dir("SSL_CERT_DIR", c.dir, c.dir.isEmpty());
            EXPECT_EQ(TLSTrust::AddAuthoritiesFromEnvironment(), c.trusted ? 1 : 0);
            if (c.trusted) {
                const QList<QSslCertificate> now = QSslConfiguration::defaultConfiguration().caCertificates();
                EXPECT_TRUE(std::all_of(system.begin(), system.end(), [&](const QSslCertificate &one) { return now.contains(one); }))
                    << "the system's authorities are kept";
            }
            const QString user = UniqueUser(QStringLiteral("trust-") + QLatin1String(type));
            ASSERT_TRUE(Seed(user, Message("one")));
            const auto source = Source(QLatin1String(type), {"tls", "True"}, user, {{"IMAPServerInputMailbox", "INBOX"}});
            ASSERT_TRUE(source);
            const ServerOutcome outcome = Attempt([&] {
                source->ConnectServer();
                source->DisconnectServer();
            });
            if (c.trusted) {
                EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
            } else {
                EXPECT_EQ(outcome.kind, "controller");
                EXPECT_TRUE(outcome.message.contains(QStringLiteral("could not be verified"))) << outcome.message.toStdString();
            }
        }
    }
}

// A NUL in a subject, written raw or inside an encoded word, reaches a variable as the same
// value whichever way the message came: marked as unreadable, never as a NUL.
TEST_F(EmailServerDovecotTest, ANulInASubjectGivesTheSameValueFromEverySource)
{
    const QByteArray encoded = QByteArray("Order\0 4711", 11).toBase64();
    const struct {
        const char *name;
        QByteArray subject;
    } cases[] = {
        {"B-encoded", "=?UTF-8?B?" + encoded + "?="},
        {"Q-encoded", "=?UTF-8?Q?Order=00_4711?="},
        {"raw", QByteArray("Order\0 4711", 11)},
    };
    const QString expected = QStringLiteral("Order\uFFFD 4711");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text =
            "From: a@example.com\r\nSubject: " + c.subject + "\r\nMessage-ID: <nul@example.com>\r\n\r\nbody\r\n";
        const QString user = UniqueUser(QStringLiteral("nul-subject"));
        ASSERT_TRUE(Seed(user, text));
        for (const char *type : {"IMAP", "POP3"}) {
            SCOPED_TRACE(type);
            const auto source = Source(QLatin1String(type), kTransports[0], user, {{"IMAPServerInputMailbox", "INBOX"}});
            ASSERT_TRUE(source);
            const ServerOutcome outcome = Attempt([&] {
                source->ConnectServer();
                QString mailbox;
                qint32 number = 0;
                const auto message = source->GetNextMessage(mailbox, number);
                ASSERT_TRUE(message);
                EXPECT_EQ(message->ExtractField(QStringLiteral("Subject")), expected);
                source->DisconnectServer();
            });
            EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        }
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const auto message = FirstMessageOfMailFile(folder.path(), text);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->ExtractField(QStringLiteral("Subject")), expected) << "mail file";
    }
}

// One message gives the same values whichever way it came: from a mail file, from IMAP and POP3
// whole, and from IMAP and POP3 as a summary whose body is fetched when a value needs it. It
// holds a NUL written raw in a header and in its body (the IMAP server hands it on as a byte that
// is no UTF-8, POP3 and the file as it stands: each is read as U+FFFD) and a body that ends with
// a line end.
TEST_F(EmailServerDovecotTest, OneMessageGivesTheSameValuesFromEverySource)
{
    static const char kText[] = "From: anna@example.com\r\nSubject: Order 4711\r\nX-Order: A\0B\r\n"
                                "Message-ID: <same@example.com>\r\n\r\nTotal: 12.50\0 EUR\r\nThank you.\r\n";
    const QByteArray text(kText, sizeof kText - 1);
    const QStringList fields{"Subject", "X-Order", "Message Id", "All Headers", "Body of Email",
                             "Body of Email (Plain Text)"};
    const QStringList expected{
        "Order 4711",
        "A\uFFFDB",
        "<same@example.com>",
        "From: anna@example.com\rSubject: Order 4711\rX-Order: A\uFFFDB\rMessage-ID: <same@example.com>",
        "Total: 12.50\uFFFD EUR\rThank you.",
        "Total: 12.50\uFFFD EUR\rThank you.",
    };
    const auto values = [&fields](Email &message) {
        QStringList found;
        for (const QString &field : fields)
            found.append(message.ExtractField(field));
        return found;
    };
    const auto same = [&fields, &expected](const QStringList &found) {
        ASSERT_EQ(found.size(), expected.size());
        for (qsizetype i = 0; i < fields.size(); ++i)
            EXPECT_EQ(found.at(i).toStdString(), expected.at(i).toStdString()) << fields.at(i).toStdString();
    };

    const QString user = UniqueUser(QStringLiteral("same-values"));
    ASSERT_TRUE(Seed(user, text));
    const struct {
        const char *type;
        bool summary;
    } ways[] = {{"IMAP", false}, {"IMAP", true}, {"POP3", false}, {"POP3", true}};
    for (const auto &way : ways) {
        SCOPED_TRACE(std::string(way.type) + (way.summary ? " summary" : " whole"));
        const auto source = Source(QLatin1String(way.type), kTransports[0], user, {{"IMAPServerInputMailbox", "INBOX"}});
        ASSERT_TRUE(source);
        QStringList found;
        const ServerOutcome outcome = Attempt([&] {
            source->ConnectServer();
            QString mailbox;
            qint32 number = 0;
            const auto message = way.summary ? source->GetNextMessageSummary(mailbox, number)
                                             : source->GetNextMessage(mailbox, number);
            ASSERT_TRUE(message);
            found = values(*message);
            source->DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        same(found);
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto message = FirstMessageOfMailFile(folder.path(), text);
    ASSERT_TRUE(message);
    SCOPED_TRACE("mail file");
    same(values(*message));
}
