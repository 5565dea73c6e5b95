/*
 * Tests two field editors. For the reference field, the tests check how brace tokens such as
 * {VR:Total} are selected from a caret or a range, removed by Backspace and Delete, and inserted
 * by drops of named data. For the regular-expression field, they check how line ends in pasted or
 * dropped text become escapes on a single line. Every field comes from openField, which shows and
 * focuses it and ties its Open signal to Initialise, as a host window would.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "ui/base/ExtdListbox.h"
#include "ui/fieldeditor/ReferenceFieldEditor.h"
#include "ui/fieldeditor/RegExFieldEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Makes the protected selection setter and width measure public, so a test can leave a selection
// as a mouse drag would and turn a character offset into a pixel x.
class TestReferenceField : public ReferenceFieldEditor {
public:
    using FieldEditor::UTSelectionSet;
    using FieldEditor::UTWidthString;
};

// A field of the given class, set up and opened as a host window does it.
template <class Field>
std::unique_ptr<Field> openField(const QString &text, bool multiLine = false)
{
    auto field = std::make_unique<Field>();
    field->SetTextFont(QStringLiteral("DejaVu Sans Mono"));
    field->SetTextSize(12);
    field->SetMultipleLine(multiLine);
    field->SetText(text);
    // Open is answered with Initialise(nullptr, nullptr), so the field completes its setup through
    // the same signal a host would use.
    QObject::connect(field.get(), &FieldEditor::Open, field.get(), [f = field.get()] { f->Initialise(nullptr, nullptr); });
    field->resize(400, 40);
    field->show();
    field->setFocus();
    // Lets the show and the focus take effect before the test acts on the field.
    QApplication::processEvents();
    return field;
}

// Places the caret as a click does and lets the paint report the change.
QString selectedAfterCaretAt(TestReferenceField &field, int offset)
{
    field.SetSelStart(offset);
    field.repaint();
    return field.SelText();
}

TEST(ReferenceFieldEditorTest, ACaretInsideATokenSelectsItButNotInsideBracketsOrArguments)
{
    struct Case {
        const char *text;
        int offset;
        const char *selected;
    };
    // Offsets in "Dear {VR:Total} x": '{' is at 5 and '}' at 14, so 6 and 14 lie inside the token,
    // while 5 and 15 lie on its outer edges. In "{DB:Amount[2]}", 11 falls inside the brackets. In
    // "{BS:Clean()}", 10 falls between the parentheses. In the nested case, 16 lies in the inner
    // token and 10 sits just before the inner '{', so the outer token is chosen. An unclosed brace
    // selects nothing.
    const Case cases[] = {
        {"Dear {VR:Total} x", 6, "{VR:Total}"},
        {"Dear {VR:Total} x", 14, "{VR:Total}"},
        {"Dear {VR:Total} x", 5, ""},
        {"Dear {VR:Total} x", 15, ""},
        {"{DB:Amount[2]}", 11, ""},
        {"{DB:Amount[2]}", 13, "{DB:Amount[2]}"},
        {"{DB:Amount[2]}", 6, "{DB:Amount[2]}"},
        {"{BS:Clean()}", 10, ""},
        {"{BS:Clean()}", 6, "{BS:Clean()}"},
        {"{BS:Clean({VR:Name})}", 16, "{VR:Name}"},
        {"{BS:Clean({VR:Name})}", 10, "{BS:Clean({VR:Name})}"},
        {"{VR:A", 5, ""},
    };
    for (const Case &c : cases) {
        auto field = openField<TestReferenceField>(QString::fromUtf8(c.text));
        EXPECT_EQ(selectedAfterCaretAt(*field, c.offset), QString::fromUtf8(c.selected)) << c.text << " " << c.offset;
    }
}

TEST(ReferenceFieldEditorTest, ARangeGrowsOverTheTokensAtItsEnds)
{
    auto field = openField<TestReferenceField>(QStringLiteral("x {VR:A} y {DB:B} z"));
    // As a drag of the mouse leaves it.
    field->UTSelectionSet(0, 4, 0, 14);
    field->repaint();
    EXPECT_EQ(field->SelText(), QStringLiteral("{VR:A} y {DB:B}"));
}

TEST(ReferenceFieldEditorTest, BackspaceAndDeleteRemoveWholeTokens)
{
    struct Case {
        const char *text;
        int caret;
        Qt::Key key;
        const char *result;
    };
    // The whole token goes only when the key removes its outer brace, as with Backspace after '}'
    // at 15 or Delete before '{' at 5. A key pressed on the inside edge removes just that brace,
    // and a key inside the brackets removes just the '2'.
    const Case cases[] = {
        {"Dear {VR:Total} x", 15, Qt::Key_Backspace, "Dear  x"},
        {"Dear {VR:Total} x", 6, Qt::Key_Backspace, "Dear VR:Total} x"},
        {"Dear {VR:Total} x", 14, Qt::Key_Delete, "Dear {VR:Total x"},
        {"Dear {VR:Total} x", 5, Qt::Key_Delete, "Dear  x"},
        {"{DB:Amount[2]}", 12, Qt::Key_Backspace, "{DB:Amount[]}"},
    };
    for (const Case &c : cases) {
        auto field = openField<TestReferenceField>(QString::fromUtf8(c.text));
        field->SetLineSelection(0, c.caret, 0, c.caret);
        QTest::keyClick(field.get(), c.key);
        EXPECT_EQ(field->Text(), QString::fromUtf8(c.result)) << c.text << " " << c.caret;
    }
}

void dropName(TestReferenceField &field, int offset, const QString &flavour, const QString &data)
{
    // Turns the offset into a pixel x at that column, with y 8 inside the 40-pixel-high field. The
    // enter, move and drop events follow in the order of a real drag.
    const QPoint at(field.UTWidthString(0, offset), 8);
    QMimeData item;
    ExtdListbox::SetFlavourText(&item, flavour, data);
    QDragEnterEvent enter(at, Qt::CopyAction, &item, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &item, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &move);
    QDropEvent drop(at, Qt::CopyAction, &item, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &drop);
}

TEST(ReferenceFieldEditorTest, DroppedNamesBecomeTokensWhereTheGrammarAllows)
{
    struct Case {
        const char *text;
        int offset;
        const char *flavour;
        const char *data;
        const char *result;
    };
    // "tyND" data goes in as a token in plain text, fills empty parentheses, and replaces the
    // argument of the function token it lands on (offset 6 is inside "Clean"). "tyNS" data goes in
    // only outside a token: offset 4 of "x{VR:Total}" is inside one, so the drop is refused.
    const Case cases[] = {
        {"ab", 1, "tyND", "{VR:Name}", "a{VR:Name}b"},
        {"{BS:Clean()}", 10, "tyND", "{VR:Name}", "{BS:Clean({VR:Name})}"},
        {"{BS:Clean({VR:Name})}", 6, "tyND", "{VR:Other}", "{BS:Clean({VR:Other})}"},
        {"ab", 1, "tyNS", "{BS:Clean()}", "a{BS:Clean()}b"},
        {"x{VR:Total}", 4, "tyNS", "{BS:Clean()}", "x{VR:Total}"},
        // Raw data that is not one whole token never reaches the text.
        {"ab", 1, "tyND", "{VR:a}{BS:x()}", "ab"},
        {"ab", 1, "tyND", "Name", "ab"},
        {"ab", 1, "tyNS", "{BS:Clean(\"x\")}", "ab"},
    };
    for (const Case &c : cases) {
        auto field = openField<TestReferenceField>(QString::fromUtf8(c.text));
        dropName(*field, c.offset, QString::fromUtf8(c.flavour), QString::fromUtf8(c.data));
        EXPECT_EQ(field->Text(), QString::fromUtf8(c.result)) << c.text << " " << c.data;
    }
}

TEST(RegExFieldEditorTest, PastedAndDroppedLineEndsBecomeEscapesInOneLine)
{
    auto field = openField<RegExFieldEditor>(QString());
    // In a one-line field, each "\n" becomes the two characters backslash and r, so "abc\ndef\n"
    // turns into ten characters and the caret ends after them.
    QGuiApplication::clipboard()->setText(QStringLiteral("abc\ndef\n"));
    EXPECT_TRUE(field->_EditPaste_Action());
    EXPECT_EQ(field->Text(), QStringLiteral("abc\\rdef\\r"));
    EXPECT_EQ(field->SelStart(), 10);

    QMimeData item;
    item.setText(QStringLiteral("x\ry"));
    EXPECT_EQ(field->GetDroppedText(&item), QStringLiteral("x\\ry"));

    auto multi = openField<RegExFieldEditor>(QString(), true);
    // A multi-line field keeps the carriage return as it is.
    EXPECT_EQ(multi->GetDroppedText(&item), QStringLiteral("x\ry"));

    auto readOnly = openField<RegExFieldEditor>(QStringLiteral("fixed"));
    readOnly->SetReadOnly(true);
    // Paste still reports that it handled the command in a read-only field, but the text stays
    // unchanged.
    EXPECT_TRUE(readOnly->_EditPaste_Action());
    EXPECT_EQ(readOnly->Text(), QStringLiteral("fixed"));
}

} // namespace
