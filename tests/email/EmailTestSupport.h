/*
 * Shared support for message tests. EmailProbe opens Email's protected steps and state to the
 * tests, and FakeSource plays the controller a message fetches its body from. EmailTest replaces
 * the global services with objects it owns for each test and restores the earlier ones afterwards.
 * Message and Fixture build probes from inline text or a fixture file.
 */
#pragma once

#include "TestSupport.h"
#include "common/Globals.h"
#include "definitions/IEmailController.h"
#include "email/Email.h"
#include "email/EmailStoredAttachment.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/StringHandler.h"
#include "services/TextReplace.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Readable failures: gtest shows a QString as its text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// A message whose inner steps and state the tests may reach.
class EmailProbe : public Email {
public:
    using Email::Email;
    using Email::UTConvertHTML;
    using Email::UTConvertText;
    using Email::UTCreateAttributes;
    using Email::UTCreateHeaders;
    using Email::UTDecodeBodyPart;
    using Email::UTDisplayHeaders;
    using Email::UTExtractAttachment;
    using Email::UTExtractHTML;
    using Email::UTExtractHeaderAttachments;

    // Read-only views of the parsed state, so tests can check what parsing produced without
    // changing it.
    const Dictionary<QString> &Headers() const { return pHeaders; }
    QString RawHeaders() const { return pRawHeaders; }
    QByteArray RawBody() const { return pRawBody; }
    bool Parsed() const { return pParsed; }
    qint32 AttachmentNo() const { return pAttachmentNo; }
    const QMap<qint32, std::shared_ptr<EmailStoredAttachment>> &Attachments() const { return pAttachments; }
};

// A message source that answers from what the test gives it.
class FakeSource : public IEmailController {
public:
    // Returned by each GetMessageBody call. bodyCalls counts those calls, so tests can tell
    // whether a body was fetched and how often.
    QByteArray body;
    int bodyCalls = 0;
    // When set, every fetch throws instead of returning body; bodyCalls still counts the attempt.
    bool failBody = false;
    // Called by CreateAttachmentHeaders; may add headers. Returns the header block to keep.
    std::function<QString(const QString &, Dictionary<QString> &, const QString &)> attachmentHeaders;

    QByteArray GetMessageBody(qint32) override
    {
        ++bodyCalls;
        if (failBody)
            throw EmailControllerException(0, QStringLiteral("2;Connection lost;The link went away."));
        return body;
    }
    QString CreateAttachmentHeaders(const QString &composed, Dictionary<QString> &headers,
                                    const QString &headerBlock) override
    {
        // With no hook installed, the header block is kept unchanged.
        return attachmentHeaders ? attachmentHeaders(composed, headers, headerBlock) : headerBlock;
    }

    // The members below are inert: they do nothing or return empty, zero or false.
    void ConnectServer() override {}
    void RemoveMessage(qint32) override {}
    void DisconnectServer() override {}
    std::shared_ptr<Email> GetNextMessage(QString &, qint32 &, qint32) override { return {}; }
    qint32 GetNoOfMessagesAvailable() override { return 0; }
    std::shared_ptr<Email> GetNextMessageSummary(QString &, qint32 &) override { return {}; }
    bool TransferMessage(qint32, const QString &, const QString &, const QString &) override { return false; }
    qint32 GetStatus() override { return 0; }
    void SetProgressControl(ActionStatusControl *) override {}
    bool HasMoreEmail() override { return false; }
    QString GetAccessMode() override { return {}; }
    QString PerformSuccessProcessing(qint32) override { return {}; }
    QString PerformFailureProcessing(qint32) override { return {}; }
    QString GetInputMailboxName() override { return {}; }
    QString GetHost() override { return {}; }
    QString GetAccount() override { return {}; }
    std::shared_ptr<Email> GetNextMessage(QString &, qint32 &) override { return {}; }
    QString GetListOfMailboxes() override { return {}; }
    void ResetServer() override {}
};

// The services a message uses, made for each test; the attachments folder starts empty.
class EmailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous globals are saved before any is replaced, so TearDown puts back exactly
        // what was there.
        pSaved = {gError, gStringHandler, gTextReplace, gFileHandler, gAppFolder, gDEDelimiter};
        // A quit handler that ignores its code is installed for the test's duration.
        Errors::SetQuitHandler([](int) {});
        gError = &pErrors;
        gStringHandler = &pStrings;
        gTextReplace = &pReplace;
        gFileHandler = &pFiles;
        pAppFolder = std::make_unique<ApplicationFolder>();
        gAppFolder = pAppFolder.get();
        // The default delimiter is CR; tests that expect commas between values set it themselves.
        gDEDelimiter = QStringLiteral("\r");
        // Leftovers from an earlier run are removed, so each test starts with no stored
        // attachments.
        QDir(AttachmentsFolder()).removeRecursively();
    }

    void TearDown() override
    {
        // Files a test wrote are removed while pAppFolder still names the folder.
        QDir(AttachmentsFolder()).removeRecursively();
        gError = pSaved.error;
        gStringHandler = pSaved.strings;
        gTextReplace = pSaved.replace;
        gFileHandler = pSaved.files;
        gAppFolder = pSaved.appFolder;
        gDEDelimiter = pSaved.delimiter;
        // The empty handler replaces the one SetUp installed.
        Errors::SetQuitHandler({});
    }

    QString AttachmentsFolder() const { return QDir(pAppFolder->GetFolder()).filePath(QStringLiteral("Attachments")); }

    // A message built from text with "\n" line ends turned into CR LF, as on the wire.
    static std::shared_ptr<EmailProbe> Message(const char *text, std::shared_ptr<IEmailController> source = {})
    {
        QByteArray bytes(text);
        bytes.replace("\n", "\r\n");
        // Id 7, with an optional source for tests that fetch the body separately.
        return std::make_shared<EmailProbe>(std::move(source), 7, std::move(bytes));
    }

    static std::shared_ptr<EmailProbe> Fixture(const char *name)
    {
        // Fixture bytes are used as read; their line ends are not changed.
        return std::make_shared<EmailProbe>(nullptr, 1,
                                            TestSupport::ReadFixture(QStringLiteral("email/") + QLatin1String(name)));
    }

    // The text with "\n" as the program's line end.
    static QString Lines(const char *text)
    {
        QString s = QString::fromUtf8(text);
        // kEndOfLine is the program's line end, so expected text can be written with "\n".
        s.replace(QLatin1Char('\n'), kEndOfLine);
        return s;
    }

private:
    // The globals as they were before SetUp; value-initialised until SetUp fills it.
    struct Saved {
        Errors *error;
        StringHandler *strings;
        TextReplace *replace;
        FileHandler *files;
        ApplicationFolder *appFolder;
        QString delimiter;
    } pSaved{};
    // Owned by the fixture, so each test gets new services that die with it.
    Errors pErrors;
    StringHandler pStrings;
    TextReplace pReplace;
    FileHandler pFiles;
    // Created in SetUp, so its folder is known before the attachments folder is cleared.
    std::unique_ptr<ApplicationFolder> pAppFolder;
};
