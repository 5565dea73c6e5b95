/*
 * Drives a ReferenceTextEditor hosted in RichTextHost through selection, keys, SetReference,
 * drops, its contextual menu and spell checking, checking that brace references such as {VR:Name}
 * act as single units. Each case builds a fresh Host from text and acts through the editor's own
 * calls or synthetic mouse and key events. It then reads back the text, the selection, the host's
 * textChanged and selChanged counters and the undo menu caption. Undoing once and then finding
 * kCantUndo shows that an edit was exactly one step. Dialogs and menus block while they are open,
 * so they are answered through DialogSeam answerers or through a timer armed before the click that
 * opens them.
 */
#include "ui/richtext/TextEditorTestSupport.h"
#include "windows/notifications/SpellingTestSupport.h"

#include "common/FileTypes.h"
#include "platform/DialogSeam.h"
#include "services/FileHandler.h"
#include "services/StringHandler.h"
#include "ui/base/ExtdListbox.h"
#include "ui/undo/UndoController.h"
#include "windows/notifications/ReferenceTextEditor.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using Host = RichTextHost<ReferenceTextEditor>;

// Reads the caption the undo controller would show, such as "Undo Paste" or kCantUndo, which tells
// whether an edit left a step behind.
QString UndoText(const Host &host)
{
    return host.editor->GetUndoController()->GetUndoMenuText();
}

// Pairs start and length so that a whole expected selection compares in one EXPECT_EQ.
QList<int> Selection(const Host &host)
{
    return {host.editor->SelStart(), host.editor->SelLength()};
}

// Clicks the viewport at the on-screen point of a character position, so the editor's mouse
// handling moves the caret rather than Select.
void Click(Host &host, int position)
{
    QTest::mouseClick(host.editor->viewport(), Qt::LeftButton, Qt::NoModifier, host.PointOf(position));
}

TEST(ReferenceTextEditorTest, ACaretOrSelectionInAReferenceTakesInAllOfIt)
{
    // Each case places a caret (length 0) or a range with Select and gives the {start, length} the
    // editor must widen it to.
    struct Case {
        const char *name;
        QString text;
        int start, length;
        QList<int> selection;
    };
    // A reference whose closing brace lies 1005 characters after the caret, used to show that the
    // search for a closing brace stops short of it.
    const QString far = QStringLiteral("{VR:") + QString(1001, QLatin1Char('n')) + QStringLiteral("}");
    // In "Dear {VR:Name} x" the reference spans positions 5 to 13, so a caret at 6, 8 or 13 widens
    // to {5, 9}, while 5 and 14 sit on its edges and stay. Inside an index or an argument list the
    // caret stays put. In "a {VR:One} b {DB:Two} c" the range 5+11 ends inside the second
    // reference (13..20) and grows to {2, 19}.
    const Case cases[] = {
        {"inside a name", "Dear {VR:Name} x", 8, 0, {5, 9}},
        {"after the brace", "Dear {VR:Name} x", 6, 0, {5, 9}},
        {"before the closing brace", "Dear {VR:Name} x", 13, 0, {5, 9}},
        {"before the reference", "Dear {VR:Name} x", 5, 0, {5, 0}},
        {"after the reference", "Dear {VR:Name} x", 14, 0, {14, 0}},
        {"inside an index", "{VR:Total[12]}", 11, 0, {11, 0}},
        {"on an indexed name", "{VR:Total[12]}", 5, 0, {0, 14}},
        {"inside arguments", "{BS:Tax(abc)}", 9, 0, {9, 0}},
        {"on a script name", "{BS:Tax(abc)}", 5, 0, {0, 13}},
        {"in a nested reference", "{BS:Tax({VR:Net})}", 12, 0, {8, 8}},
        {"after a nested reference", "{BS:Tax({VR:Net})}", 16, 0, {0, 18}},
        {"not a reference", "{not a reference}", 3, 0, {3, 0}},
        {"on another line", "{VR:a\rb}", 7, 0, {7, 0}},
        {"closing too far on", far, 2, 0, {2, 0}},
        {"from one into another", "a {VR:One} b {DB:Two} c", 5, 11, {2, 19}},
        {"range inside one", "a {VR:One} b", 4, 3, {2, 8}},
        {"range ending in a nested reference", "x {BS:f({VR:a})} y", 0, 11, {0, 16}},
    };
    for (const Case &c : cases) {
        Host host(c.text);
        // Counting selChanged before the call shows that the widened selection is announced, not
        // set silently.
        int selections = host.selChanged;
        host.editor->Select(c.start, c.length);
        EXPECT_EQ(Selection(host), c.selection) << c.name;
        EXPECT_GT(host.selChanged, selections) << c.name;
    }
    // A click is a selection change like any other.
    Host host(QStringLiteral("Dear {VR:Name} x"));
    // Position 9 is the N of Name, so the click selects the whole reference; position 2 is plain
    // text and leaves a bare caret.
    Click(host, 9);
    EXPECT_EQ(Selection(host), QList<int>({5, 9}));
    Click(host, 2);
    EXPECT_EQ(Selection(host), QList<int>({2, 0}));
}

