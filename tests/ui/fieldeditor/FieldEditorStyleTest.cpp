/*
 * Checks how the field editor colours lines, carries comment blocks from line to line and indents
 * code, by reading each line's LineDetails through LineStyle. runsOf flattens a line's styled runs
 * into "text|kind" strings, with "|b" added for bold, so whole lines compare as string lists. Each
 * test builds its field through EditorHost, and most use coloured for a multi-line field with rule
 * files. Tests that need the block rules keep a FixtureRules object alive so that those files come
 * from the fixture folder. The tests cover first styling, restyling after typed edits, indent,
 * plain tab runs, password display, clearing on new rules and a cancelled load.
 */
#include "FieldEditorTestSupport.h"
#include "common/Globals.h"
#include "platform/CancelException.h"

#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

// The runs of a line as "text|colour-name|bold" pieces.
QStringList runsOf(FieldEditor &editor, int line)
{
    QStringList out;
    // A null details or a null styledText gives the single entry "<unstyled>", so a line without a
    // style fails the comparison instead of crashing.
    const LineDetails *details = editor.LineStyle(line);
    if (!details || !details->styledText)
        return {QStringLiteral("<unstyled>")};
    for (const FieldStyleRun &run : *details->styledText) {
        // Colours are tested in the order keyword, comment, tab, and any other colour counts as
        // text "T"; if two of these colours were equal, the first test would win.
        QString kind = run.TextColor == editor.KeywordColour() ? QStringLiteral("K")
            : run.TextColor == editor.CommentColour()          ? QStringLiteral("C")
            : run.TextColor == kTabColour                       ? QStringLiteral("tab")
                                                                : QStringLiteral("T");
        out << run.Text + QLatin1Char('|') + kind + (run.Bold ? QStringLiteral("|b") : QString());
    }
    return out;
}

// The settings lambda captures the arguments by reference, which holds because EditorHost calls it
// inside its own constructor, before coloured returns.
EditorHost coloured(const QString &keywords, const QString &format = QString())
{
    return EditorHost(
        [&](TestFieldEditor &e) {
            e.SetMultipleLine(true);
            e.SetKeywordDetails(keywords);
            e.SetCodeFormatDetails(format);
        },
        QSize(400, 200));
}

TEST(FieldEditorStyleTest, KeywordsCommentsAndBlocksGetTheirStyles)
{
    // Created before the host, so the fixture folder is in force when SetKeywordDetails reads
    // Blocks.xml.
    FixtureRules rules;
    EditorHost host = coloured(QStringLiteral("Blocks.xml"));
    host.editor->SetText(QStringLiteral("a = 1 ' if note\rx /* start\rmiddle if\rend */ if y\rif @ then"));
    EXPECT_EQ(runsOf(*host.editor, 0), QStringList({"a = 1 |T", "' if note|C"}));
    EXPECT_EQ(runsOf(*host.editor, 1), QStringList({"x |T", "/*|C", " start|C"}));
    EXPECT_EQ(host.editor->LineStyle(2)->Block, 1);
    EXPECT_EQ(runsOf(*host.editor, 2), QStringList({"middle if|C"}));
    // After the closing mark the line is back in block 0, so "if" is a bold keyword again.
    EXPECT_EQ(runsOf(*host.editor, 3), QStringList({"end |C", "*/|C", " |T", "if|K|b", " y|T"}));
    EXPECT_EQ(host.editor->LineStyle(4)->Block, 0);
    // "@" has a kind no rule defines, and one alternative matches empty text: the line still ends.
    EXPECT_EQ(runsOf(*host.editor, 4), QStringList({"if|K|b", " @ |T", "then|K|b"}));
}

