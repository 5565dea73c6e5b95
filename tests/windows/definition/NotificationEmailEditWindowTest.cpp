#include "definitions/DefinitionsFolderTestSupport.h"

#include "definitions/Definition.h"
#include "definitions/DefnParams.h"
#include "definitions/VariableParams.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/FieldNameListBox.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/VariableNameListBox.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/ReferenceFieldEditor.h"
#include "ui/undo/UndoController.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/definition/NotificationEmailEditWindow.h"
#include "windows/notifications/ReferenceTextEditor.h"
#include "windows/notifications/SpellingTestSupport.h"
#include "windows/pages/NotificationEmailPanel.h"
#include "windows/pages/VariablesPanel.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace NotificationEmailEditWindowTestFile {

// The definition editor's database page, as far as the template editor asks it: the mode.
class ModePage : public DefnPanel {
public:
    explicit ModePage(qint32 *mode) : pMode(mode) {}
    void Initialise(std::shared_ptr<DefnParams> params) override
    {
        pDefnParams = params ? params : std::make_shared<DefnParams>(QStringLiteral("DatabaseDetails"));
    }
    void Validate() override {}
    std::shared_ptr<DefnParams> Save() override { return pDefnParams; }
    std::shared_ptr<DefnParams> CurrentValues() override { return pDefnParams; }
    bool Complete() override { return true; }
    void SetInitialFocus() override {}
    qint32 GetMode() override { return *pMode; }

private:
    qint32 *pMode;
};

using Window = NotificationEmailEditWindow;

// A definition editor on a saved definition "Orders" with the program's notification page and
// a database page of a given mode; the hub publishes its fields and variables and the script
// library's names, and the question sheet is answered with pAnswer.
class NotificationEmailEditWindowTest : public DefinitionsFolderTestBase {
protected:
    void SetUp() override
    {
        DefinitionsFolderTestBase::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        pSaved = {gWindowHandler, gPreferences, gStringHandler, gAllowChange};
        gWindowHandler = &pWindows;
        gPreferences = &pPreferences;
        gStringHandler = &pStrings;
        gAllowChange = true;
        pPreferences.SetPreference(QStringLiteral("ValidateBeforeEditing"), QStringLiteral("false"));
        DefinitionEditWindow::SetPageMaker([this](int page) -> DefnPanel * {
            if (page == DefinitionEditWindow::kDatabasePage)
                return new ModePage(&mode);
            return page == DefinitionEditWindow::kNotificationPage ? new NotificationEmailPanel : nullptr;
        });
        QFile::remove(InFolder(QStringLiteral("Orders.tyDs")));
        pDefinition = std::make_unique<Definition>(InFolder(QStringLiteral("Orders.tyDs")));
        pDefinition->Save();
        wizard = new DefinitionEditWindow(pDefinition.get(), QStringLiteral("Orders"));
        pNotifier.SetListenerData(wizard, QStringLiteral("FieldNames"), QStringLiteral("Amount,City"));
        pNotifier.SetListenerData(wizard, QStringLiteral("VariableNames"), QStringLiteral("OrderNo,Customer"));
        pNotifier.SetListenerData(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("Total,Tax"));
        // The notification is on, so saving the page keeps the letter.
        auto group = std::make_shared<DefnParams>(QStringLiteral("NotificationEmailDetails"));
        group->SetAttribute(QStringLiteral("NotificationSendEmail"), DefnValue(QStringLiteral("True")));
        Page()->Initialise(group);
    }
    void TearDown() override
    {
        delete wizard.data();
        DefinitionEditWindow::SetPageMaker({});
        NotificationEmailPanel::SetEditorMaker({});
        DialogSeam::ClearAnswerers();
        gWindowHandler = pSaved.handler;
        gPreferences = pSaved.preferences;
        gStringHandler = pSaved.strings;
        gAllowChange = pSaved.allowChange;
        DefinitionsFolderTestBase::TearDown();
    }