TEST(ReferenceTextEditorTest, ShiftArrowsGrowTheSelectionEitherWayAndTakeInWholeReferences)
{
    struct Case {
        const char *name;
        QString text;
        int caret;
        Qt::Key key;
        int presses;
        QString selected;
    };
    // From the end of "order {VR:OrderNo} now" (22), four presses cover " now", the fifth takes
    // the twelve characters of the reference at once and the sixth takes the space before it.
    // Going right from 4, the third press jumps over the reference.
    const Case cases[] = {
        {"leftwards over plain text", "Please ship today.", 18, Qt::Key_Left, 6, "today."},
        {"rightwards over plain text", "Please ship today.", 0, Qt::Key_Right, 6, "Please"},
        {"leftwards into a reference and on", "order {VR:OrderNo} now", 22, Qt::Key_Left, 6, " {VR:OrderNo} now"},
        {"rightwards into a reference", "order {VR:OrderNo} now", 4, Qt::Key_Right, 3, "r {VR:OrderNo}"},
    };
    for (const Case &c : cases) {
        Host host(c.text);
        host.editor->Select(c.caret, 0);
        for (int i = 0; i < c.presses; ++i)
            host.Key(c.key, Qt::ShiftModifier);
        EXPECT_EQ(host.editor->SelText().toStdString(), c.selected.toStdString()) << c.name;
    }
}

TEST(ReferenceTextEditorTest, BackspaceAndDeleteRemoveWholeReferencesExceptInIndexesAndArguments)
{
    struct Case {
        const char *name;
        QString text;
        int caret;
        Qt::Key key;
        QString after;
    };
    // In "{VR:Total[12]}" the index digits sit at 10 and 11. Delete at 10 removes only the 1, but
    // Delete at 12 (before ']') or Backspace at 10 (after '[') reaches the reference's own syntax
    // and removes it whole.
    const Case cases[] = {
        {"backspace after a field", "City: {DB:City}", 15, Qt::Key_Backspace, "City: "},
        {"delete before a field", "{DB:City} x", 0, Qt::Key_Delete, " x"},
        {"delete in an index", "{VR:Total[12]}", 10, Qt::Key_Delete, "{VR:Total[2]}"},
        {"delete before the closing bracket", "{VR:Total[12]}", 12, Qt::Key_Delete, ""},
        {"backspace after the opening bracket", "{VR:Total[12]}", 10, Qt::Key_Backspace, ""},
        {"backspace in arguments", "{BS:f(ab)}", 8, Qt::Key_Backspace, "{BS:f(a)}"},
        {"backspace in plain text", "ab {VR:x}", 2, Qt::Key_Backspace, "a {VR:x}"},
    };
    for (const Case &c : cases) {
        Host host(c.text);
        host.editor->Select(c.caret, 0);
        host.Key(c.key);
        EXPECT_EQ(host.editor->GetText(), c.after) << c.name;
        // One undo must restore the text and empty the stack, which shows that each key press made
        // one step.
        host.Undo();
        EXPECT_EQ(host.editor->GetText(), c.text) << c.name;
        EXPECT_EQ(UndoText(host), UndoController::kCantUndo) << c.name;
    }
}

