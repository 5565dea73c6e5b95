/*
 * Checks the report viewer end to end. ReportXMLReader turns a processing report's XML into
 * display text made of tab-separated labels and marker characters, and shows a progress bar for
 * large reports. ReportWindow lists the report files of the reports folder and lets the user view,
 * delete, drag and drop them. FileListbox picks the selection after a deletion, and WrapLines
 * breaks long entries to fit the pane. Reader tests call Initialise with the expected entry count,
 * then Parse, then read ReportText. Window tests write files into the reports folder, open the
 * window through the fixture's folder, and call the window's action methods the way buttons, keys
 * and the idle timer would.
 */
#include "ReportTestSupport.h"
#include "TestSupport.h"

#include "reports/FileListbox.h"
#include "reports/ReportWindow.h"
#include "reports/ReportXMLReader.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

namespace {

// The reader separates the lines of ReportText with a carriage return, not a newline, so every
// expected text is joined with this.
const QString kEol = QStringLiteral("\r");

// Wraps a body in a ProcessingReport root element. The default root attributes feed the reader's
// "Processing started" line; passing an empty string gives a root with no attributes at all.
QString Report(const QString &body, const QString &rootAttributes = QStringLiteral(
                                        " Application=\"Tillerby\" Version=\"1.0.0\" File-Type=\"Processing Report\" "
                                        "Date-Written=\"14/12/2026\" Time-Written=\"10:30\""))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProcessingReport") + rootAttributes + QLatin1Char('>')
           + body + QStringLiteral("</ProcessingReport>\n");
}

// One Definition holding count Transactions, each with a single Action entry, so the output holds
// exactly count "Action: " lines.
QString Transactions(int count)
{
    QString body = QStringLiteral("<Definition DefinitionName=\"Orders\">");
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<Transaction><Action><![CDATA[   done]]></Action></Transaction>");
    return body + QStringLiteral("</Definition>");
}

// The count handed to Initialise: one for each case-sensitive "<Transaction" in the text, plus
// one. The worked example gives 2; Transactions(104) gives 105 and Transactions(105) gives 106,
// which is where the progress cases switch.
qint32 Expected(const QString &text)
{
    return qint32(text.count(QStringLiteral("<Transaction"))) + 1;
}

TEST(ReportXMLReaderTest, DisplayTextOfTheWorkedExample)
{
    // Entities in attributes are decoded ("&lt;1@x&gt;" shows as "<1@x>"), leading spaces inside
    // CDATA are kept, and the ¶ character passes through unchanged.
    const QString text = Report(QStringLiteral(
        "<Definition DefinitionName=\"Orders\" DatabaseName=\"Sales\" EmailType=\"IMAP\">"
        "<Transaction MailboxName=\"INBOX\" MessageID=\"&lt;1@x&gt;\"><Action><![CDATA[   Record added¶ok]]></Action>"
        "<Warning><![CDATA[   No subject]]></Warning></Transaction></Definition>"
        "<Statistics><Statistic><![CDATA[Messages: 1]]></Statistic></Statistics>"));
    ReportXMLReader reader;
    // With no pane, bar or label the reader only builds its text.
    reader.Initialise(nullptr, nullptr, nullptr, Expected(text));
    reader.Parse(text);
    // Each attribute becomes a label, a tab and its value. A Warning gets the QChar(5) mark and no
    // label, and headings get the QChar(3) mark.
    const QStringList expected = {
        QChar(3) + QStringLiteral("Scanning Definition Processing Report"),
        QString(),
        QStringLiteral("Processing started on 14/12/2026 at 10:30 by Tillerby (1.0.0)"),
        QString(),
        QString(),
        QStringLiteral("Definition Name: \tOrders"),
        QString(),
        QStringLiteral("Database Name: \tSales"),
        QStringLiteral("Email Source: \tIMAP"),
        QString(),
        QStringLiteral("Mailbox: \tINBOX"),
        QStringLiteral("MessageID: \t<1@x>"),
        QStringLiteral("Action: \t   Record added¶ok"),
        QChar(5) + QStringLiteral("   No subject"),
        QString(),
        QChar(3) + QStringLiteral("Processing Statistics"),
        QString(),
        QStringLiteral("Messages: 1"),
    };
    // The last line is followed by a separator too.
    EXPECT_EQ(reader.ReportText(), expected.join(kEol) + kEol);
}

