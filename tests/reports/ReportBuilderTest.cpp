#include "ReportTestSupport.h"

#include "database/DatabaseController.h"
#include "reports/ReportBuilder.h"

#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Gives the definition entry a database name that contains an ampersand, so the golden text fixes
// how such a name is written.
class NamedDatabase : public DatabaseController {
public:
    NamedDatabase() { pDatabaseName = QStringLiteral("Orders & Co"); }
};

class ReportBuilderTest : public ReportTest {
protected:
    // CloseReport takes these five names and pairs them by position with the values the tests
    // pass. In the golden run, for example, the fourth name goes with 12 and the fifth with 1.
    const QStringList statisticNames{
        QStringLiteral("Total time taken to process definition(s)"),
        QStringLiteral("Total amount of time taken to process database records"),
        QStringLiteral("Total amount of time taken to process notification email"),
        QStringLiteral("Total number of email processed without error"),
        QStringLiteral("Total number of email processed with errors")};
    // Reads back the file from the builder's last CloseReport. It has meaning only after a close
    // that actually wrote a file.
    QString ReportText() { return gFileHandler->ReadFile(builder->LastReportFile(), {}); }

    void SetUp() override
    {
        ReportTest::SetUp();
        // Built after ReportTest::SetUp so that the folder it is given already exists.
        builder = std::make_unique<ReportBuilder>(folder.get());
    }

    std::unique_ptr<ReportBuilder> builder;
};

TEST_F(ReportBuilderTest, WritesTheRunAsAGoldenReport)
{
    // With this flag set, CloseReport writes the statistics into the golden report. The second
    // test leaves it unset and finds no Statistics element.
    gPreferences->SetPreference(QStringLiteral("DisplayProcessingStatistics"), QStringLiteral("True"));
    builder->OpenReport();
    // Entries are dated when the report opens, not when it is written.
    SetNow(pNow.addSecs(3600));
    NamedDatabase database;
    builder->OpenDefinition(QStringLiteral("Orders"), &database, nullptr);
    builder->AddFunction(QStringLiteral("Connected"));
    // This first transaction is closed properly. The one opened after it is left open when the
    // next one starts.
    builder->OpenTransaction(QStringLiteral("INBOX"), QStringLiteral("<1@x.com>"));
    // A carriage return inside an entry. The golden fixture fixes how it is written.
    builder->AddAction(QStringLiteral("Record added\rwith two lines"));
    builder->AddWarning(QStringLiteral("odd value"));
    builder->AddAction(QString());
    builder->CloseTransaction();
    // Opened with no mailbox and an id holding a control character and the CDATA end marker, which
    // the writer must keep valid as XML.
    builder->OpenTransaction(QString(), QStringLiteral("id with \x01 control ]]> end"));
    builder->AddFunctionError(QStringLiteral("<b>not</b> found"));
    // Opened while the previous transaction is still open.
    builder->OpenTransaction(QStringLiteral("INBOX"), QStringLiteral("<3@x.com>"));
    builder->AddNonFatalError(QStringLiteral("Database refused\rthe record"));
    // Closes the definition while a transaction is still open inside it.
    builder->CloseDefinition();
    builder->OpenDefinition(QStringLiteral("Broken"), nullptr, nullptr);
    builder->AddFatalError(QStringLiteral("Cannot read the definition"));
    // Called with no transaction open, after a fatal error on the second definition.
    builder->CloseTransaction();
    builder->AddCancellation(QStringLiteral("Cancelled by user"));
    // Durations beyond 2,147 seconds (32-bit microseconds) are kept whole.
    builder->CloseReport(statisticNames, {3000000000LL + 250000, 1500000, 0, 12, 1}, false);

    // Numbered 001 because SetUp emptied Reports and this is the fixed day's first report.
    EXPECT_EQ(QFileInfo(builder->LastReportFile()).fileName(), QStringLiteral("2026-12-14 Report 001.tyRs"));
    QByteArray expected = TestSupport::ReadFixture(QStringLiteral("reports/golden-report.tyRs"));
    // The expected bytes were read before this rewrite, so a rewriting run still compares against
    // the old fixture. The new one is used from the next run on.
    if (qEnvironmentVariableIsSet("TB_WRITE_GOLDEN")) {
        QFile out(TestSupport::FixturePath(QStringLiteral("reports/golden-report.tyRs")));
        out.open(QIODevice::WriteOnly);
        out.write(ReportText().toUtf8());
    }
    EXPECT_EQ(ReportText().toUtf8(), expected);
    // Errors show the report whatever the display flag says.
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("show ") + builder->LastReportFile()});
}