TEST(ReferenceTextEditorTest, SetReferenceInsertsByKindAsOneUndoableStep)
{
    struct Case {
        const char *name;
        QString text;
        int start, length, dropPoint;
        QString reference, kind;
        int mode;
        QString after;
        QList<int> selection;
    };
    // Kind AT always goes at the end, whatever the selection. DA and SC leave the caret inside the
    // new reference's brackets: in a{VR:Items[]}b, 11 is between [ and ], and in ab{BS:Tax()}, 10
    // is between ( and ). Mode 2 puts the reference into the argument list found from the drop
    // point and selects the whole outer reference.
    const Case cases[] = {
        {"attachment at the end", "Dear Sir", 0, 4, 0, "{AT:file:///a.pdf}", "AT", 0, "Dear Sir{AT:file:///a.pdf}", {26, 0}},
        {"name with an index", "ab", 1, 0, 0, "{VR:Items[]}", "DA", 0, "a{VR:Items[]}b", {11, 0}},
        {"lower-case kind", "ab", 1, 1, 0, "{DB:City}", "da", 0, "a{DB:City}", {10, 0}},
        {"script", "ab", 2, 0, 0, "{BS:Tax()}", "SC", 0, "ab{BS:Tax()}", {10, 0}},
        {"image", "ab", 0, 1, 0, "{IM:file:///p.png}", "IM", 0, "{IM:file:///p.png}b", {18, 0}},
        {"into arguments", "{BS:f(x)}", 0, 0, 3, "{VR:a}", "DA", 2, "{BS:f(x{VR:a})}", {0, 15}},
        {"over a nested reference", "{BS:f({VR:b})}", 0, 0, 3, "{VR:a}", "DA", 2, "{BS:f({VR:a})}", {0, 14}},
    };
    for (const Case &c : cases) {
        Host host(c.text);
        host.editor->Select(c.start, c.length);
        // A drop of empty data only records the drop point that mode 2 searches from; a dropPoint
        // of 0 skips it.
        if (c.dropPoint > 0) {
            QMimeData probe;
            host.Drop(probe, c.dropPoint);
        }
        // Taken after any probe drop, so only SetReference's own change is counted.
        const int changes = host.textChanged;
        host.editor->SetReference(c.reference, c.kind, c.mode);
        EXPECT_EQ(host.editor->GetText(), c.after) << c.name;
        EXPECT_EQ(Selection(host), c.selection) << c.name;
        EXPECT_GT(host.textChanged, changes) << c.name;
        EXPECT_EQ(UndoText(host), QStringLiteral("Undo Paste")) << c.name;
        host.Undo();
        EXPECT_EQ(host.editor->GetText(), c.text) << c.name;
    }

    // No argument list on the rest of the line: nothing happens; an unknown kind only tells
    // the owner.
    Host host(QStringLiteral("{VR:x} plain\rnext)}"));
    // Position 8 is in "plain", and no ')' follows before the line ends at the \r, so mode 2 finds
    // no argument list there.
    QMimeData probe;
    host.Drop(probe, 8);
    host.editor->Select(8, 0);
    host.editor->SetReference(QStringLiteral("{VR:a}"), QStringLiteral("DA"), 2);
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("{VR:x} plain\rnext)}"));
    EXPECT_EQ(UndoText(host), UndoController::kCantUndo);
    const int changes = host.textChanged;
    host.editor->SetReference(QStringLiteral("{VR:a}"), QStringLiteral("XX"), 0);
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("{VR:x} plain\rnext)}"));
    // The count rises by exactly one even though the text is left as it was.
    EXPECT_EQ(host.textChanged, changes + 1);
}

