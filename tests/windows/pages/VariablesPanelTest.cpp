/*
 * Drives VariablesPanel, the page that lists all of a definition's variables beneath a
 * VariablePanel editor, with commands to start a new variable, append, update, remove and run an
 * extraction test. Each test loads a VariablesParams group with change events off, then acts as
 * the user does: presses wrapped in the page's Idle check, row clicks and drag-and-drop. Results
 * are read from the list's eleven columns, the editor's own row number, the names published on the
 * window's hub under VariableNames, and the messages and answers recorded by the support base. The
 * test window comes from a maker set with SetVariableTestMaker, and RecordingTest counts what the
 * page asks of it.
 */
#include "VariablesTestSupport.h"

#include "definitions/Definition.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "platform/CancelException.h"
#include "platform/UserCancel.h"
#include "ui/base/VariableNameListBox.h"
#include "ui/fieldeditor/RegExFieldEditor.h"
#include "windows/pages/VariablePanel.h"
#include "windows/pages/VariablesPanel.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace {


// A variable test that only says whether it runs, and what was asked of it.
class RecordingTest : public VariableTest {
public:
    void Run() override
    {
        ++runs;
        running = true;
    }
    // The page reads whether the test is still running only through IsRunning, so tests set
    // running to false to mark the test finished.
    bool IsRunning() const override { return running; }
    void Close() override { ++closes; }
    int runs = 0;
    int closes = 0;
    bool running = false;
};