// Before OpenReport there is nothing to attach to: entries are dropped, CloseReport writes no
// file, and OpenDefinition throws.
TEST_F(ReportBuilderTest, EntriesGoToTheActiveElementOrNowhere)
{
    builder->AddAction(QStringLiteral("before the report"));
    builder->CloseReport(statisticNames, {}, true);
    EXPECT_TRUE(builder->LastReportFile().isEmpty());
    EXPECT_THROW(builder->OpenDefinition(QStringLiteral("x"), nullptr, nullptr), NilObjectException);

    builder->OpenReport();
    // A transaction needs an open definition, even when a report is open.
    EXPECT_THROW(builder->OpenTransaction(QStringLiteral("m"), QStringLiteral("i")), NilObjectException);
    builder->AddAction(QStringLiteral("on the root"));
    builder->AddWarning(QStringLiteral("a warning"));
    builder->AddFunctionError(QStringLiteral("a function error"));
    // Actions, warnings and function errors added straight to the root do not count as errors.
    EXPECT_FALSE(builder->ContainsErrors());
    builder->CloseReport(statisticNames, {1, 2, 3, 4, 5}, false);
    const QString text = ReportText();
    EXPECT_TRUE(text.contains(QLatin1String("<Action><![CDATA[on the root]]></Action>")));
    EXPECT_FALSE(text.contains(QLatin1String("Statistics")));
    EXPECT_TRUE(window.calls.isEmpty()) << "a report without errors is shown only when asked";
    builder->AddAction(QStringLiteral("after the report"));
    builder->CloseReport(statisticNames, {}, true);
    // The closes made with no open report add nothing, so the day's numbering stays where the
    // single written report left it.
    EXPECT_EQ(folder->GetNextFileIndex(QStringLiteral("2026-12-14")), 1);
}

// A long run's report goes into the file in many pieces: none may be lost, doubled or cut.
TEST_F(ReportBuilderTest, ALongReportIsWrittenWholeInPieces)
{
    // The size check below needs more than 4 × 64 × 1024 = 262,144 characters of text.
    constexpr int kMessages = 3000; // a few hundred KB: many pieces
    builder->OpenReport();
    builder->OpenDefinition(QStringLiteral("Orders"), nullptr, nullptr);
    for (int i = 1; i <= kMessages; ++i) {
        builder->OpenTransaction(QStringLiteral("INBOX"), QStringLiteral("<%1@x.com>").arg(i));
        // Characters outside ASCII, including one that takes a surrogate pair in UTF-16, so a
        // piece boundary falling inside a character would show up as a mismatch.
        builder->AddAction(QStringLiteral("Record added to database: \u00e9t\u00e9 \U0001F600 %1").arg(i));
        builder->CloseTransaction();
    }
    builder->CloseReport(statisticNames, {}, false);

    // Collects the text of every Action element. Character data can arrive in several callbacks,
    // so each one appends to the last entry.
    class Entries : public XmlReader {
    public:
        QStringList actions;
        bool inAction = false;
        void Event_StartElement(const QString &name, const QXmlStreamAttributes &) override
        {
            inAction = name == QLatin1String("Action");
            if (inAction)
                actions.append(QString());
        }
        void Event_Characters(const QString &text) override
        {
            if (inAction)
                actions.last() += text;
        }
        void Event_EndElement(const QString &) override { inAction = false; }
    } entries;
    const QString text = ReportText();
    ASSERT_GT(text.size(), 4 * 64 * 1024);
    // Any piece lost, doubled or cut would leave XML that fails to parse or actions that differ
    // below.
    ASSERT_NO_THROW(entries.Parse(text));
    ASSERT_EQ(entries.actions.size(), kMessages);
    // Checks every action in order against what was added. A dropped or repeated piece shifts or
    // changes an entry.
    for (int i = 1; i <= kMessages; ++i)
        ASSERT_EQ(entries.actions.at(i - 1),
                  QStringLiteral("Record added to database: \u00e9t\u00e9 \U0001F600 %1").arg(i));
}

