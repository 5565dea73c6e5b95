/*
 * Drives the definition test window end to end against a live IMAP mailbox, an SQLite table
 * reached through ODBC, and an SMTP sink that stores each delivered message. The fixture seeds
 * three messages, creates one stored row and records the table, then installs a page maker so each
 * editor page rebuilds its group from the fixture's entry lists every time it is asked. A test
 * changes those lists and then calls OpenTest or Notify so the window takes them up. Click waits
 * for a button to be usable, Rows rereads the table for comparison with the seeded rows, and the
 * notification fixture finds this run's mail by a recipient unique to it.
 */
#include "definitions/DefinitionsFolderTestSupport.h"
#include "LoopbackProxy.h"
#include "platform/ODBCTestSupport.h"
#include "sources/server/DovecotPeer.h"

#include "database/DatabaseController.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/DatabaseParams.h"
#include "definitions/DatabaseSelectionParams.h"
#include "definitions/Definition.h"
#include "definitions/EmailParams.h"
#include "definitions/EmailSelectionParams.h"
#include "definitions/NotificationEmailParams.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "email/Email.h"
#include "notification/ReferenceHandler.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "platform/UserCancel.h"
#include "services/Extensions.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "services/StyledText.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/ProgressStaticText.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/richtext/StyleData.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/shared/DefnPanel.h"
#include "windows/testing/DefinitionTestWindow.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

// The definition test window driven as a user would: a real definition editor whose pages hand
// out the groups the test sets, a mailbox on the test Dovecot, an SQLite table through ODBC and
// the SMTP sink. The database is compared before and after: the test only ever reads it.
namespace DefinitionTestWindowTestParts {

using namespace DovecotPeer;
using GroupEntries = QList<std::pair<QString, QString>>;

// A page of the editor that hands out a fresh group built by the test.
class GroupPage : public DefnPanel {
public:
    // Every CurrentValues call runs the maker anew, so a change the test makes to the fixture's
    // entries shows up the next time the window asks for the group.
    explicit GroupPage(std::function<std::shared_ptr<DefnParams>()> make) : pMake(std::move(make)) { resize(300, 100); }
    std::shared_ptr<DefnParams> CurrentValues() override { return pMake(); }
    // Reports itself complete, so no page check stands in the way of the editor or of its test
    // command.
    bool Complete() override { return true; }

private:
    std::function<std::shared_ptr<DefnParams>()> pMake;
};

// Builds a group of the given type under the given name and sets the entries on it in list order.
template <typename Group>
std::shared_ptr<DefnParams> Made(const QString &name, const GroupEntries &entries)
{
    auto group = std::make_shared<Group>(name);
    for (const auto &[key, value] : entries)
        group->SetAttribute(key, value);
    return group;
}

// Long enough to overflow the window's From field; the stepping test checks for a fitted text and
// for the full sender in the tooltip.
const QByteArray kLongSender = "Annabel Example-Longname, Accounts Department <annabel.example-longname@accounts.example.com>";

// Builds a raw message with CRLF line ends; the body line "Total: <total>\r" is the text the Total
// variable extracts, ending at the carriage return.
QByteArray Message(const QByteArray &from, const QByteArray &subject, const QByteArray &total)
{
    return "From: " + from + "\r\nTo: orders@example.com\r\nSubject: " + subject
        + "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nTotal: " + total + "\r\nThank you.\r\n";
}

// Gives an empty string while the status message is hidden, so text left behind on a hidden label
// does not count.
QString StatusText(ActionStatusControl *status)
{
    return status->Message_ST()->isVisible() ? status->Message_ST()->text() : QString();
}

// Takes only the first two columns of each row, which are the field name and its value as the
// record list shows them.
QList<QStringList> ListRows(ExtdListbox *list)
{
    QList<QStringList> rows;
    for (int row = 0; row < list->ListCount(); ++row)
        rows << QStringList{list->Cell(row, 0), list->Cell(row, 1)};
    return rows;
}

// The carriage returns and the 300 trailing characters make the list's shortened form differ from
// the stored value, which the mode test checks through kShownNotes.
const QString kNotes = QStringLiteral("first line\rsecond line\r") + QString(300, QLatin1Char('n'));

class DefinitionTestWindowTest : public DefinitionsFolderTestBase {
protected:
    // The server and ODBC checks come before any global is replaced.
    void SetUp() override
    {
        DefinitionsFolderTestBase::SetUp();
        // The test stops unless Problem reports nothing for the IMAP port variable.
        const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
        ASSERT_TRUE(problem.isEmpty()) << "these tests need the test Dovecot: " << problem.toStdString();
        ASSERT_FALSE(Env("ODBCINI").isEmpty()) << "ODBCINI is not set: load /tmp/tb-servers/env";
        ASSERT_TRUE(QDir().mkpath(Folder()));
        // The sub-field delimiter is captured as well, because this fixture sets its own.
        pSaved = {gWindowHandler, gPreferences, gStringHandler, gReferenceHandler, gSFDelimiter};
        gWindowHandler = &pWindows;
        gPreferences = &pPreferences;
        gStringHandler = &pStrings;
        gReferenceHandler = &pReferences;
        // With this delimiter the record list shows the stored customer's two addresses the way
        // kStoredCustomer expects them.
        gSFDelimiter = QStringLiteral(" | ");
        pPreferences.SetPreferenceDefaults();
        pPreferences.SetPreference(QStringLiteral("IMAPPort"), Env("TILLERBY_TEST_IMAP_PORT"));
        pPreferences.SetPreference(QStringLiteral("SMTPHost"), Env("TILLERBY_TEST_SMTP_HOST"));
        pPreferences.SetPreference(QStringLiteral("SMTPPort"), Env("TILLERBY_TEST_SMTP_PORT"));
        // Every secret lookup reports failure, for mail and database alike, so no password comes
        // from a secret service.
        const EmailParams::SecretAccess noSecretService{[](const QString &, const QString &) { return false; },
                                                        [](const QString &, QString &) { return false; }};
        EmailParams::SetSecretAccess(noSecretService);
        DatabaseParams::SetSecretAccess(noSecretService);
        EmailServerController::RegisterSources();
        DatabaseController::RegisterBackEnds();

        // Newest first the source hands out 1002, the newsletter, then 1001.
        user = UniqueUser(QStringLiteral("deftest-") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower());
        // A sender longer than the window's From field.
        ASSERT_TRUE(Seed(user, Message(kLongSender, "Order 1001", "25.00")));
        // Seeded between the two orders; its subject has no "Order" in it, so the selection skips
        // it.
        ASSERT_TRUE(Seed(user, Message("news@example.com", "Newsletter", "0")));
        // Seeded last, it is message 3 and the first one a scan shows, newest first.
        ASSERT_TRUE(Seed(user, Message("Bob <bob@example.com>", "Order 1002", "7.50")));

        // The database file lives in the base fixture's documents folder, so each test gets a
        // table of its own.
        dataSource = ODBCTestSupport::sqliteConnection(pDocuments.filePath(QStringLiteral("orders.db")));
        ODBCDatabase db;
        db.SetDataSource(dataSource);
        ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        // Every column is text, so values compare as the exact strings that were inserted.
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE orders (id VARCHAR(20), total VARCHAR(20), source VARCHAR(20), "
                                                       "customer VARCHAR(80), notes VARCHAR(2000))"));
        // Only 1001 gets a row: 1002 tests the outcomes with no matching record and 1001 the
        // outcomes with one. The customer holds two addresses joined by kSubFieldSeparator.
        ODBCTestSupport::execOrFail(db, QStringLiteral("INSERT INTO orders VALUES ('1001', '10.00', 'shop', ?, ?)"),
                                    {QStringLiteral("old@example.com") + kSubFieldSeparator + QStringLiteral("other@example.com"), kNotes});
        // Committed and closed so that later connections, the window's included, see the row.
        db.Commit();
        db.Close();

