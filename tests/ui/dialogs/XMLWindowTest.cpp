/*
 * Tests XMLWindow, the viewer that Display XML opens. It shows XML as an indented outline, with
 * bold black tags, grey values and a red parse error at the end. It labels the file with its name
 * and its last File-Type attribute, takes dropped files and prints. gXMLWindow holds the one
 * viewer: a new request reuses it while it is open, and closing it clears it. The fixture swaps
 * gError for a local Errors so reported messages can be read, and works in a scratch folder under
 * the test home folder. Outline() turns the document into short strings so a whole rendering
 * compares in one assertion.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "ui/base/BaseWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/dialogs/XMLWindow.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The outline as the user sees it: one entry per line, each run marked bold ("*") and by its
// colour (k black, g grey, r red), runs of one line joined by "|".
QStringList Outline(QTextEdit *area)
{
    // Each text block is one line, and each fragment is a run of one format within that line.
    QStringList lines;
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
        QStringList runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QColor colour = format.foreground().color();
            // Any colour other than the three expected ones shows up by name, so an unexpected
            // colour is plain in a failure message.
            const QString mark = colour == QColor(0, 0, 0) ? QStringLiteral("k")
                                 : colour == QColor(75, 75, 75) ? QStringLiteral("g")
                                 : colour == QColor(255, 0, 0) ? QStringLiteral("r")
                                                               : colour.name();
            // For example, a bold black "<Defn>" becomes "*k:<Defn>", and a line of bold black "
            // Version : " followed by grey " 2" becomes "*k:     Version : |g: 2".
            runs << (format.fontWeight() == QFont::Bold ? QStringLiteral("*") : QString()) + mark + QLatin1Char(':')
                        + fragment.text();
        }
        lines << runs.join(QLatin1Char('|'));
    }
    // The last line end leaves an empty block behind.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Drops on the outline, where the user drops a file; the area passes drops on to its window.
void Drop(XMLWindow *viewer, QMimeData *item)
{
    // Events go to the viewport because that is the widget that receives drags in a QTextEdit.
    QWidget *target = viewer->XML_EF()->viewport();
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, item, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // As in a real drag, a drop only follows an accepted enter.
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, item, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

class XMLWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called before each test, ahead of any Display.
        XMLWindow::Register();
        savedError = gError;
        // Errors reported during the test land in this fixture's Errors, and gError is restored in
        // TearDown.
        gError = &errors;
        folder = QDir(TestSupport::HomeFolder()).filePath(QStringLiteral("xmlviewer"));
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        WindowHandler::SetDisplayXMLHook({});
        // Deleting a null gXMLWindow, left by a test that closed its viewer, does nothing.
        delete gXMLWindow;
        delete main.data();
        // Deferred deletions run before gError is put back and the folder is removed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gError = savedError;
        QDir(folder).removeRecursively();
    }

    // Returns the path even when the file could not be opened; EXPECT_TRUE only records that as a
    // failure.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Asks the XML question from a main window and answers "Display XML" with a click.
    void displayThroughQuestion(const QString &xml, const QString &fileType, const QString &file)
    {
        // The main window is made once per test and reused by later questions in the same test.
        if (!main) {
            main = new BaseWindow;
            main->SetDesignSize(300, 200);
            main->show();
        }
        DialogSeam::SetAnswerer([](QDialog *sheet) {
            sheet->show();
            // Button 1 is Display XML.
            QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("Button1_PB")), Qt::LeftButton);
            return sheet->result();
        });
        handler.HandleXMLError(xml, fileType, file, main);
        // Cleared so no later sheet in the test is answered by accident.
        DialogSeam::ClearAnswerers();
    }

    WindowHandler handler;
    Errors errors;
    Errors *savedError = nullptr;
    // Guarded because closing may delete it before TearDown does.
    QPointer<BaseWindow> main;
    QString folder;
};

}

TEST_F(XMLWindowTest, DisplayXMLShowsTheTextReusesTheViewerAndClosingForgetsIt)
{
    ASSERT_EQ(gXMLWindow, nullptr);
    // An empty file is written only so the path exists; the tooltip is expected to show its
    // absolute path.
    const QString file = write(QStringLiteral("Orders.tbd"), QByteArray());
    displayThroughQuestion(QStringLiteral("<Definition File-Type=\"Scanning Definition\"><Name>Orders</Name>"),
                           QStringLiteral("Scanning Definition"), file);

    QPointer<XMLWindow> viewer = gXMLWindow;
    ASSERT_NE(viewer, nullptr) << "Display XML opened no viewer";
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("XML Debug Display"));
    EXPECT_EQ(viewer->GetIdentifier(), QStringLiteral("XML Debug Display"));
    // The label's type here comes from the XML's File-Type attribute.
    EXPECT_EQ(viewer->FileDetails_ST()->text(), QStringLiteral("Orders.tbd  (File Type: Scanning Definition)"));
    EXPECT_EQ(viewer->FileDetails_ST()->toolTip(), QFileInfo(file).absoluteFilePath());
    const QString shown = viewer->XML_EF()->toPlainText();
    // An attribute line is indented five spaces, then the name, " : ", and the value after one
    // more space.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<Definition>\n     File-Type :  Scanning Definition\n"))) << qPrintable(shown);
    // The XML has no closing tag, so the outline ends with a parse error.
    EXPECT_TRUE(shown.contains(QStringLiteral("\nXML Parsing Error : "))) << qPrintable(shown);
    EXPECT_TRUE(viewer->Print_PB()->isEnabled());
    EXPECT_TRUE(viewer->Close_PB()->isDefault());

    // A second request while it is open replaces the content in the same window.
    displayThroughQuestion(QStringLiteral("<Report><Run>1</Run>"), QStringLiteral("Processing Report"),
                           QStringLiteral("/reports/Monday.xml"));
    EXPECT_EQ(gXMLWindow, viewer.data());
    EXPECT_TRUE(viewer->XML_EF()->toPlainText().startsWith(QStringLiteral("<Report>\n")))
        << qPrintable(viewer->XML_EF()->toPlainText());
    EXPECT_FALSE(viewer->XML_EF()->toPlainText().contains(QStringLiteral("Definition")));
    // This XML has no File-Type attribute, so the label says Unknown even though "Processing
    // Report" was passed as the type.
    EXPECT_EQ(viewer->FileDetails_ST()->text(), QStringLiteral("Monday.xml  (File Type: Unknown)"));

    QTest::mouseClick(viewer->Close_PB(), Qt::LeftButton);
    // Closing clears gXMLWindow at once, but the object itself goes only when deferred deletes are
    // processed.
    EXPECT_EQ(gXMLWindow, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull()) << "a closed viewer is not deleted";

    // The next request builds a new viewer.
    displayThroughQuestion(QStringLiteral("<a/>"), QStringLiteral("Scanning Definition"), file);
    ASSERT_NE(gXMLWindow, nullptr);
    EXPECT_TRUE(gXMLWindow->isVisible());
}

// Each case gives the XML and the expected outline in Outline()'s notation. The third case shows
// that the prolog and comment leave no trace, and that an empty element still gets an indented
// grey text line. The last case shows the parse error, in bold red with its line and column.
TEST_F(XMLWindowTest, RendersAnIndentedColouredOutline)
{
    const struct {
        const char *name;
        QString xml;
        QStringList outline;
    } cases[] = {
        {"attribute and text",
         QStringLiteral("<Defn Version=\"2\">Orders</Defn>"),
         {QStringLiteral("*k:<Defn>"), QStringLiteral("*k:     Version : |g: 2"), QStringLiteral("k: "),
          QStringLiteral("g:     Orders"), QStringLiteral("*k:</Defn>")}},
        {"child element",
         QStringLiteral("<Root>\n  <Child>text</Child>\n</Root>"),
         {QStringLiteral("*k:<Root>"), QStringLiteral("*k:     <Child>"), QStringLiteral("g:          text"),
          QStringLiteral("*k:     </Child>"), QStringLiteral("*k:</Root>"), QStringLiteral("k: ")}},
        {"empty element",
         QStringLiteral("<?xml version=\"1.0\"?><!-- note --><Empty/>"),
         {QStringLiteral("*k:<Empty>"), QStringLiteral("g:     "), QStringLiteral("*k:</Empty>")}},
        {"broken off",
         QStringLiteral("<Root><Open>half"),
         {QStringLiteral("*k:<Root>"), QStringLiteral("*k:     <Open>"), QStringLiteral("k: "), QStringLiteral(""),
          QStringLiteral("*r:XML Parsing Error : Premature end of document. (line 1, column 16)"), QStringLiteral("")}},
    };
    for (const auto &c : cases) {
        // Display is called directly here, with no question in between.
        XMLWindow *viewer = XMLWindow::Display(c.xml, QStringLiteral("Scanning Definition"), QStringLiteral("/x/T.xml"));
        EXPECT_EQ(Outline(viewer->XML_EF()), c.outline) << c.name << "\n"
                                                        << qPrintable(Outline(viewer->XML_EF()).join(u'\n'));
        EXPECT_TRUE(viewer->Print_PB()->isEnabled()) << c.name;
        // Traced: only the broken case ends with "", so only it expects the caret at
        // characterCount() - 1, the end of the document; every other case expects 0.
        EXPECT_EQ(viewer->XML_EF()->textCursor().position(), c.outline.constLast().isEmpty()
                                                                 ? viewer->XML_EF()->document()->characterCount() - 1
                                                                 : 0)
            << c.name << ": a whole outline starts at its top, a broken one stays at the error";
    }
}

TEST_F(XMLWindowTest, DeepNestingStopsIndentingAt62SpacesAndRegainsItsSteps)
{
    QString xml;
    // Fifteen nested elements, e0 to e14, with no text inside.
    for (int level = 0; level < 15; ++level)
        xml += QStringLiteral("<e%1>").arg(level);
    for (int level = 14; level >= 0; --level)
        xml += QStringLiteral("</e%1>").arg(level);
    XMLWindow *viewer = XMLWindow::Display(xml, QStringLiteral("Scanning Definition"), QStringLiteral("/x/Deep.xml"));
    const QStringList lines = viewer->XML_EF()->toPlainText().split(u'\n');
    auto indentOf = [](const QString &line) { return int(line.size() - line.trimmed().size()); };
    // Indent grows five spaces per level: the thirteenth start tag sits at 12 × 5 = 60.
    EXPECT_EQ(indentOf(lines.at(12)), 60) << "thirteenth start tag";
    // 13 × 5 = 65 would pass the limit, so it is held at 62; 70 for the next tag and 75 for the
    // innermost empty text are held at 62 too.
    EXPECT_EQ(indentOf(lines.at(13)), 62) << "fourteenth start tag (65 asked)";
    EXPECT_EQ(indentOf(lines.at(14)), 62) << "fifteenth start tag (70 asked)";
    EXPECT_EQ(lines.at(15), QString(62, u' ')) << "the empty text of the fifteenth (75 asked)";
    const int closing13 = int(lines.indexOf(QString(60, u' ') + QStringLiteral("</e12>")));
    EXPECT_GT(closing13, 15) << "the way back out regains its steps";
}

// First case: no File-Type attribute gives Unknown. Second: "File-Type" and "file-type" both
// count, and the later one, "Second", wins. Third: upper case counts too, even in a document that
// fails to parse.
TEST_F(XMLWindowTest, FileTypeLabelTakesTheLastFileTypeAttributeInAnyCase)
{
    const struct {
        QString xml;
        QString label;
    } cases[] = {
        {QStringLiteral("<a b=\"1\"/>"), QStringLiteral("T.xml  (File Type: Unknown)")},
        {QStringLiteral("<a File-Type=\"First\"><b file-type=\"Second\"/></a>"), QStringLiteral("T.xml  (File Type: Second)")},
        {QStringLiteral("<a FILE-TYPE=\"Report\"><b>"), QStringLiteral("T.xml  (File Type: Report)")},
    };
    for (const auto &c : cases) {
        XMLWindow *viewer = XMLWindow::Display(c.xml, QStringLiteral("Scanning Definition"), QStringLiteral("/x/T.xml"));
        EXPECT_EQ(viewer->FileDetails_ST()->text(), c.label) << qPrintable(c.xml);
    }
}

TEST_F(XMLWindowTest, DroppedFileIsShownAndOtherDropsChangeNothing)
{
    XMLWindow *viewer = XMLWindow::Display(QStringLiteral("<Old>kept</Old>"), QStringLiteral("Scanning Definition"),
                                           QStringLiteral("/x/Old.xml"));
    const QString before = viewer->XML_EF()->toPlainText();
    QStringList shown;
    // Each sheet the viewer shows is answered at once, recording the messages the error list holds
    // at that moment.
    DialogSeam::SetAnswerer([&](QDialog *) {
        shown.append(gError->GetErrorList()->GetMessages());
        return 0;
    });

    auto *text = new QMimeData;
    text->setText(QStringLiteral("<Dropped/>"));
    // Plain text carries no file, so the outline must stay as it was.
    Drop(viewer, text);
    delete text;
    EXPECT_EQ(viewer->XML_EF()->toPlainText(), before) << "dropped text is no file";

    auto *missing = new QMimeData;
    missing->setUrls({QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Gone.xml")))});
    // A file that does not exist must be reported through exactly one sheet.
    Drop(viewer, missing);
    delete missing;
    ASSERT_EQ(shown.size(), 1) << "an unreadable file is reported once";
    // The message must start with this prefix and name the file by its name only.
    EXPECT_TRUE(shown.constFirst().startsWith(QStringLiteral("2;Unable to read file;"))) << qPrintable(shown.constFirst());
    EXPECT_TRUE(shown.constFirst().contains(QStringLiteral("read file 'Gone.xml' because"))) << qPrintable(shown.constFirst());
    EXPECT_EQ(viewer->XML_EF()->toPlainText(), before) << "the content stays after a failed read";

    const QString file = write(QStringLiteral("Dropped.xml"), QByteArrayLiteral("<Dropped Name=\"\xC3\xA9t\xC3\xA9\"/>"));
    auto *files = new QMimeData;
    // Two files are dropped; only the first is shown, as the label confirms.
    files->setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(QStringLiteral("/x/Second.xml"))});
    Drop(viewer, files);
    delete files;
    EXPECT_TRUE(viewer->XML_EF()->toPlainText().startsWith(QStringLiteral("<Dropped>\n     Name :  \u00E9t\u00E9\n")))
        << qPrintable(viewer->XML_EF()->toPlainText());
    EXPECT_EQ(viewer->FileDetails_ST()->text(), QStringLiteral("Dropped.xml  (File Type: Unknown)"));
    // A drop reloads the open viewer rather than opening another.
    EXPECT_EQ(gXMLWindow, viewer);
}

TEST_F(XMLWindowTest, PrintButtonPrintsTheOutline)
{
    XMLWindow *viewer = XMLWindow::Display(QStringLiteral("<a>text</a>"), QStringLiteral("Scanning Definition"),
                                           QStringLiteral("/x/T.xml"));
    const QString path = QDir(folder).filePath(QStringLiteral("outline.pdf"));
    QWidget *askedFor = nullptr;
    // Stands in for the print dialog: it records the parent, points the printer at a PDF file and
    // accepts.
    DialogSeam::SetPrintAnswerer([&](const PrintRequest &request) {
        askedFor = request.parent;
        request.printer->setOutputFormat(QPrinter::PdfFormat);
        request.printer->setOutputFileName(path);
        return true;
    });
    QTest::mouseClick(viewer->Print_PB(), Qt::LeftButton);
    // The print dialog must be asked for with the viewer as its parent.
    EXPECT_EQ(askedFor, viewer);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << "nothing was printed";
    // A file starting with the PDF header shows the outline was actually printed.
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
}