// Builds drag data that holds text under a named flavour, as the list boxes do; the caller owns
// the returned object.
QMimeData *Named(const QString &flavour, const QString &text)
{
    auto *item = new QMimeData;
    ExtdListbox::SetFlavourText(item, flavour, text);
    return item;
}

// Answers the image question with the button of that caption and the size sheet with the
// size, or Cancel when the size is empty; counts the questions.
struct ImageAnswers {
    // Registers an answerer for each dialog DialogSeam shows until destruction. A dialog holding a
    // combo box is taken as the size sheet: the size is written into it and OK is pressed, or
    // Cancel when the size is empty. Any other dialog gets the button whose caption matches. The
    // answerer always returns 0.
    ImageAnswers(const QString &button, const QString &size)
    {
        DialogSeam::SetAnswerer([this, button, size](QDialog *dialog) {
            ++questions;
            if (auto *sizes = dialog->findChild<QComboBox *>())
                sizes->setCurrentText(size);
            const QString caption = dialog->findChild<QComboBox *>() ? (size.isEmpty() ? "Cancel" : "OK") : button;
            for (QPushButton *push : dialog->findChildren<QPushButton *>())
                if (push->text() == caption) {
                    push->click();
                    break;
                }
            return 0;
        });
    }
    // Clears all answerers so that none outlives the case.
    ~ImageAnswers() { DialogSeam::ClearAnswerers(); }
    // Counts every dialog shown, image question and size sheet alike.
    int questions = 0;
};

// Wraps local paths as file URLs in new drag data; the caller owns the result.
QMimeData *Files(const QStringList &paths)
{
    auto *item = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    item->setUrls(urls);
    return item;
}

TEST(ReferenceTextEditorDropTest, DroppedNamesBecomeReferencesWhereTheyMayStand)
{
    struct Case {
        const char *name;
        QString text;
        int selection, at;
        QString flavour, data;
        QString after;
    };
    // Names go in at the caret (5 in "Dear Sir, x"), not at the drop point 9, unless they are
    // dropped onto a reference. A field dropped at 10 replaces {DB:City}. A variable dropped on a
    // script's name joins its argument list. A script dropped on a plain reference is refused, and
    // one dropped on a script replaces it. A palette element (tyBp) changes nothing here.
    const Case cases[] = {
        {"name on plain text", "Dear Sir, x", 5, 9, "tyND", "{VR:Name}", "Dear {VR:Name}Sir, x"},
        {"field onto a field", "Town: {DB:City} x", 0, 10, "tyND", "{DB:Town}", "Town: {DB:Town} x"},
        {"variable onto a script", "{BS:f(x)} y", 0, 2, "tyND", "{VR:name}", "{BS:f(x{VR:name})} y"},
        {"script on plain text", "ab", 1, 0, "tyNS", "{BS:Tax()}", "a{BS:Tax()}b"},
        {"script onto a reference", "a {VR:x} b", 0, 5, "tyNS", "{BS:Tax()}", "a {VR:x} b"},
        {"script onto a script", "a {BS:f(x)} b", 0, 5, "tyNS", "{BS:g()}", "a {BS:g()} b"},
        {"palette element", "ab", 1, 1, "tyBp", "Left(", "ab"},
    };
    for (const Case &c : cases) {
        Host host(c.text);
        host.editor->Select(c.selection, 0);
        std::unique_ptr<QMimeData> item(Named(c.flavour, c.data));
        int dropped = 0;
        // DropObject must fire once per drop, even when the text does not change.
        QObject::connect(host.editor, &TextEditor::DropObject, host.editor, [&] { ++dropped; });
        host.Drop(*item, c.at);
        EXPECT_EQ(host.editor->GetText(), c.after) << c.name;
        EXPECT_EQ(dropped, 1) << c.name;
        // Undo restores the original text in every case, including the drops that changed nothing.
        host.Undo();
        EXPECT_EQ(host.editor->GetText(), c.text) << c.name;
    }
}