        // Tests index this list by position: index 2 is the server host, which the proxy tests
        // replace.
        emailEntries = {{"EmailMode", "2"},
                        {"IMAPSSLProtocol", "false"},
                        {"IMAPServerHost", Env("TILLERBY_TEST_DOVECOT_HOST")},
                        {"IMAPServerAccount", user},
                        {"IMAPServerPassword", "c2VjcmV0"},
                        {"IMAPServerInputMailbox", "INBOX"}};
        // Index 2 is the subject value to select on; tests replace it to narrow the selection or
        // to match nothing.
        selectionEntries = {{"SelectionType", "2"}, {"SelectEmailFieldName", "Subject"}, {"SelectEmailFieldValue", "Order"}};
        // Index 2 is "Source", which two tests replace with another constant to check that an
        // edited variable reaches the shown record.
        variables = {{"OrderNo", {{"EmailFieldName", "Subject"}, {"StartExtractString", "Order "}, {"ExtractOccurence", "1"}}},
                     {"Total", {{"EmailFieldName", "Body of Email"}, {"StartExtractString", "Total: "}, {"EndExtractString", "\r"},
                                {"ExtractOccurence", "1"}}},
                     {"Source", {{"EmailFieldName", "Constant"}, {"ConstantString", "web"}}},
                     {"Sender", {{"EmailFieldName", "From"}, {"ExtractOccurence", "1"}}}};
        // Index 0 is the mode, which the mode test sets case by case.
        databaseEntries = {{"DatabaseMode", "4"},
                           {"DatabaseType", "2"},
                           {"ODBCDatabaseName", "Shop"},
                           {"ODBCDataSource", dataSource},
                           {"ODBCTableName", "orders"},
                           {"DatabaseTableFieldNames", "id,total,source,customer,notes"}};
        // A controller made from these entries reads the table once, so the page can hand out the
        // field types together with the field names.
        auto table = std::dynamic_pointer_cast<DatabaseController>(Made<DatabaseParams>("DatabaseDetails", databaseEntries)->GetProcessObject(nullptr));
        ASSERT_TRUE(table);
        table->Connect();
        // Keeps the second ';'-separated section of the reply, which is stored as the field types.
        databaseEntries.append({"DatabaseTableFieldTypes", table->DBGetTableFieldNames().section(';', 1, 1)});
        table->Disconnect();
        // Index 2 is the duplicates flag, set case by case in the mode test; the key column id is
        // matched against the OrderNo variable.
        keyEntries = {{"KeyFieldName", "id"}, {"KeyVariableName", "OrderNo"}, {"KeyAllowDuplicates", "false"}, {"KeyExactMatching", "true"}};
        // customer and notes have no variable mapped to them, which is why an added record shows
        // them empty.
        mappingEntries = {{"id", "OrderNo"}, {"total", "Total"}, {"source", "Source"}};
        // Sending starts off; the notification fixture and some tests replace the whole list.
        notificationEntries = {{"NotificationSendEmail", "False"}};