    NotificationEmailPanel *Page() const
    {
        return qobject_cast<NotificationEmailPanel *>(wizard->NotificationEmail_PN());
    }
    // The template editor, opened as the page's button opens it, and active.
    Window *Open()
    {
        editor = new Window(wizard);
        editor->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor.data(), TestSupport::kFarTimeoutMs));
        return editor;
    }
    ReferenceTextEditor *Letter() const { return editor->Letter_EF(); }
    QString UndoCaption() const { return Letter()->GetUndoController()->GetUndoMenuText(); }
    void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The letter's text as the page holds it.
    QString PageText() const
    {
        QString text, alignments, to, cc, subject;
        QByteArray styles;
        Page()->GetEmailMessage(text, styles, alignments, to, cc, subject);
        return text;
    }
    bool WaitForSave() const
    {
        return TestSupport::WaitFor([this] { return editor && editor->OK_PB()->text() == QLatin1String("Save"); });
    }
    // A drag of the list's selected row, dropped onto the letter at the character position.
    void DropOnLetter(ExtdListbox *list, int row, int position)
    {
        list->SetListIndex(row);
        std::unique_ptr<QMimeData> item(list->DragRowData(row));
        ASSERT_TRUE(item);
        QTextCursor cursor(Letter()->document());
        cursor.setPosition(position);
        const QPoint point = Letter()->cursorRect(cursor).center() + QPoint(1, 0);
        Drop(Letter()->viewport(), point, item.get());
    }
    // A drag that enters the target at the point, moves there and is dropped.
    static void Drop(QWidget *target, const QPoint &point, QMimeData *item)
    {
        QDragEnterEvent enter(point, Qt::CopyAction, item, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(point, Qt::CopyAction, item, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(point, Qt::CopyAction, item, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    void DoubleClick(ExtdListbox *list, int row)
    {
        const QRect rectangle = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rectangle.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rectangle.center());
    }

    qint32 mode = 1;
    QPointer<DefinitionEditWindow> wizard;
    QPointer<Window> editor;
    WindowHandler pWindows;
    Preferences pPreferences;
    StringHandler pStrings;
    std::unique_ptr<Definition> pDefinition;

private:
    struct {
        WindowHandler *handler;
        Preferences *preferences;
        StringHandler *strings;
        bool allowChange;
    } pSaved{};
};

// The window's title, its lists from the hub (the field list only for a definition that writes
// a database), and the page's template in its four editors, unchanged and with nothing to undo.
TEST_F(NotificationEmailEditWindowTest, OpensOnThePagesTemplateWithTheDefinitionsNames)
{
    const QString text = QStringLiteral("Dear {VR:Customer},\rYour order {VR:OrderNo} is on its way.");
    Page()->SetEmailMessage(text, {}, QStringLiteral("0,0;20,2"), {}, QStringLiteral("{VR:Customer}"),
                            QStringLiteral("clerk@x.example"), QStringLiteral("Order {VR:OrderNo}"));
    Open();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Notification Template (Orders)"));
    EXPECT_EQ(editor->GetIdentifier(), QStringLiteral("Notification Template"));
    EXPECT_EQ(editor->ToAddress_EF()->Text(), QStringLiteral("{VR:Customer}"));
    EXPECT_EQ(editor->CcAddress_EF()->Text(), QStringLiteral("clerk@x.example"));
    EXPECT_EQ(editor->Subject_EF()->Text(), QStringLiteral("Order {VR:OrderNo}"));
    EXPECT_EQ(Letter()->GetText(), text);
    EXPECT_EQ(Letter()->GetAlignments(), QStringLiteral("0,0;20,2"));
    EXPECT_EQ(QApplication::focusWidget(), editor->ToAddress_EF());
    EXPECT_EQ(editor->EditFocus(), editor->ToAddress_EF());
    EXPECT_FALSE(editor->IsDirty());
    EXPECT_EQ(UndoCaption(), UndoController::kCantUndo);
    EXPECT_TRUE(editor->Print_BV()->isEnabled());
    EXPECT_EQ(editor->OK_PB()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(editor->FieldNames_LB()->isEnabled());
    EXPECT_EQ(editor->FieldNames_LB()->ListCount(), 2);
    EXPECT_EQ(editor->VariableNames_LB()->ListCount(), 2);
    EXPECT_EQ(editor->ScriptNames_LB()->ListCount(), 2);
    // Nothing laid out runs past the window or over another control.
    QList<QWidget *> controls;
    for (QWidget *child : editor->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->objectName().isEmpty())
            controls << child;
    for (QWidget *control : controls) {
        EXPECT_TRUE(editor->rect().contains(control->geometry())) << control->objectName().toStdString();
        for (QWidget *other : controls) {
            if (other != control) {
                EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                    << control->objectName().toStdString() << " " << other->objectName().toStdString();
            }
        }
    }
    editor->close();

    // A definition that writes no database: no field list to take names from.
    mode = 0;
    Open();
    EXPECT_FALSE(editor->FieldNames_LB()->isEnabled());
    EXPECT_EQ(editor->FieldNames_LB()->ListCount(), 0);
    EXPECT_EQ(editor->VariableNames_LB()->ListCount(), 2);
    // The mode is read once, when the window opens.
    mode = 1;
    pNotifier.Notify(wizard, QStringLiteral("FieldNames"), QStringLiteral("Amount"));
    EXPECT_FALSE(editor->FieldNames_LB()->isEnabled());
    EXPECT_EQ(editor->FieldNames_LB()->ListCount(), 0);
}

// The window grows but never shrinks below its design size: the header lines and the letter
// widen, the letter and the script list grow downwards, the other two lists keep their size.
TEST_F(NotificationEmailEditWindowTest, GrowingTheWindowWidensTheEditorsAndMovesTheLists)
{
    Open();
    const QRect letter = Letter()->geometry();
    const QRect to = editor->ToAddress_EF()->geometry();
    const QRect fields = editor->FieldNames_LB()->geometry();
    const QRect scripts = editor->ScriptNames_LB()->geometry();
    const QRect toolbar = editor->Canvas1()->geometry();
    const QSize grown = editor->size() + QSize(100, 50);
    editor->resize(grown);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return editor->size() == grown; }));
    EXPECT_EQ(Letter()->geometry(), letter.adjusted(0, 0, 100, 50));
    EXPECT_EQ(editor->ToAddress_EF()->geometry(), to.adjusted(0, 0, 100, 0));
    EXPECT_EQ(editor->FieldNames_LB()->geometry(), fields.translated(100, 0));
    EXPECT_EQ(editor->ScriptNames_LB()->geometry(), scripts.adjusted(100, 0, 100, 50));
    EXPECT_EQ(editor->Canvas1()->geometry(), toolbar.translated(100, 0));
    EXPECT_EQ(editor->MinWidth(), 720);
    EXPECT_EQ(editor->MinHeight(), 632);
}

