/*
 * Tests the Find window against TextFindControl, a fake IFindControl over one string with a
 * start-and-length selection. RunFindWindow installs a DialogSeam answerer that runs inside
 * ShowModal: it shows the window, runs the test's steps and then waits for the window to close.
 * The fake notes each action call together with whether the window was visible at that moment,
 * which shows whether an action ran before or after the close. States encodes the enabled state of
 * four controls as a string of 1s and 0s. The tests cover enabling rules, read-only mode, loading
 * and keeping settings, the action buttons (parameterised) and layout on resize.
 */
#include "TestSupport.h"
#include "platform/DialogSeam.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "ui/fieldeditor/FindWindow.h"
#include "ui/undo/FindDetails.h"
#include "ui/undo/IFindControl.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A plain text with a selection that finds and replaces by the editors' rule, and notes what
// the window asked of it and whether the window was still open at that moment.
class TextFindControl : public IFindControl {
public:
    void FindText() override
    {
        Note(QStringLiteral("FindText"));
        Search();
    }
    FindDetails *GetFindDetails() override { return &Details; }
    void ReplaceAllText() override
    {
        Note(QStringLiteral("ReplaceAllText"));
        // Wrap is turned off for the loop so that the search stops at the end of the text rather
        // than wrapping back round; the user's setting is put back afterwards.
        const bool wrap = Details.GetWrapSearch();
        Details.SetWrapSearch(false);
        // The loop starts from the top with an empty selection.
        SelStart = SelLength = 0;
        // Each pass replaces one hit.
        for (int hit; (hit = Details.Search(Text, SelStart, GetSelText())) >= 0;) {
            Text.replace(hit, Details.GetTargetText().size(), Details.GetReplaceText());
            // The search resumes after the inserted text. With "cat concat cat", whole words on
            // and "dog" as the replacement, the hits are at 0 and 11, giving "dog concat dog" with
            // SelStart 11 + 3 = 14.
            SelStart = hit + Details.GetReplaceText().size();
        }
        Details.SetWrapSearch(wrap);
    }
    void ReplaceFindText() override
    {
        Note(QStringLiteral("ReplaceFindText"));
        // Replaces whatever is selected, moves past the replacement and searches on. With the
        // selection at 0..3 in "cat concat cat", the text becomes "dog concat cat" and the next
        // hit is at 11.
        Text.replace(SelStart, SelLength, Details.GetReplaceText());
        SelStart += Details.GetReplaceText().size();
        SelLength = 0;
        Search();
    }
    QString GetSelText() override { return Text.mid(SelStart, SelLength); }
    bool IsReadOnly() override { return ReadOnly; }
    void Locate(const QString &text) override
    {
        Details.SetTargetText(text);
        Search();
    }

    void Select(int start, int length)
    {
        SelStart = start;
        SelLength = length;
    }

    QString Text;
    int SelStart = 0;
    int SelLength = 0;
    bool ReadOnly = false;
    int Beeps = 0;
    FindDetails Details;
    QStringList Calls;
    QPointer<FindWindow> Window;

private:
    // Records the call name plus " open" or " closed", from the window's visibility at that
    // moment.
    void Note(const QString &call)
    {
        Calls << call + (Window && Window->isVisible() ? QStringLiteral(" open") : QStringLiteral(" closed"));
    }
    void Search()
    {
        // A miss counts a beep and keeps the selection; a hit selects the whole target length.
        const int hit = Details.Search(Text, SelStart, GetSelText());
        if (hit < 0) {
            ++Beeps;
            return;
        }
        Select(hit, Details.GetTargetText().size());
    }
};

// Opens the window on the control as an editor's Find... command does and runs the steps
// while it is shown; true when the window had closed by the end.
bool RunFindWindow(TextFindControl &control, const std::function<void(FindWindow &)> &steps)
{
    bool closed = false;
    // The answerer runs inside ShowModal, so the steps execute while the modal call is still
    // pending; its return value is the dialog's result.
    DialogSeam::SetAnswerer([&](QDialog *dialog) {
        auto *window = qobject_cast<FindWindow *>(dialog);
        EXPECT_NE(window, nullptr);
        if (!window)
            return 0;
        // The guard turns null if the window is deleted, so the checks below never touch a freed
        // window.
        QPointer<FindWindow> guard(window);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::kFarTimeoutMs));
        steps(*window);
        // Every step list ends in an action that closes the window (as a user's would): a
        // window that stays open shows as the far time-out.
        closed = TestSupport::WaitFor([&] { return !guard || !guard->isVisible(); });
        // A window that is still open is closed here, so that ShowModal can return.
        if (guard)
            guard->close();
        return 0;
    });
    auto *window = new FindWindow;
    // Set before Initialise so that Note can report the window's visibility from the first call
    // on.
    control.Window = window;
    window->Initialise(&control);
    window->ShowModal();
    // Removes the answerer so that later tests are not answered by this one.
    DialogSeam::ClearAnswerers();
    return closed;
}