        // Each page number listed gets a GroupPage over the matching list; any other page number
        // gets null.
        DefinitionEditWindow::SetPageMaker([this](int page) -> DefnPanel * {
            switch (page) {
            case DefinitionEditWindow::kEmailPage:
                return new GroupPage([this] { return Made<EmailParams>("EmailDetails", emailEntries); });
            case DefinitionEditWindow::kEmailSelectionPage:
                return new GroupPage([this] { return Made<EmailSelectionParams>("EmailSelectionDetails", selectionEntries); });
            case DefinitionEditWindow::kVariablesPage:
                return new GroupPage([this] {
                    auto group = std::make_shared<VariablesParams>(QStringLiteral("Variables"));
                    for (const auto &[name, entries] : variables) {
                        auto variable = Made<VariableParams>("VariableDetails", entries);
                        variable->SetAttribute(QStringLiteral("VariableName"), name);
                        group->SetAttribute(name, variable);
                    }
                    return std::shared_ptr<DefnParams>(group);
                });
            case DefinitionEditWindow::kDatabasePage:
                return new GroupPage([this] { return Made<DatabaseParams>("DatabaseDetails", databaseEntries); });
            case DefinitionEditWindow::kDatabaseSelectionPage:
                return new GroupPage([this] { return Made<DatabaseSelectionParams>("DatabaseSelectionDetails", keyEntries); });
            case DefinitionEditWindow::kMappingPage:
                return new GroupPage([this] { return Made<DatabaseFieldsParams>("DatabaseFieldsDetails", mappingEntries); });
            case DefinitionEditWindow::kNotificationPage:
                return new GroupPage([this] { return Made<NotificationEmailParams>("NotificationEmailDetails", notificationEntries); });
            default:
                return nullptr;
            }
        });
        // Saved empty before the editor is made on it; the groups the tests use come from the page
        // maker above.
        pDefinition = std::make_unique<Definition>(InFolder(QStringLiteral("Orders.tyDs")));
        pDefinition->Save();
        // Made after the page maker is set, so its pages are GroupPages; SetUp never shows it.
        editor = new DefinitionEditWindow(pDefinition.get(), QStringLiteral("Orders"));
        // The table as seeded; each test that compares Rows() with it checks that testing wrote
        // nothing.
        pBefore = Rows();
    }
    void TearDown() override
    {
        // The test window may refuse to close, so it is allowed to first and then closed; the wait
        // below sees its QPointer turn null.
        if (window) {
            window->SetAllowClose(true);
            window->close();
        }
        // Deleting through a null QPointer does nothing, so teardown still works when the editor
        // is already gone.
        delete editor.data();
        // Nothing the test window holds outlives the seams given back below.
        EXPECT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); })) << "the test window stayed";
        DefinitionEditWindow::SetPageMaker({});
        EmailParams::RegisterController(EmailParams::kIMAP, {});
        EmailParams::RegisterController(EmailParams::kPOP3, {});
        DatabaseParams::RegisterController(DatabaseParams::kODBC, {});
        EmailParams::SetSecretAccess({});
        DatabaseParams::SetSecretAccess({});
        // Cleared so a cancel made in this test does not reach the next one.
        gCancelled = false;
        gWindowHandler = pSaved.handler;
        gPreferences = pSaved.preferences;
        gStringHandler = pSaved.strings;
        gReferenceHandler = pSaved.references;
        gSFDelimiter = pSaved.delimiter;
        DefinitionsFolderTestBase::TearDown();
    }

    // The editor's test command: the test window, made or found, and initialised.
    DefinitionTestWindow *OpenTest()
    {
        // If no visible test window is found, window keeps whatever value it had before.
        editor->DefnTest_PB_Action();
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *test = qobject_cast<DefinitionTestWindow *>(widget); test && test->isVisible())
                window = test;
        if (window) {
            // Activation matters: the window takes editor changes when it becomes active again, as
            // the editor tests rely on.
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.data(), TestSupport::kFarTimeoutMs));
        }
        return window;
    }
    // As a user would: once the button is shown and enabled (the window's idle pass enables it).
    void Click(QPushButton *button)
    {
        // A button that never becomes usable fails with its caption; the fatal failure returns
        // from Click only, not from the calling test.
        ASSERT_TRUE(TestSupport::WaitFor([button] { return button->isVisible() && button->isEnabled(); }))
            << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QList<QStringList> Rows() const
    {
        // A fresh connection for each read, so the result shows only what was committed.
        ODBCDatabase db;
        db.SetDataSource(dataSource);
        // A failed connection or select turns into a single-cell row holding the error, which then
        // cannot match pBefore.
        if (!db.Connect())
            return {{QStringLiteral("cannot connect: ") + db.ErrorMessage()}};
        auto set = db.SQLSelect(QStringLiteral("SELECT id, total, source, customer, notes FROM orders ORDER BY id"));
        const QList<QStringList> rows = set ? ODBCTestSupport::readAll(*set) : QList<QStringList>{{db.ErrorMessage()}};
        // The record set is released before the connection is closed.
        set.reset();
        db.Close();
        return rows;
    }
    // Makes the editor page tell its window listeners that it changed, as an edit would; the test
    // window acts on it the next time it is activated.
    void Notify(int page) { editor->Page(page)->NotifyWindowListeners(); }

    // The mailbox account made for this test, named after the test.
    QString user;
    QString dataSource;
    // Each list is read again every time its page is asked, so a test edits these before calling
    // OpenTest or Notify.
    GroupEntries emailEntries, selectionEntries, databaseEntries, keyEntries, mappingEntries, notificationEntries;
    // Pairs of a variable name and its entries, in order; the page gives each variable its name as
    // VariableName.
    QList<std::pair<QString, GroupEntries>> variables;
    // QPointers, so a window deleted elsewhere reads as null.
    QPointer<DefinitionEditWindow> editor;
    QPointer<DefinitionTestWindow> window;
    QList<QStringList> pBefore;
    WindowHandler pWindows;
    Preferences pPreferences;
    StringHandler pStrings;
    ReferenceHandler pReferences;
    std::unique_ptr<Definition> pDefinition;

private:
    struct {
        WindowHandler *handler;
        Preferences *preferences;
        StringHandler *strings;
        ReferenceHandler *references;
        QString delimiter;
    } pSaved{};
};

// ---- stepping through the messages ----

TEST_F(DefinitionTestWindowTest, StepsThroughTheSelectedMessagesNewestFirstAndStopsAtTheEnd)
{
    // A fatal failure if the editor's command left no visible test window.
    ASSERT_TRUE(OpenTest());
    EXPECT_EQ(window->windowTitle(), "Definition Test (Orders)");
    EXPECT_EQ(window->GetIdentifier(), "Definition Test Window");
    // Before any scan both step buttons are enabled, no message is shown and Cancel is hidden.
    EXPECT_TRUE(window->FirstEmail_PB()->isEnabled());
    EXPECT_TRUE(window->NextEmail_PB()->isEnabled());
    EXPECT_TRUE(window->EmailFrom_ST()->text().isEmpty());
    EXPECT_FALSE(window->Cancel_PB()->isVisible());

    // The first step gives the newest selected message, 1002, which has no row in the table.
    Click(window->FirstEmail_PB());
    EXPECT_EQ(window->EmailFrom_ST()->text(), "Bob <bob@example.com>");
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1002");
    // Message 3 is the one seeded last.
    EXPECT_EQ(StatusText(window->Progress_ASC()), "Message 3 of mailbox 'INBOX' selected and processed");
    // Each variable's value for this message, in the record that would be added.
    EXPECT_EQ(ListRows(window->Record_LB()),
              (QList<QStringList>{{"id", "1002"}, {"total", "7.50"}, {"source", "web"}, {"customer", ""}, {"notes", ""}}));
    // 1002 has no row and the mode is the one the mode test calls "add or update", so the record
    // would be added.
    EXPECT_EQ(window->DatabaseResult_ST()->text(), "Record to be added to the database");
    // The notification entries turn sending off, so no letter is previewed.
    EXPECT_EQ(window->NotificationResult_ST()->text(), "No notification email specified");

    // The newsletter fails the selection and is skipped; every value comes from the new message.
    Click(window->NextEmail_PB());
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1001");
    // A sender too long for the field ends in an ellipsis inside it, the whole in its help tag.
    QLabel *from = window->EmailFrom_ST();
    // Fit is measured in pixels with the label's own font, so the check holds at any font size.
    EXPECT_LE(from->fontMetrics().horizontalAdvance(from->text()), from->width()) << from->text().toStdString();
    EXPECT_TRUE(from->text().startsWith("Annabel")) << from->text().toStdString();
    EXPECT_EQ(from->toolTip(), QString::fromLatin1(kLongSender));
    // Message 1 is the one seeded first; the step went from 3, past the newsletter, to 1.
    EXPECT_EQ(StatusText(window->Progress_ASC()), "Message 1 of mailbox 'INBOX' selected and processed");
    // Only the three mapped fields are compared here; the mode test checks customer and notes.
    EXPECT_EQ(ListRows(window->Record_LB()).mid(0, 3), (QList<QStringList>{{"id", "1001"}, {"total", "25.00"}, {"source", "web"}}));
    // 1001 has a row, so the same mode updates it instead.
    EXPECT_EQ(window->DatabaseResult_ST()->text(), "Record to be updated in the database");

    // The source has handed out its last message.
    EXPECT_FALSE(window->NextEmail_PB()->isEnabled());

    // Past the last selected message the scan ends and the last one stays on screen.
    selectionEntries[2].second = QStringLiteral("1002");
    // Asking again makes the window reload the groups, now with 1002 as the selection value.
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    ASSERT_EQ(window->EmailSubject_ST()->text(), "Order 1002");
    Click(window->NextEmail_PB());
    // No later message passes the selection, so the scan reports that it is complete instead of
    // showing a message.
    EXPECT_EQ(StatusText(window->Progress_ASC()), "Scanning complete");
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1002");
    // Record() still holds the values of the last message shown.
    EXPECT_EQ(window->Record().Lookup(QStringLiteral("id"), QString()), "1002");
    EXPECT_FALSE(window->NextEmail_PB()->isEnabled());

    // The table still matches its seeded rows: stepping through messages writes nothing.
    EXPECT_EQ(Rows(), pBefore);
}