TEST(ReferenceTextEditorDropTest, DroppedFilesBecomeAttachmentsOrImagesAfterTheQuestion)
{
    // The files are only named, never written.
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("report.pdf"));
    const QString photo = folder.filePath(QStringLiteral("my photo.JPG"));
    const QString pe = folder.filePath(QStringLiteral("x.pe"));
    // The space in "my photo.JPG" shows that the image reference uses the fully encoded URL, while
    // the PDF's attachment uses the plain form.
    const QString url = QUrl::fromLocalFile(photo).toString(QUrl::FullyEncoded);
    struct Case {
        const char *name;
        QStringList files;
        QString button, size;
        int questions;
        QString after;
    };
    // A PDF is attached without a question, on a new line after the text. An image asks first (one
    // question), and Inline Graphic asks for a size as well (two), placing {IM:url?50%} at the
    // caret 5 rather than at the drop point 2. Cancelling either question leaves the text alone.
    const Case cases[] = {
        {"not an image", {pdf}, "", "", 0, "Dear Sir\r{AT:" + QUrl::fromLocalFile(pdf).toString() + "}"},
        {"inline graphic", {photo}, "Inline Graphic", "50%", 2, "Dear {IM:" + url + "?50%}Sir"},
        {"image as attachment", {photo}, "Attachment", "", 1, "Dear Sir\r{AT:" + url + "}"},
        {"image question cancelled", {photo}, "Cancel", "", 1, "Dear Sir"},
        {"size cancelled", {photo}, "Inline Graphic", "", 2, "Dear Sir"},
        {"part of a listed extension", {pe}, "Cancel", "", 1, "Dear Sir"},
    };
    for (const Case &c : cases) {
        Host host(QStringLiteral("Dear Sir"));
        host.editor->Select(5, 0);
        // Declared inside the loop, so each case's answerer is cleared before the next one
        // registers.
        ImageAnswers answers(c.button, c.size);
        std::unique_ptr<QMimeData> item(Files(c.files));
        host.Drop(*item, 2);
        EXPECT_EQ(host.editor->GetText(), c.after) << c.name;
        EXPECT_EQ(answers.questions, c.questions) << c.name;
    }

    // Every attachment goes on a line of its own at the end; none lands on a reference.
    Host host(QStringLiteral("Dear {VR:Name}"));
    ImageAnswers answers(QStringLiteral("Attachment"), QString());
    // Both files are dropped at 1, yet each ends up on a separate line after the text, in drop
    // order.
    for (const QString &file : {pdf, photo}) {
        std::unique_ptr<QMimeData> item(Files({file}));
        host.Drop(*item, 1);
    }
    std::unique_ptr<QMimeData> onto(Files({pdf}));
    // Position 8 is inside {VR:Name}; the attachment still goes to the end instead of replacing
    // the reference.
    host.Drop(*onto, 8);
    EXPECT_EQ(host.editor->GetText().split(kEndOfLine),
              QStringList({"Dear {VR:Name}", "{AT:" + QUrl::fromLocalFile(pdf).toString() + "}", "{AT:" + url + "}"}));
}

TEST(ReferenceTextEditorDropTest, DroppedTextMayNotLandInsideAReference)
{
    Host host(QStringLiteral("Dear {VR:Name}, hi"));
    QMimeData text;
    text.setText(QStringLiteral("zz"));
    // Position 10 falls inside {VR:Name} (5 to 13), so the drop is refused and leaves no undo
    // step.
    host.Drop(text, 10);
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Dear {VR:Name}, hi"));
    EXPECT_EQ(UndoText(host), UndoController::kCantUndo);
    // Position 16 is after ", " and outside the reference, so the text goes in there as one
    // copy-drag step.
    host.Drop(text, 16);
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Dear {VR:Name}, zzhi"));
    EXPECT_EQ(UndoText(host), QStringLiteral("Undo Drag (Copy)"));
}

