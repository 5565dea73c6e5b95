/*
 * Drives the email selection page through real Qt widgets. Each test points the program's globals
 * at services owned by the fixture, loads a parameter group with change events off, shows the
 * window and then works the controls by mouse and keyboard. The tests check the layout and tab
 * order, and how stored groups are read without being rewritten. They also check what
 * CurrentValues and Save write, a byte-for-byte round trip of a definition file, change signals
 * and listener updates during edits, insertion from the regex options menu, and that the saved
 * selection decides which messages Email::IsSelected takes.
 */
#include "BuildInfo.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "definitions/Definition.h"
#include "definitions/EmailSelectionParams.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "services/StringHandler.h"
#include "services/TextReplace.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ColouredText.h"
#include "ui/base/EmailFieldNamePopupMenu.h"
#include "ui/base/RegExOptionsMenu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/RegExFieldEditor.h"
#include "windows/pages/EmailSelectionPanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The grey a disabled caption is expected to be drawn in, compared through TextColourOf in the
// loading test.
const QColor kGreyCaption(134, 134, 134);

// A listener window as the definition test window is: it keeps the last group it is told.
class SelectionListener : public BaseWindow {
public:
    // Keeps every group the page pushes, in order, so a test can count the updates and read the
    // last one.
    void RefreshParameters(std::shared_ptr<DefnParams> params) override { received.push_back(std::move(params)); }
    std::vector<std::shared_ptr<DefnParams>> received;
};

// The page inside a plain window, shown offscreen, with the hub, window handler and error
// collector of a running program and the services a message reads its fields with.
class SelectionPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous globals are kept so TearDown can restore them and one test's services never
        // reach the next; the tuple's order must match the std::tie in TearDown.
        pSaved = {gNotifyListener, gWindowHandler, gError, gStringHandler, gTextReplace, gAllowChange};
        gNotifyListener = &pHub;
        gWindowHandler = &pWindows;
        gError = &pErrors;
        gStringHandler = &pStrings;
        gTextReplace = &pReplace;
        gAllowChange = true;
        // window is a QPointer, so it reads null once the window is gone; the page is its child
        // and is destroyed with it.
        window = new BaseWindow;
        // The window is 20 pixels wider and taller than the 421x152 the layout test expects of the
        // page, which leaves a 10 pixel margin around the page placed at (10,10).
        window->resize(441, 172);
        page = new EmailSelectionPanel(window);
        page->move(10, 10);
    }
    void TearDown() override
    {
        // Deleting the window also deletes the page and any child widget a test added to it.
        delete window.data();
        // Clearing the collector keeps errors raised in one test from counting in the next.
        pErrors.Clear();
        std::tie(gNotifyListener, gWindowHandler, gError, gStringHandler, gTextReplace, gAllowChange) = pSaved;
    }

    // Loads a group as the wizard does: change events off.
    void Load(std::shared_ptr<DefnParams> group)
    {
        // Controls set while loading must not count as the user's edits: the loading test expects
        // no Changed signal and the flag back on afterwards.
        gAllowChange = false;
        page->Initialise(std::move(group));
        gAllowChange = true;
    }
    void Show()
    {
        window->show();
        // A fatal assertion here ends only this helper, so a caller that must stop on failure has
        // to check the result itself.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
        window->activateWindow();
    }
    static std::shared_ptr<EmailSelectionParams> Group(std::initializer_list<std::pair<const char *, const char *>> entries)
    {
        // The loading test removes "SelectionType" from Group({}) to get a group without that key,
        // so a fresh group cannot be assumed empty.
        auto group = std::make_shared<EmailSelectionParams>(EmailSelectionParams::kGroupName);
        for (const auto &[key, value] : entries)
            group->SetAttribute(QString::fromLatin1(key), QString::fromUtf8(value));
        return group;
    }
    // Every key and value of a group, in order, as "key=value".
    static QStringList Entries(const DefnParams &group)
    {
        QStringList entries;
        // The entries come out in index order, so comparisons also check key order, which the
        // saving test depends on.
        for (int i = 0; i < group.Count(); ++i)
            entries << group.Key(i) + "=" + group.GetAttribute(group.Key(i)).ToString();
        return entries;
    }

    // The user's choice: a click opens the menu, the arrow keys walk to the row and Return takes
    // it. (A click on the row would be ignored for a while after the opening click, by a timer of
    // the menu's own that nothing outside it can see.)
    static void Choose(QComboBox *menu, const QString &row)
    {
        const int index = menu->findText(row);
        // findText needs an exact match; on -1 the row's name is printed and the helper stops.
        ASSERT_GE(index, 0) << row.toStdString();
        // A click at the centre opens the popup list.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->rect().center());
        QAbstractItemView *list = menu->view();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return list->isVisible(); }));
        // The loop compares the current row instead of counting presses, because arrow keys need
        // not land one row per press (the field menu has separator rows). The count+1 bound ends
        // it if a key stops moving. Example: from row 0 to row 4, it presses Down until the row
        // reads 4.
        for (int step = 0; step <= menu->count() && list->currentIndex().row() != index; ++step)
            QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->currentIndex().row(), index) << row.toStdString();
        // Return takes the row as a keyboard choice, the way a user commits it.
        QTest::keyClick(list, Qt::Key_Return);
        // Waiting until the list has closed keeps the next key or click from reaching the popup.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !list->isVisible(); }));
    }
    void ChooseToken(const QString &token)
    {
        // The rows are found through their tokens, so tests name a token such as "\\d" rather than
        // a row's display text; a token with no row fails the test.
        for (const QString &item : RegExOptionsMenu::Items())
            if (RegExOptionsMenu::TokenOf(item) == token)
                return Choose(page->FSOptions_PM(), item);
        FAIL() << "no item for " << token.toStdString();
    }
    // keyClicks sends one key event per character, so each character is a separate edit: the
    // editing test expects 8 signals for the 8 characters of "Invoice ".
    void Type(const QString &text) { QTest::keyClicks(page->SelectEmailFieldValue_EF(), text); }

    QString Value() const { return page->SelectEmailFieldValue_EF()->Text(); }
    QString Field() const { return page->SelectEmailFieldName_PM()->GetText(); }
    // Shows the selection type menu's text; it is the overload of Type that takes no argument.
    QString Type() const { return page->EmailSelectionType_PM()->GetText(); }

    static std::shared_ptr<Email> Message(const QByteArray &subject, const QByteArray &body)
    {
        // Builds a raw message with CRLF line ends: From and Subject headers, a blank line, then
        // the body.
        return std::make_shared<Email>(nullptr, 1, "From: Shop <orders@shop.example>\r\nSubject: " + subject + "\r\n\r\n" + body + "\r\n");
    }

    QPointer<BaseWindow> window;
    EmailSelectionPanel *page = nullptr;
    UpdateNotifier pHub;
    WindowHandler pWindows;
    Errors pErrors;
    StringHandler pStrings;
    TextReplace pReplace;