// Typing marks the template changed; bold, italic, underline and the three alignments from the
// toolbar each act on the letter's selection, show on their buttons, and leave one undo step
// of their name that puts them back.
TEST_F(NotificationEmailEditWindowTest, TheToolbarStylesAndAlignsTheSelectionAsUndoableSteps)
{
    Open();
    EXPECT_FALSE(editor->Print_BV()->isEnabled());
    Letter()->setFocus();
    QTest::keyClicks(Letter(), QStringLiteral("Dear Sir"));
    QTest::keyClick(Letter(), Qt::Key_Return);
    QTest::keyClicks(Letter(), QStringLiteral("Thanks"));
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("Dear Sir\rThanks"));
    EXPECT_EQ(UndoCaption(), QStringLiteral("Undo Typing"));
    EXPECT_TRUE(editor->IsDirty());
    EXPECT_TRUE(WaitForSave());
    EXPECT_TRUE(editor->Print_BV()->isEnabled());

    const struct {
        int index;
        const char *caption;
        bool (TextEditor::*flag)() const;
    } styles[] = {{1, "Undo Bold", &TextEditor::SelBold},
                  {2, "Undo Italic", &TextEditor::SelItalic},
                  {3, "Undo Underline", &TextEditor::SelUnderline}};
    for (const auto &style : styles) {
        SCOPED_TRACE(style.caption);
        Letter()->Select(5, 3);
        QToolButton *button = editor->Style_BV(style.index);
        EXPECT_FALSE(button->isChecked());
        Click(button);
        EXPECT_TRUE((Letter()->*style.flag)());
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(UndoCaption(), QString::fromLatin1(style.caption));
        EXPECT_EQ(QApplication::focusWidget(), Letter()) << "a toolbar click keeps the focus where it was";
        // The state follows the selection: the caret in "Dear" shows the style off again.
        Letter()->Select(1, 0);
        EXPECT_FALSE(button->isChecked());
        Letter()->Select(5, 3);
        EXPECT_TRUE(button->isChecked());
        Letter()->_EditUndo_Action();
        Letter()->Select(1, 0);
        Letter()->Select(5, 3);
        EXPECT_FALSE((Letter()->*style.flag)());
        EXPECT_FALSE(button->isChecked());
    }
    // At an insertion point the style waits for what is typed next.
    Letter()->Select(15, 0);
    Click(editor->Style_BV(1));
    EXPECT_TRUE(editor->Style_BV(1)->isChecked());
    QTest::keyClicks(Letter(), QStringLiteral("!"));
    Letter()->Select(15, 1);
    EXPECT_TRUE(Letter()->SelBold());

    // Alignments: the paragraph of the caret, with the old one kept for undo.
    Letter()->Select(11, 0);
    Click(editor->Align_BV(2));
    EXPECT_EQ(Letter()->GetAlignments(), QStringLiteral("0,0;9,2"));
    EXPECT_EQ(UndoCaption(), QStringLiteral("Undo Alignment"));
    EXPECT_TRUE(editor->Align_BV(2)->isChecked());
    Click(editor->Align_BV(3));
    EXPECT_EQ(Letter()->GetAlignments(), QStringLiteral("0,0;9,3"));
    EXPECT_FALSE(editor->Align_BV(2)->isChecked());
    EXPECT_TRUE(editor->Align_BV(3)->isChecked());
    // A click on the pressed button keeps it pressed and records another step.
    Click(editor->Align_BV(3));
    EXPECT_TRUE(editor->Align_BV(3)->isChecked());
    Letter()->_EditUndo_Action();
    Letter()->_EditUndo_Action();
    EXPECT_EQ(Letter()->GetAlignments(), QStringLiteral("0,0;9,2"));
    // A paragraph of the default alignment leaves the buttons as they were.
    Letter()->Select(1, 0);
    EXPECT_TRUE(editor->Align_BV(3)->isChecked());
    Click(editor->Align_BV(1));
    EXPECT_EQ(Letter()->GetAlignments(), QStringLiteral("0,1;9,2"));
    Letter()->_EditUndo_Action();
    Letter()->_EditUndo_Action();
    EXPECT_EQ(Letter()->GetAlignments(), QStringLiteral("0,0;9,0"));
}