TEST_F(DefinitionTestWindowTest, ALongSenderAndSubjectEndInAnEllipsisAndAWiderWindowShowsMoreOfThem)
{
    const QString name = QStringLiteral("J\u00fcrgen M\u00fcller-L\u00fcdenscheidt vom Gro\u00dfhandelsverband Nordrhein-Westfalen");
    const QString address = QStringLiteral("juergen.mueller-luedenscheidt@grosshandelsverband-nrw.example");
    const QString subject = QStringLiteral("Order 1003 \u2013 Gro\u00dfhandel Nordrhein-Westfalen f\u00fcr das erste Quartal, Lieferung an das "
                                           "Zentrallager D\u00fcsseldorf-Reisholz");
    // An RFC 2047 base64 encoded word, so the window has to decode the UTF-8 before it fits the
    // text.
    const auto encoded = [](const QString &text) { return "=?utf-8?b?" + text.toUtf8().toBase64() + "?="; };
    // Seeded after the three SetUp messages, so it is the newest and the first step shows it.
    ASSERT_TRUE(Seed(user, Message(encoded(name) + " <" + address.toLatin1() + ">", encoded(subject), "1.00")));
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    QLabel *from = window->EmailFrom_ST();
    QLabel *subjectLabel = window->EmailSubject_ST();
    // Checks both labels at the current size: each fits its width, ends in an ellipsis (U+2026),
    // keeps the full decoded text as its tooltip, and stays clear of the caption between them.
    const auto expectFitted = [&](const char *when) {
        for (QLabel *label : {from, subjectLabel}) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << when << label->text().toStdString();
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << when << label->text().toStdString();
        }
        EXPECT_EQ(from->toolTip(), name + " <" + address + ">") << when;
        EXPECT_EQ(subjectLabel->toolTip(), subject) << when;
        // Side by side in their panel, neither over the subject's caption.
        EXPECT_LT(from->geometry().right(), window->Caption_ST(8)->geometry().left()) << when;
        EXPECT_LT(window->Caption_ST(8)->geometry().right(), subjectLabel->geometry().left()) << when;
        // The subject ends inside its parent panel, not past it.
        EXPECT_LE(subjectLabel->geometry().right(), subjectLabel->parentWidget()->width()) << when;
    };
    expectFitted("at the window's first size: ");
    const QString shownFrom = from->text();
    const QString shownSubject = subjectLabel->text();

    // 300 pixels wider; the labels may refit later, so the wait watches the From text grow.
    window->resize(window->width() + 300, window->height());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return from->text().size() > shownFrom.size(); })) << from->text().toStdString();
    // The subject shows more characters than before as well.
    EXPECT_GT(subjectLabel->text().size(), shownSubject.size());
    expectFitted("in the wider window: ");
}

TEST_F(DefinitionTestWindowTest, AScanThatFindsNothingSaysSoAndShowsNoMessage)
{
    // None of the three seeded subjects has "Invoice" in it, so nothing is selected.
    selectionEntries = {{"SelectionType", "2"}, {"SelectEmailFieldName", "Subject"}, {"SelectEmailFieldValue", "Invoice"}};
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    EXPECT_EQ(StatusText(window->Progress_ASC()), "Scanning complete");
    // Completion with nothing found is shown in red.
    EXPECT_EQ(window->Progress_ASC()->Message_ST()->TextColour(), kRed);
    // No current message is kept, so the header and the record stay empty.
    EXPECT_FALSE(window->CurrentEmail());
    EXPECT_TRUE(window->EmailSubject_ST()->text().isEmpty());
    EXPECT_EQ(window->Record_LB()->ListCount(), 0);
}

// ---- the record outcome of every database mode ----

struct ModeCase {
    // Given to SCOPED_TRACE so a failure names its case.
    const char *label;
    // Becomes the database entries' first value, DatabaseMode.
    const char *mode;
    // Becomes the key entries' third value, KeyAllowDuplicates.
    const char *allowDuplicates;
    // For 1002 (no record in the table), then for 1001 (a record).
    const char *newOutcome;
    // Empty means the list shows nothing and the outcome is red.
    QList<QStringList> newRows;
    const char *foundOutcome;
    QList<QStringList> foundRows;
    // The colour of the found outcome is set by this flag, not by whether foundRows is empty.
    bool foundInRed;
};

// The stored customer as the list shows it: the two addresses joined by the " | " delimiter that
// SetUp sets.
const QString kStoredCustomer = QStringLiteral("old@example.com | other@example.com");
// The stored notes as the list shows them: each carriage return becomes a pilcrow and the text
// stops at 250 characters.
const QString kShownNotes = (QStringLiteral("first line\u00B6second line\u00B6") + QString(300, QLatin1Char('n'))).left(250);
// A new record: values from the variables, with customer and notes empty because nothing maps to
// them.
const QList<QStringList> kAddRows{{"id", "1002"}, {"total", "7.50"}, {"source", "web"}, {"customer", ""}, {"notes", ""}};
// The row exactly as stored, for modes that read or delete it.
const QList<QStringList> kStoredRows{{"id", "1001"}, {"total", "10.00"}, {"source", "shop"}, {"customer", kStoredCustomer}, {"notes", kShownNotes}};
// The stored row with total and source replaced by the message's values; the unmapped customer and
// notes keep their stored values.
const QList<QStringList> kUpdateRows{{"id", "1001"}, {"total", "25.00"}, {"source", "web"}, {"customer", kStoredCustomer}, {"notes", kShownNotes}};
// 1001 added again as a duplicate: only the message's values, as in a new record.
const QList<QStringList> kAddFoundRows{{"id", "1001"}, {"total", "25.00"}, {"source", "web"}, {"customer", ""}, {"notes", ""}};