private:
    // The globals in force before SetUp, in the order of the assignments there.
    std::tuple<UpdateNotifier *, WindowHandler *, Errors *, StringHandler *, TextReplace *, bool> pSaved;
};

// ---- layout ----

TEST_F(SelectionPageTest, ReadsAsOneSentenceWithEveryCaptionWhole)
{
    Show();
    // The page keeps its own size whatever the window's size, and never takes keyboard focus
    // itself.
    EXPECT_EQ(page->size(), QSize(421, 152));
    EXPECT_EQ(page->focusPolicy(), Qt::NoFocus);
    const char *texts[] = {"that contain the following string :", "anywhere in email field:", "Process",
                           "available email messages ..."};
    for (int i = 0; i < 4; ++i) {
        QLabel *caption = page->Caption_ST(i);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), texts[i]);
        // Looking a caption up by name and index through the window must give the same label the
        // page hands out.
        EXPECT_EQ(window->Control<QLabel>("Caption_ST", i), caption);
        // Not cut off: the text fits the rectangle it was laid out in.
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width()) << texts[i];
        EXPECT_LE(caption->fontMetrics().height(), caption->height()) << texts[i];
    }
    // The rows of the two menus, separators included.
    QStringList types, fields;
    for (int i = 0; i < page->EmailSelectionType_PM()->count(); ++i)
        types << page->EmailSelectionType_PM()->RowText(i);
    for (int i = 0; i < page->SelectEmailFieldName_PM()->count(); ++i)
        fields << page->SelectEmailFieldName_PM()->RowText(i);
    EXPECT_EQ(types, QStringList({"all", "only those"}));
    // "-" is how RowText reports a separator row.
    EXPECT_EQ(fields.join(","), "None,-,All Headers,-,Date,From,To,Cc,Bcc,Subject,Local Date,Local Time,GMT Date,"
                                "GMT Time,-,Body of Email");
    EXPECT_EQ(Type(), "all");
    EXPECT_EQ(Field(), "None");
    // The options menu: 20 pixels wide, 6 to the right of its field, showing no row.
    const QRect field = page->SelectEmailFieldValue_EF()->geometry();
    const QRect options = page->FSOptions_PM()->geometry();
    // QRect::right() is left()+width()-1, hence the -1: a field whose right edge is 300 and a menu
    // at 307 give a gap of 6.
    EXPECT_EQ(options.left() - field.right() - 1, 6);
    EXPECT_EQ(options.width(), 20);
    EXPECT_EQ(page->FSOptions_PM()->count(), 15);
    // -1 means the menu shows no row until one is chosen.
    EXPECT_EQ(page->FSOptions_PM()->currentIndex(), -1);
    // All lie on the page, and nothing covers another control or a caption's text (a caption's
    // rectangle may reach under the control beside it).
    const auto drawn = [](QWidget *control) {
        auto *label = qobject_cast<QLabel *>(control);
        // Only the width of a label's text counts, since a caption's rectangle may reach under the
        // control beside it.
        return label ? QRect(label->pos(), QSize(label->fontMetrics().horizontalAdvance(label->text()), label->height()))
                     : control->geometry();
    };
    // Only direct children are compared, so the inner parts of a composite control are not checked
    // against each other.
    QList<QWidget *> controls = page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(page->rect().contains(controls[i]->geometry())) << controls[i]->objectName().toStdString();
        for (int j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(drawn(controls[i]).intersects(drawn(controls[j])))
                << controls[i]->objectName().toStdString() << " " << controls[j]->objectName().toStdString();
    }
}