// The colour picker: confirmed, the selection takes the colour as one undoable "Colour" step;
// cancelled, nothing changes, is recorded or marked.
TEST_F(NotificationEmailEditWindowTest, TheColourPickerColoursTheSelectionOrChangesNothing)
{
    Page()->SetEmailMessage(QStringLiteral("Dear Sir"), {}, {}, {}, {}, {}, {});
    Open();
    Letter()->Select(5, 3);
    QString prompt;
    DialogSeam::SetColourAnswerer([&prompt](const ColourRequest &request) -> std::optional<QColor> {
        prompt = request.prompt;
        return std::nullopt;
    });
    Click(editor->Colour_BV());
    EXPECT_EQ(prompt, QStringLiteral("Select a text colour"));
    EXPECT_EQ(UndoCaption(), UndoController::kCantUndo);
    EXPECT_FALSE(editor->IsDirty());

    DialogSeam::SetColourAnswerer([](const ColourRequest &) -> std::optional<QColor> { return QColor(Qt::red); });
    Click(editor->Colour_BV());
    EXPECT_EQ(Letter()->SelTextColor(), QColor(Qt::red));
    EXPECT_EQ(UndoCaption(), QStringLiteral("Undo Colour"));
    EXPECT_TRUE(editor->IsDirty());
    Letter()->_EditUndo_Action();
    Letter()->Select(5, 3);
    EXPECT_EQ(Letter()->SelTextColor(), QColor(Qt::black));
}