TEST_F(DefinitionTestWindowTest, EveryDatabaseModeShowsItsRecordAndOutcomeAndTheTableStaysAsItWas)
{
    // For example, in "add" 1001 already exists and duplicates are off, so its outcome is red with
    // no record; in "add with duplicates" it is added again and shows kAddFoundRows.
    const QList<ModeCase> cases{
        {"add", "1", "false", "Record to be added to the database", kAddRows, "Record already exists (duplicates not allowed)", {}, true},
        {"add with duplicates", "1", "true", "Record to be added to the database", kAddRows, "Record to be added to the database",
         kAddFoundRows, false},
        {"update", "2", "false", "No matching record found", {}, "Record to be updated in the database", kUpdateRows, false},
        {"delete", "3", "false", "No matching record found", {}, "Record to be deleted from the database", kStoredRows, false},
        {"add or update", "4", "false", "Record to be added to the database", kAddRows, "Record to be updated in the database", kUpdateRows,
         false},
        {"read", "5", "false", "No matching record found", {}, "Record read from the database", kStoredRows, false},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.label);
        // Index 0 is DatabaseMode.
        databaseEntries[0].second = QString::fromLatin1(c.mode);
        // Index 2 is KeyAllowDuplicates.
        keyEntries[2].second = QString::fromLatin1(c.allowDuplicates);
        // The editor's test command again: the window reloads the pages' groups.
        ASSERT_TRUE(OpenTest());
        Click(window->FirstEmail_PB());
        ASSERT_EQ(window->EmailSubject_ST()->text(), "Order 1002");
        EXPECT_EQ(window->DatabaseResult_ST()->text(), c.newOutcome);
        // Blue when a record is shown, red when none is.
        EXPECT_EQ(window->DatabaseResult_ST()->TextColour(), c.newRows.isEmpty() ? kRed : kBlue);
        EXPECT_EQ(ListRows(window->Record_LB()), c.newRows);
        EXPECT_FALSE(window->Info_ST()->isVisible());

        Click(window->NextEmail_PB());
        ASSERT_EQ(window->EmailSubject_ST()->text(), "Order 1001");
        EXPECT_EQ(window->DatabaseResult_ST()->text(), c.foundOutcome);
        EXPECT_EQ(window->DatabaseResult_ST()->TextColour(), c.foundInRed ? kRed : kBlue);
        EXPECT_EQ(ListRows(window->Record_LB()), c.foundRows);
        // A value with line ends is cut in the list, kept whole in the record, and the note says why.
        const bool notesShown = c.foundRows.size() == 5 && !c.foundRows[4][1].isEmpty();
        EXPECT_EQ(window->Info_ST()->isVisible(), notesShown);
        if (notesShown) {
            EXPECT_EQ(window->Record().Lookup(QStringLiteral("notes"), QString()), kNotes);
        }
        // After every mode, update and delete included, the table is unchanged.
        EXPECT_EQ(Rows(), pBefore);
    }
}

TEST_F(DefinitionTestWindowTest, WithoutDatabaseProcessingTheStepSaysSoAndTheNotificationStillFollows)
{
    // Mode 0 turns database processing off.
    databaseEntries[0].second = QStringLiteral("0");
    // The subject and the HTML body use variables only, since no record is read; the HTML is
    // stored in the form EncryptBase64 gives it.
    notificationEntries = {{"NotificationSendEmail", "True"},
                           {"NotificationToAddress", "clerk@example.com"},
                           {"NotificationSubject", "Order {VR:OrderNo}"},
                           {"NotificationMessageHTML", pStrings.EncryptBase64(QStringLiteral("<P>Total {VR:Total}</P>"))}};
    ASSERT_TRUE(OpenTest());
    // The database area is disabled as soon as the window opens, before any step.
    EXPECT_FALSE(window->DatabaseArea()->isEnabled());
    Click(window->FirstEmail_PB());
    EXPECT_EQ(window->DatabaseResult_ST()->text(), "No database processing specified");
    EXPECT_EQ(window->DatabaseResult_ST()->TextColour(), kRed);
    EXPECT_FALSE(window->Record_LB()->isEnabled());
    // The notification still resolves {VR:OrderNo} for 1002.
    EXPECT_EQ(window->Subject_ST()->text(), "Order 1002");
    EXPECT_TRUE(window->Email_HTML()->toPlainText().contains("Total 7.50"));
}

// ---- the notification preview and the test send ----

class DefinitionTestNotificationTest : public DefinitionTestWindowTest {
protected:
    void SetUp() override
    {
        // The base SetUp may have failed fatally; returning then keeps the rest from running on a
        // half-built fixture.
        DefinitionTestWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The sink's folder comes from the environment, and Received has nowhere to look without
        // it.
        ASSERT_FALSE(Env("TILLERBY_TEST_SMTP_SINK").isEmpty()) << "the SMTP sink is not running (tests/servers/start-smtp.sh)";
        // A recipient of this run's own finds its message among the other tests' mail.
        recipient = TestSupport::UniqueName(QStringLiteral("clerk")) + QStringLiteral("@example.com");
        // Positions matter: index 4 is the subject and index 6 the HTML body, which some tests
        // replace. The subject's {DB:customer} is filled from the record read for the message.
        notificationEntries = {{"NotificationSendEmail", "True"},
                               {"NotificationToAddress", recipient},
                               {"NotificationCcAddress", ""},
                               {"NotificationFromAddress", "tillerby@shop.example.com"},
                               {"NotificationSubject", "Order {VR:OrderNo} from {DB:customer}"},
                               {"NotificationSendMode", "1"},
                               {"NotificationMessageHTML", pStrings.EncryptBase64(QStringLiteral("<P>{VR:Sender} paid {VR:Total}</P>"))},
                               {"NotificationMessageText", pStrings.EncryptBase64(QStringLiteral("{VR:Sender} paid {VR:Total}"))}};
    }
    // The files the sink stored for this run's recipient: message and envelope.
    QList<std::pair<QByteArray, QByteArray>> Received() const
    {
        // Scans every .envelope file in the sink's folder; each one whose bytes contain the
        // recipient is paired with the message file of the same base name.
        QList<std::pair<QByteArray, QByteArray>> received;
        for (QDirIterator it(Env("TILLERBY_TEST_SMTP_SINK"), {QStringLiteral("*.envelope")}, QDir::Files); it.hasNext();) {
            const QString envelope = it.next();
            const QByteArray lines = DefinitionsFolderTestBase::ReadBytes(envelope);
            if (lines.contains(recipient.toUtf8()))
                received.append({DefinitionsFolderTestBase::ReadBytes(envelope.chopped(8) + QStringLiteral("eml")), lines});
        }
        return received;
    }
    QString recipient;
};