TEST_F(ReportBuilderTest, AFailedWriteIsShownAndNothingElse)
{
    // Removes the folder so that a plain file can take its path.
    QDir(reportsFolder).removeRecursively();
    // A plain file where the folder should be: the report cannot be written.
    QFile blocker(reportsFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    builder->OpenReport();
    builder->AddNonFatalError(QStringLiteral("x"));
    builder->CloseReport(statisticNames, {}, true);
    // The answerer saw exactly one dialog, and the window was never asked to show the unwritten
    // report.
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(window.calls.isEmpty());
    // Removes the blocking file so that later cleanup finds no file where the folder should be.
    QFile::remove(reportsFolder);
}

// A failure met after the run wrote its report (its notification e-mail could not be sent, with
// nobody at the screen) is added at the end of that report; what was there stays as it was.
TEST_F(ReportBuilderTest, AFailureAfterTheReportIsAddedToItsEnd)
{
    // Runs once after a report that has entries and once after an empty one.
    const struct {
        const char *name;
        bool withEntries;
    } cases[] = {{"report with entries", true}, {"empty report", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        builder->OpenReport();
        // The static lookup returns this builder from OpenReport until CloseReport, and null
        // afterwards.
        EXPECT_EQ(ReportBuilder::OpenReportOfRun(), builder.get());
        if (c.withEntries) {
            builder->OpenDefinition(QStringLiteral("Orders"), nullptr, nullptr);
            builder->AddAction(QStringLiteral("Record added ]]> & done"));
        }
        builder->CloseReport(statisticNames, {}, false);
        EXPECT_EQ(ReportBuilder::OpenReportOfRun(), nullptr);
        ASSERT_EQ(ReportBuilder::LastWrittenReport(), builder->LastReportFile());
        const QString before = ReportText();

        // The expected ending shows level 2 written as a NonFatalError and level 1 as a Warning.
        // Each text gets three leading spaces, the carriage return becomes a pilcrow, and ]]> is
        // split across two CDATA sections.
        ASSERT_TRUE(ReportBuilder::AddToWrittenReport(builder->LastReportFile(), 2, QStringLiteral("SMTP failed\rfor 'a]]>b'")));
        ASSERT_TRUE(ReportBuilder::AddToWrittenReport(builder->LastReportFile(), 1, QStringLiteral("and a warning")));
        const QString after = ReportText();
        const QString ending = QStringLiteral("\n  <NonFatalError><![CDATA[   SMTP failed\u00b6for 'a]]]]><![CDATA[>b']]></NonFatalError>"
                                              "\n  <Warning><![CDATA[   and a warning]]></Warning>\n</ProcessingReport>");
        // Passes whether or not the file ends with a newline after the closing root tag.
        EXPECT_TRUE(after.endsWith(ending) || after.endsWith(ending + QLatin1Char('\n'))) << after.toStdString();
        if (c.withEntries) {
            // Everything before the closing root tag is unchanged. This is checked only for the
            // report that has entries.
            EXPECT_TRUE(after.startsWith(before.left(before.lastIndexOf(QLatin1String("\n</ProcessingReport>")))));
        }
        // Read back as the report window reads it.
        QStringList entries;
        // Reads each element other than the root and Definition as "name: text". readElementText
        // joins the split CDATA back into ]]>.
        QXmlStreamReader xml(after);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() != QLatin1String("ProcessingReport")
                && xml.name() != QLatin1String("Definition"))
                entries << xml.name().toString() + QStringLiteral(": ") + xml.readElementText();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        QStringList expected;
        if (c.withEntries)
            expected << QStringLiteral("Action: Record added ]]> & done");
        // The three leading spaces and the pilcrow read back exactly as they were written.
        expected << QStringLiteral("NonFatalError:    SMTP failed\u00b6for 'a]]>b'") << QStringLiteral("Warning:    and a warning");
        EXPECT_EQ(entries, expected);
    }
    // Appending to a report that does not exist returns false.
    EXPECT_FALSE(ReportBuilder::AddToWrittenReport(reportsFolder + QStringLiteral("/none.tyRs"), 2, QStringLiteral("x")));
}

} // namespace
