/*
 * Drives VariablePanel, the editor for one variable row, through its controls and checks what they
 * show. The kind chosen in EmailFieldName_PM picks one of three stacked pages and turns the
 * refinement controls on or off, and the Extract tick and both patterns decide whether the
 * occurrence slider may be used. Initialise and Save move a row's eleven cells between the linked
 * ExtdListbox and the controls. The fixture links a hidden eleven-column list to an editor in a
 * shown, active window and resets it, so each test starts empty and tied to that list. Script menu
 * entries follow what the hub publishes under UDRFolder::kNotifyName.
 */
#include "VariablesTestSupport.h"

#include "definitions/DefnParams.h"
#include "ui/fieldeditor/RegExFieldEditor.h"
#include "windows/pages/VariablePanel.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <memory>

namespace {

// Caption colour expected for a control that is off; kBlack is the colour for one that is on.
const QColor kGrey(135, 135, 135);

// The editor in a window of its own, linked to a list of rows as the variables page links it.
class VariablePanelTest : public VariablesTestBase {
protected:
    // The list has eleven columns, one per cell that Save writes and Cells reads back. The window
    // must be exposed and active before any test runs, because several tests read
    // QApplication::focusWidget, which stays null while no window of the application has focus.
    void SetUp() override
    {
        VariablesTestBase::SetUp();
        window = new BaseWindow;
        window->resize(400, 300);
        editor = new VariablePanel(window);
        list = new ExtdListbox(window);
        list->SetColumnCount(11);
        list->hide();
        editor->LinkControl(list);
        editor->Reset();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
        QApplication::setActiveWindow(window);
    }
    void TearDown() override
    {
        // Clears the static maker, since the lambda set in the complex-window test captures that
        // test's locals by reference and must not outlive them.
        VariablePanel::SetComplexWindowMaker(nullptr);
        // The panel and list are children of the window, so deleting it frees them too; through
        // the QPointer the delete is of null if the window is already gone.
        delete window.data();
        VariablesTestBase::TearDown();
    }
    // Returns the new row's index as LastIndex gives it, so callers need not count the rows
    // already added.
    int AddRow(const QStringList &cells)
    {
        list->AddRow(cells);
        return list->LastIndex();
    }
    // Loads a row as the page does: with change events off.
    void Load(int row)
    {
        // The old setting is put back rather than set to true, so a caller that already turned
        // change events off keeps them off.
        const bool saved = gAllowChange;
        gAllowChange = false;
        editor->Initialise(row);
        gAllowChange = saved;
    }
    // Reads all eleven columns of a row in column order, the shape Save writes into.
    QStringList Cells(int row) const
    {
        QStringList cells;
        for (int column = 0; column < 11; ++column)
            cells.append(list->Cell(row, column));
        return cells;
    }