// Names come in by double-click into the editor that last had the focus, and by drops, where
// the letter and the header lines follow the reference grammar.
TEST_F(NotificationEmailEditWindowTest, ReferencesComeInByDoubleClickAndByDrop)
{
    Open();
    // Just opened: the To line is the target.
    DoubleClick(editor->VariableNames_LB(), 1);
    EXPECT_EQ(editor->ToAddress_EF()->Text(), QStringLiteral("{VR:Customer}"));
    EXPECT_TRUE(editor->IsDirty());
    // The Subject line had the focus last; clicking the list does not change that.
    editor->Subject_EF()->setFocus();
    QTest::keyClicks(editor->Subject_EF(), QStringLiteral("Total "));
    DoubleClick(editor->ScriptNames_LB(), 0);
    EXPECT_EQ(editor->Subject_EF()->Text(), QStringLiteral("Total {BS:Total()}"));
    EXPECT_EQ(QApplication::focusWidget(), editor->Subject_EF());
    Letter()->setFocus();
    DoubleClick(editor->FieldNames_LB(), 0);
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("{DB:Amount}"));
    EXPECT_EQ(UndoCaption(), QStringLiteral("Undo Paste"));

    // What each list's drag carries.
    const struct {
        ExtdListbox *list;
        int row;
        const char *flavour;
        const char *data;
    } drags[] = {{editor->FieldNames_LB(), 0, "tyND", "{DB:Amount}"},
                 {editor->VariableNames_LB(), 0, "tyND", "{VR:OrderNo}"},
                 {editor->ScriptNames_LB(), 0, "tyNS", "{BS:Total()}"}};
    for (const auto &drag : drags) {
        drag.list->SetListIndex(drag.row);
        std::unique_ptr<QMimeData> item(drag.list->DragRowData(drag.row));
        ASSERT_TRUE(item);
        EXPECT_EQ(ExtdListbox::FlavourText(item.get(), QString::fromLatin1(drag.flavour)), QString::fromLatin1(drag.data));
    }

    // Drops on the letter: a script outside any reference leaves the caret between its
    // parentheses; a variable into them becomes its argument, and replaces that argument; a
    // script onto a plain reference is refused.
    Letter()->Select(11, 0);
    DropOnLetter(editor->ScriptNames_LB(), 0, 11);
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("{DB:Amount}{BS:Total()}"));
    EXPECT_EQ(Letter()->SelStart(), 21);
    DropOnLetter(editor->VariableNames_LB(), 0, 21);
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("{DB:Amount}{BS:Total({VR:OrderNo})}"));
    DropOnLetter(editor->VariableNames_LB(), 1, 33);
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("{DB:Amount}{BS:Total({VR:Customer})}"));
    DropOnLetter(editor->ScriptNames_LB(), 1, 4);
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("{DB:Amount}{BS:Total({VR:Customer})}"));
    DropOnLetter(editor->VariableNames_LB(), 0, 4);
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("{VR:OrderNo}{BS:Total({VR:Customer})}"));
    EXPECT_EQ(UndoCaption(), QStringLiteral("Undo Paste"));
    Letter()->_EditUndo_Action();
    EXPECT_EQ(Letter()->GetText(), QStringLiteral("{DB:Amount}{BS:Total({VR:Customer})}"));

    // A drop on a header line lands where it is dropped.
    ExtdListbox *fields = editor->FieldNames_LB();
    fields->SetListIndex(1);
    std::unique_ptr<QMimeData> item(fields->DragRowData(1));
    ReferenceFieldEditor *cc = editor->CcAddress_EF();
    Drop(cc, QPoint(cc->width() - 6, cc->height() / 2), item.get());
    EXPECT_EQ(cc->Text(), QStringLiteral("{DB:City}"));
}