TEST_F(SelectionPageTest, TabVisitsTypeValueAndFieldButNeverTheOptionsMenu)
{
    // Type 2 enables the pattern and field, so Tab can reach them.
    Load(Group({{"SelectionType", "2"}}));
    Show();
    page->SetInitialFocus();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return page->EmailSelectionType_PM()->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(page->SelectEmailFieldValue_EF()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(page->SelectEmailFieldName_PM()->hasFocus());
    // The options menu is skipped by Tab because it takes no focus at all.
    EXPECT_EQ(page->FSOptions_PM()->focusPolicy(), Qt::NoFocus);
}

// ---- loading ----

TEST_F(SelectionPageTest, LoadingShowsTheStoredSelectionWithoutAChange)
{
    // mode is what GetMode reports and complete what Complete reports after loading.
    struct Case {
        const char *name;
        std::shared_ptr<EmailSelectionParams> group; // nullptr: the definition has none
        const char *type, *value, *field;
        qint32 mode;
        bool complete;
    };
    // A group with no "SelectionType" at all, made by removing the key.
    auto noType = Group({});
    noType->Remove("SelectionType");
    // The cases show how a group is read. A field name in another case is matched and shown in the
    // menu's spelling. An unknown field shows None and leaves the page incomplete. "2 " still
    // reads as 2, and a value of one space counts as complete. Mode 3 is kept while the menu shows
    // "all".
    const Case cases[] = {
        {"no group", nullptr, "all", "", "None", 1, true},
        {"new definition's All", Group({}), "all", "", "None", 1, true},
        {"no type key", noType, "all", "", "None", 1, true},
        {"0", Group({{"SelectionType", "0"}, {"SelectEmailFieldValue", "x"}}), "all", "", "None", 1, true},
        {"1 with leftovers", Group({{"SelectionType", "1"}, {"SelectEmailFieldValue", "x"}, {"SelectEmailFieldName", "To"}}),
         "all", "", "None", 1, true},
        {"2", Group({{"SelectionType", "2"}, {"SelectEmailFieldName", "Subject"}, {"SelectEmailFieldValue", "Order \\d+"}}),
         "only those", "Order \\d+", "Subject", 2, true},
        {"2, field in other case", Group({{"SelectionType", "2"}, {"SelectEmailFieldName", "BODY OF EMAIL"}, {"SelectEmailFieldValue", "x"}}),
         "only those", "x", "Body of Email", 2, true},
        {"2, unknown field", Group({{"SelectionType", "2"}, {"SelectEmailFieldName", "Reply-To"}, {"SelectEmailFieldValue", "x"}}),
         "only those", "x", "None", 2, false},
        {"2, nothing else", Group({{"SelectionType", "2"}}), "only those", "", "None", 2, false},
        {"2 with trailing text", Group({{"SelectionType", "2 "}, {"SelectEmailFieldName", "From"}, {"SelectEmailFieldValue", " "}}),
         "only those", " ", "From", 2, true},
        {"3", Group({{"SelectionType", "3"}, {"SelectEmailFieldName", "From"}, {"SelectEmailFieldValue", "x"}}),
         "all", "", "None", 3, false},
        {"2 past 32 bits", Group({{"SelectionType", "4294967298"}}), "all", "", "None", 2147483647, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, so nothing from the previous case's state carries over.
        delete page;
        page = new EmailSelectionPanel(window);
        // The spy is attached before loading, so a signal emitted during Load would be counted.
        QSignalSpy changed(page, &DefnPanel::Changed);
        // Snapshot of the group's entries, compared after loading to prove nothing was written.
        const QStringList before = c.group ? Entries(*c.group) : QStringList();
        Load(c.group);
        Show();
        EXPECT_EQ(Type(), c.type);
        EXPECT_EQ(Value(), c.value);
        EXPECT_EQ(Field(), c.field);
        EXPECT_EQ(page->GetMode(), c.mode);
        EXPECT_EQ(page->Complete(), c.complete);
        EXPECT_EQ(changed.size(), 0);
        EXPECT_TRUE(gAllowChange);
        // The pattern and field are usable only for a selection by field.
        const bool byField = c.mode == 2;
        // Only modes 1 and 2 set the enabled state and caption colour; for any other mode the
        // controls stay as laid out.
        if (c.mode == 1 || c.mode == 2) {
            for (QWidget *control : {static_cast<QWidget *>(page->SelectEmailFieldValue_EF()),
                                     static_cast<QWidget *>(page->SelectEmailFieldName_PM()),
                                     static_cast<QWidget *>(page->FSOptions_PM())})
                EXPECT_EQ(control->isEnabled(), byField) << control->objectName().toStdString();
            EXPECT_EQ(TextColourOf(page->Caption_ST(0)), byField ? kBlack : kGreyCaption);
            EXPECT_EQ(TextColourOf(page->Caption_ST(1)), byField ? kBlack : kGreyCaption);
        } else {
            // As laid out.
            EXPECT_TRUE(page->SelectEmailFieldValue_EF()->isEnabled());
            EXPECT_EQ(TextColourOf(page->Caption_ST(0)), QColor(0x88, 0x88, 0x88));
        }
        if (c.group) {
            // The page keeps the very group it was given, not a copy.
            EXPECT_EQ(page->Params(), c.group);
        } else {
            // Without a group the page makes its own, named "EmailSelectionDetails" and holding
            // only "SelectionType=All".
            EXPECT_EQ(Entries(*page->Params()), QStringList("SelectionType=All"));
            EXPECT_EQ(page->Params()->GetParamName(), "EmailSelectionDetails");
        }
        // Loading never rewrites the group.
        EXPECT_EQ(c.group ? Entries(*c.group) : QStringList(), before);
    }
}

TEST_F(SelectionPageTest, LoadingAHiddenPageLeavesTheKeyboardOnThePageShown)
{
    // The editor loads every page while only one is shown.
    auto *shown = new RegExFieldEditor(window);
    // A second control placed below the hidden page, standing for the page that is shown.
    shown->setGeometry(10, 150, 100, 20);
    page->hide();
    Show();
    shown->setFocus();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return shown->hasFocus(); }));
    // Type 2 would enable the pattern and type 1 would disable it; neither load may take the
    // keyboard from the shown control.
    for (const char *type : {"2", "1"}) {
        Load(Group({{"SelectionType", type}}));
        EXPECT_TRUE(shown->hasFocus()) << type;
    }
}