    // Guarded so that TearDown deletes null rather than a freed window.
    QPointer<BaseWindow> window;
    VariablePanel *editor = nullptr;
    ExtdListbox *list = nullptr;
};


// Built with no parent and never linked or reset, so its first state is seen apart from the
// fixture's editor.
TEST_F(VariablePanelTest, FreshEditorShowsTheExtractPageWithNothingChosen)
{
    VariablePanel fresh;
    EXPECT_EQ(fresh.size(), QSize(381, 285));
    EXPECT_EQ(fresh.Variable_PP()->currentIndex(), 0);
    EXPECT_EQ(fresh.EmailFieldName_PM()->GetText(), "None");
    for (QCheckBox *box : {fresh.Extract_CB(), fresh.Address_CB(), fresh.Noise_CB()}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        EXPECT_FALSE(box->isChecked());
    }
    EXPECT_EQ(fresh.Occurence_SL()->value(), 1);
    EXPECT_EQ(fresh.Caption_ST(5)->text(), "1st occurence");
    EXPECT_TRUE(fresh.Caption_ST(5)->alignment() & Qt::AlignRight);
    EXPECT_EQ(fresh.Noise_CB()->text(), "Remove leading/trailing spaces && returns from data");

    // Twenty-six entries, two of them separators, the two kinds last.
    QComboBox *fields = fresh.EmailFieldName_PM();
    ASSERT_EQ(fields->count(), 26);
    EXPECT_EQ(fields->itemText(0), "None");
    EXPECT_EQ(fields->itemText(24), "Constant");
    EXPECT_EQ(fields->itemText(25), "Complex");
    int separators = 0;
    for (int row = 0; row < fields->count(); ++row)
        separators += fields->itemText(row) == "-" ? 1 : 0;
    EXPECT_EQ(separators, 2);

    QStringList scripts;
    for (int row = 0; row < fresh.ExtractMethod_PM()->count(); ++row)
        scripts.append(fresh.ExtractMethod_PM()->itemText(row));
    EXPECT_EQ(scripts, QStringList({"None", "-", "Clean Subject", "Ring & Bell", "-", "Edit Scripts..."}));

    // Both pattern menus start with no current entry. OptionsMenuInsertsItsToken relies on this:
    // after each insert the menu goes back to -1, so picking the same entry twice still counts as
    // two choices.
    for (QComboBox *options : {fresh.FSOptionsA_PM(), fresh.FSOptionsB_PM()}) {
        EXPECT_EQ(options->count(), 15);
        EXPECT_EQ(options->currentIndex(), -1);
        EXPECT_EQ(options->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(options->width(), 20);
    }
    EXPECT_EQ(fresh.FSOptionsA_PM()->itemText(13), "^   [Anchors match to the beginning of a line or string]");
    EXPECT_GT(fresh.FSOptionsB_PM()->font().pixelSize(), fresh.FSOptionsA_PM()->font().pixelSize());
}

// The notification comes before the panel is built, so a new panel fills its script menu from the
// list last published. With an empty list, three rows remain and None stays current.
TEST_F(VariablePanelTest, EmptyScriptLibraryLeavesThreeRows)
{
    hub.Notify(nullptr, UDRFolder::kNotifyName, "");
    VariablePanel fresh;
    EXPECT_EQ(fresh.ExtractMethod_PM()->count(), 3);
    EXPECT_EQ(fresh.ExtractMethod_PM()->GetText(), "None");
}

// Every control lies inside its page or the panel, and no two overlap.
TEST_F(VariablePanelTest, ControlsFitTheirPagesWithoutOverlapping)
{
    // The panel and its three stacked pages. Below, the stacked widget, any list and hidden
    // controls are left out of the controls that are checked.
    const QList<QWidget *> parents = {editor, editor->Variable_PP()->widget(0), editor->Variable_PP()->widget(1),
                                      editor->Variable_PP()->widget(2)};
    for (QWidget *parent : parents) {
        QList<QWidget *> controls;
        for (QObject *child : parent->children())
            if (auto *control = qobject_cast<QWidget *>(child); control && control->objectName() != "Variable_PP"
                && !qobject_cast<ExtdListbox *>(control) && control->isVisibleTo(parent))
                controls.append(control);
        // Children of a page use their page's coordinates, so their area is the stacked widget's
        // size placed at the origin.
        const QRect area = parent == editor ? editor->rect() : QRect(QPoint(0, 0), editor->Variable_PP()->size());
        for (QWidget *control : controls) {
            EXPECT_TRUE(area.contains(control->geometry())) << control->objectName().toStdString();
            // An unwrapped label must show its whole text on one line at its own font, or the
            // caption would be cut.
            if (auto *label = qobject_cast<QLabel *>(control); label && !label->wordWrap()) {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                    << label->text().toStdString();
            }
            // Caption_ST is skipped only as the other control. Because intersects is symmetric,
            // each caption is still checked against every other control from its own side, and
            // only two captions are never compared.
            for (QWidget *other : controls)
                if (other != control && other->objectName() != "Caption_ST") {
                    EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                        << control->objectName().toStdString() << " / " << other->objectName().toStdString();
                }
        }
    }
}

// StartString_EF stays off for every kind because the Extract box is never ticked here. For None
// nothing is on and focus is not checked, since the kind moves no focus.
TEST_F(VariablePanelTest, TheKindDecidesPageEnablingCaptionAndFocus)
{
    struct Case {
        const char *kind;
        int page;
        bool extractEnabled, startEnabled, flagsEnabled, captionBlack, nameEnabled;
        const char *focus; // nullptr: unchanged
    };
    const Case cases[] = {
        {"From", 0, true, false, true, true, true, "VariableName_EF"},
        {"Constant", 1, true, false, true, true, true, "Constant_EF"},
        {"Complex", 2, true, false, true, true, true, "Complex_EF"},
        {"Attachments", 0, false, false, false, true, true, "VariableName_EF"},
        {"None", 0, false, false, false, false, false, nullptr},
    };
    // The kinds are chosen in this order, and each one differs from the one before it, starting
    // from None after Reset. So every choice is a real change and must emit Changed at least once.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        QSignalSpy changed(editor, &DefnPanel::Changed);
        Choose(editor->EmailFieldName_PM(), c.kind);
        EXPECT_EQ(editor->Variable_PP()->currentIndex(), c.page);
        EXPECT_EQ(editor->Extract_CB()->isEnabled(), c.extractEnabled);
        EXPECT_EQ(editor->StartString_EF()->isEnabled(), c.startEnabled);
        EXPECT_EQ(editor->Address_CB()->isEnabled(), c.flagsEnabled);
        EXPECT_EQ(editor->Noise_CB()->isEnabled(), c.flagsEnabled);
        EXPECT_EQ(TextColour(editor->Caption_ST(4)), c.captionBlack ? kBlack : kGrey);
        EXPECT_EQ(editor->VariableName_EF()->isEnabled(), c.nameEnabled);
        if (c.focus) {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus);
        }
        EXPECT_GE(changed.size(), 1);
    }
}