TEST(FieldEditorStyleTest, EditsRestyleTheChangedLinesAndWhatABlockReaches)
{
    FixtureRules rules;
    EditorHost host = coloured(QStringLiteral("Blocks.xml"));
    host.editor->SetText(QStringLiteral("if a\rif b\rif c"));
    host.editor->UTSelectionSet(0, 0, 0, 0);
    QTest::keyClicks(host.editor, QStringLiteral("/*"));
    EXPECT_EQ(runsOf(*host.editor, 0), QStringList({"/*|C", "if a|C"}));
    EXPECT_EQ(runsOf(*host.editor, 2), QStringList({"if c|C"}));
    QTest::keyClick(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(runsOf(*host.editor, 2), QStringList({"if|K|b", " c|T"}));
    host.editor->UTSelectionSet(1, 0, 1, 0);
    QTest::keyClicks(host.editor, QStringLiteral("'"));
    EXPECT_EQ(runsOf(*host.editor, 1), QStringList({"'if b|C"}));
    EXPECT_EQ(runsOf(*host.editor, 2), QStringList({"if|K|b", " c|T"}));
}

TEST(FieldEditorStyleTest, CodeFormatRulesIndentTheLines)
{
    // No FixtureRules here, so these rule names are looked up wherever the resources variable
    // already points.
    EditorHost host = coloured(QStringLiteral("BASICKeywords.xml"), QStringLiteral("BASICCodeFormat.xml"));
    host.editor->SetText(QStringLiteral("If a Then\rb\rElse\rc\rEnd If\rd"));
    QList<int> indents, bases;
    for (int i = 0; i <= host.editor->LastLineNo(); ++i) {
        indents << host.editor->LineStyle(i)->Indent;
        bases << host.editor->LineStyle(i)->IndentBase;
    }
    // Body lines under If and Else are one level deeper; Else and End If are at the outer level.
    EXPECT_EQ(indents, QList<int>({0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(bases, QList<int>({1, 1, 1, 1, 0, 0}));
    // An edit re-indents the lines below it.
    host.editor->UTSelectionSet(4, 0, 4, 0);
    QTest::keyClicks(host.editor, QStringLiteral("x"));
    EXPECT_EQ(host.editor->LineStyle(5)->Indent, 1);
}

TEST(FieldEditorStyleTest, WithoutRulesEachLineIsPlainTextAroundItsTabs)
{
    // No rule files: the text is split only at tabs.
    EditorHost host([](TestFieldEditor &e) {
        e.SetMultipleLine(true);
        e.SetAcceptTabInput(true);
        e.SetTabWidth(20);
        e.SetText(QStringLiteral("ab\tc\td\t"));
    });
    // Each tab becomes its own run in the tab colour, and the trailing tab too.
    EXPECT_EQ(runsOf(*host.editor, 0), QStringList({"ab|T", "\t|tab", "c|T", "\t|tab", "d|T", "\t|tab"}));
    EXPECT_EQ(host.editor->LineStyle(0)->Indent, 0);
    EXPECT_EQ(host.editor->LineStyle(0)->Block, 0);
}

TEST(FieldEditorStyleTest, PasswordRunsShowAtMostTheBullets)
{
    EditorHost host([](TestFieldEditor &e) {
        e.SetPassword(true);
        // The field is given 200 characters.
        e.SetText(QString(200, QLatin1Char('s')));
    });
    const StyledText &runs = *host.editor->LineStyle(0)->styledText;
    ASSERT_EQ(runs.size(), 1);
    // The display run is cut to 106 bullets, while Text still returns all 200 real characters.
    EXPECT_EQ(runs[0].Text, QString(106, QChar(0x2022)));
    EXPECT_EQ(host.editor->Text(), QString(200, QLatin1Char('s')));
}

TEST(FieldEditorStyleTest, NewRulesEmptyAnInitialisedField)
{
    EditorHost host([](TestFieldEditor &e) {
        e.SetMultipleLine(true);
        e.SetText(QStringLiteral("one\rtwo"));
    });
    // Setting keyword details on a field that is already initialised trims the padded name and
    // empties the field.
    host.editor->SetKeywordDetails(QStringLiteral(" SQLKeywords.xml "));
    EXPECT_EQ(host.editor->KeywordDetails(), QStringLiteral("SQLKeywords.xml"));
    // Emptying leaves one empty line, not zero lines.
    EXPECT_EQ(host.editor->lines(), QStringList({""}));
    EXPECT_FALSE(host.editor->HasText());
}

TEST(FieldEditorStyleTest, ACancelledLoadKeepsTheStyledLinesAndAWholeModel)
{
    QString text;
    // 250 lines, each ending in "\r".
    for (int i = 0; i < 250; ++i)
        text += QStringLiteral("line %1\r").arg(i);
    EditorHost host([](TestFieldEditor &e) { e.SetMultipleLine(true); });
    QProgressBar bar;
    host.editor->SetProgressBar(&bar);
    int ticks = 0;
    // The user cancels while the load runs.
    QObject::connect(&bar, &QProgressBar::valueChanged, [&](int) {
        if (++ticks == 3)
            gCancelled = true;
    });
    const int changed = host.textChanged;
    // The throw leaves SetText before TextChanged is emitted, so the counter must not move.
    EXPECT_THROW(host.editor->SetText(text), CancelException);
    EXPECT_EQ(host.textChanged, changed);
    // Some lines were loaded, but not all 250.
    EXPECT_GT(host.editor->LastLineNo(), 0);
    EXPECT_LT(host.editor->LastLineNo(), 249);
    // Each line kept after the cancel has a style, so painting and editing can go on.
    for (int i = 0; i <= host.editor->LastLineNo(); ++i)
        ASSERT_TRUE(host.editor->LineStyle(i) && host.editor->LineStyle(i)->styledText) << i;
    // The field goes on working.
    host.editor->SelectAll();
    QTest::keyClicks(host.editor, QStringLiteral("x"));
    EXPECT_EQ(host.editor->Text(), QStringLiteral("x"));

    // A cancel before the first line leaves one empty line.
    gCancelled = true;
    EXPECT_THROW(host.editor->SetText(text), CancelException);
    EXPECT_EQ(host.editor->lines(), QStringList({""}));
    // Reset here because the flag is global and would cancel later tests.
    gCancelled = false;
}

} // namespace