// Picks an item of the contextual menu by its path of captions, with keys, once it is up.
void ChooseFromMenu(const QStringList &path, int level = 0)
{
    // The contextual menu runs modally inside the right-click, so the choice must be scheduled
    // before the click. Every 20 ms the timer looks for the active popup and reschedules itself
    // until one is up.
    QTimer::singleShot(20, [path, level] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup) {
            ChooseFromMenu(path, level);
            return;
        }
        for (QAction *action : popup->actions()) {
            if (action->text() != path[level])
                continue;
            popup->setActiveAction(action);
            // Right opens the highlighted submenu, and a fresh timer picks the next level once
            // that submenu is the active popup; the last caption is triggered with Return.
            if (level + 1 < path.size()) {
                QTest::keyClick(popup, Qt::Key_Right);
                ChooseFromMenu(path, level + 1);
            } else {
                QTest::keyClick(popup, Qt::Key_Return);
            }
            return;
        }
        // When no action matches, closing the popup ends the modal loop so that the click returns
        // instead of waiting forever.
        popup->close();
    });
}

TEST(ReferenceTextEditorMenuTest, TheContextualMenuSetsSizesAndInsertsImagesAndAttachments)
{
    // Installs a local Point Sizes submenu as kFontSizeMenu, with each action carrying the data
    // Font_Size; the saved menu is put back at the end.
    QMenu sizes(QStringLiteral("Point Sizes"));
    for (const char *size : {"10", "11", "12", "14", "18", "24", "36", "48"})
        sizes.addAction(QString::fromLatin1(size))->setData(QStringLiteral("Font_Size"));
    QMenu *savedSizes = std::exchange(kFontSizeMenu, &sizes);
    // FileTypes is initialised for this test and finalised at its end.
    FileTypes::_Initialize();
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("logo.png"));
    const QString terms = folder.filePath(QStringLiteral("terms.txt"));
    QString offered;
    QString chosen = picture;
    // Every file dialog returns chosen without being shown, and records its filter in offered.
    DialogSeam::SetFileAnswerer([&](const FileDialogRequest &request) {
        offered = request.filter;
        return chosen;
    });

    Host host(QStringLiteral("Hello world"));
    host.editor->Select(0, 5);
    int changes = host.textChanged;
    ChooseFromMenu({QStringLiteral("Point Sizes"), QStringLiteral("24")});
    // Right-clicking at 8, outside the 0..5 selection, keeps the selection, so the chosen size
    // applies to "Hello".
    QTest::mouseClick(host.editor->viewport(), Qt::RightButton, Qt::NoModifier, host.PointOf(8));
    QTextCursor first(host.editor->document());
    // A cursor at 1 reports the format of the character before it, the H.
    first.setPosition(1);
    EXPECT_EQ(first.charFormat().fontPointSize(), 24.0);
    EXPECT_EQ(Selection(host), QList<int>({0, 5}));
    EXPECT_GT(host.textChanged, changes);
    EXPECT_EQ(UndoText(host), QStringLiteral("Undo FontSize"));

    // Right-clicking at 2 does not move the caret, so the image goes in at 6, before "world".
    host.editor->Select(6, 0);
    ChooseFromMenu({QStringLiteral("Insert Image")});
    QTest::mouseClick(host.editor->viewport(), Qt::RightButton, Qt::NoModifier, host.PointOf(2));
    const QString image = QStringLiteral("{IM:") + QUrl::fromLocalFile(picture).toString() + QStringLiteral("}");
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Hello ") + image + QStringLiteral("world"));
    EXPECT_TRUE(offered.contains(QStringLiteral("*.png")) && offered.contains(QStringLiteral("*.jpg"))) << offered.toStdString();

    // The attachment lands at the end of the text, after "world", not at the caret.
    chosen = terms;
    ChooseFromMenu({QStringLiteral("Attach File")});
    QTest::mouseClick(host.editor->viewport(), Qt::RightButton, Qt::NoModifier, host.PointOf(2));
    const QString attachment = QStringLiteral("{AT:") + QUrl::fromLocalFile(terms).toString() + QStringLiteral("}");
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Hello ") + image + QStringLiteral("world") + attachment);

    // Read-only: the menu comes up, the choice does nothing.
    host.editor->setReadOnly(true);
    const QString before = host.editor->GetText();
    ChooseFromMenu({QStringLiteral("Attach File")});
    QTest::mouseClick(host.editor->viewport(), Qt::RightButton, Qt::NoModifier, host.PointOf(2));
    EXPECT_EQ(host.editor->GetText(), before);

    // The cleanup runs even when an EXPECT above failed, since EXPECT does not abort the test.
    DialogSeam::ClearAnswerers();
    FileTypes::_Finalize();
    kFontSizeMenu = savedSizes;
}