TEST_F(VariablePanelTest, ComplexStartsWithTheDefaultScriptAndKeepsItsOwn)
{
    // Fixes the default script's length and its line count; its lines are split by carriage
    // returns.
    EXPECT_EQ(VariablePanel::kDefaultComplexScript.size(), 158);
    EXPECT_EQ(VariablePanel::kDefaultComplexScript.split('\r').size(), 12);
    Choose(editor->EmailFieldName_PM(), "Complex");
    EXPECT_EQ(editor->Complex_EF()->Text(), VariablePanel::kDefaultComplexScript);
    // Its last line can be brought into the box: scrolled as far as it goes, the line's
    // bottom is inside.
    FieldEditor *box = editor->Complex_EF();
    auto *bar = editor->findChild<QScrollBar *>(QStringLiteral("Complex_SB"));
    // With the bar missing or off, the whole script fits unscrolled, so the offset is 0.
    const int scrolled = bar && bar->isEnabled() ? bar->maximum() : 0;
    // Bottom of the last line in box coordinates. For example, with LastLineNo 11, depth 14 and a
    // maximum of 60, it is 3 + 12 * 14 - 60 = 111.
    const int lastBottom = 3 + (box->LastLineNo() + 1) * box->LineDepth() - scrolled;
    EXPECT_LE(lastBottom, box->height()) << "line depth " << box->LineDepth() << ", box " << box->height();
    // Moving the bar moves the script: the box is drawn again at the new place.
    ASSERT_TRUE(bar && bar->isEnabled());
    // Painting now makes the buffer show the top position, and copy() takes a deep copy, so later
    // repaints cannot change the image used for comparison.
    box->repaint();
    const QImage atTop = box->PageBuffer().copy();
    bar->setValue(bar->maximum());
    // The repaint after setValue may come later, so the test polls the buffer instead of comparing
    // it at once.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return box->PageBuffer() != atTop; })) << "the bar moved but the script stood still";
    bar->setValue(0);

    // Switching the kind away and back must keep a script set in code rather than restore the
    // default.
    editor->Complex_EF()->SetText("Print \"x\"");
    Choose(editor->EmailFieldName_PM(), "From");
    Choose(editor->EmailFieldName_PM(), "Complex");
    EXPECT_EQ(editor->Complex_EF()->Text(), "Print \"x\"");
    // The user cannot type into the script; only the complex-variable window sets it.
    QTest::keyClicks(editor->Complex_EF(), "zz");
    EXPECT_EQ(editor->Complex_EF()->Text(), "Print \"x\"");
}