// The page in an editor window of its own, with a list of "VariableNames" on that window's hub.
class VariablesPanelTest : public VariablesTestBase {
protected:
    // The names list box is kept at 1 by 1 and lowered so it does not cover the page. As the
    // window's hub listener for VariableNames, it receives each list the page publishes.
    // gCancelled is reset so one test's cancel cannot leak into the next.
    void SetUp() override
    {
        VariablesTestBase::SetUp();
        window = new BaseWindow;
        window->resize(384, 460);
        page = new VariablesPanel(window);
        names = new VariableNameListBox(window);
        names->ParentNotifyName = "VariableNames";
        names->setGeometry(0, 0, 1, 1);
        names->lower();
        hub.AddAndLoadListener(window, names, QString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
        QApplication::setActiveWindow(window);
        gCancelled = false;
    }
    void TearDown() override
    {
        // The maker lambda captures the test's locals by reference, so it is cleared before they
        // go out of scope.
        VariablesPanel::SetVariableTestMaker(nullptr);
        delete window.data();
        gCancelled = false;
        VariablesTestBase::TearDown();
    }

    // A stored variable of the definition's group, keys in the page's order.
    static std::shared_ptr<VariableParams> Variable(const QStringList &keysAndValues)
    {
        // Keys and values are read two at a time; a trailing key with no value is ignored.
        auto variable = std::make_shared<VariableParams>("VariableDetails");
        for (int i = 0; i + 1 < keysAndValues.size(); i += 2)
            variable->SetAttribute(keysAndValues[i], keysAndValues[i + 1]);
        return variable;
    }
    // Extracted variables, one per name, reading the subject between "<" and ">".
    std::shared_ptr<DefnParams> Load(const QStringList &variableNames)
    {
        // Each variable is stored under its name as the key and given only a name, the Subject
        // kind and both patterns. Loading supplies the other keys.
        auto group = std::make_shared<VariablesParams>("VariablesDetails");
        for (const QString &name : variableNames)
            group->SetAttribute(name, Variable({"VariableName", name, "EmailFieldName", "Subject", "StartExtractString",
                                                "<", "EndExtractString", ">"}));
        Initialise(group);
        return group;
    }
    void Initialise(std::shared_ptr<DefnParams> group)
    {
        // Change events are off while loading, so Initialise raises no Changed and leaves the page
        // unchanged.
        gAllowChange = false;
        page->Initialise(std::move(group));
        gAllowChange = true;
    }
    QStringList Column(int column) const
    {
        QStringList cells;
        for (int row = 0; row < List()->ListCount(); ++row)
            cells.append(List()->Cell(row, column));
        return cells;
    }
    ExtdListbox *List() const { return page->Variable_LB(); }
    VariablePanel *Editor() const { return page->SelectedVariable_PN(); }
    // What the hub holds for this window under VariableNames, which the tests expect as a
    // comma-joined list of names.
    QString Published() { return hub.GetListenerData(window, QStringLiteral("VariableNames")); }
    // A press of a command, as the user makes it; the editor window's idle check runs after it.
    void Press(QPushButton *button)
    {
        // Idle before the click sets which buttons are on, so the assert sees what a user could
        // press; Idle after it runs the check that follows a real press.
        page->Idle();
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        Click(button);
        page->Idle();
    }
    // The user types a new variable into the editor.
    void Enter(const QString &field, const QString &name)
    {
        Choose(Editor()->EmailFieldName_PM(), field);
        Type(Editor()->VariableName_EF(), name);
    }
    // The user drops the row at the place of another row's upper or lower half.
    void DropRow(int from, int onto, bool lowerHalf)
    {
        QMimeData data;
        // The payload names the source list by its address, then a colon, then the row, for
        // example <address>:0 for row 0.
        data.setData("application/x-tillerby-variable-row",
                     (QString::number(quintptr(List())) + ":" + QString::number(from)).toUtf8());
        const QRect target = List()->visualItemRect(List()->topLevelItem(onto));
        // Ten pixels in from the left and two inside the top or bottom edge, so the point falls in
        // the chosen half of the target row.
        const QPointF at(target.left() + 10, lowerHalf ? target.bottom() - 2 : target.top() + 2);
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(List()->viewport(), &enter);
        // If the list does not accept the enter event it did not recognise the payload, and the
        // move and drop would prove nothing.
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(List()->viewport(), &move);
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(List()->viewport(), &drop);
    }

    QPointer<BaseWindow> window;
    VariablesPanel *page = nullptr;
    VariableNameListBox *names = nullptr;
};

// The text between the group's tags, as the definition file holds it.
QByteArray VariablesSection(const QByteArray &file)
{
    // For "...<VariablesDetails>x</VariablesDetails>" it gives "<VariablesDetails>x". The opening
    // tag is kept and the closing one left off, and if either tag is missing the result is empty.
    const qsizetype start = file.indexOf("<VariablesDetails>");
    const qsizetype end = file.indexOf("</VariablesDetails>");
    return start < 0 || end < 0 ? QByteArray() : file.mid(start, end - start);
}

TEST_F(VariablesPanelTest, PageLaysOutTheEditorAboveTheCommandsAndTheList)
{
    EXPECT_EQ(page->size(), QSize(384, 460));
    EXPECT_EQ(Editor()->geometry(), QRect(2, 2, 380, 283));
    EXPECT_EQ(page->List_RR()->geometry(), QRect(2, 300, 380, 158));
    const std::pair<QPushButton *, const char *> buttons[] = {{page->NewVariable_BP(), "New"},
                                                              {page->AddVariable_BP(), "Append"},
                                                              {page->UpdateVariable_BP(), "Update"},
                                                              {page->DeleteVariable_BP(), "Remove"},
                                                              {page->VarTest_PB(), "Test Extraction"}};
    int top = 0;
    for (const auto &[button, caption] : buttons) {
        EXPECT_EQ(button->text(), caption);
        EXPECT_GT(button->y(), top);
        top = button->y();
        // Eight pixels are allowed beyond the caption's width, so each caption is shown whole with
        // room around it.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width()) << caption;
        EXPECT_FALSE(button->geometry().intersects(List()->geometry()));
        EXPECT_TRUE(page->List_RR()->rect().contains(button->geometry()));
    }
    EXPECT_TRUE(page->List_RR()->rect().contains(List()->geometry()));
    EXPECT_EQ(List()->ColumnCount(), 11);
    EXPECT_FALSE(List()->HasHeading());
    // The name column spans at least the visible width, so it alone is seen.
    EXPECT_GE(List()->columnWidth(0), List()->viewport()->width() - 2);

    // Only the list grows with the page.
    page->resize(484, 560);
    EXPECT_EQ(List()->size(), QSize(343, 238));
    EXPECT_EQ(page->NewVariable_BP()->pos(), buttons[0].first->pos());
}

TEST_F(VariablesPanelTest, DefinitionVariablesLoadAndSaveBackByteForByte)
{
    // The fixture is written to a real file in a temporary folder, so Definition reads it as it
    // would read a stored definition.
    QTemporaryDir folder;
    const QString file = folder.filePath("Variables.tyDs");
    const QByteArray stored = TestSupport::ReadFixture("windows/variables-page.tyDs");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(stored);
    }
    Definition definition(file);
    const std::shared_ptr<DefnParams> group = definition.GetAttribute("VariablesDetails").ToGroup();
    ASSERT_NE(group, nullptr);
    QSignalSpy changed(page, &DefnPanel::Changed);
    Initialise(group);