TEST_F(DefinitionTestNotificationTest, PreviewResolvesVariablesAndFieldsAndEscapesMessageText)
{
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    EXPECT_EQ(window->To_ST()->text(), recipient);
    // 1002 has no row, so {DB:customer} resolves to an empty string and the subject ends in a
    // space.
    EXPECT_EQ(window->Subject_ST()->text(), "Order 1002 from ");
    // The sender's angle brackets are text in the letter, not markup.
    EXPECT_TRUE(window->MessageHTML().contains("Bob &lt;bob@example.com&gt; paid 7.50")) << window->MessageHTML().toStdString();
    // The rendered preview shows the brackets as plain characters again.
    EXPECT_EQ(window->Email_HTML()->toPlainText().trimmed(), "Bob <bob@example.com> paid 7.50");
    EXPECT_TRUE(window->SendEmail_PB()->isEnabled());
    EXPECT_TRUE(window->PrintEmail_PB()->isEnabled());
    // This letter has no attachments, so that button stays off.
    EXPECT_FALSE(window->ShowAttachs_PB()->isEnabled());

    // The record's fields reach the subject; an unchanged letter is not loaded again.
    Click(window->NextEmail_PB());
    // The record read for 1001 supplies the stored customer to the subject.
    EXPECT_EQ(WindowControls::FittedText(window->Subject_ST()), "Order 1001 from " + kStoredCustomer);
    // The load count so far; the letter uses only Sender and Total, so changing Source leaves its
    // text the same.
    const int loads = window->HtmlLoads();
    // Index 2 is Source.
    variables[2].second = {{"EmailFieldName", "Constant"}, {"ConstantString", "phone"}};
    Notify(DefinitionEditWindow::kVariablesPage);
    // Moving activation to the editor and back is what makes the window take the change.
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.data(), TestSupport::kFarTimeoutMs));
    window->activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->Record().Lookup(QStringLiteral("source"), QString()) == "phone"; }));
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1001");
    // The letter's text is unchanged, so the preview was not loaded again.
    EXPECT_EQ(window->HtmlLoads(), loads);
    EXPECT_EQ(Rows(), pBefore);
}

// The point size the preview shows a piece of the letter in.
qreal PreviewPoints(PreviewHtmlView *view, const QString &piece)
{
    // Walks every fragment of every block and returns the point size of the first fragment
    // containing the piece, or -1 when none does; a piece split across two fragments is not found.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(piece))
                return it.fragment().charFormat().font().pointSizeF();
    return -1;
}

TEST_F(DefinitionTestNotificationTest, PreviewShowsTheLetterAtTheEditorsPointSizes)
{
    // A letter as the editor keeps it: the preferred 11 points, one value at 18, the closing
    // line at 12 (which its HTML leaves unsized).
    QTextDocument letter;
    // Three runs at 11, 18 and 12 points; the middle one holds the Total variable, so the resolved
    // value should keep its 18 points.
    for (const auto &[text, points] : {std::pair{"{VR:Sender} paid ", 11.0f}, {"{VR:Total}", 18.0f}, {"\nThank you", 12.0f}}) {
        StyleRun run;
        run.Text = QString::fromLatin1(text);
        run.Font = QStringLiteral("System");
        run.Size = points;
        StyledText::AppendStyleRun(letter, run);
    }
    // The HTML and plain forms of the same letter replace the fixture's two bodies in place.
    for (auto &[key, value] : notificationEntries) {
        if (key == "NotificationMessageHTML")
            value = pStrings.EncryptBase64(Extensions::ToHTML(&letter));
        if (key == "NotificationMessageText")
            value = pStrings.EncryptBase64(StyledText::Text(letter));
    }
    // The style data is appended base64-encoded and carries the sizes the HTML leaves out.
    notificationEntries.append({"NotificationMessageStyles", QString::fromLatin1(StyleData::Encode(letter).toBase64())});

    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    ASSERT_TRUE(window->Email_HTML()->toPlainText().contains("Bob <bob@example.com> paid 7.50")) << window->MessageHTML().toStdString();
    EXPECT_EQ(PreviewPoints(window->Email_HTML(), "paid"), 11.0);
    EXPECT_EQ(PreviewPoints(window->Email_HTML(), "7.50"), 18.0);
    // The 12 points can only come from the appended styles, since the HTML gives that line no
    // size.
    EXPECT_EQ(PreviewPoints(window->Email_HTML(), "Thank"), 12.0) << window->MessageHTML().toStdString();
}

TEST_F(DefinitionTestNotificationTest, LongHeaderLinesEndInAnEllipsisAndTheTestSendTakesThemWhole)
{
    // The fixture's own recipient first, then four long addresses that make the To line overflow.
    QStringList recipients{recipient};
    for (int i = 1; i <= 4; ++i)
        recipients << QStringLiteral("accounts-department-%1@grosshandelsverband-nrw.example").arg(i);
    const QString subject = QStringLiteral("Order {VR:OrderNo} for Gro\u00dfhandelsverband Nordrhein-Westfalen, Lieferung an das "
                                           "Zentrallager D\u00fcsseldorf-Reisholz");
    // Replaced in place so the other notification entries stay as the fixture set them.
    for (auto &[key, value] : notificationEntries) {
        if (key == "NotificationToAddress")
            value = recipients.join(QStringLiteral(", "));
        if (key == "NotificationSubject")
            value = subject;
    }
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    // Both header lines fit their labels by ending in an ellipsis.
    for (QLabel *label : {window->To_ST(), window->Subject_ST()}) {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    }
    // The tooltip keeps the whole list of recipients.
    EXPECT_EQ(window->To_ST()->toolTip(), recipients.join(QStringLiteral(", ")));
    // The subject tooltip has the variable resolved for 1002.
    EXPECT_EQ(window->Subject_ST()->toolTip(), QString(subject).replace(QStringLiteral("{VR:OrderNo}"), QStringLiteral("1002")));

    // The send goes to every recipient, not to what the line could show.
    Click(window->SendEmail_PB());
    QList<std::pair<QByteArray, QByteArray>> received;
    // Polls the sink until a file for this run's recipient appears; the assignment inside keeps
    // the last read.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !(received = Received()).isEmpty(); }));
    ASSERT_EQ(received.size(), 1);
    for (const QString &address : recipients)
        EXPECT_TRUE(received[0].second.contains("RCPT TO:" + address.toUtf8())) << received[0].second.toStdString();
}