// ---- saving ----

TEST_F(SelectionPageTest, SavingWritesTheTypeAndOnlyASelectionByFieldKeepsItsKeys)
{
    // saved lists the loaded group after Save; current lists the group CurrentValues returns.
    struct Case {
        const char *name;
        std::shared_ptr<EmailSelectionParams> group;
        QStringList saved, current;
    };
    // Worked case "2 in its stored order": Save updates the keys where they already stand, so Name
    // stays before Value, while CurrentValues writes Value before Name; "subject" comes back as
    // "Subject". For type 3, Save leaves the group as loaded while CurrentValues reports
    // "SelectionType=All".
    const Case cases[] = {
        {"new definition", Group({}), {"SelectionType=1"}, {"SelectionType=1"}},
        {"1 drops leftovers", Group({{"SelectionType", "1"}, {"SelectEmailFieldName", "To"}, {"SelectEmailFieldValue", "x"}}),
         {"SelectionType=1"}, {"SelectionType=1"}},
        {"2 in its stored order",
         Group({{"SelectionType", "2"}, {"SelectEmailFieldName", "subject"}, {"SelectEmailFieldValue", "Order & <Invoice>"}}),
         {"SelectionType=2", "SelectEmailFieldName=Subject", "SelectEmailFieldValue=Order & <Invoice>"},
         {"SelectionType=2", "SelectEmailFieldValue=Order & <Invoice>", "SelectEmailFieldName=Subject"}},
        {"2 incomplete still saved", Group({{"SelectionType", "2"}}),
         {"SelectionType=2", "SelectEmailFieldValue=", "SelectEmailFieldName=None"},
         {"SelectionType=2", "SelectEmailFieldValue=", "SelectEmailFieldName=None"}},
        {"3 left alone", Group({{"SelectionType", "3"}, {"SelectEmailFieldValue", "x"}}),
         {"SelectionType=3", "SelectEmailFieldValue=x"}, {"SelectionType=All"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.group);
        // CurrentValues returns a new group each time, never the loaded one, so it can be compared
        // while the loaded group is still unchanged.
        const auto current = page->CurrentValues();
        EXPECT_NE(current, c.group);
        EXPECT_NE(std::dynamic_pointer_cast<EmailSelectionParams>(current), nullptr);
        EXPECT_EQ(current->GetParamName(), "EmailSelectionDetails");
        EXPECT_EQ(Entries(*current), c.current);
        // Save returns the same group it was loaded with, rewritten in place.
        EXPECT_EQ(page->Save(), c.group);
        EXPECT_EQ(Entries(*c.group), c.saved);
    }
}

TEST_F(SelectionPageTest, DefinitionFileComesBackByteForByte)
{
    // The C locale and a fixed clock make the written date and numbers match the fixture; both are
    // reset at the end.
    QLocale::setDefault(QLocale::c());
    XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
    QTemporaryDir folder;
    const QString file = folder.filePath("Shop Orders.tyDs");
    // The fixture's "@VERSION@" placeholder becomes the build's short version so the file header
    // matches what SaveAsXML writes.
    QByteArray golden = TestSupport::ReadFixture("definitions/current-format.tyDs").replace("@VERSION@", BuildInfo::kShortVersion);
    // A second copy whose selection is every message, as the page writes it.
    QByteArray all = golden;
    // The exact by-field lines in the fixture; inside CDATA the value keeps &, < and quotes as
    // they are.
    const QByteArray byField = "    <SelectionType><![CDATA[2]]></SelectionType>\n"
                               "    <SelectEmailFieldName><![CDATA[Subject]]></SelectEmailFieldName>\n"
                               "    <SelectEmailFieldValue><![CDATA[Order & <Invoice> \"new\"]]></SelectEmailFieldValue>\n";
    // The fixture must hold these lines, or the second copy would not differ from the first.
    ASSERT_TRUE(all.contains(byField));
    // The "all" copy keeps just the type line with 1, as Save writes it for "all".
    all.replace(byField, "    <SelectionType><![CDATA[1]]></SelectionType>\n");
    for (const QByteArray &bytes : {golden, all}) {
        // Each round overwrites the same file, truncated first so no bytes from the longer copy
        // remain.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        Definition definition(file);
        Load(definition.GetAttribute("EmailSelectionDetails").ToGroup());
        Show();
        definition.SetAttribute("EmailSelectionDetails", page->Save());
        // Compared as std::string so that gtest prints both texts when they differ.
        EXPECT_EQ(definition.SaveAsXML().toStdString(), QString::fromUtf8(bytes).toStdString());
    }
    XMLFileEnvelope::SetClock({});
    QLocale::setDefault(QLocale::system());
}

// ---- editing ----

TEST_F(SelectionPageTest, EditsMarkThePageTellListenersAndComeBackAfterSavingAndOpeningAgain)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("Invoices.tyDs");
    auto definition = std::make_unique<Definition>(file);
    // The file does not exist yet; the definition's group reads "SelectionType=All", as the check
    // after the edits shows.
    const auto stored = definition->GetAttribute("EmailSelectionDetails").ToGroup();
    Load(stored);
    Show();
    QSignalSpy changed(page, &DefnPanel::Changed);
    // A QPointer, because the listener deletes itself when closed and would otherwise leave a
    // dangling pointer.
    QPointer<SelectionListener> listener = new SelectionListener;
    listener->setAttribute(Qt::WA_DeleteOnClose);
    listener->show();
    page->AddListener(listener);

    // One Changed, and the keyboard moves to the pattern field ready for typing.
    Choose(page->EmailSelectionType_PM(), "only those");
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(page->GetMode(), 2);
    EXPECT_TRUE(page->SelectEmailFieldValue_EF()->hasFocus());
    EXPECT_FALSE(page->Complete());
    Type("Invoice ");
    // 1 signal from the menu plus 8 characters gives 9.
    EXPECT_EQ(changed.size(), 9);
    EXPECT_FALSE(page->Complete());
    Choose(page->SelectEmailFieldName_PM(), "From");
    EXPECT_EQ(changed.size(), 10);
    EXPECT_TRUE(page->Complete());
    // The listener gets one group per Changed: 10 so far.
    ASSERT_EQ(listener->received.size(), 10u);
    EXPECT_EQ(Entries(*listener->received.back()),
              QStringList({"SelectionType=2", "SelectEmailFieldValue=Invoice ", "SelectEmailFieldName=From"}));
    // Nothing reaches the definition's group before it is saved.
    EXPECT_EQ(Entries(*stored), QStringList("SelectionType=All"));

    // Saved to disk and read back into a new definition, so the check below covers the file format
    // and not just the in-memory group.
    definition->SetAttribute("EmailSelectionDetails", page->Save());
    definition->Save(file);
    definition = std::make_unique<Definition>(file);
    // A new page, so nothing the old page held can carry the values over.
    delete page;
    page = new EmailSelectionPanel(window);
    Load(definition->GetAttribute("EmailSelectionDetails").ToGroup());
    EXPECT_EQ(Type(), "only those");
    EXPECT_EQ(Value(), "Invoice ");
    EXPECT_EQ(Field(), "From");

    // "all" greys the pattern but keeps what it shows; a save made then removes it from the group.
    Show();
    QSignalSpy changedAgain(page, &DefnPanel::Changed);
    // "all" leaves the keyboard on the type menu and greys the pattern and field, but they keep
    // their text.
    Choose(page->EmailSelectionType_PM(), "all");
    EXPECT_EQ(changedAgain.size(), 1);
    EXPECT_TRUE(page->EmailSelectionType_PM()->hasFocus());
    EXPECT_FALSE(page->SelectEmailFieldValue_EF()->isEnabled());
    EXPECT_FALSE(page->SelectEmailFieldName_PM()->isEnabled());
    EXPECT_EQ(Value(), "Invoice ");
    EXPECT_EQ(Field(), "From");
    EXPECT_TRUE(page->Complete());
    // A save made under "all" drops the field keys from the group.
    EXPECT_EQ(Entries(*page->Save()), QStringList("SelectionType=1"));
    Choose(page->EmailSelectionType_PM(), "only those");
    EXPECT_EQ(Value(), "Invoice ");
    EXPECT_EQ(Field(), "From");
    // QPointer's data() is null if the listener is already gone, so this delete stays harmless.
    delete listener.data();
}