TEST(ReportXMLReaderTest, EntriesAndNamesInAnyCase)
{
    // Element and attribute names are matched in any letter case, as "definition", "TRANSACTION"
    // and "definitionname" in these cases show.
    struct Case {
        const char *what;
        QString body;
        QString rootAttributes;
        QString expected; // after the heading and its blank line
    };
    const QString head = QChar(3) + QStringLiteral("Scanning Definition Processing Report") + kEol + kEol;
    // A root without attributes prints no "Processing started" line, while one with only a version
    // leaves the date, time and application slots empty. Cancellation and FatalError get the
    // QChar(4) mark with no label, but NonFatalError gets "Error: \t" before the mark. Function
    // entries print plainly between blank lines. Attributes print in the order they appear in the
    // file, and the unknown "Other" attribute prints nothing.
    const Case cases[] = {
        {"root without attributes", QString(), QString(), QString()},
        {"root with some attributes", QString(), QStringLiteral(" version=\"2\""),
         QStringLiteral("Processing started on  at  by  (2)") + kEol + kEol},
        {"definition without attributes, transaction without attributes", QStringLiteral("<definition><TRANSACTION/></definition>"),
         QString(), kEol},
        {"errors and functions",
         QStringLiteral("<Cancellation>c</Cancellation><FatalError>f</FatalError><NonFatalError>n</NonFatalError>"
                        "<Function>fn</Function><FunctionError>fe</FunctionError><Other>x</Other>"),
         QString(),
         QChar(4) + QStringLiteral("c") + kEol + QChar(4) + QStringLiteral("f") + kEol + QStringLiteral("Error: \t") + QChar(4)
             + QStringLiteral("n") + kEol + kEol + QStringLiteral("fn") + kEol + QStringLiteral("fe") + kEol + kEol},
        {"attributes in file order", QStringLiteral("<Definition EmailType=\"POP3\" definitionname=\"A\" Other=\"z\"/>"), QString(),
         kEol + QStringLiteral("Email Source: \tPOP3") + kEol + QStringLiteral("Definition Name: \tA") + kEol + kEol},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh reader for each case, so no text carries over between cases.
        const QString text = Report(c.body, c.rootAttributes);
        ReportXMLReader reader;
        reader.Initialise(nullptr, nullptr, nullptr, Expected(text));
        reader.Parse(text);
        EXPECT_EQ(reader.ReportText(), head + c.expected);
    }
}

TEST(ReportXMLReaderTest, ProgressShowsOnlyForLargeReportsAndCancelStillShowsAll)
{
    // lastValue is the bar's value after Parse; it is checked even when the bar was never shown.
    struct Case {
        int transactions;
        bool cancel;
        bool progressShown;
        int lastValue;
    };
    // From 20 transactions on the value reaches the bar's maximum, and passes it from 26 on
    // (200 reach 104): the bar stays full.
    const Case cases[] = {{104, false, false, 100}, {105, false, true, 100}, {200, false, true, 100}, {200, true, true, 100}, {10, false, false, 95}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.transactions);
        QWidget host;
        auto *pane = new FieldEditor(&host);
        auto *bar = new QProgressBar(&host);
        bar->setRange(0, 100);
        bar->hide();
        auto *label = new QLabel(&host);
        label->hide();
        host.show();
        const QString text = Report(Transactions(c.transactions));
        ReportXMLReader reader;
        // Initialise alone decides whether progress shows: it hides the pane and shows the bar and
        // its label before any parsing starts.
        reader.Initialise(pane, bar, label, Expected(text));
        EXPECT_EQ(pane->isHidden(), c.progressShown);
        EXPECT_EQ(!bar->isHidden(), c.progressShown);
        if (c.progressShown) {
            EXPECT_EQ(label->text(), QStringLiteral("Please Wait : Parsing Report ..."));
        }
        // gCancelled is a global the reader consults while parsing; it is set only around Parse
        // and cleared at once so that later cases do not start cancelled.
        gCancelled = c.cancel;
        reader.Parse(text);
        gCancelled = false;
        EXPECT_EQ(bar->value(), c.lastValue);
        // Whatever happened, after Parse the pane is shown again and the bar and label are hidden.
        EXPECT_FALSE(pane->isHidden());
        EXPECT_TRUE(bar->isHidden());
        EXPECT_TRUE(label->isHidden());
        // Even a cancelled parse leaves every Action line in both the reader's text and the pane.
        EXPECT_EQ(reader.ReportText().count(QStringLiteral("Action: ")), c.transactions);
        EXPECT_EQ(pane->Text().count(QStringLiteral("Action: ")), c.transactions);
    }
}