// The slider needs the box ticked and both patterns non-blank; a start pattern alone leaves it
// off.
TEST_F(VariablePanelTest, RefinementSwitchEnablesPatternsAndTheOccurrenceNeedsBoth)
{
    Choose(editor->EmailFieldName_PM(), "Subject");
    Click(editor->Extract_CB());
    ASSERT_TRUE(editor->Extract_CB()->isChecked());
    for (int index : {1, 2, 3})
        EXPECT_EQ(TextColour(editor->Caption_ST(index)), kBlack) << index;
    EXPECT_EQ(QApplication::focusWidget(), editor->StartString_EF());
    EXPECT_TRUE(editor->EndString_EF()->isEnabled());
    EXPECT_TRUE(editor->ExtractMethod_PM()->isEnabled());
    EXPECT_FALSE(editor->Occurence_SL()->isEnabled());

    Type(editor->StartString_EF(), "Order ");
    EXPECT_FALSE(editor->Occurence_SL()->isEnabled());
    Type(editor->EndString_EF(), "\\r");
    ASSERT_TRUE(editor->Occurence_SL()->isEnabled());
    EXPECT_EQ(TextColour(editor->Caption_ST(6)), kBlack);
    editor->Occurence_SL()->setFocus();
    // Two right-arrow steps move the slider from 1 to 3, and the caption gives the ordinal.
    QTest::keyClick(editor->Occurence_SL(), Qt::Key_Right);
    QTest::keyClick(editor->Occurence_SL(), Qt::Key_Right);
    EXPECT_EQ(editor->Caption_ST(5)->text(), "3rd occurence");

    // A pattern of blanks gives the occurrence up.
    Type(editor->EndString_EF(), "   ");
    // Blanking a pattern resets the slider to 1 as well as turning it off.
    EXPECT_EQ(editor->Occurence_SL()->value(), 1);
    EXPECT_FALSE(editor->Occurence_SL()->isEnabled());
    EXPECT_EQ(TextColour(editor->Caption_ST(5)), kGrey);

    // Unticking clears both patterns and resets the script to None, not only disabling them.
    Choose(editor->ExtractMethod_PM(), "Clean Subject");
    Click(editor->Extract_CB());
    EXPECT_EQ(editor->StartString_EF()->Text(), "");
    EXPECT_EQ(editor->EndString_EF()->Text(), "");
    EXPECT_EQ(editor->ExtractMethod_PM()->GetText(), "None");
    EXPECT_FALSE(editor->ExtractMethod_PM()->isEnabled());
    EXPECT_FALSE(editor->StartString_EF()->isEnabled());
    EXPECT_EQ(TextColour(editor->Caption_ST(1)), kGrey);
}

// Choosing None keeps the tick but turns the box and the start pattern off, while the end pattern
// stays on. Choosing a field again restores the start pattern and its menu from the tick that was
// kept.
TEST_F(VariablePanelTest, FieldAfterNoneGivesTheStartPatternBackItsRefinementState)
{
    Choose(editor->EmailFieldName_PM(), "From");
    Click(editor->Extract_CB());
    Choose(editor->EmailFieldName_PM(), "None");
    EXPECT_TRUE(editor->Extract_CB()->isChecked());
    EXPECT_FALSE(editor->Extract_CB()->isEnabled());
    EXPECT_FALSE(editor->StartString_EF()->isEnabled());
    EXPECT_TRUE(editor->EndString_EF()->isEnabled());
    Choose(editor->EmailFieldName_PM(), "To");
    EXPECT_TRUE(editor->Extract_CB()->isEnabled());
    EXPECT_TRUE(editor->StartString_EF()->isEnabled());
    EXPECT_TRUE(editor->FSOptionsA_PM()->isEnabled());
}