    EXPECT_EQ(Column(0), QStringList({"OrderNo", "Items[]", "Rate", "Total", "Sender"}));
    EXPECT_EQ(Column(2), QStringList({"true", "true", "false", "false", "false"}));
    EXPECT_EQ(Column(6), QStringList({"2", "100", "1", "1", "1"}));
    EXPECT_EQ(List()->Cell(3, 10), "Dim a as String" + kPilcrow + "a = {VR:OrderNo} + \"]]>\"" + kPilcrow + "Print a");
    // Loading selects no row, so the editor is tied to none.
    EXPECT_EQ(List()->ListIndex(), -1);
    EXPECT_EQ(Published(), "OrderNo,Items[],Rate,Total,Sender");
    EXPECT_EQ(names->topLevelItemCount(), 5);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(page->VariableChanged());
    EXPECT_TRUE(page->Complete());

    // Save returns the loaded group itself, both times. Written back, the group's text must match
    // the stored section exactly, including the script that contains ]]>.
    EXPECT_EQ(page->Save(), group);
    EXPECT_EQ(page->Save(), group);
    const QByteArray written = definition.SaveAsXML().toUtf8();
    EXPECT_EQ(VariablesSection(written).toStdString(), VariablesSection(stored).toStdString());
}

// A is ticked but has no pattern and no real script, so its tick is cleared and its occurrence
// becomes 1. B is unticked but has a start pattern, so it is ticked; C is ticked by its script
// alone. A script of None or no script gives an empty cell, while C keeps its lower-case spelling
// because loading does not check it. Flag text is read with case ignored.
TEST_F(VariablesPanelTest, LoadingDerivesRefinementAndReadsFlagsIgnoringCase)
{
    auto group = std::make_shared<VariablesParams>("VariablesDetails");
    group->SetAttribute("A", Variable({"VariableName", "A", "EmailFieldName", "From", "ExtractData", "true",
                                       "StartExtractString", "", "EndExtractString", "", "ExtractMethod", "None",
                                       "ExtractOccurence", "4", "AddressFlag", "TRUE", "NoiseFlag", "yes"}));
    group->SetAttribute("B", Variable({"VariableName", "B", "EmailFieldName", "To", "ExtractData", "false",
                                       "StartExtractString", "<"}));
    group->SetAttribute("C", Variable({"VariableName", "C", "EmailFieldName", "Subject", "ExtractMethod", "ring & bell"}));
    Initialise(group);
    const QStringList expected[] = {
        {"A", "From", "false", "", "", "", "1", "true", "false", "", ""},
        {"B", "To", "true", "<", "", "", "1", "false", "false", "", ""},
        {"C", "Subject", "true", "", "", "ring & bell", "1", "false", "false", "", ""},
    };
    for (int row = 0; row < 3; ++row) {
        QStringList cells;
        for (int column = 0; column < 11; ++column)
            cells.append(List()->Cell(row, column));
        EXPECT_EQ(cells, expected[row]) << row;
    }
    // The copy for test windows carries every key of every row, whatever its kind.
    const std::shared_ptr<DefnParams> values = page->CurrentValues();
    EXPECT_EQ(values->GetParamName(), "Variables");
    EXPECT_NE(values, group);
    ASSERT_EQ(values->Count(), 3);
    EXPECT_EQ(values->GetAttribute("B").ToGroup()->Count(), 11);

    // An empty group leaves the names as they were published.
    Initialise(std::make_shared<VariablesParams>("VariablesDetails"));
    EXPECT_EQ(List()->ListCount(), 0);
    EXPECT_EQ(Published(), "A,B,C");
    // Without a group the page saves into a group of its own.
    Initialise(nullptr);
    EXPECT_EQ(page->Save()->GetParamName(), "Variables");
    EXPECT_NE(page->Save(), group);
}