// ---- the options menu ----

TEST_F(SelectionPageTest, EveryOptionInsertsItsTokenAtTheCaretAndTheMenuKeepsNoChoice)
{
    Load(Group({{"SelectionType", "2"}, {"SelectEmailFieldName", "Subject"}}));
    Show();
    // The click puts the caret at the start of the empty pattern field.
    QTest::mouseClick(page->SelectEmailFieldValue_EF(), Qt::LeftButton, {}, QPoint(5, 5));
    QSignalSpy changed(page, &DefnPanel::Changed);
    // One token for each of the menu's 15 rows.
    const QString tokens[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\n", "\\r",
                              "\\t", "\\f", "\\0", "\\b", "\\B", "^", "$"};
    QString expected;
    for (const QString &token : tokens) {
        ChooseToken(token);
        expected += token;
        EXPECT_EQ(Value(), expected);
        // The menu goes back to no row after each choice, which is why choosing the same token
        // twice in a row still inserts it.
        EXPECT_EQ(page->FSOptions_PM()->currentIndex(), -1);
        // The keyboard stays in the field, and typing goes on after the token.
        EXPECT_TRUE(page->SelectEmailFieldValue_EF()->hasFocus());
    }
    // One Changed per insertion.
    EXPECT_EQ(changed.size(), 15);
    Type("x");
    EXPECT_EQ(Value(), expected + "x");
    // The same token twice in a row goes in twice.
    ChooseToken("\\d");
    ChooseToken("\\d");
    EXPECT_TRUE(Value().endsWith("x\\d\\d"));
}

