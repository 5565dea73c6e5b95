/*
 * Tests for the mail-source group. They cover how it renames legacy keys, which problems Validate
 * reports for each EmailMode, how it asks a source for the mailbox list, how it builds sources,
 * how Equals compares connections, and how server passwords move between the definition file and a
 * secret store. Each source kind is replaced by a FakeSource factory through
 * EmailParams::RegisterController, and secret access is replaced through SetSecretAccess. TearDown
 * clears both, so no test's fakes reach another. Validate records problems in the fixture's error
 * list, which CheckTitles clears first and then reads back as titles.
 */
#include "DefinitionTestSupport.h"

#include "definitions/Definition.h"
#include "definitions/EmailParams.h"
#include "definitions/IEmailController.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/ErrorList.h"
#include "platform/CancelException.h"
#include "platform/SecretStore.h"
#include "services/StringHandler.h"

#include <QFileInfo>
#include <QUuid>

namespace {

// A message source that answers only the mailbox list, as the test tells it; it records the
// group and status control it was made with.
class FakeSource : public IEmailController {
public:
    // Stores the kind and both pointers unchanged, so tests can check what the factory was handed.
    FakeSource(QString kind, DefnParams *group, ActionStatusControl *status)
        : Kind(std::move(kind)), Group(group), Status(status) {}

    // The request is counted before the failure hook runs, so a request that throws is still
    // counted. With no hook set, it returns the list text unchanged.
    QString GetListOfMailboxes() override
    {
        ++ListRequests;
        if (Failure)
            Failure();
        return Mailboxes;
    }

    void ConnectServer() override {}
    void RemoveMessage(qint32) override {}
    void DisconnectServer() override {}
    std::shared_ptr<Email> GetNextMessage(QString &, qint32 &, qint32) override { return nullptr; }
    qint32 GetNoOfMessagesAvailable() override { return 0; }
    QByteArray GetMessageBody(qint32) override { return {}; }
    std::shared_ptr<Email> GetNextMessageSummary(QString &, qint32 &) override { return nullptr; }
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
    std::shared_ptr<Email> GetNextMessage(QString &, qint32 &) override { return nullptr; }
    void ResetServer() override {}
    // Returns the header unchanged, so the fake needs no attachment handling.
    QString CreateAttachmentHeaders(const QString &, Dictionary<QString> &, const QString &header) override
    {
        return header;
    }

    QString Kind;
    DefnParams *Group = nullptr;
    ActionStatusControl *Status = nullptr;
    // Comma-separated mailbox names returned by GetListOfMailboxes, for example INBOX,Done,Failed.
    QString Mailboxes;
    // Run inside GetListOfMailboxes when set; tests use it to throw source exceptions.
    std::function<void()> Failure;
    // Lets tests check how many times the list was requested.
    int ListRequests = 0;
};

// Every source kind a group can name: the three fixed kinds plus each client name. Used both to
// register factories and to clear them again.
QStringList allKinds()
{
    return QStringList{EmailParams::kPOP3, EmailParams::kIMAP, EmailParams::kFile} + EmailParams::ClientNames();
}

// Encodes UTF-8 text as base64, the form in which groups hold passwords and file descriptors here.
QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

class EmailParamsTest : public DefinitionTestBase {
protected:
    // Swaps in the fixture's own global string handler and keeps the previous pointer, so TearDown
    // can restore it.
    void SetUp() override
    {
        DefinitionTestBase::SetUp();
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
    }
    // An empty factory for each kind and empty secret access replace whatever the test registered.
    // The string handler is restored before the base TearDown runs.
    void TearDown() override
    {
        for (const QString &kind : allKinds())
            EmailParams::RegisterController(kind, {});
        EmailParams::SetSecretAccess({});
        gStringHandler = pSavedStrings;
        DefinitionTestBase::TearDown();
    }

    // Every kind makes a FakeSource answering with the given list (or failure).
    void RegisterFakes(const QString &mailboxes, std::function<void()> failure = {})
    {
        // The lambda captures the list and the failure by value, so each factory call builds a
        // fresh FakeSource. pMade keeps every one alive for later inspection.
        for (const QString &kind : allKinds()) {
            EmailParams::RegisterController(kind, [this, kind, mailboxes, failure](DefnParams *group,
                                                                                   ActionStatusControl *status) {
                auto source = std::make_shared<FakeSource>(kind, group, status);
                source->Mailboxes = mailboxes;
                source->Failure = failure;
                pMade.append(source);
                return source;
            });
        }
    }

    // Sets the entries in order on a new group, so an EmailMode given here replaces the default 0
    // in place.
    static std::shared_ptr<EmailParams> Group(const QList<std::pair<QString, QString>> &entries)
    {
        auto group = std::make_shared<EmailParams>("EmailDetails");
        for (const auto &[key, value] : entries)
            group->SetAttribute(key, value);
        return group;
    }

