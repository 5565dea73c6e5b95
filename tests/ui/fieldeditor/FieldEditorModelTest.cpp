/*
 * Checks how the field keeps its text: how a load normalises it by the settings, when TextChanged
 * is raised, how a character offset counts line ends, how margin images follow their lines, how
 * tab stops are parsed, and how the field behaves when its window closes. Most tests use an
 * EditorHost; the closing test builds a window that can refuse to close and holds a field on a
 * panel of its own.
 */
#include "FieldEditorTestSupport.h"
#include "common/Globals.h"
#include "ui/base/BaseWindow.h"
#include "ui/undo/UndoController.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldEditorModelTest, LoadingNormalisesTheTextByTheSettings)
{
    struct Case {
        const char *name;
        QString text;
        bool multiLine, trim, tabs;
        QStringList lines;
    };
    // CRLF, LF and CR all end a line. A trailing line end leaves an empty last line. Trim removes
    // leading spaces and tabs but keeps trailing ones. A tab becomes a space unless tab input is
    // accepted.
    const Case cases[] = {
        {"empty", QString(), true, false, false, {QString()}},
        {"mixed line ends", QStringLiteral("one\r\ntwo\nthree\rfour"), true, false, false,
         {"one", "two", "three", "four"}},
        {"ends with a line end", QStringLiteral("one\n"), true, false, false, {"one", ""}},
        {"single line keeps the first", QStringLiteral("one\r\ntwo\nthree"), false, false, false, {"one"}},
        {"trim keeps trailing space", QStringLiteral("  word "), true, true, false, {"word "}},
        {"tab becomes a space", QStringLiteral("a\tb"), true, false, false, {"a b"}},
        {"leading tab removed with trim", QStringLiteral("\tb"), true, true, false, {"b"}},
        {"tabs kept", QStringLiteral("\ta\tb"), true, false, true, {"\ta\tb"}},
    };
    for (const Case &c : cases) {
        EditorHost host([&](TestFieldEditor &e) {
            e.SetMultipleLine(c.multiLine);
            e.SetTrimText(c.trim);
            e.SetAcceptTabInput(c.tabs);
        });
        host.editor->SetText(c.text);
        EXPECT_EQ(host.editor->lines(), c.lines) << c.name;
        // Text() joins the lines with kEndOfLine, so it gives back the normalised form, not the
        // input.
        EXPECT_EQ(host.editor->Text(), c.lines.join(kEndOfLine)) << c.name;
    }
}

TEST(FieldEditorModelTest, TextWaitsForInitialiseAndEveryLoadRaisesTextChanged)
{
    // Made without an EditorHost, so SetText before Initialise raises nothing. Initialise loads
    // the text and raises TextChanged once.
    auto editor = std::make_unique<TestFieldEditor>();
    int changed = 0;
    QObject::connect(editor.get(), &FieldEditor::TextChanged, [&] { ++changed; });
    editor->SetMultipleLine(true);
    editor->SetText(QStringLiteral("a\rb"));
    EXPECT_EQ(changed, 0);
    editor->resize(200, 60);
    editor->Event_Open();
    editor->Initialise(nullptr, nullptr);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(editor->lines(), QStringList({"a", "b"}));

    // The same text again still reloads: caret to the start, TextChanged again.
    editor->SetSelStart(3);
    editor->SetText(QStringLiteral("a\rb"));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(editor->selection(), QList<int>({0, 0, 0, 0}));
}

TEST(FieldEditorModelTest, HasTextAndDropPointCountLinesAndLineEnds)
{
    EditorHost host([](TestFieldEditor &e) { e.SetMultipleLine(true); });
    EXPECT_FALSE(host.editor->HasText());
    host.editor->SetText(QStringLiteral("\r"));
    EXPECT_TRUE(host.editor->HasText());
    // A line end counts as one character: "ab" + 1 + "cde" + 1 + 3 characters into "fgh" gives 10.
    host.editor->SetText(QStringLiteral("ab\rcde\rfgh"));
    host.editor->pDragLine = 2;
    host.editor->pDragChar = 3;
    EXPECT_EQ(host.editor->DropPoint(), 10);
}