class ReportWindowTest : public ReportTest {
protected:
    // The window handler is installed and the window type registered before any window opens, and
    // the reports folder must exist before the window lists it.
    void SetUp() override
    {
        ReportTest::SetUp();
        gWindowHandler = &handler;
        ReportWindow::Register();
        QDir().mkpath(reportsFolder);
    }
    void TearDown() override
    {
        // deleteLater only queues the deletion; waiting for the QPointer to go null makes sure the
        // window is gone before the handler is cleared.
        if (window)
            window->deleteLater();
        EXPECT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
        gWindowHandler = nullptr;
        ReportTest::TearDown();
    }
    ReportWindow *Open()
    {
        // The window comes from the fixture's folder object, and the QPointer is how TearDown
        // later sees its deletion.
        window = static_cast<ReportWindow *>(folder->GetReportWindow());
        return window;
    }
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < window->Reports_LB()->ListCount(); ++row)
            rows << window->Reports_LB()->Cell(row, 0);
        return rows;
    }
    // Writes the text as UTF-8 into the reports folder and returns the file's path.
    QString Write(const QString &name, const QString &text)
    {
        return Touch(name, text.toUtf8());
    }
    // Runs the idle timer's action directly, which is what updates the buttons' enabled states.
    void Idle() { window->Idle_TM_Action(); }

    QPointer<ReportWindow> window;
    WindowHandler handler;
};

TEST_F(ReportWindowTest, ListsReportFilesOnlyAndKeepsTheSelection)
{
    // Only files whose suffix is .tyRs in any letter case are listed. The .txt file, the hidden
    // file and the "sub.tyRs" folder are left out.
    Write(QStringLiteral("2026-12-13 Report 001.tyRs"), Report(QString()));
    Write(QStringLiteral("2026-12-14 Report 001.TYRS"), Report(QString()));
    Write(QStringLiteral("notes.v2.tyRs"), Report(QString()));
    Write(QStringLiteral("notes.txt"), QStringLiteral("x"));
    Write(QStringLiteral(".hidden.tyRs"), QStringLiteral("x"));
    QDir().mkpath(QDir(reportsFolder).filePath(QStringLiteral("sub.tyRs")));
    Open();
    ASSERT_TRUE(window);
    // Only the last suffix is stripped ("notes.v2.tyRs" shows as "notes.v2"), the rows are in name
    // order, and the first row starts out selected.
    EXPECT_EQ(Rows(), (QStringList{"2026-12-13 Report 001", "2026-12-14 Report 001", "notes.v2"}));
    EXPECT_EQ(window->Reports_LB()->ListIndex(), 0);
    Idle();
    EXPECT_TRUE(window->View_PB()->isEnabled());
    EXPECT_TRUE(window->Delete_PB()->isEnabled());
    // Print stays disabled until a report has been displayed.
    EXPECT_FALSE(window->Print_PB()->isEnabled());

    window->Reports_LB()->SetListIndex(2);
    // The new file sorts first and pushes every row down by one, yet the relisting keeps
    // "notes.v2" selected: the selection is kept by name, not by index.
    Write(QStringLiteral("2026-12-10 Report 001.tyRs"), Report(QString()));
    window->DisplayFolderContents();
    EXPECT_EQ(window->Reports_LB()->Text(), QStringLiteral("notes.v2"));

    window->Reports_LB()->SetListIndex(-1);
    // With no row selected, the idle update disables View.
    Idle();
    EXPECT_FALSE(window->View_PB()->isEnabled());
    // Contains matches a whole row name in any letter case; a prefix is not enough.
    EXPECT_TRUE(window->Reports_LB()->Contains(QStringLiteral("NOTES.V2")));
    EXPECT_FALSE(window->Reports_LB()->Contains(QStringLiteral("notes")));
}