TEST_F(VariablesPanelTest, AppendAddsOrOverwritesByNameAndPublishesTheNames)
{
    Load({"Sender"});
    QSignalSpy changed(page, &DefnPanel::Changed);
    Press(page->NewVariable_BP());
    Enter("Subject", "Topic");
    Press(page->AddVariable_BP());
    EXPECT_EQ(Column(0), QStringList({"Sender", "Topic"}));
    EXPECT_EQ(List()->Cell(1, 1), "Subject");
    EXPECT_EQ(List()->ListIndex(), 1);
    EXPECT_EQ(Published(), "Sender,Topic");
    // One Changed for the append. The new row is selected and counts as the editor's own, so
    // nothing is unsaved and Update stays off.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(page->VariableChanged());
    EXPECT_FALSE(page->UpdateVariable_BP()->isEnabled());

    struct Case {
        const char *name;
        const char *answer; // nullptr: no question
        QStringList rows;
        const char *fieldOfTopic;
    };
    // TOPIC differs from Topic only in case, so it counts as the same name and asks. Cancel keeps
    // the old row; Overwrite replaces row 1 in place with the kind To. Sender[] differs from
    // Sender by its list ending, so it is appended without a question.
    const Case cases[] = {
        {"TOPIC", "Cancel", {"Sender", "Topic"}, "Subject"},
        {"TOPIC", "Overwrite", {"Sender", "TOPIC"}, "To"},
        {"Sender[]", nullptr, {"Sender", "TOPIC", "Sender[]"}, "To"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused append leaves the edits unsaved: New asks about them first.
        if (page->VariableChanged())
            answers = QStringList("Don't Save");
        Press(page->NewVariable_BP());
        asked.clear();
        answers = c.answer ? QStringList(c.answer) : QStringList();
        // Names ending in [] use Attachments, whose rule keeps the ending.
        Enter(QString(c.name).endsWith("[]") ? "Attachments" : "To", c.name);
        Press(page->AddVariable_BP());
        EXPECT_EQ(asked.size(), c.answer ? 1 : 0);
        if (c.answer) {
            EXPECT_EQ(asked[0], "A variable of the same name (" + QString(c.name)
                                    + ")  already exists in the list below. Do you want to overwrite the existing "
                                      "variable?");
        }
        EXPECT_EQ(Column(0), c.rows);
        EXPECT_EQ(List()->Cell(1, 1), c.fieldOfTopic);
        // The hub passes a list on only when it differs other than in case.
        EXPECT_EQ(Published().toLower(), c.rows.join(",").toLower());
    }
    // The last append selected its own new row, 2.
    EXPECT_EQ(List()->ListIndex(), 2);
}

TEST_F(VariablesPanelTest, UpdateWritesTheEditorsOwnRowAndARefusalKeepsTheEdits)
{
    Load({"Sender", "Topic", "Date"});
    ClickRow(List(), 1);

    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "Topic");
    EXPECT_FALSE(page->VariableChanged());

    // Its own unchanged name does not clash.
    Choose(Editor()->EmailFieldName_PM(), "Cc");
    // Updating a row to its own name does not clash and shows no message.
    Press(page->UpdateVariable_BP());
    EXPECT_EQ(List()->Cell(1, 1), "Cc");
    EXPECT_TRUE(shown.isEmpty());

    // Another row's name is refused; the edits and the selection stay.
    Type(Editor()->VariableName_EF(), "sender");
    Press(page->UpdateVariable_BP());
    EXPECT_EQ(shown, QStringList("2;Variable name already in use;You are attempting to use a variable name that is "
                                 "already in use (sender). You must use a unique name."));
    EXPECT_EQ(Column(0), QStringList({"Sender", "Topic", "Date"}));
    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "sender");
    EXPECT_EQ(List()->ListIndex(), 1);
    EXPECT_TRUE(page->VariableChanged());
    EXPECT_TRUE(page->UpdateVariable_BP()->isEnabled());

    // After New no row is the editor's own: a press before the idle check writes nothing.
    Type(Editor()->VariableName_EF(), "Topic2");
    // Pressed without Idle: New has left the editor with no row of its own, and Update, still on
    // from before, writes no row.
    Click(page->NewVariable_BP());
    answers = QStringList("Don't Save");
    Enter("Bcc", "Hidden");
    ASSERT_TRUE(page->UpdateVariable_BP()->isEnabled());
    Click(page->UpdateVariable_BP());
    EXPECT_EQ(Column(0), QStringList({"Sender", "Topic", "Date"}));
    EXPECT_EQ(Column(1), QStringList({"Subject", "Cc", "Subject"}));
}