TEST_F(DefinitionTestNotificationTest, TestSendDeliversThePreviewedMessageToTheServer)
{
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    Click(window->SendEmail_PB());
    // Straight after the click the window is no longer busy and has displayed nothing.
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();
    QList<std::pair<QByteArray, QByteArray>> received;
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !(received = Received()).isEmpty(); }));
    ASSERT_EQ(received.size(), 1);
    // The greeting names the domain of the from address, as the test requires.
    EXPECT_TRUE(received[0].second.contains("HELO shop.example.com")) << received[0].second.toStdString();
    EXPECT_TRUE(received[0].second.contains("tillerby@shop.example.com"));
    // The delivered message body has Total resolved for 1002.
    EXPECT_TRUE(received[0].first.contains("paid 7.50"));
    // Nothing stays on the status line, and nothing was written to the table.
    EXPECT_TRUE(StatusText(window->Progress_ASC()).isEmpty());
    EXPECT_EQ(Rows(), pBefore);
}

TEST_F(DefinitionTestNotificationTest, TestSendRefusesWhatItCannotSendAndSendsNothing)
{
    // Each case changes the fixture, and OpenTest then picks the change up.
    struct Case {
        const char *label;
        std::function<void()> set;
        const char *shown;
    };
    // Index 4 is NotificationSubject; a subject holding CR LF must be refused when sent.
    const QList<Case> cases{
        {"a line break in the subject",
         [this] { notificationEntries[4].second = QStringLiteral("Order {VR:OrderNo}\r\nBcc: someone@example.com"); },
         "'Subject' line holds a line break"},
        {"no SMTP host", [this] { pPreferences.SetPreference(QStringLiteral("SMTPHost"), QString()); },
         "SMTP host address has not been defined"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A case's change stays in place for the cases after it.
        c.set();
        // Cleared for each case so exactly one message is expected from this send.
        pShown.clear();
        ASSERT_TRUE(OpenTest());
        Click(window->FirstEmail_PB());
        // The button is enabled, so the refusal happens at send time, not before.
        ASSERT_TRUE(window->SendEmail_PB()->isEnabled());
        Click(window->SendEmail_PB());
        ASSERT_EQ(pShown.size(), 1) << pShown.join('\n').toStdString();
        EXPECT_TRUE(pShown[0].contains(c.shown)) << pShown[0].toStdString();
        EXPECT_FALSE(window->IsBusy());
    }
    // Time for a letter that must never come to reach the sink; a slower machine only gives it more.
    QTest::qWait(500);
    // The sink holds nothing for this run's recipient.
    EXPECT_TRUE(Received().isEmpty());
}

TEST_F(DefinitionTestNotificationTest, ShowAttachmentsReportsAFileThatIsGone)
{
    // The file goes in the documents folder and is named by a file URL inside an {AT:...} tag.
    const QString file = pDocuments.filePath(QStringLiteral("terms.txt"));
    WriteBytes(file, "Terms of sale\r\n");
    const QString url = QUrl::fromLocalFile(file).toString();
    // Index 6 is the HTML body.
    notificationEntries[6].second = pStrings.EncryptBase64(QStringLiteral("<P>Paid {VR:Total}</P>{AT:") + url + QLatin1Char('}'));
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    // The tag turns into one attachment and leaves no text of its own in the preview.
    ASSERT_EQ(window->Attachments().size(), 1);
    EXPECT_EQ(window->Email_HTML()->toPlainText().trimmed(), "Paid 7.50");
    EXPECT_TRUE(window->ShowAttachs_PB()->isEnabled());

    // Removed after the preview was built, so the file is looked up again when the attachments are
    // shown.
    ASSERT_TRUE(QFile::remove(file));
    Click(window->ShowAttachs_PB());
    ASSERT_EQ(pShown.size(), 1);
    // The displayed message is compared in full, its fields joined by semicolons.
    EXPECT_EQ(pShown[0], "2;Invalid attachment url.;The attachment url '" + url + "' is invalid because  the file does not exist.");
}

// ---- failures ----

TEST_F(DefinitionTestWindowTest, AMissingSourceIsReportedAndTheWindowStaysUsable)
{
    // No source chosen yet, and a mail client this system does not have.
    for (const GroupEntries &entries : {GroupEntries{{"EmailMode", "0"}}, GroupEntries{{"EmailMode", "3"}, {"EmailClientName", "Nowhere"}}}) {
        // Each case is traced by its EmailMode value.
        SCOPED_TRACE(entries.value(0).second.toStdString());
        emailEntries = entries;
        pShown.clear();
        ASSERT_TRUE(OpenTest());
        Click(window->FirstEmail_PB());
        // Exactly one message is displayed, saying that no source can be made.
        ASSERT_EQ(pShown.size(), 1);
        EXPECT_TRUE(pShown[0].contains("no email source can be made")) << pShown[0].toStdString();
        EXPECT_FALSE(window->IsBusy());
        // First stays usable for another try, while Next is off because no scan is running.
        EXPECT_TRUE(window->FirstEmail_PB()->isEnabled());
        EXPECT_FALSE(window->NextEmail_PB()->isEnabled());
    }
}

TEST_F(DefinitionTestWindowTest, ALostServerIsReportedAndTheNextScanConnectsAgain)
{
    // A proxy in front of the test IMAP port lets the test cut the link; the window reaches it
    // through the IMAPPort preference and the host 127.0.0.1.
    LoopbackProxy proxy("127.0.0.1", quint16(Env("TILLERBY_TEST_IMAP_PORT").toInt()));
    ASSERT_NE(proxy.Port(), 0);
    pPreferences.SetPreference(QStringLiteral("IMAPPort"), QString::number(proxy.Port()));
    // Index 2 is the server host.
    emailEntries[2].second = QStringLiteral("127.0.0.1");
    ASSERT_TRUE(OpenTest());
    // Opening the window already makes one connection through the proxy.
    ASSERT_EQ(proxy.Links(), 1);

    // The link goes while the test window sits connected.
    proxy.Cut();
    // The first step finds the link gone and displays one message; the window ends idle with
    // nothing shown.
    Click(window->FirstEmail_PB());
    EXPECT_EQ(pShown.size(), 1) << pShown.join('\n').toStdString();
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(window->EmailSubject_ST()->text().isEmpty());

    // The server answers again: the next scan connects anew and finds the newest order.
    Click(window->FirstEmail_PB());
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1002");
    EXPECT_EQ(StatusText(window->Progress_ASC()), "Message 3 of mailbox 'INBOX' selected and processed");
    Click(window->NextEmail_PB());
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1001");
    // The count is still one, so the scans after reconnecting displayed nothing further.
    EXPECT_EQ(pShown.size(), 1) << pShown.join('\n').toStdString();
}

// A test only reads: a message another mail client has flagged deleted, to expunge later
// itself, is still there when the window has ended its session.
TEST_F(DefinitionTestWindowTest, TestingOpensTheMailboxReadOnlyAndEndsWithoutAnExpunge)
{
    // The newsletter is flagged deleted, but not expunged, before the window starts.
    ASSERT_TRUE(FlagDeleted(user, {QStringLiteral("subject"), QStringLiteral("Newsletter")}));
    LoopbackProxy proxy("127.0.0.1", quint16(Env("TILLERBY_TEST_IMAP_PORT").toInt()));
    ASSERT_NE(proxy.Port(), 0);
    // Record keeps what passes through the proxy so the client's commands can be read afterwards.
    proxy.Record();
    pPreferences.SetPreference(QStringLiteral("IMAPPort"), QString::number(proxy.Port()));
    emailEntries[2].second = QStringLiteral("127.0.0.1");
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    Click(window->NextEmail_PB());
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1001");
    // Closing the window ends its session; the wait lasts until LOGOUT has passed through the
    // proxy.
    window->close();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return IMAPCommands(proxy.Recorded(LoopbackProxy::Way::ToServer)).contains("LOGOUT"); }));

    const QStringList commands = IMAPCommands(proxy.Recorded(LoopbackProxy::Way::ToServer));
    // In IMAP, EXAMINE opens a mailbox read-only, whereas SELECT opens it read-write.
    EXPECT_TRUE(commands.contains("EXAMINE")) << commands.join(' ').toStdString();
    // None of the commands that can change the mailbox or its flags was sent.
    for (const char *changing : {"SELECT", "CLOSE", "EXPUNGE", "STORE", "UID STORE", "UID EXPUNGE", "COPY", "UID MOVE"})
        EXPECT_FALSE(commands.contains(QLatin1String(changing))) << commands.join(' ').toStdString();
    // All three seeded messages remain, the one flagged deleted included.
    EXPECT_EQ(MaildirMessages(user).size(), 3);
}