TEST_F(ReportWindowTest, ViewShowsTheReportAndDeletingItClearsThePane)
{
    const QString first = Write(QStringLiteral("2026-12-14 Report 001.tyRs"),
                                Report(QStringLiteral("<Definition DefinitionName=\"Orders\"/>")));
    Write(QStringLiteral("2026-12-14 Report 002.tyRs"), Report(QStringLiteral("<Definition DefinitionName=\"Other\"/>")));
    Write(QStringLiteral("2026-12-14 Report 003.tyRs"), Report(QString()));
    Open();
    // Displaying a report fills the pane, shows its name and caption, and leaves the window free
    // to close.
    window->DisplayReport(first);
    EXPECT_TRUE(window->Report_EF()->Text().contains(QStringLiteral("Definition Name: \tOrders")));
    EXPECT_EQ(window->ReportName_ST()->text(), QStringLiteral("2026-12-14 Report 001"));
    EXPECT_FALSE(window->ReportName_ST()->isHidden());
    EXPECT_FALSE(window->Caption_ST(0)->isHidden());
    EXPECT_TRUE(window->GetAllowClose());
    Idle();
    EXPECT_TRUE(window->Print_PB()->isEnabled());

    // Deleting another report leaves the pane; the row taking its place is selected.
    window->Reports_LB()->SetListIndex(1);
    // The Delete key on the list deletes the selected row's file, just as the Delete button does.
    QTest::keyClick(window->Reports_LB(), Qt::Key_Delete);
    EXPECT_EQ(Rows(), (QStringList{"2026-12-14 Report 001", "2026-12-14 Report 003"}));
    EXPECT_EQ(window->Reports_LB()->ListIndex(), 1);
    EXPECT_TRUE(window->Report_EF()->Text().contains(QStringLiteral("Orders")));

    // Deleting the shown one clears it.
    window->Reports_LB()->SetListIndex(0);
    // Report 003 moves up into row 0 and is selected, but the pane stays empty because it was
    // never displayed.
    window->Delete_PB_Action();
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(window->Report_EF()->Text().trimmed(), QString());
    EXPECT_TRUE(window->ReportName_ST()->isHidden());
    EXPECT_EQ(window->Reports_LB()->ListIndex(), 0);

    // The last one, by Backspace in the pane: nothing is left to select.
    QTest::keyClick(window->Report_EF(), Qt::Key_Backspace);
    EXPECT_EQ(window->Reports_LB()->ListIndex(), -1);
    EXPECT_EQ(window->Reports_LB()->ListCount(), 0);
    // With nothing left, Return on the list and Backspace in the pane do nothing and raise no
    // dialog.
    QTest::keyClick(window->Reports_LB(), Qt::Key_Return);
    QTest::keyClick(window->Report_EF(), Qt::Key_Backspace);
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(QLatin1Char('|')).toStdString();
}

TEST_F(ReportWindowTest, AReportShownAtTheEndOfARunBringsTheWindowToTheFront)
{
    const QString report = Write(QStringLiteral("2026-12-14 Report 001.tyRs"),
                                 Report(QStringLiteral("<Definition DefinitionName=\"Orders\"/>")));
    Open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), TestSupport::kFarTimeoutMs));
    // The window the run was started from, in front of the open report window.
    QWidget editor;
    editor.resize(200, 100);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, TestSupport::kFarTimeoutMs));

    // The folder's DisplayReport is the path a finished run takes; it must load the report and
    // raise the window above the active one.
    folder->DisplayReport(report);
    EXPECT_TRUE(window->Report_EF()->Text().contains(QStringLiteral("Orders")));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.data(), TestSupport::kFarTimeoutMs)) << "the report stayed behind";

    // Minimised meanwhile: shown again.
    window->showMinimized();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->isMinimized(); }));
    folder->DisplayReport(report);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    // A report that is gone brings nothing forward.
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, TestSupport::kFarTimeoutMs));
    // A path to a file that does not exist neither loads anything nor activates the window.
    folder->DisplayReport(QDir(reportsFolder).filePath(QStringLiteral("gone.tyRs")));
    EXPECT_TRUE(editor.isActiveWindow());
}