// A styled letter handed back through the page and the definition's file comes back byte for
// byte, and a new template editor shows it as written; its HTML escapes the letter's text.
TEST_F(NotificationEmailEditWindowTest, TheLetterIsSavedAndReloadedByteForByte)
{
    Open();
    QTest::keyClicks(editor->ToAddress_EF(), QStringLiteral("{VR:Customer}"));
    editor->Subject_EF()->setFocus();
    QTest::keyClicks(editor->Subject_EF(), QStringLiteral("Order"));
    Letter()->setFocus();
    QTest::keyClicks(Letter(), QStringLiteral("Dear <b> & Co"));
    QTest::keyClick(Letter(), Qt::Key_Return);
    QTest::keyClicks(Letter(), QStringLiteral("Red is paid"));
    Letter()->Select(5, 3);
    Click(editor->Style_BV(1));
    Letter()->Select(16, 0);
    Click(editor->Align_BV(2));
    Letter()->Select(14, 3);
    DialogSeam::SetColourAnswerer([](const ColourRequest &) -> std::optional<QColor> { return QColor(255, 0, 0); });
    Click(editor->Colour_BV());
    const QString text = Letter()->GetText();
    const QByteArray styles = Letter()->GetStyleData();
    const QString alignments = Letter()->GetAlignments();
    EXPECT_EQ(alignments, QStringLiteral("0,0;14,2"));
    ASSERT_TRUE(WaitForSave());
    Click(editor->OK_PB());
    EXPECT_TRUE(TestSupport::WaitFor([this] { return !editor; }));
    EXPECT_EQ(PageText(), text);

    // Into the definition's file and back.
    pDefinition->SetAttribute(QStringLiteral("NotificationEmailDetails"), DefnValue(Page()->Save()));
    pDefinition->Save();
    Definition reloaded(InFolder(QStringLiteral("Orders.tyDs")));
    const auto group = reloaded.GetAttribute(QStringLiteral("NotificationEmailDetails")).ToGroup();
    ASSERT_TRUE(group);
    const auto stored = [&](const char *key) {
        return group->GetAttribute(QString::fromLatin1(key)).ToString();
    };
    EXPECT_EQ(QByteArray::fromBase64(stored("NotificationMessageStyles").toLatin1()), styles);
    const QString html = pStrings.DecryptBase64(stored("NotificationMessageHTML"));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<HTML><BODY>"))) << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("</FONT></BODY></HTML>"))) << html.toStdString();
    // The letter's own text is escaped; a paragraph that starts a run carries its alignment.
    EXPECT_TRUE(html.contains(QStringLiteral("<B>&lt;b&gt;</B>&nbsp;&amp;&nbsp;Co\r</FONT><P Align=Center><FONT "
                                             "face='System' size='1' color='#FF0000'>Red</FONT>")))
        << html.toStdString();

    Page()->Initialise(group);
    Open();
    EXPECT_EQ(Letter()->GetText(), text);
    EXPECT_EQ(Letter()->GetStyleData(), styles);
    EXPECT_EQ(Letter()->GetAlignments(), alignments);
    EXPECT_EQ(editor->ToAddress_EF()->Text(), QStringLiteral("{VR:Customer}"));
    EXPECT_EQ(editor->Subject_EF()->Text(), QStringLiteral("Order"));
    Letter()->Select(5, 3);
    EXPECT_TRUE(Letter()->SelBold());
    EXPECT_TRUE(editor->Style_BV(1)->isChecked());
    Letter()->Select(14, 3);
    EXPECT_EQ(Letter()->SelTextColor(), QColor(255, 0, 0));
    EXPECT_FALSE(editor->IsDirty());
    EXPECT_EQ(UndoCaption(), UndoController::kCantUndo);
}

