// A load measures only the first screen; the other lines get their runs when they are drawn,
// measured or printed, or in idle time. Each case compares the field right after a load with
// one that styled every line while loading (a field with a progress bar does).
#include "FieldEditorTestSupport.h"

#include "ui/undo/FindDetails.h"

#include <QPainter>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

// 100 lines (a progress bar then costs one pause): indented blocks, a comment block that runs
// over several lines, and at line 88, inside that block, the widest line with a word at its end.
QString lazyScript()
{
    QString text;
    for (int i = 0; i < 20; ++i) {
        text += QStringLiteral("If total%1 > 10 Then\r").arg(i);
        text += QStringLiteral("  x = %1 /* a block opens if\r").arg(i);
        text += QStringLiteral("still in the block then\r");
        text += i == 17 ? QString(120, QLatin1Char('W')) + QStringLiteral(" needle\r")
                        : QStringLiteral("*/ Print \"done %1\" ' note if\r").arg(i);
        text += QStringLiteral("End If\r");
    }
    text.chop(1);
    return text;
}

// A script editor's settings; a progress bar makes the load style every line at once.
EditorHost scriptField(const QString &text, QProgressBar *bar = nullptr, bool scrollBars = false)
{
    return EditorHost(
        [&](TestFieldEditor &e) {
            e.SetMultipleLine(true);
            e.SetTrimText(true);
            e.SetDrawBlockLines(true);
            e.SetTabWidth(20);
            e.SetLeftMarginWidth(12);
            {
                FixtureRules rules; // their keyword rules have a block
                e.SetKeywordDetails(QStringLiteral("Blocks.xml"));
            }
            e.SetCodeFormatDetails(QStringLiteral("BASICCodeFormat.xml"));
            e.SetProgressBar(bar);
            e.SetText(text);
        },
        QSize(300, 100), scrollBars);
}

// Every line's state, width and runs.
QStringList layoutOf(FieldEditor &editor)
{
    QStringList out;
    for (int i = 0; i <= editor.LastLineNo(); ++i) {
        const LineDetails *line = editor.LineStyle(i);
        QString row = QStringLiteral("%1: block %2 indent %3/%4 length %5:")
                          .arg(i)
                          .arg(line->Block)
                          .arg(line->Indent)
                          .arg(line->IndentBase)
                          .arg(line->Length);
        for (const FieldStyleRun &run : *line->styledText)
            row += QLatin1Char(' ') + run.Text + QLatin1Char('|') + run.TextColor.name() + (run.Bold ? "|b" : "");
        out << row;
    }
    return out;
}

int deferredLines(TestFieldEditor &editor)
{
    int count = 0;
    for (int i = 0; i <= editor.LastLineNo(); ++i)
        count += editor.pLineStyles[i]->Deferred ? 1 : 0;
    return count;
}

bool waitForLayout(FieldEditor &editor)
{
    return QTest::qWaitFor([&] { return !editor.LayoutPending(); }, TestSupport::kFarTimeoutMs);
}

QImage marker()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    return image;
}

// What a compile error does: the lines selected and marked; then the End key shows the last lines.
QImage jumpToTheEnd(EditorHost &host)
{
    host.editor->SetMarginImage(95, marker());
    host.editor->SelectLines(95, 96);
    QTest::keyClick(host.editor, Qt::Key_End);
    return host.paint();
}

TEST(FieldEditorLazyLoadTest, AJumpToTheEndRightAfterALoadOrAFontChangeShowsWhatAFullLayoutShows)
{
    const QString text = lazyScript();
    const QString font = QStringLiteral("DejaVu Sans");
    for (const bool fontChange : {false, true}) {
        SCOPED_TRACE(fontChange ? "font change" : "load");
        QImage lazy;
        {
            EditorHost host = scriptField(QString());
            host.editor->SetText(text);
            if (fontChange) {
                // Every line measured in the old font; the new one leaves them for later again.
                ASSERT_TRUE(waitForLayout(*host.editor));
                host.editor->DefaultFontAndSize(font, 14);
            }
            ASSERT_TRUE(host.editor->LayoutPending());
            lazy = jumpToTheEnd(host);
            EXPECT_GT(deferredLines(*host.editor), 0) << "only the lines shown are measured";
        }
        QProgressBar bar;
        EditorHost full = scriptField(text, &bar);
        if (fontChange)
            full.editor->DefaultFontAndSize(font, 14);
        ASSERT_FALSE(full.editor->LayoutPending());
        EXPECT_EQ(lazy, jumpToTheEnd(full));
    }
}