TEST_F(ReportWindowTest, FailedLoadsAndVanishedFiles)
{
    // The root and the Definition are never closed, so the XML is not well-formed.
    const QString broken = Write(QStringLiteral("2026-12-14 Report 001.tyRs"), QStringLiteral("<ProcessingReport><Definition>"));
    const QString good = Write(QStringLiteral("2026-12-14 Report 002.tyRs"), Report(QStringLiteral("<Definition DefinitionName=\"Orders\"/>")));
    Open();

    // Not well-formed: the XML error question, an empty pane, no name.
    window->DisplayReport(broken);
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(window->Report_EF()->Text().trimmed(), QString());
    EXPECT_TRUE(window->ReportName_ST()->isHidden());
    EXPECT_TRUE(window->GetAllowClose());
    // Once the failed load is over, the Cancel button is hidden again.
    EXPECT_FALSE(window->Cancel_PB()->isVisibleTo(window));

    // A report deleted outside the window disappears and empties the pane at the next listing.
    window->DisplayReport(good);
    EXPECT_TRUE(window->Report_EF()->Text().contains(QStringLiteral("Orders")));
    QFile::remove(good);
    // Relisting drops the row of the removed file and clears the pane, because the report it
    // showed no longer exists.
    window->DisplayFolderContents();
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("2026-12-14 Report 001")});
    EXPECT_EQ(window->Report_EF()->Text().trimmed(), QString());

    // A selected row whose file went: the list says so and nothing is loaded.
    dialogs.clear();
    QFile::remove(broken);
    // The row for the broken report is still listed but its file is gone; View raises one dialog
    // and loads nothing.
    window->View_PB_Action();
    EXPECT_EQ(dialogs.size(), 1);
}

TEST_F(ReportWindowTest, DraggedRowCarriesTheFileAndADropOnThePaneShowsIt)
{
    const QString file = Write(QStringLiteral("2026-12-14 Report 001.tyRs"), Report(QStringLiteral("<Definition DefinitionName=\"Dragged\"/>")));
    Open();
    QMimeData drag;
    // The dragged row is carried in the window's own data flavour, not as URLs, and dropping that
    // data on the pane displays the report.
    EXPECT_TRUE(window->Reports_LB_DragRow(&drag, 0));
    EXPECT_FALSE(drag.hasUrls());
    window->Report_EF_DropObject(&drag, 1);
    EXPECT_TRUE(window->Report_EF()->Text().contains(QStringLiteral("Dragged")));
    EXPECT_EQ(window->ReportName_ST()->text(), QStringLiteral("2026-12-14 Report 001"));

    QMimeData nothing;
    // A hand-made drag naming a missing file under the "phfs" flavour is dropped silently, without
    // any dialog.
    ExtdListbox::SetFlavourText(&nothing, QStringLiteral("phfs"), QDir(reportsFolder).filePath(QStringLiteral("none.tyRs")));
    window->Report_EF_DropObject(&nothing, 1);
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST(FileListboxTest, SelectNextItemAfterADeletion)
{
    struct Case {
        int rows;
        int position;
        int selected;
    };
    // The selection is clamped to the rows that are left: -1 with no rows, 0 for position -1, and
    // the last row when the position is past the end. With 2 rows and position 2 this gives row 1,
    // and with 1 row and position 1 it gives row 0. A position inside the range is kept.
    const Case cases[] = {{0, 0, -1}, {3, -1, 0}, {2, 2, 1}, {3, 1, 1}, {1, 1, 0}};
    for (const Case &c : cases) {
        FileListbox list;
        for (int i = 0; i < c.rows; ++i)
            list.AddRow(QString::number(i));
        list.SelectNextItem(c.position);
        EXPECT_EQ(list.ListIndex(), c.selected) << c.rows << " rows, position " << c.position;
    }
}

TEST_F(ReportWindowTest, ALongEntryIsWrappedWithinThePaneAndReadWhole)
{
    // Forty repeats of the phrase, each ending in a space, then "END.", which is far wider than
    // the pane.
    const QString entry = QString(QStringLiteral("The database table name retrieved from the definition ")).repeated(40)
                          + QStringLiteral("END.");
    const QString file = Write(QStringLiteral("2026-12-14 Report 001.tyRs"),
                               Report(QStringLiteral("<Definition DefinitionName=\"Orders\"><Transaction MailboxName=\"INBOX\" "
                                                     "MessageID=\"1\"><NonFatalError><![CDATA[")
                                      + entry + QStringLiteral("]]></NonFatalError></Transaction></Definition>")));
    Open();
    FieldEditor *pane = window->Report_EF();
    // The entry's pieces, each checked to fit; together they give the whole entry.
    const auto readWhole = [&](int &count) {
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !pane->LayoutPending(); }));
        // Nothing runs past the right edge: no line needs the horizontal bar.
        EXPECT_FALSE(window->ReportHorz_SB()->isEnabled());
        int line = 0;
        while (line <= pane->LastLineNo() && !pane->Line(line).contains(QStringLiteral("Error: ")))
            ++line;
        ASSERT_LE(line, pane->LastLineNo());
        QStringList pieces;
        for (; line <= pane->LastLineNo() && !pane->Line(line).isEmpty(); ++line) {
            QString piece = pane->Line(line);
            piece.remove(QRegularExpression(QStringLiteral("[\\t\\x01-\\x05]")));
            pieces << piece.trimmed();
        }
        EXPECT_GT(pieces.size(), 2);
        EXPECT_EQ(pieces.join(QLatin1Char(' ')), QStringLiteral("Error: ") + entry.trimmed());
        count = int(pieces.size());
    };
    window->DisplayReport(file);
    int narrow = 0;
    readWhole(narrow);
    // A wider window breaks the lines afresh, into fewer pieces.
    window->resize(window->width() + 300, window->height());
    const auto lines = [&] { return pane->LastLineNo(); };
    const int before = lines();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return lines() < before; }));
    int wide = 0;
    readWhole(wide);
    EXPECT_LT(wide, narrow);
}