// 1, 2 and 3 take st, nd and rd. Every other value up to 99, 11 and 21 among them, takes th, and
// 100 means all occurrences.
TEST_F(VariablePanelTest, OccurrenceCaptionNamesEachValue)
{
    const std::pair<int, const char *> cases[] = {{1, "1st occurence"},  {2, "2nd occurence"},   {3, "3rd occurence"},
                                                  {4, "4th occurence"},  {11, "11th occurence"}, {21, "21th occurence"},
                                                  {99, "99th occurence"}, {100, "all occurences"}};
    for (const auto &[value, caption] : cases) {
        editor->Occurence_SL()->setValue(value);
        EXPECT_EQ(editor->Caption_ST(5)->text(), caption) << value;
    }
}

TEST_F(VariablePanelTest, OptionsMenuInsertsItsTokenAtTheSelectionAndForgetsTheChoice)
{
    Choose(editor->EmailFieldName_PM(), "From");
    Click(editor->Extract_CB());
    Type(editor->StartString_EF(), "abc");
    // Start 1 and length 1 select the b, so the token replaces it and abc becomes a^c.
    editor->StartString_EF()->SetSelStart(1);
    editor->StartString_EF()->SetSelLength(1);
    editor->FSOptionsA_PM()->setCurrentIndex(13);
    EXPECT_EQ(editor->StartString_EF()->Text(), "a^c");
    EXPECT_EQ(editor->FSOptionsA_PM()->currentIndex(), -1);
    // Entry 0 inserts \d at the caret. Because the menu resets to -1 after the first pick, the
    // same entry picked again inserts a second \d.
    editor->FSOptionsA_PM()->setCurrentIndex(0);
    editor->FSOptionsA_PM()->setCurrentIndex(0);
    EXPECT_EQ(editor->StartString_EF()->Text(), "a^\\d\\dc");
    // One undo removes only the last insert, so each insert is its own undo step.
    editor->StartString_EF()->_EditUndo_Action();
    EXPECT_EQ(editor->StartString_EF()->Text(), "a^\\dc");
    // Menu B writes into the end pattern, which is still empty here, so it holds only the token.
    editor->FSOptionsB_PM()->setCurrentIndex(14);
    EXPECT_EQ(editor->EndString_EF()->Text(), "$");
    // Unticked, the fields and their menus are off.
    Click(editor->Extract_CB());
    EXPECT_FALSE(editor->FSOptionsA_PM()->isEnabled());
    EXPECT_FALSE(editor->FSOptionsB_PM()->isEnabled());
}