TEST_F(SelectionPageTest, OptionReplacesTheSelectionAndUndoTakesItOut)
{
    Load(Group({{"SelectionType", "2"}, {"SelectEmailFieldName", "Subject"}, {"SelectEmailFieldValue", "Total: 12"}}));
    Show();
    RegExFieldEditor *field = page->SelectEmailFieldValue_EF();
    field->setFocus();
    // Selects the first five characters, "Total".
    field->SetSelStart(0);
    field->SetSelLength(5);
    ASSERT_EQ(field->SelText(), "Total");
    // The token replaces the selected text, so ": 12" stays after it.
    ChooseToken("^");
    EXPECT_EQ(Value(), "^: 12");
    Type("x");
    EXPECT_EQ(Value(), "^x: 12");
    // Two undo steps take back the typed x and the token, restoring the loaded text.
    field->_EditUndo_Action();
    field->_EditUndo_Action();
    EXPECT_EQ(Value(), "Total: 12");
}

TEST_F(SelectionPageTest, DisabledPatternComesWithADisabledMenu)
{
    // Type 1 disables the pattern and its menu.
    Load(Group({{"SelectionType", "1"}}));
    Show();
    // An enabled menu opens during the click itself (as the choices below show).
    QTest::mouseClick(page->FSOptions_PM(), Qt::LeftButton, {}, page->FSOptions_PM()->rect().center());
    EXPECT_FALSE(page->FSOptions_PM()->view()->isVisible());
    EXPECT_EQ(Value(), "");
    // Choosing by field enables the menu again, and a token goes in.
    Choose(page->EmailSelectionType_PM(), "only those");
    EXPECT_TRUE(page->FSOptions_PM()->isEnabled());
    ChooseToken("$");
    EXPECT_EQ(Value(), "$");
}