// The captions of the contextual menu at the character position, separators as "".
QStringList MenuCaptions(Host &host, int position)
{
    QStringList captions;
    // Armed before the click for the same reason as in ChooseFromMenu. Closing the popup after
    // reading lets the click return with the captions filled.
    QTimer::singleShot(20, [&captions] {
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : popup->actions())
                captions << (action->isSeparator() ? QString() : action->text());
            popup->close();
        }
    });
    QTest::mouseClick(host.editor->viewport(), Qt::RightButton, Qt::NoModifier, host.PointOf(position));
    return captions;
}

// What the menu holds when no suggestion is offered: a separator, then the editor's two own
// commands.
const QStringList kOwnCommands{QString(), QStringLiteral("Insert Image"), QStringLiteral("Attach File")};

TEST(ReferenceTextEditorSpellingTest, MisspeltWordsAreMarkedButNotReferencesAddressesOrNames)
{
    // Fails rather than skips when the system en_US dictionary is absent, since the expected marks
    // depend on it.
    ASSERT_TRUE(DictionaryScope::EnglishInstalled()) << "needs the Debian package hunspell-en-us";
    DictionaryScope english;
    const struct {
        const char *name;
        QString text;
        QStringList marked;
    } cases[] = {
        {"a misspelt word", "Thank you for your ordr", {"ordr"}},
        {"a variable reference", "Dear {VR:Custmer}, thanks", {}},
        {"a script reference with nested arguments", "{BS:Totl({VR:Nett},\"abcq\")} recieved", {"recieved"}},
        {"a reference still being typed", "Dear {VR:Custm", {}},
        {"addresses", "Mail bob@exampel.com or see https://exampel.com/pagez and www.exampel.org", {}},
        {"names and numbers", "Code abc123 and snake_casez don't", {}},
        {"second paragraph", "Two lines\rwith a mistaek", {"mistaek"}},
    };
    // Words inside references, even an unfinished one, as well as addresses, URLs, words with
    // digits or underscores and contractions, are never marked. Misspelt plain words are marked in
    // any paragraph.
    for (const auto &c : cases) {
        Host host(c.text);
        const int changes = host.textChanged;
        host.editor->SetSpellChecking(true);
        EXPECT_EQ(MarkedWords(host.editor), c.marked) << c.name;
        // Gives any deferred checking time to run before confirming that it raised no textChanged.
        QTest::qWait(10);
        EXPECT_EQ(host.textChanged, changes) << c.name << ": the marks are no change of the letter";
    }

    // As the user types, in the paragraph typed in; the marks are no part of the letter and
    // raise no change of their own.
    Host typed, plain;
    typed.editor->SetSpellChecking(true);
    // Both hosts get the same keys but only typed checks spelling, so any difference in text,
    // signals, state or HTML would come from the marks.
    for (Host *host : {&typed, &plain}) {
        host->editor->setFocus();
        host->Keys(QStringLiteral("Your ordr "));
        if (host == &typed) {
            // The mark appears as soon as the word is followed by a space, before the line is
            // finished.
            EXPECT_EQ(MarkedWords(typed.editor), QStringList{"ordr"});
        }
        host->Key(Qt::Key_Return);
        host->Keys(QStringLiteral("{VR:Nme} is shiped"));
    }
    EXPECT_EQ(MarkedWords(typed.editor), QStringList({"ordr", "shiped"}));
    EXPECT_EQ(typed.editor->GetText(), plain.editor->GetText());
    EXPECT_EQ(typed.textChanged, plain.textChanged);
    EXPECT_EQ(typed.State(), plain.State());
    StringHandler strings;
    // GetHTML is read with a local StringHandler installed as gStringHandler, and the previous one
    // is put back straight after.
    StringHandler *saved = std::exchange(gStringHandler, &strings);
    EXPECT_EQ(typed.editor->GetHTML(), plain.editor->GetHTML());
    gStringHandler = saved;

    // Switched off, the marks go, again without a change.
    const int changes = typed.textChanged;
    typed.editor->SetSpellChecking(false);
    EXPECT_EQ(MarkedWords(typed.editor), QStringList());
    EXPECT_EQ(typed.textChanged, changes);
}