// The ways out: Close and Cancel ask nothing; any other close of a changed template asks, and
// "Save" hands the letter to the page, "Don't Save" drops it. The page's own close asks too.
TEST_F(NotificationEmailEditWindowTest, TheWaysOutAskOnlyWhenAChangeCouldBeLost)
{
    // The sheet shows the detail in two lines, and the text's own stray quote.
    const QString question = QStringLiteral(
        "The notification email template has been changed since it was originally loaded. \nDo you wish to save "
        "those changes before proceeding?'");
    const struct {
        const char *name;
        bool change;
        std::function<void(Window *)> close;
        int answer;
        bool asked;
        bool kept;
    } cases[] = {
        {"Close, unchanged", false, [](Window *w) { w->OK_PB()->click(); }, 0, false, false},
        {"Save button", true, [](Window *w) { w->OK_PB()->click(); }, 0, false, true},
        {"Cancel", true, [](Window *w) { w->Cancel_PB()->click(); }, 0, false, false},
        {"Escape", true, [](Window *w) { QTest::keyClick(w, Qt::Key_Escape); }, 0, false, false},
        {"close box, Save", true, [](Window *w) { w->close(); }, 1, true, true},
        {"close box, Don't Save", true, [](Window *w) { w->close(); }, 2, true, false},
        {"close box, unchanged", false, [](Window *w) { w->close(); }, 1, false, false},
        {"the page closes it, Save", true, [this](Window *) { Page()->TerminateEditorWindow(); }, 1, true, true},
        {"field list emptied, Save", true,
         [this](Window *) { pNotifier.Notify(wizard, QStringLiteral("FieldNames"), QString()); }, 1, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Page()->SetEmailMessage(QStringLiteral("Dear"), {}, {}, {}, {}, {}, {});
        pNotifier.Notify(wizard, QStringLiteral("FieldNames"), QStringLiteral("Amount,City"));
        NotificationEmailPanel::SetEditorMaker([this](NotificationEmailPanel &) -> QWidget * { return Open(); });
        Page()->NotificationMessage_PB()->setEnabled(true);
        Page()->NotificationMessage_PB()->click();
        ASSERT_TRUE(editor);
        ASSERT_EQ(Page()->EditorWindow(), editor.data());
        if (c.change) {
            Letter()->setFocus();
            Letter()->Select(4, 0);
            QTest::keyClicks(Letter(), QStringLiteral(" Sir"));
        }
        pQuestions.clear();
        pAnswer = c.answer;
        c.close(editor);
        TestSupport::WaitFor([this] { return !editor; });
        EXPECT_FALSE(editor);
        EXPECT_EQ(pQuestions.join(QLatin1Char('|')).toStdString(), (c.asked ? question : QString()).toStdString());
        EXPECT_EQ(PageText(), c.kept ? QStringLiteral("Dear Sir") : QStringLiteral("Dear"));
    }
    // An emptied variable list leaves the window open.
    Open();
    pNotifier.Notify(wizard, QStringLiteral("VariableNames"), QString());
    QApplication::processEvents();
    EXPECT_TRUE(editor && editor->isVisible());
}

// The letter prints whole, a page's height at a time, on the program's page setup; a
// cancelled print dialog prints nothing.
TEST_F(NotificationEmailEditWindowTest, TheWholeLetterPrints)
{
    QString text;
    for (int i = 0; i < 150; ++i)
        text += QStringLiteral("Line %1 of the letter\r").arg(i);
    Page()->SetEmailMessage(text, {}, {}, {}, {}, {}, {});
    Open();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("letter.pdf"));
    QPageLayout asked;
    DialogSeam::SetPrintAnswerer([&](const PrintRequest &request) {
        asked = request.printer->pageLayout();
        request.printer->setOutputFormat(QPrinter::PdfFormat);
        request.printer->setOutputFileName(path);
        return true;
    });
    Click(editor->Print_BV());
    EXPECT_TRUE(asked.fullRectPoints() == pPreferences.GetPrinterSetup().fullRectPoints());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    const auto pages = pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page>")
        + pdf.count("/Type /Page ");
    EXPECT_GE(pages, 2);

    QFile::remove(path);
    DialogSeam::SetPrintAnswerer([](const PrintRequest &) { return false; });
    Click(editor->Print_BV());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(editor->IsDirty());
}