TEST_F(VariablesPanelTest, RemoveSelectsTheNextRowAndIsRefusedWhileReferenced)
{
    struct Case {
        int remove;
        QStringList rows;
        int selected;
    };
    // Removing the last row selects the row that is now last; removing row 1 selects the row that
    // moved up into its place. The editor loads the selected row.
    const Case cases[] = {{4, {"A", "B", "C", "D"}, 3}, {1, {"A", "C", "D", "E"}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remove);
        Load({"A", "B", "C", "D", "E"});
        ClickRow(List(), c.remove);
        Press(page->DeleteVariable_BP());
        EXPECT_EQ(Column(0), c.rows);
        EXPECT_EQ(List()->ListIndex(), c.selected);
        EXPECT_EQ(Editor()->VariableName_EF()->Text(), c.rows[c.selected]);
        EXPECT_EQ(Published(), c.rows.join(","));
    }
    Load({"Only"});
    ClickRow(List(), 0);
    Press(page->DeleteVariable_BP());
    EXPECT_EQ(List()->ListCount(), 0);
    EXPECT_EQ(List()->ListIndex(), -1);
    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "");

    // A press that comes after New but before the idle check removes nothing.
    Load({"A", "B"});
    ClickRow(List(), 0);
    // Idle first so Remove is on; New then leaves no row selected, and the press without Idle
    // removes nothing and emits no Changed.
    page->Idle();
    Click(page->NewVariable_BP());
    QSignalSpy changed(page, &DefnPanel::Changed);
    Click(page->DeleteVariable_BP());
    EXPECT_EQ(Column(0), QStringList({"A", "B"}));
    EXPECT_EQ(changed.size(), 0);
}