    // Clears earlier errors, so only this Validate call's titles come back.
    QStringList CheckTitles(EmailParams &group)
    {
        pErrors.Clear();
        group.Validate();
        return Titles();
    }

    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
    // Every source the factories made, in order. Tests clear it to count the sources one call
    // makes.
    QList<std::shared_ptr<FakeSource>> pMade;
};

// Expected error titles. The full messages add detail text after a further semicolon, as the
// whole-text checks show.
const QString kM0 = "2;No email extraction details defined.";
const QString kP1P2 = "2;Insufficient POP3 server details.";
const QString kI1I2 = "2;Insufficient IMAP server details.";
const QString kI3C3 = "2;No input mailbox has been choosen";
const QString kI4 = "2;IMAP server's 'Input' mailbox does not exist.";
const QString kI5 = "2;IMAP server's  'Successfull' mailbox does not exist.";
const QString kI6 = "2;IMAP server's 'Unsuccessfull' mailbox does not exist.";
const QString kC1 = "2;No email client specified";
const QString kC4 = "2;Email client's 'Input' mailbox does not exist.";
const QString kC5 = "2;Email client's  'Successfull' mailbox does not exist.";
const QString kC6 = "2;Email client's 'Unsuccessfull' mailbox does not exist.";
const QString kF1 = "2;No email file/folder has been specified.";
const QString kF2 = "2;The specified email file/folder does not exist.";

}

// Keys starting EmailServer are renamed to start with POP3Server, and the rest keeps its spelling,
// so emailserveraccount becomes POP3Serveraccount. When the POP3 twin is already present, its
// value wins and the legacy key is dropped. An EmailClientName of Eudora in any case becomes
// Eudora (Classic), while longer text is left as it is.
TEST_F(EmailParamsTest, NormaliseMovesLegacyServerKeysAndNamesEudoraInFull)
{
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> before;
        QList<std::pair<QString, QString>> after; // every entry afterwards, in any order
    };
    const QList<Case> cases = {
        {"legacy keys move", {{"EmailMode", "1"}, {"EmailServerHost", "pop.example.com"}, {"emailserveraccount", "ann"}},
         {{"EmailMode", "1"}, {"POP3ServerHost", "pop.example.com"}, {"POP3Serveraccount", "ann"}}},
        {"present twin wins", {{"EmailServerHost", "old"}, {"POP3ServerHost", "new"}},
         {{"EmailMode", "0"}, {"POP3ServerHost", "new"}}},
        {"Eudora in any case", {{"EmailClientName", "eUDORA"}}, {{"EmailMode", "0"}, {"EmailClientName", "Eudora (Classic)"}}},
        {"Eudora with more text stays", {{"EmailClientName", "Eudora Pro"}},
         {{"EmailMode", "0"}, {"EmailClientName", "Eudora Pro"}}},
        {"nothing legacy", {{"IMAPServerHost", "imap"}}, {{"EmailMode", "0"}, {"IMAPServerHost", "imap"}}},
    };
    for (const Case &c : cases) {
        const auto group = Group(c.before);
        for (int pass = 0; pass < 2; ++pass) { // a second run changes nothing
            group->Normalise();
            // Count must match exactly, so a legacy key left beside its renamed twin fails here.
            ASSERT_EQ(group->Count(), c.after.size()) << c.what;
            for (const auto &[key, value] : c.after) {
                EXPECT_EQ(group->GetAttribute(key).ToString(), value) << c.what << ": " << key.toStdString();
            }
        }
    }
}