TEST(FieldEditorModelTest, MarginImagesMoveWithTheirLines)
{
    EditorHost host([](TestFieldEditor &e) { e.SetMultipleLine(true); });
    host.editor->SetText(QStringLiteral("a\rb\rc"));
    QImage icon(8, 8, QImage::Format_RGB32);
    icon.fill(Qt::red);
    host.editor->SetMarginImage(1, icon);
    host.editor->UTLineInsert(0, QStringLiteral("new"));
    EXPECT_FALSE(host.editor->LineStyle(2)->Image.isNull());
    EXPECT_TRUE(host.editor->LineStyle(1)->Image.isNull());
    host.editor->UTLineRemove(2);
    for (int i = 0; i <= host.editor->LastLineNo(); ++i)
        EXPECT_TRUE(host.editor->LineStyle(i)->Image.isNull()) << i;
}

TEST(FieldEditorModelTest, RepaintWithTextChangedAlwaysTellsTheHost)
{
    EditorHost host;
    const int before = host.textChanged;
    host.editor->Repaint(true);
    EXPECT_EQ(host.textChanged, before + 1);
    host.editor->Repaint(false);
    EXPECT_EQ(host.textChanged, before + 1);
}

TEST(FieldEditorModelTest, TabStopsAreReadPieceByPiece)
{
    FieldEditor editor;
    // Each comma-separated piece is read on its own: "x" gives 0 and "12px" gives 12. Blank input
    // leaves no stops.
    editor.SetTabStops(QStringLiteral("150, 200"));
    EXPECT_EQ(editor.pTabStops, QVector<int>({150, 200}));
    editor.SetTabStops(QStringLiteral("40"));
    EXPECT_EQ(editor.pTabStops, QVector<int>({40}));
    editor.SetTabStops(QStringLiteral("x,12px"));
    EXPECT_EQ(editor.pTabStops, QVector<int>({0, 12}));
    editor.SetTabStops(QStringLiteral("   "));
    EXPECT_TRUE(editor.pTabStops.isEmpty());
}

// A window that can refuse to close, holding a field on a panel of its own.
class HostWindow : public BaseWindow {
public:
    // WA_DeleteOnClose is off so that closing does not delete a window that lives on the stack.
    // The field is initialised when it raises Open.
    HostWindow()
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto *panel = new QWidget(this);
        panel->setGeometry(0, 0, 200, 80);
        field = new FieldEditor(panel);
        field->setGeometry(10, 10, 150, 40);
        QObject::connect(field, &FieldEditor::Open, field, [this] { field->Initialise(nullptr, nullptr); });
    }
    FieldEditor *field = nullptr;
    bool refuse = false;

protected:
    // Returning true cancels the close, so refuse decides whether the window may close.
    bool Event_CancelClose(bool) override { return refuse; }
};

TEST(FieldEditorModelTest, CloseIsRaisedOnceWhenItsWindowClosesAndKeepsTheFieldWhole)
{
    HostWindow window;
    int closes = 0;
    QObject::connect(window.field, &FieldEditor::Close, window.field, [&] { ++closes; });
    window.show();
    QApplication::processEvents();
    ASSERT_NE(window.field->Undo(), nullptr);

    // A refused close raises no Close. The next close raises it once. A further close of the
    // already closed window raises nothing more.
    window.refuse = true;
    window.close();
    EXPECT_EQ(closes, 0);
    window.refuse = false;
    window.close();
    EXPECT_EQ(closes, 1);
    // Nothing is released at closing.
    EXPECT_NE(window.field->Undo(), nullptr);
    window.field->SetText(QStringLiteral("still here"));
    EXPECT_EQ(window.field->Text(), QStringLiteral("still here"));
    window.close();
    EXPECT_EQ(closes, 1);
}

} // namespace