// Rows in, controls out, and the same cells written back.
TEST_F(VariablePanelTest, RowsLoadIntoTheirKindAndSaveBackUnchanged)
{
    struct Case {
        QStringList cells;
        int page;
    };
    const Case cases[] = {
        {{"Total", "constant", "false", "", "", "None", "1", "false", "false", "12.50\r\u20AC", ""}, 1},
        {{"Sum", "Complex", "false", "", "", "None", "1", "false", "false", "",
          "Dim a as String" + kPilcrow + "Print a"}, 2},
        {{"Sender", "From", "true", "<", ">", "Clean Subject", "1", "true", "false", "", ""}, 0},
        {{"Lines[]", "Body of Email", "true", "Item: ", "\\r", "None", "100", "false", "true", "", ""}, 0},
        {{"Files[]", "Attachments", "false", "", "", "None", "1", "false", "false", "", ""}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cells.join("|").toStdString());
        const int row = AddRow(c.cells);
        // Reset runs with change events off; they are then turned back on, so the spy would see
        // any Changed that Load let through.
        gAllowChange = false;
        editor->Reset();
        gAllowChange = true;
        QSignalSpy changed(editor, &DefnPanel::Changed);
        Load(row);
        EXPECT_EQ(changed.size(), 0);
        EXPECT_EQ(editor->RowNo(), row);
        EXPECT_EQ(editor->Variable_PP()->currentIndex(), c.page);
        EXPECT_EQ(editor->VariableName_EF()->Text(), c.cells[0]);
        EXPECT_TRUE(editor->Complete());
        // Eleven empty cells form a blank row for Save to fill.
        const int copy = AddRow(QStringList(11, QString()));
        editor->Save(copy);
        EXPECT_EQ(Cells(copy).mid(2), c.cells.mid(2));
        // The kind may come back in a different case, as the stored "constant" does, so it is
        // compared in lower case.
        EXPECT_EQ(Cells(copy)[1].toLower(), c.cells[1].toLower());
    }
    // The script's two lines are two lines in the field.
    editor->Reset();
    // Row 2 is the Sum row. Its kPilcrow separators become \r in the field, and nothing from the
    // constant row loaded earlier stays on the Constant page.
    Load(2);
    EXPECT_EQ(editor->Complex_EF()->Text(), "Dim a as String\rPrint a");
    EXPECT_EQ(editor->Constant_EF()->Text(), "");
}

// Judged: loading does not force a stored occurrence to 1 when a pattern is missing; the
// user's edit of a pattern does.
TEST_F(VariablePanelTest, StoredOccurrenceWithoutEndPatternIsKeptUntilThePatternIsEdited)
{
    // A stored occurrence of 3 with an empty end pattern loads as 3 but with the slider off, and
    // Save writes it back unchanged.
    const int row = AddRow({"Third", "Subject", "true", "Re:", "", "None", "3", "false", "false", "", ""});
    Load(row);
    EXPECT_EQ(editor->Occurence_SL()->value(), 3);
    EXPECT_FALSE(editor->Occurence_SL()->isEnabled());
    EXPECT_EQ(TextColour(editor->Caption_ST(5)), kGrey);
    editor->Save();
    EXPECT_EQ(list->Cell(row, 6), "3");

    // A user edit of a pattern checks the patterns again and drops the occurrence to 1.
    Type(editor->StartString_EF(), "Fwd:");
    EXPECT_EQ(editor->Occurence_SL()->value(), 1);
    editor->Save();
    EXPECT_EQ(list->Cell(row, 6), "1");
}