TEST_F(DefinitionTestWindowTest, CancelStopsTheScanAndItsNoteStaysForItsTime)
{
    // With nothing matching, the scan goes on through every message, so it is still running when
    // the cancel comes.
    selectionEntries = {{"SelectionType", "2"}, {"SelectEmailFieldName", "Subject"}, {"SelectEmailFieldValue", "Invoice"}};
    ASSERT_TRUE(OpenTest());
    // Pressed while the scan waits between messages.
    QTimer::singleShot(0, window.data(), [this] {
        if (window->Cancel_PB()->isVisible())
            QTest::mouseClick(window->Cancel_PB(), Qt::LeftButton);
    });
    // Started before the cancel, this clock shows at least the note's age however slow the machine.
    QElapsedTimer sinceBeforeTheCancel;
    sinceBeforeTheCancel.start();
    Click(window->FirstEmail_PB());
    // Cancelling displays no message.
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_FALSE(window->IsBusy());
    EXPECT_EQ(StatusText(window->Progress_ASC()), "Cancelled by user");
    // The note shows first and then clears by itself.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return StatusText(window->Progress_ASC()).isEmpty(); }));
    // Its three seconds (a timer may end up to a twentieth early).
    EXPECT_GE(sinceBeforeTheCancel.elapsed(), 2850);
    // The scan button is usable again once the note has gone.
    EXPECT_TRUE(window->FirstEmail_PB()->isEnabled());
    // The cancelled scan's source is connected again for the next one.
    selectionEntries[2].second = QStringLiteral("Order");
    // Notify makes the window reload the selection, which now matches the orders again.
    Notify(DefinitionEditWindow::kEmailSelectionPage);
    Click(window->FirstEmail_PB());
    // The next scan after a cancel finds the newest order.
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1002");
}

// ---- following the editor ----

TEST_F(DefinitionTestWindowTest, AnEditorChangeIsTakenWhenTheWindowComesBack)
{
    ASSERT_TRUE(OpenTest());
    Click(window->FirstEmail_PB());
    Click(window->NextEmail_PB());
    ASSERT_EQ(window->EmailSubject_ST()->text(), "Order 1001");

    // A variable changed: the same message again, with the new value.
    variables[2].second = {{"EmailFieldName", "Constant"}, {"ConstantString", "phone"}};
    Notify(DefinitionEditWindow::kVariablesPage);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.data(), TestSupport::kFarTimeoutMs));
    // Until the window is active again, the record keeps the old value.
    EXPECT_EQ(window->Record().Lookup(QStringLiteral("source"), QString()), "web");
    window->activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->Record().Lookup(QStringLiteral("source"), QString()) == "phone"; }));
    EXPECT_EQ(window->EmailSubject_ST()->text(), "Order 1001");

    // The selection changed: the first selected message again.
    Notify(DefinitionEditWindow::kEmailSelectionPage);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.data(), TestSupport::kFarTimeoutMs));
    window->activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->EmailSubject_ST()->text() == "Order 1002"; }));
    // Following the editor wrote nothing to the table.
    EXPECT_EQ(Rows(), pBefore);
}

// ---- layout ----

TEST_F(DefinitionTestWindowTest, ResizingGrowsOnlyThePreviewAndKeepsTheButtonsAtTheRightEdge)
{
    ASSERT_TRUE(OpenTest());
    // The window's minimum size in pixels.
    EXPECT_EQ(window->MinWidth(), 674);
    EXPECT_EQ(window->MinHeight(), 657);
    // The distance from a control's right edge to the window's right edge, in window coordinates.
    const auto rightGap = [this](QWidget *control) {
        return window->width() - control->mapTo(window.data(), QPoint(control->width(), 0)).x();
    };
    const QList<QWidget *> rightHand{window->Exit_PB(), window->ShowAttachs_PB(), window->SendEmail_PB(), window->PrintEmail_PB(),
                                     window->Cancel_PB()};
    QList<int> gaps;
    for (QWidget *control : rightHand)
        gaps << rightGap(control);
    const QSize listSize = window->Record_LB()->size();
    const int previewHeight = window->Email_HTML()->height();
    // Grown by 100 in width and 80 in height; the list takes all the extra width and the preview
    // all the extra height.
    const QSize grown = window->size() + QSize(100, 80);
    window->resize(grown);
    // The resize may be applied later, so the wait checks that it has happened.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->size() == grown; }));
    for (int i = 0; i < rightHand.size(); ++i)
        EXPECT_EQ(rightGap(rightHand[i]), gaps[i]) << rightHand[i]->objectName().toStdString();
    EXPECT_EQ(window->Record_LB()->height(), listSize.height());
    EXPECT_EQ(window->Record_LB()->width(), listSize.width() + 100);
    EXPECT_EQ(window->Email_HTML()->height(), previewHeight + 80);
    // Every caption shows its whole text.
    for (int index = 0; index <= 8; ++index) {
        QLabel *caption = window->Caption_ST(index);
        ASSERT_TRUE(caption) << index;
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width()) << caption->text().toStdString();
    }
    EXPECT_EQ(window->Caption_ST(4)->text(), "Subject :");
    EXPECT_EQ(window->Caption_ST(8)->text(), "Subject :");
}

}