// Modes that need no mailbox list are judged from keys alone. A non-numeric mode reads as 0 and
// reports no extraction details, while modes 5 and -1 report nothing. POP3 and IMAP need a host
// and an account but no password. A client must be a known name. File mode decodes the descriptor
// and takes the text after the first tab as the path. A descriptor with no tab, or with nothing
// after the tab, reports nothing.
TEST_F(EmailParamsTest, SourcesThatNeedNoContactAreCheckedFromTheirKeys)
{
    RegisterFakes("INBOX");
    // A real directory gives a path that exists for the file cases.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString existing = folder.path();
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> entries;
        QStringList titles;
    };
    const QList<Case> cases = {
        {"new group", {}, {kM0}},
        {"mode not a number", {{"EmailMode", "IMAP"}}, {kM0}},
        {"mode 5", {{"EmailMode", "5"}}, {}},
        {"mode -1", {{"EmailMode", "-1"}}, {}},
        {"POP3 complete, no password", {{"EmailMode", "1"}, {"POP3ServerHost", "h"}, {"POP3ServerAccount", "a"}}, {}},
        {"POP3 no account", {{"EmailMode", "1"}, {"POP3ServerHost", "h"}}, {kP1P2}},
        {"POP3 nothing", {{"EmailMode", "1"}, {"POP3ServerAccount", "a"}}, {kP1P2}},
        {"IMAP no host", {{"EmailMode", "2"}, {"IMAPServerAccount", "a"}}, {kI1I2}},
        {"IMAP no account", {{"EmailMode", "2"}, {"IMAPServerHost", "h"}}, {kI1I2}},
        {"client None", {{"EmailMode", "3"}, {"EmailClientName", "none"}}, {kC1}},
        {"client empty", {{"EmailMode", "3"}}, {kC1}},
        {"client unknown", {{"EmailMode", "3"}, {"EmailClientName", "Eudora"}}, {kC1}},
        {"file empty", {{"EmailMode", "4"}}, {kF1}},
        {"file exists", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", base64("disk\t" + existing)}}, {}},
        {"file missing", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", base64("disk\t" + existing + "/gone")}}, {kF2}},
        {"file relative", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", base64("disk\tmail/inbox")}}, {kF2}},
        {"file no tab", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", base64(existing + "/gone")}}, {}},
        {"file nothing after tab", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", base64("disk\t")}}, {}},
        {"file path after first tab only", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", base64("a\t" + existing + "\tx")}}, {kF2}},
    };
    for (const Case &c : cases) {
        const auto group = Group(c.entries);
        EXPECT_EQ(CheckTitles(*group), c.titles) << c.what;
    }
    // Factories were registered, yet none of these checks called one.
    EXPECT_TRUE(pMade.isEmpty()) << "no source is contacted for these";

    // Whole texts of two of them.
    const auto pop = Group({{"EmailMode", "1"}, {"POP3ServerHost", "h"}});
    CheckTitles(*pop);
    EXPECT_EQ(Messages(), QStringList{"2;Insufficient POP3 server details.;A POP3 server address has been provided "
                                      "however no account details has been supplied."});
    const auto file = Group({{"EmailMode", "4"}});
    CheckTitles(*file);
    EXPECT_EQ(Messages(), QStringList{"2;No email file/folder has been specified.;Email file/folder processing has been "
                                      "specified however no file or foldeer has been selected."});
}

// For IMAP (mode 2) and client (mode 3) groups, Validate makes one source, asks for its list once,
// stores the list under the prefix's MailboxNames key and checks the three mailbox keys against
// it. An input of None in any case, or an empty input, reports no mailbox chosen but still checks
// the outputs. Output names that are empty or None are not checked. A name matches only as a
// whole.
TEST_F(EmailParamsTest, MailboxChecksUseTheListTheSourceReturns)
{
    struct Case {
        const char *what;
        const char *mode;
        QString input, success, failed;
        QStringList titles;
    };
    const QList<Case> imap = {
        {"all found, INBOX in any case", "2", "inbox", "Done", "Failed", {}},
        // Only INBOX is a name of any case: "FAILED" is another mailbox than "Failed".
        {"other names exactly", "2", "INBOX", "done", "FAILED", {kI5, kI6}},
        {"input None, others still tested", "2", "None", "Gone", "Lost", {kI3C3, kI5, kI6}},
        {"input empty", "2", "", "", "none", {kI3C3}},
        {"start of a name is not found", "2", "Don", "", "", {kI4}},
        {"client all found", "3", "Inbox", "Failed", "Done", {}},
        {"client missing ones", "3", "Outbox", "Gone", "Lost", {kC4, kC5, kC6}},
        {"client input None", "3", "NONE", "", "", {kI3C3}},
    };
    for (const Case &c : imap) {
        // Fresh factories for each row, each answering the same three names.
        RegisterFakes("INBOX,Done,Failed");
        const bool isIMAP = QString(c.mode) == "2";
        const QString prefix = isIMAP ? "IMAPServer" : "EmailClient";
        const auto group = Group({{"EmailMode", c.mode},
                                  {"IMAPServerHost", "imap.example.com"},
                                  {"IMAPServerAccount", "ann"},
                                  {"EmailClientName", "osx mail"},
                                  {prefix + "InputMailbox", c.input},
                                  {prefix + "SuccessOutputMailbox", c.success},
                                  {prefix + "FailedOutputMailbox", c.failed}});
        // Drops the sources of earlier rows, so exactly those made by this Validate call are
        // counted.
        pMade.clear();
        EXPECT_EQ(CheckTitles(*group), c.titles) << c.what;
        ASSERT_EQ(pMade.size(), 1) << c.what;
        // The kind follows the mode. For clients, the stored name in any case selects the
        // registered spelling: osx mail gives OSX Mail.
        EXPECT_EQ(pMade.first()->Kind, isIMAP ? "IMAP" : "OSX Mail") << c.what;
        EXPECT_EQ(pMade.first()->Group, group.get()) << c.what;
        // Validate hands the factory no status control.
        EXPECT_EQ(pMade.first()->Status, nullptr) << c.what;
        EXPECT_EQ(pMade.first()->ListRequests, 1) << c.what;
        EXPECT_EQ(group->GetAttribute(prefix + "MailboxNames").ToString(), "INBOX,Done,Failed") << c.what;
    }
    // The whole text names the mailbox.
    RegisterFakes("INBOX");
    const auto group = Group({{"EmailMode", "2"}, {"IMAPServerHost", "h"}, {"IMAPServerAccount", "a"},
                              {"IMAPServerInputMailbox", "Orders"}});
    CheckTitles(*group);
    EXPECT_EQ(Messages(), QStringList{"2;IMAP server's 'Input' mailbox does not exist.;The specified input mailbox "
                                      "(Orders) associated with the selected IMAP server does not exist within the "
                                      "list of available mailboxes."});
}

// After a successful list request, the stored MailboxNames text is overwritten whenever it
// differs, even only in case. An identical text is left alone, so the key keeps index 2, after
// EmailMode and EmailClientName.
TEST_F(EmailParamsTest, StoredMailboxListIsReplacedOnlyWhenTheRetrievedOneDiffers)
{
    RegisterFakes("INBOX,Archive");
    // A stored list that differs only in case is still replaced: the exact text is what the menus show.
    for (const QString &stored : {QString("INBOX"), QString("inbox,archive")}) {
        const auto group = Group({{"EmailMode", "3"}, {"EmailClientName", "PowerMail"},
                                  {"EmailClientMailboxNames", stored}, {"EmailClientInputMailbox", "Missing"}});
        EXPECT_EQ(CheckTitles(*group), QStringList{kC4});
        EXPECT_EQ(group->GetAttribute("EmailClientMailboxNames").ToString(), "INBOX,Archive");
    }
    // An identical list leaves the key as it was (its position in the group included).
    const auto same = Group({{"EmailMode", "3"}, {"EmailClientName", "PowerMail"},
                             {"EmailClientMailboxNames", "INBOX,Archive"}, {"EmailClientInputMailbox", "INBOX"}});
    EXPECT_EQ(CheckTitles(*same), QStringList());
    EXPECT_EQ(same->Key(2), "EmailClientMailboxNames");
}

// EmailControllerException and EmailServerDisconnectionException thrown by the list request are
// caught. The message text becomes the only error, no mailbox check follows, and the stored list
// keeps its old value. Any other exception passes out of Validate.
TEST_F(EmailParamsTest, SourceFailuresAreReportedAsTheyCameAndEndTheChecks)
{
    struct Case {
        const char *what;
        std::function<void()> failure;
        QString message;
    };
    const QList<Case> cases = {
        {"controller failure", [] { throw EmailControllerException(7, "2;Cannot reach;imap.example.com refused"); },
         "2;Cannot reach;imap.example.com refused"},
        {"lost link", [] { throw EmailServerDisconnectionException(3, "2;Lost;The server went away"); },
         "2;Lost;The server went away"},
    };
    for (const Case &c : cases) {
        RegisterFakes("INBOX", c.failure);
        const auto group = Group({{"EmailMode", "2"}, {"IMAPServerHost", "h"}, {"IMAPServerAccount", "a"},
                                  {"IMAPServerMailboxNames", "Old"}, {"IMAPServerInputMailbox", "None"}});
        CheckTitles(*group);
        EXPECT_EQ(Messages(), QStringList{c.message}) << c.what;
        EXPECT_EQ(group->GetAttribute("IMAPServerMailboxNames").ToString(), "Old") << c.what;
    }
    // Anything else, such as a cancel, reaches the caller.
    RegisterFakes("INBOX", [] { throw CancelException(); });
    const auto group = Group({{"EmailMode", "3"}, {"EmailClientName", "Outlook"}});
    EXPECT_THROW(group->Validate(), CancelException);
}

// With no factory registered for the mode's kind, Validate records one message naming the kind and
// returns normally. GetProcessObject instead throws EmailControllerException, whose message names
// the kind in quotes.
TEST_F(EmailParamsTest, SourceKindThatWasNeverRegisteredIsReportedNotFatal)
{
    const auto imap = Group({{"EmailMode", "2"}, {"IMAPServerHost", "h"}, {"IMAPServerAccount", "a"}});
    EXPECT_EQ(CheckTitles(*imap), QStringList{"2;Message source not available"});
    EXPECT_EQ(Messages().value(0), "2;Message source not available;The message source 'IMAP' is not available in "
                                   "this version of Tillerby.");
    try {
        Group({{"EmailMode", "4"}})->GetProcessObject(nullptr);
        ADD_FAILURE() << "an unregistered kind must throw";
    } catch (const EmailControllerException &exception) {
        EXPECT_TRUE(exception.Message.contains("'File'")) << exception.Message.toStdString();
    }
}

// GetProcessObject calls the registered factory on every call, so two calls give two distinct
// sources. Modes 0 and 5, a non-numeric mode, an unknown client name and a missing client name all
// give null. The group and status pointers reach the factory unchanged, and building a source
// sends it no request.
TEST_F(EmailParamsTest, FactoryMakesANewSourceOfTheModesKindOnEveryCall)
{
    RegisterFakes("");
    auto *status = reinterpret_cast<ActionStatusControl *>(0x10); // only passed on, never used
    struct Case {
        QList<std::pair<QString, QString>> entries;
        const char *kind; // nullptr: no object
    };
    const QList<Case> cases = {
        {{{"EmailMode", "0"}}, nullptr},
        {{{"EmailMode", "5"}}, nullptr},
        {{{"EmailMode", "x"}}, nullptr},
        {{{"EmailMode", "1"}}, "POP3"},
        {{{"EmailMode", "2"}}, "IMAP"},
        {{{"EmailMode", "4"}}, "File"},
        {{{"EmailMode", "3"}, {"EmailClientName", "eudora (classic)"}}, "Eudora (Classic)"},
        {{{"EmailMode", "3"}, {"EmailClientName", "OSX MAIL"}}, "OSX Mail"},
        {{{"EmailMode", "3"}, {"EmailClientName", "Outlook"}}, "Outlook"},
        {{{"EmailMode", "3"}, {"EmailClientName", "entourage"}}, "Entourage"},
        {{{"EmailMode", "3"}, {"EmailClientName", "PowerMail"}}, "PowerMail"},
        {{{"EmailMode", "3"}, {"EmailClientName", "Eudora"}}, nullptr},
        {{{"EmailMode", "3"}}, nullptr},
    };
    for (const Case &c : cases) {
        const auto group = Group(c.entries);
        const auto first = std::dynamic_pointer_cast<FakeSource>(group->GetProcessObject(status));
        const auto second = std::dynamic_pointer_cast<FakeSource>(group->GetProcessObject(status));
        if (!c.kind) {
            EXPECT_EQ(first, nullptr) << c.entries.first().second.toStdString();
            continue;
        }
        ASSERT_NE(first, nullptr) << c.kind;
        // Distinct pointers show that the second call built a new source instead of returning a
        // cached one.
        EXPECT_NE(first, second) << c.kind;
        EXPECT_EQ(first->Kind, c.kind);
        EXPECT_EQ(first->Group, group.get());
        EXPECT_EQ(first->Status, status);
        EXPECT_EQ(first->ListRequests, 0) << "nothing is contacted";
    }
}

// Checked in both directions. The mode must agree. Host and IMAP input mailbox match without case.
// The stored password must match exactly, case included. Account, SSL setting, client name and
// client input mailbox must also match. The delete setting, encoding, success mailbox and client
// mailbox list are ignored. Mode 4 never compares equal, even to a twin, while modes 0 and 5
// compare equal whatever the other keys hold.
TEST_F(EmailParamsTest, EqualsComparesTheKeysThatMakeTheConnection)
{
    const QList<std::pair<QString, QString>> pop = {{"EmailMode", "1"}, {"POP3ServerHost", "pop.example.com"},
                                                    {"POP3ServerAccount", "ann"}, {"POP3ServerPassword", "c2VjcmV0"},
                                                    {"POP3SSLProtocol", "true"}, {"POP3ServerDelete", "true"},
                                                    {"EmailEncodingName", "UTF-8"}};
    const QList<std::pair<QString, QString>> imap = {{"EmailMode", "2"}, {"IMAPServerHost", "imap"},
                                                     {"IMAPServerAccount", "ann"}, {"IMAPServerPassword", "cGFzcw=="},
                                                     {"IMAPServerInputMailbox", "INBOX"}, {"IMAPSSLProtocol", "1"},
                                                     {"IMAPServerSuccessOutputMailbox", "Done"}};
    const QList<std::pair<QString, QString>> client = {{"EmailMode", "3"}, {"EmailClientName", "OSX Mail"},
                                                       {"EmailClientInputMailbox", "INBOX"},
                                                       {"EmailClientMailboxNames", "INBOX,Done"}};
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> base;
        QList<std::pair<QString, QString>> changes; // applied to the other group
        bool equal;
    };
    const QList<Case> cases = {
        {"same POP3", pop, {}, true},
        {"host case", pop, {{"POP3ServerHost", "POP.Example.com"}}, true},
        {"other host", pop, {{"POP3ServerHost", "pop2.example.com"}}, false},
        {"other account", pop, {{"POP3ServerAccount", "bob"}}, false},
        {"password as stored", pop, {{"POP3ServerPassword", "c2VjcmV0MQ=="}}, false},
        {"password differs in case only", pop, {{"POP3ServerPassword", "C2VJCMV0"}}, false},
        {"SSL", pop, {{"POP3SSLProtocol", "false"}}, false},
        {"delete setting", pop, {{"POP3ServerDelete", "false"}}, true},
        {"encoding", pop, {{"EmailEncodingName", "ISO-8859-1"}}, true},
        {"mode", pop, {{"EmailMode", "2"}}, false},
        {"same IMAP", imap, {}, true},
        {"input mailbox", imap, {{"IMAPServerInputMailbox", "Orders"}}, false},
        {"input mailbox case", imap, {{"IMAPServerInputMailbox", "inbox"}}, true},
        {"success mailbox", imap, {{"IMAPServerSuccessOutputMailbox", "Other"}}, true},
        {"IMAP password", imap, {{"IMAPServerPassword", ""}}, false},
        {"same client", client, {}, true},
        {"client name", client, {{"EmailClientName", "Outlook"}}, false},
        {"client mailbox", client, {{"EmailClientInputMailbox", "Other"}}, false},
        {"client list", client, {{"EmailClientMailboxNames", ""}}, true},
        {"files never", {{"EmailMode", "4"}}, {}, false},
        {"none always", {{"EmailMode", "0"}, {"POP3ServerHost", "a"}}, {{"POP3ServerHost", "b"}}, true},
        {"mode 5 always", {{"EmailMode", "5"}}, {}, true},
    };
    for (const Case &c : cases) {
        const auto one = Group(c.base);
        const auto other = Group(c.base);
        for (const auto &[key, value] : c.changes)
            other->SetAttribute(key, value);
        EXPECT_EQ(one->Equals(other.get()), c.equal) << c.what;
        EXPECT_EQ(other->Equals(one.get()), c.equal) << c.what;
    }
    // Null is unequal, even for a group that would otherwise compare.
    EXPECT_FALSE(Group(pop)->Equals(nullptr));
    EXPECT_FALSE(Group({{"EmailMode", "4"}})->Equals(Group({{"EmailMode", "4"}}).get()));
}

// The password leaves the file for the secret store, and comes back from it on reading.
TEST_F(EmailParamsTest, PasswordsGoToTheSecretStoreAndComeBackFromIt)
{
    // The fake store keeps secrets in a hash. While serviceAnswers is true, writes are taken, and
    // a read succeeds only for a key present. When it is false, both report failure.
    QHash<QString, QString> store;
    bool serviceAnswers = true;
    EmailParams::SetSecretAccess({[&](const QString &key, const QString &secret) {
                                      if (serviceAnswers)
                                          store.insert(key, secret);
                                      return serviceAnswers;
                                  },
                                  [&](const QString &key, QString &secret) {
                                      secret = store.value(key);
                                      return serviceAnswers && store.contains(key);
                                  }});
    // A non-ASCII, semicolon-bearing password shows the store receives the decoded text, not its
    // base64 form.
    const QString password = QString::fromUtf8("p\u00e4ss;w\u00f6rd");
    const QString file = Path("Shop.tyDs");
    {
        Definition definition(file);
        const auto group = definition.GetAttribute("EmailDetails").ToGroup();
        group->SetAttribute("EmailMode", QStringLiteral("2"));
        group->SetAttribute("IMAPServerHost", QStringLiteral("IMAP.Example.com"));
        group->SetAttribute("IMAPServerAccount", QStringLiteral("Ann"));
        group->SetAttribute("IMAPServerPassword", base64(password));
        definition.Save();
    }
    // The store key is the kind, the host in lower case and the account as typed, separated by
    // spaces; the value is the decoded password.
    EXPECT_EQ(store, (QHash<QString, QString>{{"IMAP imap.example.com Ann", password}}));
    const QByteArray bytes = ReadBytes(file);
    // The file keeps an empty password element and a record saying the store holds it.
    EXPECT_TRUE(bytes.contains("<IMAPServerPassword><![CDATA[]]></IMAPServerPassword>")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<IMAPServerPasswordInSecretStore><![CDATA[true]]></IMAPServerPasswordInSecretStore>"))
        << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(base64(password).toLatin1()));
    {
        Definition definition(file);
        const auto group = definition.GetAttribute("EmailDetails").ToGroup();
        // Reading fills the group with the base64 form again, rebuilt from the store's decoded
        // text.
        EXPECT_EQ(group->GetAttribute("IMAPServerPassword").ToString(), base64(password));
        // The record speaks of the file only; the group holds the password.
        EXPECT_FALSE(group->HasKey("IMAPServerPasswordInSecretStore"));
    }

    // Without a secret service the stored form stays in the file, which only its owner may read.
    serviceAnswers = false;
    const QString copy = Path("Shop copy.tyDs");
    {
        Definition definition(file);
        const auto group = definition.GetAttribute("EmailDetails").ToGroup();
        group->SetAttribute("IMAPServerPassword", base64("other"));
        // Saved under a new name while the store refuses writes, so the password must fall back to
        // the file.
        definition.Save(copy);
    }
    EXPECT_TRUE(ReadBytes(copy).contains(base64("other").toLatin1()));
    EXPECT_TRUE(ReadBytes(copy).contains("<IMAPServerPasswordInSecretStore><![CDATA[false]]>"));
    // The copy holding the password must have every group and other read and write bit clear.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                               | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    {
        Definition definition(copy);
        EXPECT_EQ(definition.GetAttribute("EmailDetails").ToGroup()->GetAttribute("IMAPServerPassword").ToString(),
                  base64("other"));
    }
}

// A password the secret store could not give when the file was read is never taken as empty: the
// checks say so and ask no server, until the group holds a password of its own or names another
// account. One saved empty is no password, and the store is not asked for it.
TEST_F(EmailParamsTest, APasswordTheSecretStoreCouldNotGiveIsReportedNotTakenAsEmpty)
{
    const QString locked = QStringLiteral("the keyring that holds it is locked");
    // This form of secret access takes a write that always succeeds, no plain read, and a detailed
    // lookup. Here the lookup always reports Unreadable and gives a reason.
    EmailParams::SetSecretAccess({[](const QString &, const QString &) { return true; }, {},
                                  [&](const QString &, QString &secret, QString &reason) {
                                      secret.clear();
                                      reason = locked;
                                      return SecretStore::Lookup::Unreadable;
                                  }});
    RegisterFakes("INBOX");
    const QString title = QStringLiteral("2;Password not available");
    struct Case {
        const char *name;
        const char *mode;
        const char *prefix;
        const char *password; // as saved
        std::function<void(DefnParams &)> edit; // after reading
        QStringList titles;
    };
    const std::vector<Case> cases{
        {"POP3, as read", "1", "POP3", "kept in the store", {}, {title}},
        {"IMAP, as read: no mailbox list asked", "2", "IMAP", "kept in the store", {}, {title}},
        {"a password typed since", "2", "IMAP", "kept in the store",
         [](DefnParams &g) { g.SetAttribute("IMAPServerPassword", base64("typed")); }, {}},
        {"another account named since", "1", "POP3", "kept in the store",
         [](DefnParams &g) { g.SetAttribute("POP3ServerAccount", QStringLiteral("bob")); }, {}},
        {"saved empty", "1", "POP3", "", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pMade.clear();
        const QString prefix = QString::fromLatin1(c.prefix);
        const QString file = Path(QString::fromLatin1(c.name) + QStringLiteral(".tyDs"));
        {
            Definition definition(file);
            const auto group = definition.GetAttribute("EmailDetails").ToGroup();
            group->SetAttribute("EmailMode", QString::fromLatin1(c.mode));
            group->SetAttribute(prefix + "ServerHost", QStringLiteral("mail.example.com"));
            group->SetAttribute(prefix + "ServerAccount", QStringLiteral("ann"));
            group->SetAttribute(prefix + "ServerPassword", base64(QString::fromLatin1(c.password)));
            group->SetAttribute("IMAPServerInputMailbox", QStringLiteral("INBOX"));
            definition.Save();
        }
        Definition definition(file);
        const auto group = std::dynamic_pointer_cast<EmailParams>(definition.GetAttribute("EmailDetails").ToGroup());
        ASSERT_TRUE(group);
        // An unreadable password reads as empty text, yet the group keeps track of it separately,
        // as UnreadablePassword shows.
        EXPECT_EQ(group->GetAttribute(prefix + "ServerPassword").ToString(), QString());
        if (c.edit)
            c.edit(*group);
        EXPECT_EQ(CheckTitles(*group), c.titles);
        // UnreadablePassword gives non-empty text for the prefix exactly when Validate stopped on
        // it. A password saved empty never reaches the store, so it leaves nothing unreadable.
        EXPECT_EQ(group->UnreadablePassword(prefix).isEmpty(), c.titles.isEmpty());
        if (c.titles.isEmpty())
            continue;
        EXPECT_EQ(Messages().value(0).toStdString(),
                  QStringLiteral("2;Password not available;The password of account 'ann' on the %1 server 'mail.example.com' "
                                 "could not be read from the secret store (%2), so Tillerby did not log in to the server.")
                      .arg(prefix, locked).toStdString());
        // With the password unreadable, not even the IMAP mailbox list is requested.
        EXPECT_TRUE(pMade.isEmpty()) << "a source was made to ask the server";
    }
}

// A file with legacy EmailServer keys and the password inside it. Reading renames the password key
// to POP3ServerPassword, keeps its stored text unchanged, and never calls the store's read.
TEST_F(EmailParamsTest, OlderFilesWithABase64PasswordAreStillRead)
{
    int reads = 0;
    EmailParams::SetSecretAccess({[](const QString &, const QString &) { return true; },
                                  [&reads](const QString &, QString &secret) {
                                      ++reads;
                                      secret = "from the store";
                                      return true;
                                  }});
    const QString file = Path("Old.tyDs");
    WriteBytes(file, "<?xml version=\"1.0\"?>\n<ScanningDefinition Application=\"Tillerby\" Version=\"1.0\" "
                     "File-Type=\"Scanning Definition\" Date-Written=\"1/2/05\" Time-Written=\"10:00\">"
                     "<EmailDetails><EmailMode>1</EmailMode><EmailServerHost>pop.example.com</EmailServerHost>"
                     "<EmailServerAccount>ann</EmailServerAccount><EmailServerPassword>c2VjcmV0</EmailServerPassword>"
                     "</EmailDetails></ScanningDefinition>\n");
    Definition definition(file);
    const auto group = definition.GetAttribute("EmailDetails").ToGroup();
    EXPECT_EQ(group->GetAttribute("POP3ServerPassword").ToString(), "c2VjcmV0");
    EXPECT_FALSE(group->HasKey("EmailServerPassword"));
    EXPECT_EQ(reads, 0) << "a password in the file is used as it is";
}

// Where no secret service can be reached (a scheduled run, an ssh login), the file's record tells
// an empty password from one in the store. A file written before the record keeps its reading:
// its empty value was the mark of a password in the store, unless the store says it holds none.
TEST_F(EmailParamsTest, TheFilesRecordTellsAnEmptyPasswordFromOneInTheStore)
{
    const QString unreachable = QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY");
    SecretStore::Lookup lookup = SecretStore::Lookup::Unreachable;
    int lookups = 0;
    // Writes always fail. Each lookup is counted and returns the result the row chose, with a
    // reason only when the store is unreachable.
    EmailParams::SetSecretAccess({[](const QString &, const QString &) { return false; }, {},
                                  [&](const QString &, QString &secret, QString &reason) {
                                      ++lookups;
                                      secret.clear();
                                      reason = lookup == SecretStore::Lookup::Unreachable ? unreachable : QString();
                                      return lookup;
                                  }});
    // asked: whether reading the file must consult the store. stopped: whether Validate must then
    // report the password unavailable. A false record skips the lookup. A true record stops on
    // both Unreachable and Absent. A file with no record stops only while the store is
    // unreachable.
    struct Case {
        const char *name;
        const char *record; // the record's element, as a save writes it
        SecretStore::Lookup lookup;
        bool asked;
        bool stopped;
    };
    const Case cases[] = {
        {"saved empty", "<POP3ServerPasswordInSecretStore><![CDATA[false]]></POP3ServerPasswordInSecretStore>",
         SecretStore::Lookup::Unreachable, false, false},
        {"saved to the store", "<POP3ServerPasswordInSecretStore><![CDATA[true]]></POP3ServerPasswordInSecretStore>",
         SecretStore::Lookup::Unreachable, true, true},
        {"saved to the store, which lost it",
         "<POP3ServerPasswordInSecretStore><![CDATA[true]]></POP3ServerPasswordInSecretStore>", SecretStore::Lookup::Absent,
         true, true},
        {"written before the record", "", SecretStore::Lookup::Unreachable, true, true},
        {"written before the record, the store holding none", "", SecretStore::Lookup::Absent, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lookup = c.lookup;
        lookups = 0;
        const QString file = Path(QString::fromLatin1(c.name) + QStringLiteral(".tyDs"));
        // Each file has an empty password element, followed by the row's record element or by
        // nothing.
        WriteBytes(file, QByteArray("<?xml version=\"1.0\"?>\n<ScanningDefinition Application=\"Tillerby\" Version=\"1.0\" "
                                    "File-Type=\"Scanning Definition\" Date-Written=\"1/2/05\" Time-Written=\"10:00\">"
                                    "<EmailDetails><EmailMode>1</EmailMode><POP3ServerHost>pop.example.com</POP3ServerHost>"
                                    "<POP3ServerAccount>ann</POP3ServerAccount><POP3ServerPassword><![CDATA[]]></POP3ServerPassword>")
                             + c.record + "</EmailDetails></ScanningDefinition>\n");
        Definition definition(file);
        const auto group = std::dynamic_pointer_cast<EmailParams>(definition.GetAttribute("EmailDetails").ToGroup());
        ASSERT_TRUE(group);
        EXPECT_EQ(lookups > 0, c.asked);
        EXPECT_EQ(CheckTitles(*group), c.stopped ? QStringList{"2;Password not available"} : QStringList());
        if (c.stopped) {
            // The message carries the store's reason, or the words (it holds none) when the lookup
            // found no entry.
            EXPECT_TRUE(Messages().value(0).contains(c.lookup == SecretStore::Lookup::Absent ? QStringLiteral("(it holds none)")
                                                                                              : unreachable))
                << Messages().value(0).toStdString();
        }
        // Saved again (after an edit of another page, say), the file records the same: a password
        // the store could not give is never turned into an empty one, nor one the file had no
        // record of into one the store took.
        definition.Save(file);
        const QByteArray saved = ReadBytes(file);
        // A record of true or of false survives the save unchanged. A file without a record is
        // saved with neither value.
        const bool recordedInStore = QByteArray(c.record).contains("true");
        EXPECT_EQ(saved.contains("<POP3ServerPasswordInSecretStore><![CDATA[true]]>"), recordedInStore) << saved.toStdString();
        EXPECT_EQ(saved.contains("<POP3ServerPasswordInSecretStore><![CDATA[false]]>"), QByteArray(c.record).contains("false"))
            << saved.toStdString();
        // Back where a store answers and holds none: only a password it took once is missed.
        lookup = SecretStore::Lookup::Absent;
        Definition again(file);
        const auto reread = std::dynamic_pointer_cast<EmailParams>(again.GetAttribute("EmailDetails").ToGroup());
        ASSERT_TRUE(reread);
        // With the store answering Absent, only a file recording the password in the store still
        // stops Validate.
        EXPECT_EQ(CheckTitles(*reread), recordedInStore ? QStringList{"2;Password not available"} : QStringList());
    }
}

// Uses a real Secret Service on the session bus. Saving a POP3 group stores the decoded password
// under the key SecretKey builds and keeps the base64 form out of the file. Reading the file
// brings the password back, and the entry is removed at the end.
TEST_F(EmailParamsTest, PasswordsReachTheRealSecretService)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        << "DBUS_SESSION_BUS_ADDRESS is not set: this test needs the private Secret Service that "
           "tests/servers/start-secrets.sh starts (./test starts it and exports the address).";
    ASSERT_TRUE(SecretStore::IsAvailable()) << "No secret service answers: " << SecretStore::LastError().toStdString();
    // A fresh account name on each run keeps this key apart from any entry already in the service.
    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString password = QString::fromUtf8("s\u00e9cret \"pass\"");
    const QString file = Path("Real.tyDs");
    {
        Definition definition(file);
        const auto group = definition.GetAttribute("EmailDetails").ToGroup();
        group->SetAttribute("EmailMode", QStringLiteral("1"));
        group->SetAttribute("POP3ServerHost", QStringLiteral("pop.example.com"));
        group->SetAttribute("POP3ServerAccount", account);
        group->SetAttribute("POP3ServerPassword", base64(password));
        definition.Save();
    }
    const QString key = EmailParams::SecretKey("POP3", "pop.example.com", account);
    QString stored;
    EXPECT_TRUE(SecretStore::Read(key, stored)) << SecretStore::LastError().toStdString();
    EXPECT_EQ(stored, password);
    // Only the store holds the password; the file must not contain its base64 form.
    EXPECT_FALSE(ReadBytes(file).contains(base64(password).toLatin1()));
    {
        Definition definition(file);
        EXPECT_EQ(definition.GetAttribute("EmailDetails").ToGroup()->GetAttribute("POP3ServerPassword").ToString(),
                  base64(password));
    }
    // Removing the entry leaves the shared service holding nothing from this test.
    EXPECT_TRUE(SecretStore::Remove(key));
}