TEST(FieldEditorLazyLoadTest, FindReachesAndShowsTextNotYetMeasured)
{
    const QString text = lazyScript();
    auto findNeedle = [](EditorHost &host) {
        FindDetails *find = host.editor->GetFindDetails();
        find->SetTargetText(QStringLiteral("needle"));
        find->SetIgnoreCase(true);
        host.editor->FindText();
        return host.paint();
    };
    QImage lazy;
    int lazyScroll = 0;
    {
        EditorHost host = scriptField(QString());
        host.editor->SetText(text);
        ASSERT_TRUE(host.editor->LayoutPending());
        lazy = findNeedle(host);
        EXPECT_EQ(host.editor->selection(), QList<int>({88, 121, 88, 127}));
        lazyScroll = host.editor->HorizontalScrollValue();
    }
    QProgressBar bar;
    EditorHost full = scriptField(text, &bar);
    EXPECT_EQ(lazy, findNeedle(full));
    EXPECT_GT(lazyScroll, 0);
    EXPECT_EQ(lazyScroll, full.editor->HorizontalScrollValue());
}

TEST(FieldEditorLazyLoadTest, PrintingRightAfterALoadDrawsEveryLine)
{
    const QString text = lazyScript();
    auto print = [](TestFieldEditor &editor, int &next) {
        QImage page(1200, 1800, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter g(&page);
        next = editor.UTDrawPrintPage(g, 5, 10, 1190, 1780, 0, editor.LastLineNo());
        return page;
    };
    int lazyNext = 0;
    int fullNext = 0;
    QImage lazy;
    {
        EditorHost host = scriptField(QString());
        host.editor->SetText(text);
        ASSERT_TRUE(host.editor->LayoutPending());
        lazy = print(*host.editor, lazyNext);
    }
    QProgressBar bar;
    EditorHost full = scriptField(text, &bar);
    EXPECT_EQ(lazy, print(*full.editor, fullNext));
    EXPECT_EQ(lazyNext, fullNext);
}

TEST(FieldEditorLazyLoadTest, TheScrollRangesAfterALoadAreThoseOfAFullLayout)
{
    const QString text = lazyScript();
    EditorHost host = scriptField(QString(), nullptr, true);
    host.editor->SetText(text);
    ASSERT_TRUE(host.editor->LayoutPending());
    ASSERT_TRUE(waitForLayout(*host.editor));
    EXPECT_EQ(deferredLines(*host.editor), 0);

    QProgressBar bar;
    EditorHost full = scriptField(text, &bar, true);
    ASSERT_TRUE(full.horizontal->isEnabled()) << "the widest line is one the load left for later";
    EXPECT_EQ(host.horizontal->isEnabled(), full.horizontal->isEnabled());
    EXPECT_EQ(host.horizontal->maximum(), full.horizontal->maximum());
    EXPECT_EQ(host.vertical->maximum(), full.vertical->maximum());
    EXPECT_EQ(layoutOf(*host.editor), layoutOf(*full.editor));
}

TEST(FieldEditorLazyLoadTest, EditsBeforeTheIdlePassLeaveWhatAFreshLoadLaysOut)
{
    EditorHost host = scriptField(QString(), nullptr, true);
    host.editor->SetText(lazyScript());
    ASSERT_TRUE(host.editor->LayoutPending());
    // A block opened in a line not yet measured runs on into more of them.
    host.editor->UTSelectionSet(50, 0, 50, 0);
    QTest::keyClicks(host.editor, QStringLiteral("/* "));
    // Lines not yet measured go, the widest among them.
    host.editor->UTSelectionSet(60, 0, 90, 0);
    QTest::keyClick(host.editor, Qt::Key_Delete);
    host.editor->UTSelectionSet(20, 0, 20, 0);
    QTest::keyClick(host.editor, Qt::Key_Return);
    ASSERT_TRUE(waitForLayout(*host.editor));
    EXPECT_EQ(deferredLines(*host.editor), 0);

    QProgressBar bar;
    EditorHost fresh = scriptField(host.editor->Text(), &bar, true);
    EXPECT_EQ(host.horizontal->isEnabled(), fresh.horizontal->isEnabled());
    EXPECT_EQ(host.horizontal->maximum(), fresh.horizontal->maximum());
    EXPECT_EQ(layoutOf(*host.editor), layoutOf(*fresh.editor));
}

} // namespace
