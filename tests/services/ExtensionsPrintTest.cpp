/*
 * Prints a text area through Extensions::PrintText, with the print dialog answered through
 * DialogSeam. Each print goes to its own numbered PDF file in a scratch folder, and the tests
 * count that file's pages. TextPrintJob pages are also drawn straight into images to see where ink
 * falls. AnswerWithPdf must be called before each print, because it installs the answerer that
 * chooses that print's file and adjusts the printer.
 */
#include "platform/DialogSeam.h"
#include "services/Extensions.h"
#include "services/TextPrintJob.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

int PdfPageCount(const QString &path)
{
    QFile file(path);
    // -1 marks a file that was never written, as when the dialog is cancelled.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Page objects, not the page tree ("/Type /Pages").
    return int(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))));
}

QString Lines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1 of the text to print").arg(i);
    // The lines are joined with carriage returns; the 400-line text spans several pages.
    return lines.join(QLatin1Char('\r'));
}

class ExtensionsPrintTest : public ::testing::Test {
protected:
    void TearDown() override { DialogSeam::ClearAnswerers(); }

    // Answers the print dialog with PDF output into the scratch folder; prepare adjusts the
    // printer as the user would in the dialog.
    QString AnswerWithPdf(const std::function<void(QPrinter &)> &prepare = {})
    {
        // A new number on every call keeps each print's PDF separate from the earlier ones.
        const QString path = pFolder.filePath(QStringLiteral("printout%1.pdf").arg(++pCount));
        DialogSeam::SetPrintAnswerer([path, prepare](const PrintRequest &request) {
            EXPECT_EQ(request.kind, PrintRequest::Kind::Print);
            request.printer->setOutputFormat(QPrinter::PdfFormat);
            request.printer->setOutputFileName(path);
            if (prepare)
                prepare(*request.printer);
            // Returning true accepts the dialog, so the print goes ahead.
            return true;
        });
        return path;
    }

    QTemporaryDir pFolder;
    int pCount = 0;
    QTextEdit pArea;
};

}

TEST_F(ExtensionsPrintTest, PrintsEveryPageOfTheText)
{
    pArea.setPlainText(Lines(3));
    const QString shortText = AnswerWithPdf();
    // The last argument set to true asks for the header and footer.
    Extensions::PrintText(&pArea, QStringLiteral("letters.xml"), QStringLiteral("14.12.2026 10:00"), true);
    EXPECT_EQ(PdfPageCount(shortText), 1);

    pArea.setPlainText(Lines(400));
    const QString longText = AnswerWithPdf();
    Extensions::PrintText(&pArea, QStringLiteral("letters.xml"), QStringLiteral("14.12.2026 10:00"), true);
    const int pages = PdfPageCount(longText);
    EXPECT_GT(pages, 3);

    // Without header and footer each page holds more lines.
    const QString bare = AnswerWithPdf();
    Extensions::PrintText(&pArea, QString(), QString(), false);
    EXPECT_GE(PdfPageCount(bare), 1);
    // With no room taken by a header or footer, the page count can only stay the same or drop.
    EXPECT_LE(PdfPageCount(bare), pages);
}

TEST_F(ExtensionsPrintTest, HonoursThePageRangeOfTheDialog)
{
    pArea.setPlainText(Lines(400));
    const QString all = AnswerWithPdf();
    Extensions::PrintText(&pArea, QStringLiteral("t"), QString(), true);
    ASSERT_GT(PdfPageCount(all), 3);

    // Pages 2 to 3 give two pages. A range running past the end stops at the last page, so 3 to
    // 999 leaves out only the first two pages.
    const QString two = AnswerWithPdf([](QPrinter &printer) { printer.setFromTo(2, 3); });
    Extensions::PrintText(&pArea, QStringLiteral("t"), QString(), true);
    EXPECT_EQ(PdfPageCount(two), 2);

    const QString tail = AnswerWithPdf([](QPrinter &printer) { printer.setFromTo(3, 999); });
    Extensions::PrintText(&pArea, QStringLiteral("t"), QString(), true);
    EXPECT_EQ(PdfPageCount(tail), PdfPageCount(all) - 2);

    // PDF output makes no copies of its own.
    const QString copies = AnswerWithPdf([](QPrinter &printer) {
        printer.setFromTo(2, 3);
        printer.setCopyCount(2);
    });
    Extensions::PrintText(&pArea, QStringLiteral("t"), QString(), true);
    // The job draws both copies itself, so two pages times two copies put four pages into the one
    // PDF.
    EXPECT_EQ(PdfPageCount(copies), 4);
}