// The enabled states of Find, Find + Replace, Replace All and the replace field.
QString States(FindWindow &w)
{
    QString states;
    // The order is Find, Find + Replace, Replace All, replace field; for example "1001" means Find
    // and the replace field are enabled and both replace buttons are disabled.
    for (QWidget *control : {static_cast<QWidget *>(w.Find_PB), static_cast<QWidget *>(w.ReplaceFind_PB),
                             static_cast<QWidget *>(w.ReplaceAll_PB), static_cast<QWidget *>(w.Replace_EF)})
        states += control->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
}

bool WaitForStates(FindWindow &w, const QString &states)
{
    // True once the states equal the given string within TestSupport::WaitFor.
    return TestSupport::WaitFor([&] { return States(w) == states; });
}

TEST(FindWindow, ButtonsFollowFindTextSelectionAndReplaceText)
{
    TextFindControl control;
    control.Text = QStringLiteral("One cat, two CATS");
    control.Select(4, 3);  // "cat"
    EXPECT_TRUE(RunFindWindow(control, [&](FindWindow &w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Find"));
        EXPECT_EQ(States(w), QStringLiteral("0000"));
        EXPECT_EQ(w.Find_PB->text(), QStringLiteral("Find"));
        // Typed in another case than the selection, with Ignore case off.
        QTest::keyClicks(w.Find_EF, QStringLiteral("CAT"));
        // Each keystroke is written straight through to FindDetails.
        EXPECT_EQ(control.Details.GetTargetText(), QStringLiteral("CAT"));
        ASSERT_TRUE(WaitForStates(w, QStringLiteral("1001")));
        EXPECT_EQ(w.Find_PB->text(), QStringLiteral("Find Again"));
        QTest::keyClicks(w.Replace_EF, QStringLiteral("dog"));
        EXPECT_EQ(control.Details.GetReplaceText(), QStringLiteral("dog"));
        // With replace text entered, all four controls are enabled.
        EXPECT_TRUE(WaitForStates(w, QStringLiteral("1111")));
        // Another selection: Find, and only Replace All.
        control.Select(0, 3);
        // The selection "One" no longer matches the target, so Find + Replace turns off and the
        // caption goes back to "Find".
        EXPECT_TRUE(WaitForStates(w, QStringLiteral("1011")));
        EXPECT_EQ(w.Find_PB->text(), QStringLiteral("Find"));
        control.Select(4, 3);
        ASSERT_TRUE(WaitForStates(w, QStringLiteral("1111")));
        // An empty find text disables everything; the caption stays.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(w.Find_EF, Qt::Key_Backspace);
        EXPECT_EQ(control.Details.GetTargetText(), QString());
        EXPECT_TRUE(WaitForStates(w, QStringLiteral("0000")));
        EXPECT_EQ(w.Find_PB->text(), QStringLiteral("Find Again"));
        // Escape closes without acting.
        QTest::keyClick(w.Find_EF, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }));
    // Escape made no action call, but the replace text typed earlier stays in the details.
    EXPECT_TRUE(control.Calls.isEmpty());
    EXPECT_EQ(control.Details.GetReplaceText(), QStringLiteral("dog"));
}

TEST(FindWindow, ReadOnlyEditorOffersFindOnly)
{
    TextFindControl control;
    control.ReadOnly = true;
    control.Text = QStringLiteral("abc abc");
    control.Details.SetTargetText(QStringLiteral("abc"));
    control.Details.SetReplaceText(QStringLiteral("x"));
    control.Select(0, 3);
    RunFindWindow(control, [&](FindWindow &w) {
        // Read-only: only Find is enabled; the replace field is disabled too.
        EXPECT_EQ(States(w), QStringLiteral("1000"));
        EXPECT_EQ(w.Find_PB->text(), QStringLiteral("Find Again"));
        w.Cancel_PB->click();
    });
}

TEST(FindWindow, SettingsLoadAndStayAfterCancel)
{
    TextFindControl control;
    // These values are loaded into the window's fields and checkboxes when it opens.
    control.Details.SetTargetText(QStringLiteral("twenty characters ok"));
    control.Details.SetReplaceText(QStringLiteral("r"));
    control.Details.SetIgnoreCase(true);
    RunFindWindow(control, [&](FindWindow &w) {
        EXPECT_EQ(w.Find_EF->Text(), QStringLiteral("twenty characters ok"));
        EXPECT_EQ(w.Replace_EF->Text(), QStringLiteral("r"));
        EXPECT_FALSE(w.WordsOnly_CB->isChecked());
        EXPECT_TRUE(w.IgnoreCase_CB->isChecked());
        EXPECT_FALSE(w.WrapSearch_CB->isChecked());
        // The caret stands at the start of the find text, which has the focus.
        EXPECT_TRUE(w.Find_EF->hasFocus());
        QTest::keyClicks(w.Find_EF, QStringLiteral("z"));
        // The caret starts at the front of the text, so "z" is put before it.
        EXPECT_EQ(control.Details.GetTargetText(), QStringLiteral("ztwenty characters ok"));
        // Each click flips a checkbox, and the new state goes straight into the details.
        QTest::mouseClick(w.WordsOnly_CB, Qt::LeftButton);
        QTest::mouseClick(w.IgnoreCase_CB, Qt::LeftButton);
        QTest::mouseClick(w.WrapSearch_CB, Qt::LeftButton);
        EXPECT_TRUE(control.Details.GetWholeWords());
        EXPECT_FALSE(control.Details.GetIgnoreCase());
        EXPECT_TRUE(control.Details.GetWrapSearch());
        w.close();
    });
    // A plain close keeps every change in the details and makes no action call.
    EXPECT_EQ(control.Details.GetTargetText(), QStringLiteral("ztwenty characters ok"));
    EXPECT_TRUE(control.Details.GetWholeWords());
    EXPECT_TRUE(control.Details.GetWrapSearch());
    EXPECT_TRUE(control.Calls.isEmpty());
}

// Name becomes the test name's suffix, Press is the user's action, and Call, Text and SelStart are
// the expected note, text and selection start.
struct ButtonCase {
    const char *Name;
    std::function<void(FindWindow &)> Press;
    const char *Call;
    const char *Text;
    int SelStart;
};

class FindWindowButtons : public ::testing::TestWithParam<ButtonCase> {};

// Find closes before it acts; both replace actions act before they close.
TEST_P(FindWindowButtons, ActOnTheEditorAndClose)
{
    const ButtonCase &c = GetParam();
    TextFindControl control;
    control.Text = QStringLiteral("cat concat cat");
    control.Details.SetTargetText(QStringLiteral("cat"));
    control.Details.SetReplaceText(QStringLiteral("dog"));
    control.Details.SetWholeWords(true);
    control.Select(0, 3);
    EXPECT_TRUE(RunFindWindow(control, [&](FindWindow &w) {
        // All four controls must be enabled before pressing, or the press might hit a disabled
        // button.
        ASSERT_TRUE(WaitForStates(w, QStringLiteral("1111")));
        c.Press(w);
    }));
    EXPECT_EQ(control.Calls, QStringList{QString::fromUtf8(c.Call)});
    EXPECT_EQ(control.Text, QString::fromUtf8(c.Text));
    EXPECT_EQ(control.SelStart, c.SelStart);
    EXPECT_EQ(control.Beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindWindowButtons,
    ::testing::Values(
        ButtonCase{"FindAgain", [](FindWindow &w) { QTest::mouseClick(w.Find_PB, Qt::LeftButton); },
                   "FindText closed", "cat concat cat", 11},
        ButtonCase{"ReturnInFindField", [](FindWindow &w) { QTest::keyClick(w.Find_EF, Qt::Key_Return); },
                   "FindText closed", "cat concat cat", 11},
        ButtonCase{"ReplaceAndFind", [](FindWindow &w) { QTest::mouseClick(w.ReplaceFind_PB, Qt::LeftButton); },
                   "ReplaceFindText open", "dog concat cat", 11},
        ButtonCase{"ReplaceAll", [](FindWindow &w) { QTest::mouseClick(w.ReplaceAll_PB, Qt::LeftButton); },
                   "ReplaceAllText open", "dog concat dog", 14}),
    [](const ::testing::TestParamInfo<ButtonCase> &info) { return std::string(info.param.Name); });

TEST(FindWindow, WideningStretchesOnlyTheFindField)
{
    TextFindControl control;
    RunFindWindow(control, [&](FindWindow &w) {
        QList<QRect> before;
        // Records the geometry of the direct children in the same order as controls, for
        // comparison after the resize.
        const QList<QWidget *> controls = w.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : controls)
            before << child->geometry();
        w.resize(w.width() + 100, w.height());
        // Waits until the layout has given the find field its new width.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return w.Find_EF->width() == 370; }));
        for (int i = 0; i < controls.size(); ++i) {
            // Every child except the find field must keep its size and position.
            if (controls[i] != w.Find_EF) {
                EXPECT_EQ(controls[i]->geometry(), before[i]) << controls[i]->objectName().toStdString();
            }
        }
        EXPECT_EQ(w.Find_EF->x(), 65);
        w.close();
    });
}

}
