/*
 * Tests the notification email page. Each test points the program's globals at services owned by
 * the fixture and builds the page in a shown, active window. Groups are loaded with change
 * counting off, as the definition editor does. The tests check how the group's keys are read (a
 * switch that ignores case, the mode, and four Base64-encoded letter values) and what
 * CurrentValues and Save write. They also cover how the check box enables controls, moves focus
 * and recolours captions, when Changed is emitted, what Complete and Validate report, how a letter
 * handed back is taken, and that the template button keeps one editor window made by a replaceable
 * maker.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "definitions/NotificationEmailParams.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "services/StringHandler.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/pages/NotificationEmailPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A stand-in for the template editor: counts how often it is closed.
class LetterWindow : public QWidget {
public:
    // Counts closeEvent calls, so a test can see that leaving the page closes the editor through
    // its normal close handling.
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        // The base handler is still called, so the close goes ahead and the window is hidden.
        QWidget::closeEvent(event);
    }
};

// The page embedded in a plain window, with the hub keyed by that window, the error collector
// and the string services of a running program.
class NotificationEmailPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pSaved = {gNotifyListener, gWindowHandler, gError, gStringHandler, gAllowChange};
        gNotifyListener = &pHub;
        gWindowHandler = &pWindows;
        gError = &pErrors;
        gStringHandler = &pStrings;
        // The page is built with change counting off; Load turns it on after each load.
        gAllowChange = false;
        window = new BaseWindow;
        window->resize(420, 360);
        page = new NotificationEmailPanel(window);
        page->move(10, 10);
        window->show();
        window->activateWindow();
        // Tests that check focus need the window to be the active one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::kFarTimeoutMs));
    }
    void TearDown() override
    {
        // The maker is cleared so the next test starts with no editor maker, the state in which
        // the template button opens nothing.
        NotificationEmailPanel::SetEditorMaker({});
        delete window.data();
        pErrors.Clear();
        gNotifyListener = pSaved.hub;
        gWindowHandler = pSaved.handler;
        gError = pSaved.errors;
        gStringHandler = pSaved.strings;
        gAllowChange = pSaved.allowChange;
    }

    // A group as the definition file gives it.
    static std::shared_ptr<DefnParams> Group(std::initializer_list<std::pair<const char *, QString>> keys)
    {
        auto group = std::make_shared<NotificationEmailParams>(NotificationEmailParams::kGroupName);
        for (const auto &[key, value] : keys)
            group->SetAttribute(QString::fromLatin1(key), DefnValue(value));
        return group;
    }
    // The editor loads the page as the definition editor does: with changes not counted.
    void Load(std::shared_ptr<DefnParams> group)
    {
        gAllowChange = false;
        page->Initialise(std::move(group));
        gAllowChange = true;
    }
    static QString Value(const std::shared_ptr<DefnParams> &group, const char *key)
    {
        return group->GetAttribute(QString::fromLatin1(key)).ToString();
    }
    int CheckedMode() const
    {
        // -1 when no mode button is checked, which is the case for a stored mode that names no
        // button.
        for (int index = 0; index < 3; ++index)
            if (page->NotificationSendMode_RB(index)->isChecked())
                return index;
        return -1;
    }
    // Clicks 8 pixels in from the left at mid-height, so the click lands on the box or circle and
    // not on empty space of a wide button.
    void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2)); }
    // ControlsOn and ControlsOff check the same four controls, but they are not opposites: when
    // only some are enabled, both are false.
    bool ControlsOn() const
    {
        return page->NotificationFromAddress_EF()->isEnabled() && page->NotificationMessage_PB()->isEnabled()
               && page->NotificationSendMode_RB(0)->isEnabled() && page->NotificationSendMode_RB(2)->isEnabled();
    }
    bool ControlsOff() const
    {
        return !page->NotificationFromAddress_EF()->isEnabled() && !page->NotificationMessage_PB()->isEnabled()
               && !page->NotificationSendMode_RB(0)->isEnabled() && !page->NotificationSendMode_RB(2)->isEnabled();
    }
    QColor CaptionColour(int index) const { return page->Caption_ST(index)->palette().color(QPalette::WindowText); }

    UpdateNotifier pHub;
    WindowHandler pWindows;
    Errors pErrors;
    StringHandler pStrings;
    QPointer<BaseWindow> window;
    NotificationEmailPanel *page = nullptr;

private:
    struct {
        UpdateNotifier *hub;
        WindowHandler *handler;
        Errors *errors;
        StringHandler *strings;
        bool allowChange;
    } pSaved{};
};

// The reading rules: the switch, the mode, the four decoded letter values and the three lines.
TEST_F(NotificationEmailPanelTest, TheGroupIsReadByItsRules)
{
    // The explicit length of 12 keeps the embedded zero byte, so the styles are binary data that
    // must survive as bytes.
    const QByteArray styles("\x00\x01\xff\xfe styles\r\n", 12);
    // Holds a bare \r and 400 extra characters, so its Base64 form is long enough to test that it
    // is saved on one line.
    const QString letter = QStringLiteral("Dear {VR:Name},\rline two ") + QString(400, QLatin1Char('x'));
    Load(Group({{"NotificationSendEmail", "TRUE"}, {"NotificationFromAddress", "  shop@x.example "},
                {"NotificationSendMode", "1"}, {"NotificationMessageText", pStrings.EncryptBase64(letter)},
                {"NotificationMessageStyles", pStrings.EncryptBase64(styles)},
                {"NotificationMessageAlignments", pStrings.EncryptBase64(QStringLiteral("0,2"))},
                {"NotificationMessageHTML", pStrings.EncryptBase64(QStringLiteral("<b>Dear</b>"))},
                {"NotificationToAddress", "{VR:Customer}"}, {"NotificationCcAddress", "clerk@x.example"},
                {"NotificationSubject", "Order {VR:OrderNo}"}}));
    EXPECT_TRUE(page->NotificationSendEmail_CB()->isChecked());
    // The From address is shown with its spaces, not trimmed.
    EXPECT_EQ(page->NotificationFromAddress_EF()->Text(), QStringLiteral("  shop@x.example "));
    EXPECT_EQ(CheckedMode(), 1);
    QString text, alignments, to, cc, subject;
    QByteArray readStyles;
    page->GetEmailMessage(text, readStyles, alignments, to, cc, subject);
    EXPECT_EQ(text, letter);
    EXPECT_EQ(readStyles, styles);
    EXPECT_EQ(alignments, QStringLiteral("0,2"));
    EXPECT_EQ((QStringList{to, cc, subject}), (QStringList{"{VR:Customer}", "clerk@x.example", "Order {VR:OrderNo}"}));
    // GetEmailText gives the letter trimmed.
    EXPECT_EQ(page->GetEmailText(), letter.trimmed());

    // Saved again, every value comes back byte for byte, each Base64 value on one line.
    const auto saved = page->CurrentValues();
    for (const char *key : {"NotificationMessageText", "NotificationMessageStyles", "NotificationMessageHTML"})
        EXPECT_FALSE(Value(saved, key).contains(QLatin1Char('\n'))) << key;
    EXPECT_EQ(QByteArray::fromBase64(Value(saved, "NotificationMessageStyles").toLatin1()), styles);
    // "TRUE" is read as on and written back as "True".
    EXPECT_EQ(Value(saved, "NotificationSendEmail"), QStringLiteral("True"));
    EXPECT_EQ(Value(saved, "NotificationFromAddress"), QStringLiteral("  shop@x.example "));
    EXPECT_EQ(Value(saved, "NotificationSendMode"), QStringLiteral("1"));
    EXPECT_EQ(pStrings.DecryptBase64(Value(saved, "NotificationMessageHTML")), QStringLiteral("<b>Dear</b>"));

    // The switch: "true" in any case is on; anything else is off.
    const std::pair<const char *, bool> switches[] = {{"true", true}, {"True", true}, {"tRuE", true}, {"Yes", false},
                                                      {"1", false}, {"", false}, {"False", false}};
    for (const auto &[value, on] : switches) {
        Load(Group({{"NotificationSendEmail", QString::fromLatin1(value)}}));
        EXPECT_EQ(page->NotificationSendEmail_CB()->isChecked(), on) << value;
        EXPECT_EQ(ControlsOn(), on) << value;
    }
}

// A new definition's group, a stored mode naming no button, and saving with the switch off.
TEST_F(NotificationEmailPanelTest, AnEmptyGroupAndAnUnknownModeAndSavingSwitchedOff)
{
    Load(nullptr);
    EXPECT_FALSE(page->NotificationSendEmail_CB()->isChecked());
    // An absent mode checks button 0.
    EXPECT_EQ(CheckedMode(), 0) << "an absent mode reads as plain text";
    EXPECT_TRUE(page->GetEmailText().isEmpty());
    const auto made = page->Save();
    EXPECT_EQ(made->GetParamName(), NotificationEmailParams::kGroupName);
    // With the switch off, a save of the page's own group holds only the switch.
    EXPECT_EQ(made->Count(), 1);
    EXPECT_EQ(Value(made, "NotificationSendEmail"), QStringLiteral("False"));

    // Mode 7 names none of the three buttons.
    const auto stored = Group({{"NotificationSendEmail", "True"}, {"NotificationSendMode", "7"},
                               {"NotificationFromAddress", "shop@x.example"}});
    Load(stored);
    EXPECT_EQ(CheckedMode(), -1);
    // With no button checked, the mode is left out of CurrentValues, and Save keeps the stored
    // "7".
    EXPECT_FALSE(page->CurrentValues()->HasKey(QStringLiteral("NotificationSendMode")));
    EXPECT_EQ(page->Save(), stored);
    EXPECT_EQ(Value(stored, "NotificationSendMode"), QStringLiteral("7"));

    // Switched off by the user, saved: only the switch is left in the group.
    Click(page->NotificationSendEmail_CB());
    ASSERT_FALSE(page->NotificationSendEmail_CB()->isChecked());
    page->Save();
    EXPECT_EQ(stored->Count(), 1);
    EXPECT_EQ(Value(stored, "NotificationSendEmail"), QStringLiteral("False"));
    // Switched on again in the same editing, the From address is still there.
    Click(page->NotificationSendEmail_CB());
    EXPECT_EQ(Value(page->CurrentValues(), "NotificationFromAddress"), QStringLiteral("shop@x.example"));
}

// The check box switches the controls, the captions' colour and the focus; each edit of the
// user marks the page changed, setting the controls while loading does not.
TEST_F(NotificationEmailPanelTest, TheSwitchEnablesTheControlsAndEditsMarkThePageChanged)
{
    // Attached before Load to prove loading emits nothing.
    QSignalSpy changed(page, &DefnPanel::Changed);
    Load(Group({{"NotificationSendEmail", "False"}, {"NotificationFromAddress", "shop@x.example"}}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(ControlsOff());
    // Both captions are grey while the switch is off.
    EXPECT_EQ(CaptionColour(0), QColor(135, 135, 135));
    EXPECT_EQ(CaptionColour(1), QColor(135, 135, 135));

    Click(page->NotificationSendEmail_CB());
    EXPECT_TRUE(ControlsOn());
    EXPECT_EQ(CaptionColour(0), QColor(Qt::black));
    EXPECT_EQ(CaptionColour(1), QColor(Qt::black));
    // Switching on moves the keyboard to the From field.
    EXPECT_EQ(QApplication::focusWidget(), page->NotificationFromAddress_EF());
    EXPECT_EQ(changed.count(), 1);

    QTest::keyClicks(page->NotificationFromAddress_EF(), QStringLiteral("p"));
    EXPECT_EQ(page->NotificationFromAddress_EF()->Text(), QStringLiteral("pshop@x.example"));
    // At least one more signal for the key; the later counts are taken relative to afterTyping.
    EXPECT_GE(changed.count(), 2);
    const int afterTyping = changed.count();
    Click(page->NotificationSendMode_RB(2));
    EXPECT_EQ(CheckedMode(), 2);
    EXPECT_EQ(changed.count(), afterTyping + 1);
    EXPECT_EQ(Value(page->CurrentValues(), "NotificationSendMode"), QStringLiteral("2"));

    Click(page->NotificationSendEmail_CB());
    EXPECT_TRUE(ControlsOff());
    // Switching off takes the keyboard away from the disabled field, leaving no widget with focus.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(changed.count(), afterTyping + 2);
    page->SetInitialFocus();
    EXPECT_EQ(QApplication::focusWidget(), page->NotificationSendEmail_CB());
}

// Complete asks for From, letter, To and Subject while the switch is on, untrimmed; Validate
// looks at the stored From address alone.
TEST_F(NotificationEmailPanelTest, CompleteAndValidate)
{
    // One encoded letter, shared by every case so that only the switch, From and Subject vary.
    const QString letter = pStrings.EncryptBase64(QStringLiteral("Dear"));
    const struct {
        const char *send;
        const char *from;
        const char *subject;
        bool complete;
        bool invalidFrom;
    } cases[] = {
        {"False", "", "", true, false},
        {"True", " ", "Order", true, false},
        {"True", "shop@x.example", "", false, false},
        {"True", "", "Order", false, false},
        {"True", "shop", "Order", true, true},
        {"False", "shop", "", true, true},
        {"True", "  shop@x.example  ", "Order", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.send) + " from '" + c.from + "' subject '" + c.subject + "'");
        Load(Group({{"NotificationSendEmail", c.send}, {"NotificationFromAddress", c.from},
                    {"NotificationSubject", c.subject}, {"NotificationToAddress", "a@x.example"},
                    {"NotificationMessageText", letter}}));
        EXPECT_EQ(page->Complete(), c.complete);
        // Cleared so the list holds only what this Validate reports.
        pErrors.Clear();
        page->Validate();
        const auto list = pErrors.GetErrorList();
        if (c.invalidFrom) {
            ASSERT_TRUE(list && list->GetMessageCount() == 0);
            EXPECT_EQ(list->GetMessage(0),
                      QStringLiteral("2;A notification email specified but invalid 'from' address;A notification email "
                                     "has been specified however the 'from' email address is not of the correct format. "));
        } else {
            EXPECT_TRUE(!list || list->GetMessageCount() < 0);
        }
    }
}

// The letter handed back replaces what differs and marks the page changed once; the HTML alone
// changes nothing that counts.
TEST_F(NotificationEmailPanelTest, TheLetterHandedBackMarksThePageChangedOnlyWhenItDiffers)
{
    // The stored letter has leading spaces and a trailing \r.
    Load(Group({{"NotificationSendEmail", "True"}, {"NotificationSubject", "Order"},
                {"NotificationMessageText", pStrings.EncryptBase64(QStringLiteral("  Dear\r"))}}));
    QSignalSpy changed(page, &DefnPanel::Changed);
    // Same text and subject with only the HTML new: no Changed signal, but the HTML is still
    // stored.
    page->SetEmailMessage(QStringLiteral("  Dear\r"), {}, {}, QStringLiteral("<p>Dear</p>"), {}, {}, QStringLiteral("Order"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(pStrings.DecryptBase64(Value(page->CurrentValues(), "NotificationMessageHTML")), QStringLiteral("<p>Dear</p>"));
    EXPECT_EQ(page->GetEmailText(), QStringLiteral("Dear"));

    gAllowChange = false; // handed back whatever the flag says
    // New styles and a subject that differs only in case count as a change, even with counting
    // switched off.
    page->SetEmailMessage(QStringLiteral("  Dear\r"), QByteArray("\x00", 1), {}, QStringLiteral("<p>Dear</p>"), {}, {},
                          QStringLiteral("ORDER"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Value(page->CurrentValues(), "NotificationSubject"), QStringLiteral("ORDER"));
}

// "Edit Template Message" opens one editor and brings it forward; a closed one is made anew;
// leaving the page closes it through its own close handling. Without an editor nothing opens.
TEST_F(NotificationEmailPanelTest, TheTemplateButtonOpensOneEditorAndLeavingClosesIt)
{
    Load(Group({{"NotificationSendEmail", "True"}}));
    Click(page->NotificationMessage_PB());
    // With no maker set, the button opens nothing, and TerminateEditorWindow with no editor is
    // allowed.
    EXPECT_EQ(page->EditorWindow(), nullptr);
    page->TerminateEditorWindow();

    QList<QPointer<LetterWindow>> made;
    // Each call to the maker adds a window that is not deleted when closed, so its QPointer stays
    // valid for counting closes.
    NotificationEmailPanel::SetEditorMaker([&made](NotificationEmailPanel &) {
        made.append(new LetterWindow);
        made.last()->setAttribute(Qt::WA_DeleteOnClose, false);
        return made.last().data();
    });
    Click(page->NotificationMessage_PB());
    // A second click brings the open editor forward instead of making another one.
    Click(page->NotificationMessage_PB());
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0]->isVisible());
    made[0]->close();
    // Once the first editor has been closed, the next click makes a new one.
    Click(page->NotificationMessage_PB());
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(page->EditorWindow(), made[1].data());

    page->TerminateEditorWindow();
    EXPECT_EQ(made[1]->closes, 1);
    EXPECT_FALSE(made[1]->isVisible());
    EXPECT_EQ(page->EditorWindow(), nullptr);
    // The editors have no parent and are not deleted on close, so the test deletes them; data() is
    // null for any already gone.
    for (const auto &editor : made)
        delete editor.data();
}

} // namespace