TEST_F(VariablesPanelTest, ReferencesFromComplexScriptsAndTheLetterBlockRemoval)
{
    auto group = std::make_shared<VariablesParams>("VariablesDetails");
    group->SetAttribute("Items[]", Variable({"VariableName", "Items[]", "EmailFieldName", "Attachments"}));
    group->SetAttribute("Sender", Variable({"VariableName", "Sender", "EmailFieldName", "From"}));
    group->SetAttribute("Topic", Variable({"VariableName", "Topic", "EmailFieldName", "Subject"}));
    // Self refers to itself and to Items with an index. An indexed reference still blocks removing
    // Items[], and the message names the variable without its ending.
    group->SetAttribute("Self", Variable({"VariableName", "Self", "EmailFieldName", "complex", "ComplexString",
                                          "Print {VR:Self}" + kPilcrow + "Print {VR:Items[2]}"}));
    Initialise(group);
    // The email text refers to Sender, which blocks removing that row. Topic is referred to by
    // nothing and goes.
    page->SetEmailTextSource([] { return QStringLiteral("Dear {VR:Sender},"); });
    struct Case {
        int row;
        const char *message; // nullptr: removed
    };
    const Case cases[] = {
        {0, "2;Unable to delete variable 'Items'.;Tillerby is unable to delete variable 'Items' because it is "
            "referenced by at least one complex variable. Please remove all references and then try again."},
        {1, "2;Unable to delete variable 'Sender'.;Tillerby is unable to delete variable 'Sender' because it is "
            "referenced from within the notification email. Please remove all references and then try again."},
        {2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        shown.clear();
        const int before = List()->ListCount();
        ClickRow(List(), c.row);
        Press(page->DeleteVariable_BP());
        EXPECT_EQ(shown, c.message ? QStringList(c.message) : QStringList());
        EXPECT_EQ(List()->ListCount(), c.message ? before : before - 1);
    }
    // A complex variable that refers to itself can go.
    ClickRow(List(), 2);
    ASSERT_EQ(List()->Cell(2, 0), "Self");
    Press(page->DeleteVariable_BP());
    EXPECT_EQ(Column(0), QStringList({"Items[]", "Sender"}));
}

// With unsaved edits, clicking another row asks first and offers Append, Don't Save and Update.
// Don't Save drops the edits, so row 0 stays Subject, and C loads. Update writes row 2 and then
// loads the clicked row 1.
TEST_F(VariablesPanelTest, UnsavedEditsAreAskedAboutBeforeAnotherRowLoads)
{
    Load({"A", "B", "C"});
    ClickRow(List(), 0);
    Choose(Editor()->EmailFieldName_PM(), "To");
    answers = QStringList("Don't Save");
    ClickRow(List(), 2);
    ASSERT_EQ(offered, QStringList("Append,Don't Save,Update"));
    EXPECT_TRUE(asked[0].startsWith("The currently loaded variable has been changed since it was originally loaded."));
    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "C");
    EXPECT_EQ(List()->Cell(0, 1), "Subject");

    Choose(Editor()->EmailFieldName_PM(), "Cc");
    answers = QStringList("Update");
    ClickRow(List(), 1);
    EXPECT_EQ(List()->Cell(2, 1), "Cc");
    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "B");
    EXPECT_EQ(List()->ListIndex(), 1);
    EXPECT_FALSE(page->VariableChanged());

    // A new variable has no row of its own: it can be appended or dropped, not updated.
    offered.clear();
    // After New the editor has no row, so only Append and Don't Save are offered. Append adds When
    // at the end and then loads row 0.
    Press(page->NewVariable_BP());
    Enter("Date", "When");
    answers = QStringList("Append");
    ClickRow(List(), 0);
    EXPECT_EQ(offered, QStringList("Append,Don't Save"));
    EXPECT_EQ(Column(0), QStringList({"A", "B", "C", "When"}));
    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "A");
    EXPECT_EQ(List()->ListIndex(), 0);
}