TEST(ReportWrapTest, LinesAreBrokenAtSpacesAndGoOnUnderTheTabStop)
{
    // Ten pixels a character; tabs and colour marks take no room.
    const auto measure = [](const QString &text) {
        QString shown = text;
        shown.remove(QRegularExpression(QStringLiteral("[\\t\\x01-\\x05]")));
        return 10.0 * double(shown.size());
    };
    const QString error = QString(QChar(4));
    const QString heading = QString(QChar(3));
    const struct {
        const char *what;
        QString text;
        QStringList lines;
    } cases[] = {
        {"a line that fits stays", QStringLiteral("Action: \tRecord"), {QStringLiteral("Action: \tRecord")}},
        {"after a tab, pieces go on under the stop",
         QStringLiteral("Action: \tone two three four"),
         {QStringLiteral("Action: \tone two"), QStringLiteral("\tthree four")}},
        {"the colour mark leads each piece",
         QStringLiteral("Error: \t") + error + QStringLiteral("aaa bbb ccc"),
         {QStringLiteral("Error: \t") + error + QStringLiteral("aaa bbb"), QStringLiteral("\t") + error + QStringLiteral("ccc")}},
        {"without a tab, from the left edge",
         heading + QStringLiteral("aaaa bbbb cccc dddd eeee ffff"),
         {heading + QStringLiteral("aaaa bbbb cccc dddd eeee"), heading + QStringLiteral("ffff")}},
        {"a word longer than the room is cut",
         QStringLiteral("x\t<abcdefghijklmnop@example.com>"),
         {QStringLiteral("x\t<abcdefghi"), QStringLiteral("\tjklmnop@ex"), QStringLiteral("\tample.com>")}},
    };
    for (const auto &c : cases) {
        // 250 pixels: 100 after a tab stop at 150.
        EXPECT_EQ(ReportWindow::WrapLines(c.text, 250, 150, measure).split(kEndOfLine).join(QStringLiteral(" | ")).toStdString(),
                  c.lines.join(QStringLiteral(" | ")).toStdString())
            << c.what;
    }
    // A carriage return already in the text is kept as it stands, and the text is returned
    // unchanged.
    EXPECT_EQ(ReportWindow::WrapLines(QStringLiteral("a\rb"), 250, 150, measure), QStringLiteral("a\rb")) << "line ends stay";
}

}