// The letter checks its spelling as the user types; a word the page loaded is checked too, and
// neither the marks nor the check count as a change of the template.
TEST_F(NotificationEmailEditWindowTest, TheLetterMarksMisspeltWordsAsTheUserTypes)
{
    ASSERT_TRUE(DictionaryScope::EnglishInstalled()) << "needs the Debian package hunspell-en-us";
    DictionaryScope english;
    Page()->SetEmailMessage(QStringLiteral("Dear {VR:Customer}, your ordr"), {}, {}, {}, {}, {}, {});
    Open();
    EXPECT_TRUE(TestSupport::WaitFor([this] { return MarkedWords(Letter()) == QStringList{"ordr"}; }))
        << MarkedWords(Letter()).join(',').toStdString();
    EXPECT_FALSE(editor->IsDirty());
    QTest::mouseClick(Letter()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    QTest::keyClicks(Letter(), QStringLiteral(" has shiped {VR:OrderNo} today"));
    EXPECT_EQ(MarkedWords(Letter()), QStringList({"ordr", "shiped"}));
    EXPECT_TRUE(editor->IsDirty());
}

// Keeping a letter that refers to variables the definition lacks is allowed, but the user is told
// which ones: the run would fill each with nothing. Names compare as the run finds variables:
// without regard to case, an index naming the list variable, blanks kept.
TEST_F(NotificationEmailEditWindowTest, KeepingTheLetterNamesTheVariablesTheDefinitionLacks)
{
    delete wizard.data();
    DefinitionEditWindow::SetPageMaker([this](int page) -> DefnPanel * {
        if (page == DefinitionEditWindow::kVariablesPage)
            return new VariablesPanel;
        if (page == DefinitionEditWindow::kDatabasePage)
            return new ModePage(&mode);
        return page == DefinitionEditWindow::kNotificationPage ? new NotificationEmailPanel : nullptr;
    });
    const auto variables = pDefinition->GetAttribute(QStringLiteral("VariablesDetails")).ToGroup();
    for (const QString name : {"OrderNo", "Customer", "Items[]"}) {
        auto variable = std::make_shared<VariableParams>(QStringLiteral("VariableDetails"));
        variable->SetAttribute(QStringLiteral("VariableName"), name);
        variable->SetAttribute(QStringLiteral("EmailFieldName"), QStringLiteral("Subject"));
        variables->SetAttribute(name, variable);
    }
    pDefinition->Save();
    wizard = new DefinitionEditWindow(pDefinition.get(), QStringLiteral("Orders"));

    const struct {
        const char *line;
        const char *text;
        const char *unknown;
    } cases[] = {
        {"Subject", "Order {VR:OrderNo} for {VR:customer}", nullptr},
        {"Subject", "Order {VR:OrderNumber}", "OrderNumber"},
        {"To", "{VR:Email}", "Email"},
        {"Cc", "{VR:CUSTOMER}, {VR:Clerk}", "Clerk"},
        {"Letter", "First {VR:Items[1]}, then {VR:items[2]}", nullptr},
        {"Letter", "{VR:Lines[2]} of {VR:Gone} and {VR:gone}, {DB:Amount}", "Lines[2], Gone"},
        // What the run leaves empty although a variable of nearly that name exists.
        {"Letter", "Dear {VR: Customer }, {VR:Order No}", " Customer , Order No"},
        {"Subject", "{VR:Items} of {VR:OrderNo[1]}", "Items, OrderNo[1]"},
        {"To", "{VR:customer }", "customer "},
    };
    const QString warning = QStringLiteral("The notification email refers to variables that this definition does not have (%1).");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + ": " + c.text);
        Page()->SetEmailMessage({}, {}, {}, {}, {}, {}, {});
        Open();
        const QMap<QString, QWidget *> lines = {{"To", editor->ToAddress_EF()},
                                                {"Cc", editor->CcAddress_EF()},
                                                {"Subject", editor->Subject_EF()},
                                                {"Letter", Letter()}};
        QWidget *line = lines.value(QString::fromUtf8(c.line));
        line->setFocus();
        QTest::keyClicks(line, QString::fromUtf8(c.text));
        ASSERT_TRUE(WaitForSave());
        pShown.clear();
        Click(editor->OK_PB());
        EXPECT_TRUE(TestSupport::WaitFor([this] { return !editor; }));
        const QString shown = pShown.join(QLatin1Char('|'));
        if (c.unknown)
            EXPECT_TRUE(shown.contains(warning.arg(QString::fromUtf8(c.unknown)))) << shown.toStdString();
        else
            EXPECT_FALSE(shown.contains(QStringLiteral("Unknown variable"))) << shown.toStdString();
        // Kept all the same.
        QString text, alignments, to, cc, subject;
        QByteArray styles;
        Page()->GetEmailMessage(text, styles, alignments, to, cc, subject);
        EXPECT_TRUE(QStringList({to, cc, subject, text}).contains(QString::fromUtf8(c.text)));
    }
}

// The program's own wiring: the page's button opens this window for its definition editor,
// once; a closed window is made anew from the page's letter.
TEST_F(NotificationEmailEditWindowTest, ThePagesButtonOpensTheTemplateEditor)
{
    DefinitionEditWindow::Register();
    Page()->SetEmailMessage(QStringLiteral("Dear"), {}, {}, {}, {}, {}, {});
    Page()->NotificationMessage_PB()->setEnabled(true);
    Page()->NotificationMessage_PB()->click();
    auto *first = qobject_cast<Window *>(Page()->EditorWindow());
    ASSERT_TRUE(first);
    QPointer<Window> opened = first;
    Page()->NotificationMessage_PB()->click();
    EXPECT_EQ(Page()->EditorWindow(), first);
    EXPECT_EQ(first->Letter_EF()->GetText(), QStringLiteral("Dear"));
    first->close();
    ASSERT_TRUE(TestSupport::WaitFor([&opened] { return !opened; }));
    Page()->NotificationMessage_PB()->click();
    EXPECT_NE(Page()->EditorWindow(), nullptr);
    EXPECT_NE(Page()->EditorWindow(), opened.data());
}

} // namespace NotificationEmailEditWindowTestFile