TEST_F(VariablesPanelTest, ARefusedAnswerKeepsTheEditedVariableAndItsRow)
{
    struct Case {
        const char *name;
        bool pattern; // the start pattern is typed, otherwise the name
        const char *typed;
        const char *answer;
        const char *message;
        const char *kept; // the name the editor shows: a list ending the field does not call for goes
    };
    // Each chosen answer fails its own checks and shows one message. The clicked row then does not
    // load, New is refused, and CheckVariable returns false until Don't Save is answered. A name
    // typed as [] alone is shown empty, because the kind From does not call for the ending.
    const Case cases[] = {
        {"Update to a name in use", false, "c", "Update", "2;Variable name already in use;", "c"},
        {"Append with a forbidden character", false, "a,b", "Append", "2;Invalid variable name;", "a,b"},
        {"Update with a pattern that does not compile", true, "Order [", "Update", "2;", "A"},
        {"Append without a name", false, "", "Append", "2;Variable incomplete;", ""},
        {"Update to a list ending alone", false, "[]", "Update", "2;Variable incomplete;", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load({"A", "B", "C"});
        ClickRow(List(), 0);
        Type(c.pattern ? Editor()->StartString_EF() : Editor()->VariableName_EF(), QString::fromUtf8(c.typed));
        const QString edited = QString::fromUtf8(c.kept);
        ASSERT_TRUE(page->VariableChanged());
        shown.clear();
        answers = QStringList(c.answer);
        ClickRow(List(), 1);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(c.message)) << shown[0].toStdString();
        // The clicked row is not loaded over the edits, and nothing was stored.
        EXPECT_EQ(Column(0), QStringList({"A", "B", "C"}));
        EXPECT_EQ(List()->ListIndex(), 0);
        EXPECT_EQ(Editor()->RowNo(), 0);
        EXPECT_EQ(Editor()->VariableName_EF()->Text(), edited);
        EXPECT_TRUE(page->VariableChanged());
        // "New" is refused the same way.
        shown.clear();
        answers = QStringList(c.answer);
        Click(page->NewVariable_BP());
        EXPECT_EQ(shown.size(), 1);
        EXPECT_EQ(Editor()->VariableName_EF()->Text(), edited);
        EXPECT_EQ(List()->ListIndex(), 0);
        // The wizard asks the same before it leaves the page or closes, and is told to stay.
        answers = QStringList(c.answer);
        EXPECT_FALSE(page->CheckVariable());
        EXPECT_TRUE(page->VariableChanged());
        answers = QStringList("Don't Save");
        EXPECT_TRUE(page->CheckVariable());
    }
}

TEST_F(VariablesPanelTest, DraggedRowKeepsTheEditorsRowWithItsVariable)
{
    Load({"A", "B", "C"});
    ClickRow(List(), 0);
    QSignalSpy changed(page, &DefnPanel::Changed);
    // A dropped on C's lower half goes below C. The editor's row follows A from 0 to 2, and the
    // move emits one Changed.
    DropRow(0, 2, true);
    EXPECT_EQ(Column(0), QStringList({"B", "C", "A"}));
    EXPECT_EQ(List()->ListIndex(), 2);
    EXPECT_EQ(Editor()->RowNo(), 2);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "A");

    // Update after the move writes the moved variable, not the one now standing at its old place.
    Choose(Editor()->EmailFieldName_PM(), "Cc");
    Press(page->UpdateVariable_BP());
    EXPECT_EQ(Column(0), QStringList({"B", "C", "A"}));
    EXPECT_EQ(Column(1), QStringList({"Subject", "Subject", "Cc"}));

    // Another row moved past the editor's shifts it too.
    DropRow(0, 2, true);
    EXPECT_EQ(Column(0), QStringList({"C", "A", "B"}));
    EXPECT_EQ(Editor()->RowNo(), 1);
    DropRow(2, 0, false);
    EXPECT_EQ(Column(0), QStringList({"B", "C", "A"}));
    EXPECT_EQ(Editor()->RowNo(), 2);
}