// The name gets a [] ending when the kind is Attachments or the occurrence is 100, and loses it
// otherwise. The field is rewritten as well, so an empty Attachments name becomes [] alone.
TEST_F(VariablePanelTest, StoredNameFollowsTheListRule)
{
    struct Case {
        const char *field;
        int occurence;
        const char *typed, *stored;
    };
    const Case cases[] = {
        {"Attachments", 1, "Files", "Files[]"}, {"Attachments", 1, "", "[]"},     {"From", 1, "Sender[]", "Sender"},
        {"From", 100, "Senders", "Senders[]"},  {"From", 99, "Sender", "Sender"}, {"Attachments", 1, "Files[]", "Files[]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Choose(editor->EmailFieldName_PM(), c.field);
        editor->Occurence_SL()->setValue(c.occurence);
        editor->VariableName_EF()->SetText(c.typed);
        EXPECT_EQ(editor->GetVariableName(), c.stored);
        EXPECT_EQ(editor->VariableName_EF()->Text(), c.stored);
    }
}

// An incomplete variable has kind None or a name that is blank or none in any case. With the box
// ticked it is also incomplete unless a pattern or a script is set. A single space as the end
// pattern counts here, though blanks turn the slider off.
TEST_F(VariablePanelTest, CompleteNeedsAFieldANameAndSomethingToRefineWith)
{
    struct Case {
        const char *field, *name;
        bool refine;
        const char *start, *end, *script;
        bool complete;
    };
    const Case cases[] = {
        {"None", "Sender", false, "", "", "None", false},   {"From", "Sender", false, "", "", "None", true},
        {"From", "   ", false, "", "", "None", false},      {"From", "none", false, "", "", "None", false},
        {"From", "NONE", false, "", "", "None", false},     {"From", "Sender", true, "", "", "None", false},
        {"From", "Sender", true, "<", "", "None", true},    {"From", "Sender", true, "", " ", "None", true},
        {"From", "Sender", true, "", "", "Ring & Bell", true}, {"Constant", "Rate", false, "", "", "None", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + "/" + c.name);
        editor->Reset();
        Choose(editor->EmailFieldName_PM(), c.field);
        if (c.refine) {
            Click(editor->Extract_CB());
            Type(editor->StartString_EF(), c.start);
            Type(editor->EndString_EF(), c.end);
            Choose(editor->ExtractMethod_PM(), c.script);
        }
        editor->VariableName_EF()->SetText(c.name);
        EXPECT_EQ(editor->Complete(), c.complete);
    }
}

// Script names match without regard to case and take the menu's spelling, which is not a change.
// An unknown name is cleared in both the control and the list cell; even with gAllowChange off
// this emits one Changed and records one message in shown.
TEST_F(VariablePanelTest, ValidateDropsAnUnknownScriptSaysSoAndCountsAsAChange)
{
    const int known = AddRow({"Subject", "Subject", "true", "", "", "ring & bell", "1", "false", "false", "", ""});
    const int gone = AddRow({"Sender", "From", "true", "", "", "Old Script", "1", "false", "false", "", ""});
    QSignalSpy changed(editor, &DefnPanel::Changed);
    gAllowChange = false;
    editor->Initialise(known);
    editor->Validate();
    EXPECT_EQ(editor->ExtractMethod_PM()->GetText(), "Ring & Bell");
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(shown.isEmpty());

    editor->Initialise(gone);
    editor->Validate();
    gAllowChange = true;
    EXPECT_EQ(editor->ExtractMethod_PM()->GetText(), "None");
    EXPECT_EQ(list->Cell(gone, 5), "None");
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(shown, QStringList("2;Variable refers to unknown BASIC script;The variable 'Sender' references an "
                                 "unknown BASIC script 'Old Script'. Reference to this script has been removed."));
}

// The values are taken from the controls as they stand: the typed Sum[] is kept as it is, the keys
// come in a fixed order of eleven, and the script's kPilcrow separators become \r.
TEST_F(VariablePanelTest, CurrentValuesAreTheControlsAsTypedWithRealLineEnds)
{
    const int row = AddRow({"Sum", "Complex", "false", "", "", "None", "1", "false", "false", "",
                            "a" + kPilcrow + "b"});
    Load(row);
    editor->VariableName_EF()->SetText("Sum[]");
    const std::shared_ptr<DefnParams> values = editor->CurrentValues();
    EXPECT_EQ(values->GetParamName(), "Variable");
    QStringList keys;
    for (int index = 0; index < values->Count(); ++index)
        keys.append(values->Key(index));
    EXPECT_EQ(keys, QStringList({"VariableName", "EmailFieldName", "ExtractData", "StartExtractString",
                                 "EndExtractString", "ExtractMethod", "ExtractOccurence", "NoiseFlag", "AddressFlag",
                                 "ConstantString", "ComplexString"}));
    EXPECT_EQ(values->GetAttribute("VariableName").ToString(), "Sum[]");
    EXPECT_EQ(values->GetAttribute("ComplexString").ToString(), "a\rb");
    // Reset clears the controls but keeps the row.
    editor->Reset();
    EXPECT_EQ(editor->RowNo(), row);
    EXPECT_EQ(editor->VariableName_EF()->Text(), "");
    EXPECT_EQ(editor->Complex_EF()->Text(), "");
}

// A republished list that still holds the chosen name keeps it. One that drops the name falls back
// to None, and neither case emits Changed.
TEST_F(VariablePanelTest, ScriptMenuKeepsItsChoiceWhenTheLibraryRepublishes)
{
    Choose(editor->EmailFieldName_PM(), "From");
    Click(editor->Extract_CB());
    Choose(editor->ExtractMethod_PM(), "Ring & Bell");
    QSignalSpy changed(editor, &DefnPanel::Changed);
    hub.Notify(nullptr, UDRFolder::kNotifyName, "Another,Clean Subject,Ring & Bell");
    EXPECT_EQ(editor->ExtractMethod_PM()->GetText(), "Ring & Bell");
    hub.Notify(nullptr, UDRFolder::kNotifyName, "Another");
    EXPECT_EQ(editor->ExtractMethod_PM()->GetText(), "None");
    EXPECT_EQ(changed.size(), 0);

    // "Edit Scripts..." goes back to the row shown before.
    hub.Notify(nullptr, UDRFolder::kNotifyName, "Another,Ring & Bell");
    Choose(editor->ExtractMethod_PM(), "Ring & Bell");
    // Edit Scripts... is an action rather than a value, so afterwards the menu shows the entry
    // chosen before it.
    Choose(editor->ExtractMethod_PM(), "Edit Scripts...");
    EXPECT_EQ(editor->ExtractMethod_PM()->GetText(), "Ring & Bell");
}

// The complex-variable window comes from its maker; one at a time, closed by a change of kind.
TEST_F(VariablePanelTest, EditDefinitionShowsOneComplexWindowAndAKindChangeClosesIt)
{
    int made = 0;
    QWidget *given = nullptr;
    // The maker receives the panel and returns the window that the panel keeps as
    // ComplexVariableWindow. A second press while that window is open does not call the maker
    // again.
    VariablePanel::SetComplexWindowMaker([&](VariablePanel *from) -> QWidget * {
        ++made;
        given = from->window();
        auto *complex = new BaseWindow;
        // Lets the panel's closing of the window destroy it, which the QPointer below sees as
        // null.
        complex->setAttribute(Qt::WA_DeleteOnClose);
        return complex;
    });
    Choose(editor->EmailFieldName_PM(), "Complex");
    Click(editor->EditComplex_PB());
    Click(editor->EditComplex_PB());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(given, window.data());
    QPointer<QWidget> complex = editor->ComplexVariableWindow();
    ASSERT_TRUE(complex);
    EXPECT_TRUE(complex->isVisible());

    Choose(editor->EmailFieldName_PM(), "From");
    // Qt deletes a WA_DeleteOnClose window through deleteLater, so the test waits for the event
    // loop instead of checking at once.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return complex.isNull(); }));
    Choose(editor->EmailFieldName_PM(), "Complex");
    Click(editor->EditComplex_PB());
    EXPECT_EQ(made, 2);
    // Closes the second window before TearDown clears the maker.
    editor->CloseComplexVariableWindow();
}

TEST_F(VariablePanelTest, UncompilablePatternIsNamedInTheMessage)
{
    Choose(editor->EmailFieldName_PM(), "Subject");
    Click(editor->Extract_CB());
    Type(editor->StartString_EF(), "Order");
    // An unmatched opening parenthesis fails to compile. One message is recorded, and it quotes
    // the pattern.
    Type(editor->EndString_EF(), "(abc");
    EXPECT_FALSE(editor->PatternsCompile());
    ASSERT_TRUE(errors.GetErrorList());
    const QStringList messages = errors.GetErrorList()->GetMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("2;Invalid search expression;"));
    EXPECT_TRUE(messages[0].contains("(abc")) << messages[0].toStdString();
    // The errors are cleared between checks, so each compile is judged on its own messages.
    errors.Clear();
    // An unmatched closing parenthesis is refused too.
    Type(editor->EndString_EF(), "abc)?");
    EXPECT_FALSE(editor->PatternsCompile());
    errors.Clear();
    // The C++ literal is a backslash followed by r, a regex escape, which compiles.
    Type(editor->EndString_EF(), "\\r");
    EXPECT_TRUE(editor->PatternsCompile());
}

} // namespace