TEST_F(ExtensionsPrintTest, FillsThePaperChosenInTheDialog)
{
    pArea.setPlainText(Lines(400));
    const QString a4 = AnswerWithPdf([](QPrinter &printer) { printer.setPageSize(QPageSize(QPageSize::A4)); });
    Extensions::PrintText(&pArea, QStringLiteral("t"), QString(), true);
    const QString a5 = AnswerWithPdf([](QPrinter &printer) { printer.setPageSize(QPageSize(QPageSize::A5)); });
    Extensions::PrintText(&pArea, QStringLiteral("t"), QString(), true);
    // The short lines do not wrap; the lower A5 page holds fewer of them.
    EXPECT_GT(PdfPageCount(a4), 3);
    EXPECT_GT(PdfPageCount(a5), PdfPageCount(a4));
}

TEST_F(ExtensionsPrintTest, CancelledDialogPrintsNothing)
{
    pArea.setPlainText(Lines(5));
    QPrinter *asked = nullptr;
    const QString path = pFolder.filePath(QStringLiteral("never.pdf"));
    // The answerer still sets an output file, so that any printing despite the cancel would leave
    // that file behind.
    DialogSeam::SetPrintAnswerer([&](const PrintRequest &request) {
        asked = request.printer;
        request.printer->setOutputFormat(QPrinter::PdfFormat);
        request.printer->setOutputFileName(path);
        return false;
    });
    EXPECT_NO_THROW(Extensions::PrintText(&pArea, QStringLiteral("t"), QStringLiteral("n"), true));
    EXPECT_NE(asked, nullptr);
    EXPECT_FALSE(QFile::exists(path));
}

namespace {

// One page in point units (72 dots per inch), white.
QImage Page(int width, int height)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.setDotsPerMeterX(2835);
    page.setDotsPerMeterY(2835);
    page.fill(Qt::white);
    return page;
}

bool InkInRows(const QImage &page, int from, int to)
{
    // Rows are clipped to the image, so a range may run past either edge.
    for (int y = qMax(0, from); y < qMin(page.height(), to); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

}

TEST_F(ExtensionsPrintTest, HeaderAndFooterOnlyWhenAskedFor)
{
    // A fixed 12-point font makes the line height T below predictable.
    pArea.document()->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    pArea.setPlainText(QStringLiteral("Body"));
    const int W = 300;
    const int H = 200;
    const int T = 12;
    const struct {
        const char *title;
        bool footer;
        bool header;
    } cases[] = {{"", false, false}, {"Title", false, true}, {"", true, false}, {"Title", true, true}};
    for (const auto &c : cases) {
        QImage page = Page(W, H);
        QPainter painter(&page);
        int newPages = 0;
        // The callback counts requests for a new page; one short line must not make any.
        TextPrintJob(pArea, QString::fromUtf8(c.title), QStringLiteral("note"), c.footer, W, H)
            .Draw(painter, 1, 0, [&] { ++newPages; });
        painter.end();
        const std::string name = std::string(c.title) + (c.footer ? " with footer" : " without footer");
        EXPECT_EQ(newPages, 0) << name;
        // The header's title, note and rule lie above the body, which starts at y 10 without one.
        EXPECT_EQ(InkInRows(page, 0, 10), c.header) << name;
        // With a header the body starts at T + 5 + 10 = 27 rows down, and without one at 10. Its
        // first line must show ink within the next T + 6 = 18 rows.
        const int bodyTop = c.header ? T + 5 + 10 : 10;
        EXPECT_TRUE(InkInRows(page, bodyTop, bodyTop + T + 6)) << name;
        // From three line heights below the body's top down to the footer band, the page stays
        // blank. The band from H - T - 8 = 180 down to 200 has ink only when a footer is asked
        // for.
        EXPECT_FALSE(InkInRows(page, bodyTop + 3 * T, H - T - 8)) << name;
        EXPECT_EQ(InkInRows(page, H - T - 8, H), c.footer) << name;
    }
}