TEST_F(VariablesPanelTest, IdleEnablesTheCommandsAndTheTestKeepsThePageWhileItRuns)
{
    Load({"A"});
    // With no row selected only New is on. A selected row turns on Append, Remove and the test,
    // while Update waits for an edit.
    page->Idle();
    EXPECT_TRUE(page->NewVariable_BP()->isEnabled());
    EXPECT_FALSE(page->AddVariable_BP()->isEnabled());
    EXPECT_FALSE(page->UpdateVariable_BP()->isEnabled());
    EXPECT_FALSE(page->DeleteVariable_BP()->isEnabled());
    EXPECT_FALSE(page->VarTest_PB()->isEnabled());
    ClickRow(List(), 0);
    page->Idle();
    EXPECT_TRUE(page->AddVariable_BP()->isEnabled());
    EXPECT_FALSE(page->UpdateVariable_BP()->isEnabled());
    EXPECT_TRUE(page->DeleteVariable_BP()->isEnabled());
    EXPECT_TRUE(page->VarTest_PB()->isEnabled());

    // With no test registered the command starts nothing.
    Press(page->VarTest_PB());
    EXPECT_NO_THROW(page->TerminateVariableTestWindow());

    std::shared_ptr<RecordingTest> test;
    QWidget *given = nullptr;
    VariablesPanel::SetVariableTestMaker([&](QWidget *definitionWindow) {
        given = definitionWindow;
        test = std::make_shared<RecordingTest>();
        return test;
    });
    // The maker gets the editor window. While the test runs, its button is off, and terminating
    // without the window-closing flag throws CancelException and closes nothing.
    Press(page->VarTest_PB());
    ASSERT_TRUE(test);
    EXPECT_EQ(given, window.data());
    EXPECT_EQ(test->runs, 1);
    EXPECT_FALSE(page->VarTest_PB()->isEnabled());
    EXPECT_THROW(page->TerminateVariableTestWindow(), CancelException);
    EXPECT_EQ(test->closes, 0);
    // The editor window closing stops the test instead of raising.
    EXPECT_NO_THROW(page->TerminateVariableTestWindow(true));
    EXPECT_TRUE(gCancelled);
    EXPECT_EQ(test->closes, 1);
    page->Idle();
    EXPECT_TRUE(page->VarTest_PB()->isEnabled());

    // A finished test is closed and dropped; the next press makes a new one.
    Press(page->VarTest_PB());
    std::shared_ptr<RecordingTest> second = test;
    second->running = false;
    page->Idle();
    Press(page->VarTest_PB());
    EXPECT_EQ(second->runs, 2);
    second->running = false;
    page->TerminateVariableTestWindow();
    EXPECT_EQ(second->closes, 1);
}

TEST_F(VariablesPanelTest, ReturnPressesOnlyTheFocusedCommand)
{
    Load({"A", "B"});
    ClickRow(List(), 1);
    page->Idle();
    page->DeleteVariable_BP()->setFocus();
    // Return presses only a command that has focus. Once focus moves to the list no command is the
    // default, so Return there presses nothing.
    EXPECT_TRUE(page->DeleteVariable_BP()->isDefault());
    QTest::keyClick(page->DeleteVariable_BP(), Qt::Key_Return);
    EXPECT_EQ(Column(0), QStringList({"A"}));
    List()->setFocus();
    EXPECT_FALSE(page->DeleteVariable_BP()->isDefault());
    page->Idle();
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(Column(0), QStringList({"A"}));
    // Not "New" either, which would have cleared the editor.
    EXPECT_EQ(Editor()->VariableName_EF()->Text(), "A");
    for (QPushButton *button : page->List_RR()->findChildren<QPushButton *>())
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
}

TEST_F(VariablesPanelTest, NamesThatBreakReferencesAndPatternsThatDoNotCompileAreRefused)
{
    Load({"A"});
    // Each name holds a character that would break a reference: a comma, braces, a bracketed
    // index, or a lone closing bracket.
    const char *badNames[] = {"a,b", "{x}", "Items[1]", "x]"};
    for (const char *name : badNames) {
        SCOPED_TRACE(name);
        shown.clear();
        Press(page->NewVariable_BP());
        Enter("From", name);
        Press(page->AddVariable_BP());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith("2;Invalid variable name;The variable name (" + QString(name) + ")"));
        EXPECT_EQ(Column(0), QStringList({"A"}));
    }
    shown.clear();
    Press(page->NewVariable_BP());
    Enter("Subject", "Order");
    Click(Editor()->Extract_CB());
    // The unescaped bracket does not compile, and the message quotes the pattern. Escaped as \[,
    // the same text compiles and the append goes through.
    Type(Editor()->StartString_EF(), "Order [");
    Press(page->AddVariable_BP());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("(Order [)")) << shown[0].toStdString();
    EXPECT_EQ(Column(0), QStringList({"A"}));
    Type(Editor()->StartString_EF(), "Order \\[");
    Press(page->AddVariable_BP());
    EXPECT_EQ(Column(0), QStringList({"A", "Order"}));
}

} // namespace