TEST(ReferenceTextEditorSpellingTest, ASuggestionReplacesTheWordAsOneUndoableStep)
{
    ASSERT_TRUE(DictionaryScope::EnglishInstalled()) << "needs the Debian package hunspell-en-us";
    DictionaryScope english;
    Host host(QStringLiteral("Thank you for your ordr today"));
    host.editor->SetSpellChecking(true);
    // Waits, because the marks may be applied after SetSpellChecking returns.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return MarkedWords(host.editor) == QStringList{"ordr"}; }));

    // Position 21 is inside "ordr", which spans 19 to 22.
    const QStringList offered = MenuCaptions(host, 21);
    // The suggestions come first, then the separator, then the own commands, so own is the
    // separator's index and everything before it is a suggestion.
    const qsizetype own = offered.indexOf(QString());
    ASSERT_GT(own, 0) << offered.join('|').toStdString();
    EXPECT_TRUE(offered.mid(0, own).contains(QStringLiteral("order"))) << offered.join('|').toStdString();
    EXPECT_EQ(offered.mid(own), kOwnCommands);
    // Position 2 is in "Thank", which is spelt right, so only the own commands appear.
    EXPECT_EQ(MenuCaptions(host, 2), kOwnCommands) << "a word spelt right offers nothing";

    // The caret is moved away to 3 to show that the right-clicked word, not the caret, decides
    // what is replaced.
    host.editor->Select(3, 0);
    const int changes = host.textChanged;
    ChooseFromMenu({QStringLiteral("order")});
    QTest::mouseClick(host.editor->viewport(), Qt::RightButton, Qt::NoModifier, host.PointOf(21));
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Thank you for your order today"));
    EXPECT_GT(host.textChanged, changes);
    EXPECT_EQ(MarkedWords(host.editor), QStringList());
    EXPECT_EQ(UndoText(host), QStringLiteral("Undo Spelling"));
    // Typing straight after it is a step of its own.
    host.Keys(QStringLiteral("s"));
    // The first undo removes only the typed s; the second takes back the replacement, and the mark
    // comes back with it.
    host.Undo();
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Thank you for your order today"));
    host.Undo();
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Thank you for your ordr today"));
    EXPECT_EQ(UndoText(host), UndoController::kCantUndo);
    EXPECT_EQ(MarkedWords(host.editor), QStringList{"ordr"});

    // A read-only letter offers nothing to change it with.
    host.editor->setReadOnly(true);
    EXPECT_EQ(MenuCaptions(host, 21), kOwnCommands);
}

TEST(ReferenceTextEditorSpellingTest, WithoutADictionaryNothingIsMarkedOrOffered)
{
    // An empty dictionary folder: checking is switched on but has nothing to check against.
    DictionaryScope none(false);
    Host host(QStringLiteral("Thank you for your ordr"));
    host.editor->SetSpellChecking(true);
    host.Keys(QStringLiteral(" qwzx"));
    // Lets any queued checking run before the marks are read.
    QApplication::processEvents();
    EXPECT_EQ(MarkedWords(host.editor), QStringList());
    EXPECT_EQ(MenuCaptions(host, 21), kOwnCommands);
}

} // namespace