// ---- the selection a run applies ----

TEST_F(SelectionPageTest, WhatThePageShowsSelectsTheMessagesARunTakes)
{
    // Starts from the page's own group, as for a definition with none.
    Load(nullptr);
    Show();
    Choose(page->EmailSelectionType_PM(), "only those");
    Type("invoice");
    ChooseToken("\\s");
    Type("no");
    ChooseToken("\\s");
    ChooseToken("\\d");
    Choose(page->SelectEmailFieldName_PM(), "Subject");
    // The typed text and the tokens join at the caret in the order chosen.
    ASSERT_EQ(Value(), "invoice\\sno\\s\\d");

    struct Case {
        const char *subject, *body;
        bool bySubject, byBody;
    };
    // The cases show that matching ignores case and that a tab counts as \s; "No." fails because a
    // dot follows "No" where whitespace is needed.
    const Case cases[] = {
        {"Invoice No 42", "nothing", true, false},
        {"Re: INVOICE\tNO 7 attached", "nothing", true, false},
        {"Invoice No. 42", "see invoice no 9", false, true},
        {"Receipt", "Invoice\r\nNo 3", false, true},
    };
    // CurrentValues returns a separate group, so it keeps the Subject field after the menu moves
    // on to the body.
    const auto bySubject = page->CurrentValues();
    Choose(page->SelectEmailFieldName_PM(), "Body of Email");
    const auto byBody = page->Save();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        // A new message each time, so no state from one check reaches the next.
        EXPECT_EQ(Message(c.subject, c.body)->IsSelected(bySubject.get()), c.bySubject);
        EXPECT_EQ(Message(c.subject, c.body)->IsSelected(byBody.get()), c.byBody);
    }
    // "all" takes every message, whatever the pattern still shows.
    Choose(page->EmailSelectionType_PM(), "all");
    for (const Case &c : cases)
        EXPECT_TRUE(Message(c.subject, c.body)->IsSelected(page->Save().get())) << c.subject;
    // No error of any level was reported during the whole run.
    EXPECT_EQ(pErrors.GetMaxLevel(), 0);
}

} // namespace
