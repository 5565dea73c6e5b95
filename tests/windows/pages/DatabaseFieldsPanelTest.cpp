#include "TestSupport.h"
#include "common/Globals.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/Definition.h"
#include "definitions/FieldMappingListBox.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNamePopupMenu.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/pages/DatabaseFieldsPanel.h"
#include "windows/pages/MapEditWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kMappedFieldNames = QStringLiteral("FieldNames");
const QString kMappedVariableNames = QStringLiteral("VariableNames");

// A listener window as the definition test window is: it keeps each group it is told.
class MappingListenerWindow : public BaseWindow {
public:
    void RefreshParameters(std::shared_ptr<DefnParams> params) override { received.push_back(params); }
    std::vector<std::shared_ptr<DefnParams>> received;
};

// The page inside a plain window that stands in for the definition editor: the hub, the window
// handler and the error collector of a running program, the mapping edit window answered by
// the test's steps.
class DatabaseFieldsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pSaved = {gNotifyListener, gWindowHandler, gError, gAllowChange};
        gNotifyListener = &pHub;
        gWindowHandler = &pWindows;
        gError = &pErrors;
        // As the editor loads a definition.
        gAllowChange = false;
        editor = new BaseWindow;
        editor->setAttribute(Qt::WA_DeleteOnClose, false);
        editor->resize(420, 480);
        page = new DatabaseFieldsPanel(editor);
        changed = std::make_unique<QSignalSpy>(page, &DefnPanel::Changed);
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            auto *mapEdit = qobject_cast<MapEditWindow *>(dialog);
            EXPECT_TRUE(mapEdit) << "only the mapping edit window is expected";
            if (!mapEdit)
                return 0;
            ++opened;
            mapEdit->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(mapEdit, TestSupport::kFarTimeoutMs));
            if (steps)
                steps(mapEdit);
            EXPECT_FALSE(mapEdit->isVisible()) << "the steps leave the window closed";
            if (mapEdit->isVisible())
                mapEdit->close();
            return 0;
        });
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        changed.reset();
        delete editor.data();
        pErrors.Clear();
        gNotifyListener = pSaved.hub;
        gWindowHandler = pSaved.handler;
        gError = pSaved.errors;
        gAllowChange = pSaved.allowChange;
    }

    // The database page or the variables page publishing for the editor window.
    void Publish(const QString &name, const QString &list) { pHub.Notify(editor, name, list); }
    // Loads the group as the editor does, then lets the user edit.
    void Load(std::shared_ptr<DefnParams> group)
    {
        page->Initialise(std::move(group));
        gAllowChange = true;
    }
    void Show()
    {
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, TestSupport::kFarTimeoutMs));
    }
    QRect RowRect(int row) const
    {
        FieldMappingListBox *list = page->Mapping_LB();
        return list->visualItemRect(list->topLevelItem(row));
    }
    void ClickRow(int row)
    {
        QTest::mouseClick(page->Mapping_LB()->viewport(), Qt::LeftButton, {}, RowRect(row).center());
    }
    void DoubleClickRow(int row)
    {
        ClickRow(row);
        QTest::mouseDClick(page->Mapping_LB()->viewport(), Qt::LeftButton, {}, RowRect(row).center());
    }
    // The user's choice in the pop-up: focused, then stepped to with the arrow keys.
    static void Choose(MapEditWindow *window, const QString &name)
    {
        VariableNamePopupMenu *menu = window->VariableName_PM();
        const int row = menu->findText(name);
        ASSERT_GE(row, 0) << name.toStdString();
        menu->setFocus();
        while (menu->currentIndex() < row)
            QTest::keyClick(menu, Qt::Key_Down);
        while (menu->currentIndex() > row)
            QTest::keyClick(menu, Qt::Key_Up);
    }
    static std::shared_ptr<DefnParams> Group(std::initializer_list<std::pair<const char *, const char *>> mappings)
    {
        auto group = std::make_shared<DatabaseFieldsParams>(QStringLiteral("DatabaseFieldsDetails"));
        for (const auto &[field, variable] : mappings)
            group->SetAttribute(QString::fromUtf8(field), QString::fromUtf8(variable));
        return group;
    }
    // "field=variable" per key, in the group's order.
    static QStringList Held(const std::shared_ptr<DefnParams> &group)
    {
        QStringList held;
        for (int i = 0; i < group->Count(); ++i)
            held << group->Key(i) + u'=' + group->GetAttribute(group->Key(i)).ToString();
        return held;
    }
    // "field=variable" per row, "*" after a bold variable.
    QStringList Shown() const
    {
        QStringList shown;
        const FieldMappingListBox *list = page->Mapping_LB();
        for (int row = 0; row < list->ListCount(); ++row)
            shown << list->Cell(row, 0) + u'=' + list->Cell(row, 1) + (list->CellBold(row, 1) ? QStringLiteral("*") : QString());
        return shown;
    }

    UpdateNotifier pHub;
    WindowHandler pWindows;
    Errors pErrors;
    QPointer<BaseWindow> editor;
    DatabaseFieldsPanel *page = nullptr;
    std::unique_ptr<QSignalSpy> changed;
    std::function<void(MapEditWindow *)> steps;
    int opened = 0;

private:
    struct {
        UpdateNotifier *hub;
        WindowHandler *handler;
        Errors *errors;
        bool allowChange;
    } pSaved{};
};

}

TEST_F(DatabaseFieldsPanelTest, LaysOutTheListAndTheButtonAndKeepsThemToTheEdges)
{
    EXPECT_EQ(page->size(), QSize(399, 465));
    FieldMappingListBox *list = page->Mapping_LB();
    EXPECT_EQ(list->geometry(), QRect(7, 7, 386, 405));
    EXPECT_EQ(page->MapEdit_PB()->geometry(), QRect(7, 430, 386, 20));
    EXPECT_EQ(page->MapEdit_PB()->text(), QStringLiteral("Edit Mapping"));
    EXPECT_EQ(page->MapEdit_PB()->toolTip(), QStringLiteral("Edit the selected database field to variable mapping above"));
    EXPECT_TRUE(list->HasHeading());
    EXPECT_EQ(list->Heading(0), QStringLiteral("Database Field Name"));
    EXPECT_EQ(list->Heading(1), QStringLiteral("Variable Name"));
    EXPECT_EQ(list->GetParentNotifyName(), QStringLiteral("FieldNames,VariableNames"));
    EXPECT_TRUE(list->toolTip().endsWith(QStringLiteral("\nDouble-Click an entry in order to edit that line.")));
    // Joined under the editor window when it opened, before any list was published.
    EXPECT_EQ(pHub.GetNumberOfListeners(editor, kMappedFieldNames), 1);
    EXPECT_EQ(pHub.GetNumberOfListeners(editor, kMappedVariableNames), 1);

    Show();
    page->resize(499, 565);
    EXPECT_EQ(list->geometry(), QRect(7, 7, 486, 505));
    EXPECT_EQ(page->MapEdit_PB()->geometry(), QRect(7, 530, 486, 20));

    // Leaving the window, the list leaves the hub.
    delete page;
    page = nullptr;
    changed.reset();
    EXPECT_EQ(pHub.GetNumberOfListeners(editor, kMappedFieldNames), 0);
    EXPECT_EQ(pHub.GetNumberOfListeners(editor, kMappedVariableNames), 0);
}

TEST_F(DatabaseFieldsPanelTest, ADefinitionWithoutMappingsGetsANewEmptyGroupAndIsNotComplete)
{
    Publish(kMappedFieldNames, QStringLiteral("Id,Customer Name"));
    Load(nullptr);
    EXPECT_EQ(Shown(), QStringList({"Id=<None>", "Customer Name=<None>"}));
    const std::shared_ptr<DefnParams> group = page->Save();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetParamName(), QStringLiteral("DatabaseFieldsDetails"));
    EXPECT_EQ(group->Count(), 0);
    EXPECT_EQ(page->Params(), group);
    EXPECT_FALSE(page->Complete());
    EXPECT_TRUE(page->Mapping_LB()->hasFocus() || !editor->isVisible());
    EXPECT_FALSE(page->MapEdit_PB()->isEnabled());
    EXPECT_TRUE(changed->isEmpty());
}

TEST_F(DatabaseFieldsPanelTest, LoadingKeepsTheDefinitionsOwnGroupAndDropsFieldsTheTableLacks)
{
    Publish(kMappedFieldNames, QStringLiteral("Id,Customer Name,Amount"));
    Publish(kMappedVariableNames, QStringLiteral("vId,vName"));
    auto group = Group({{"Amount", "vGone"}, {"Old Field", "vId"}, {"customer name", "vName"}});
    Load(group);
    EXPECT_EQ(page->Save(), group);
    // The entry of a field the table lacks is gone; a variable that is no longer published
    // stays until the variables page publishes again.
    EXPECT_EQ(Shown(), QStringList({"Id=<None>", "Customer Name=vName*", "Amount=vGone*"}));
    EXPECT_EQ(Held(group), QStringList({"Customer Name=vName", "Amount=vGone"}));
    EXPECT_TRUE(page->Complete());
    EXPECT_TRUE(changed->isEmpty());

    // A listener window gets its own copy of the mappings.
    MappingListenerWindow listener;
    listener.show();
    page->AddListener(&listener);
    page->TriggerChange();
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_NE(listener.received[0], group);
    EXPECT_EQ(listener.received[0]->GetParamName(), QStringLiteral("DatabaseFieldsDetails"));
    EXPECT_EQ(Held(listener.received[0]), Held(group));
}

TEST_F(DatabaseFieldsPanelTest, MappingsSurviveUntilTheDatabasePagePublishesRealFields)
{
    // The database page has published nothing yet: loading must not wipe the mappings.
    auto group = Group({{"Id", "vId"}, {"Name", "vName"}});
    Load(group);
    EXPECT_EQ(page->Mapping_LB()->ListCount(), 0);
    EXPECT_EQ(Held(group), QStringList({"Id=vId", "Name=vName"}));
    EXPECT_TRUE(page->Complete());
    // Nor do the variables, published before the fields are known.
    Publish(kMappedVariableNames, QStringLiteral("vOther"));
    EXPECT_EQ(Held(group), QStringList({"Id=vId", "Name=vName"}));

    // Then the table's fields come: the rows show the mappings.
    Publish(kMappedFieldNames, QStringLiteral("Id,Name,Note"));
    EXPECT_EQ(Shown(), QStringList({"Id=vId*", "Name=vName*", "Note=<None>"}));
    EXPECT_EQ(Held(group), QStringList({"Id=vId", "Name=vName"}));

    // A field list that could not be read comes as an empty list: the mappings stay.
    Publish(kMappedFieldNames, QString());
    EXPECT_EQ(Held(group), QStringList({"Id=vId", "Name=vName"}));
    EXPECT_TRUE(page->Complete());
    EXPECT_TRUE(changed->isEmpty());
}

TEST_F(DatabaseFieldsPanelTest, TheDatabaseAndVariablesPagesListsReshapeTheRowsWithoutMarkingAChange)
{
    Publish(kMappedFieldNames, QStringLiteral("Id,Name,Total,Other"));
    Publish(kMappedVariableNames, QStringLiteral("vId,vName,Shared"));
    auto group = Group({{"Id", "vId"}, {"Name", "vName"}, {"Total", "Shared"}, {"Other", "Shared"}});
    Load(group);
    Show();
    ClickRow(1);
    page->Idle();
    EXPECT_TRUE(page->MapEdit_PB()->isEnabled());

    // Another table: shared fields keep their mappings in its order, no row stays selected.
    Publish(kMappedFieldNames, QStringLiteral("Total,Name,Other,New"));
    EXPECT_EQ(Shown(), QStringList({"Total=Shared*", "Name=vName*", "Other=Shared*", "New=<None>"}));
    EXPECT_EQ(Held(group), QStringList({"Total=Shared", "Name=vName", "Other=Shared"}));
    EXPECT_EQ(page->Mapping_LB()->ListIndex(), -1);
    page->Idle();
    EXPECT_FALSE(page->MapEdit_PB()->isEnabled());

    // The same list in other letter case changes nothing.
    page->Mapping_LB()->AddMapping(3, QStringLiteral("vId"));
    changed->clear();
    Publish(kMappedFieldNames, QStringLiteral("TOTAL,name,other,new"));
    EXPECT_EQ(Shown(), QStringList({"Total=Shared*", "Name=vName*", "Other=Shared*", "New=vId*"}));

    // A variable in other letter case survives; one that vanished unmaps every row it filled.
    Publish(kMappedVariableNames, QStringLiteral("VID,vName"));
    EXPECT_EQ(Shown(), QStringList({"Total=<None>", "Name=vName*", "Other=<None>", "New=vId*"}));
    EXPECT_EQ(Held(group), QStringList({"Name=vName", "New=vId"}));
    EXPECT_TRUE(changed->isEmpty());
    EXPECT_TRUE(gAllowChange);
}

TEST_F(DatabaseFieldsPanelTest, TheEditWindowMapsAFieldAndTheSaveWritesItIntoTheDefinitionFile)
{
    Publish(kMappedFieldNames, QStringLiteral("Id,Customer Name,Amount"));
    Publish(kMappedVariableNames, QStringLiteral("vId,vName,vAmount"));
    auto group = Group({{"Id", "vId"}});
    Load(group);
    Show();

    // A double-click on a row opens the window for it: the field in the caption, its variable
    // chosen; OK maps the field to the variable chosen.
    QString caption, firstChoice;
    QStringList rows;
    steps = [&](MapEditWindow *window) {
        caption = window->CaptionP0_ST(2)->text();
        firstChoice = window->VariableName_PM()->currentText();
        for (int i = 0; i < window->VariableName_PM()->count(); ++i)
            rows << window->VariableName_PM()->itemText(i);
        Choose(window, QStringLiteral("vName"));
        QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    };
    DoubleClickRow(1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(caption, QStringLiteral("... to the database table field 'Customer Name'"));
    EXPECT_EQ(firstChoice, QStringLiteral("None"));
    EXPECT_EQ(rows, QStringList({"None", "-", "vId", "vName", "vAmount"}));
    EXPECT_EQ(Shown(), QStringList({"Id=vId*", "Customer Name=vName*", "Amount=<None>"}));
    EXPECT_EQ(changed->size(), 1);

    // "Edit Mapping" on the selected row, Return as OK: the same variable again still counts.
    page->Idle();
    ASSERT_TRUE(page->MapEdit_PB()->isEnabled());
    steps = [&](MapEditWindow *window) {
        firstChoice = window->VariableName_PM()->currentText();
        QTest::keyClick(window, Qt::Key_Return);
    };
    QTest::mouseClick(page->MapEdit_PB(), Qt::LeftButton);
    EXPECT_EQ(firstChoice, QStringLiteral("vName"));
    EXPECT_EQ(changed->size(), 2);

    // Cancel, Escape and the close box write nothing, whatever was chosen.
    for (const char *how : {"Cancel", "Escape", "close box"}) {
        steps = [&](MapEditWindow *window) {
            Choose(window, QStringLiteral("vAmount"));
            if (QLatin1String(how) == QLatin1String("Cancel"))
                QTest::mouseClick(window->Cancel_PB(), Qt::LeftButton);
            else if (QLatin1String(how) == QLatin1String("Escape"))
                QTest::keyClick(window, Qt::Key_Escape);
            else
                window->close();
        };
        QTest::mouseClick(page->MapEdit_PB(), Qt::LeftButton);
        EXPECT_EQ(Shown(), QStringList({"Id=vId*", "Customer Name=vName*", "Amount=<None>"})) << how;
        EXPECT_EQ(changed->size(), 2) << how;
    }
    // Every mapping edit window has left the hub again.
    EXPECT_EQ(pHub.GetNumberOfListeners(editor, kMappedVariableNames), 1);

    // "None" removes the row's mapping.
    ClickRow(0);
    steps = [&](MapEditWindow *window) {
        Choose(window, QStringLiteral("None"));
        QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    };
    QTest::mouseClick(page->MapEdit_PB(), Qt::LeftButton);
    EXPECT_EQ(Shown(), QStringList({"Id=<None>", "Customer Name=vName*", "Amount=<None>"}));
    EXPECT_EQ(changed->size(), 3);
    EXPECT_EQ(page->Save(), group);
    EXPECT_EQ(Held(group), QStringList({"Customer Name=vName"}));

    // The definition file holds exactly the page's mappings.
    Definition definition{QString()};
    definition.SetAttribute(QStringLiteral("DatabaseFieldsDetails"), DefnValue(page->Save()));
    const QString xml = definition.SaveAsXML();
    const QString element = QStringLiteral("</DatabaseFieldsDetails>");
    const qsizetype start = xml.indexOf(QStringLiteral("<DatabaseFieldsDetails>"));
    const qsizetype end = xml.indexOf(element);
    ASSERT_GE(start, 0) << xml.toStdString();
    ASSERT_GT(end, start);
    EXPECT_EQ(xml.mid(start, end + element.size() - start),
              QStringLiteral("<DatabaseFieldsDetails>\n"
                             "    <DatabaseFieldDetails>\n"
                             "      <FieldName><![CDATA[Customer Name]]></FieldName>\n"
                             "      <VariableName><![CDATA[vName]]></VariableName>\n"
                             "    </DatabaseFieldDetails>\n"
                             "  </DatabaseFieldsDetails>"));
}

TEST_F(DatabaseFieldsPanelTest, CompleteFollowsTheFirstAndTheLastMapping)
{
    Publish(kMappedFieldNames, QStringLiteral("A,B"));
    Publish(kMappedVariableNames, QStringLiteral("X"));
    Load(nullptr);
    Show();
    EXPECT_FALSE(page->Complete());
    ClickRow(0);
    steps = [](MapEditWindow *window) {
        Choose(window, QStringLiteral("X"));
        QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    };
    page->MapEdit();
    EXPECT_TRUE(page->Complete());
    steps = [](MapEditWindow *window) {
        Choose(window, QStringLiteral("None"));
        QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    };
    page->MapEdit();
    EXPECT_FALSE(page->Complete());
    EXPECT_EQ(changed->size(), 2);
}

TEST_F(DatabaseFieldsPanelTest, NoRowSelectedOpensNoWindow)
{
    Publish(kMappedFieldNames, QStringLiteral("A"));
    Load(nullptr);
    Show();
    page->Idle();
    EXPECT_FALSE(page->MapEdit_PB()->isEnabled());
    // A double-click below the only row.
    const QPoint below = RowRect(0).bottomLeft() + QPoint(20, 40);
    QTest::mouseDClick(page->Mapping_LB()->viewport(), Qt::LeftButton, {}, below);
    page->MapEdit();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(changed->isEmpty());
}

TEST_F(DatabaseFieldsPanelTest, TheEditWindowOffersThePublishedVariablesAndPicksTheRowsOwn)
{
    Publish(kMappedFieldNames, QStringLiteral("A,B,C"));
    auto group = Group({{"A", "total"}, {"B", "Vanished"}});
    Load(group);
    Show();
    struct Case {
        const char *label;
        QString variables;
        int row;
        QStringList offered;
        int chosen;
    };
    const Case cases[] = {
        // Two names equal but for letter case: the later one is chosen.
        {"case twins", QStringLiteral("Total,x,TOTAL"), 0, {"None", "-", "Total", "x", "TOTAL"}, 4},
        {"no variables", QString(), 0, {"None"}, 0},
        // Mapped to a variable no longer published.
        {"gone", QStringLiteral("x"), 1, {"None", "-", "x"}, 0},
        {"unmapped", QStringLiteral("x"), 2, {"None", "-", "x"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Straight into the hub's store: publishing here would also unmap the rows.
        pHub.SetListenerData(editor, kMappedVariableNames, c.variables);
        QStringList offered;
        int chosen = -1;
        QString title;
        QSize size, minimum, maximum;
        steps = [&](MapEditWindow *window) {
            for (int i = 0; i < window->VariableName_PM()->count(); ++i)
                offered << window->VariableName_PM()->itemText(i);
            chosen = window->VariableName_PM()->currentIndex();
            title = window->windowTitle();
            size = QSize(window->Width(), window->Height());
            minimum = QSize(window->MinWidth(), window->MinHeight());
            maximum = QSize(window->MaxWidth(), window->MaxHeight());
            window->close();
        };
        ClickRow(c.row);
        page->MapEdit();
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(title, QStringLiteral("Database Menu Window"));
        EXPECT_EQ(size, QSize(505, 164));
        EXPECT_EQ(minimum, size);
        EXPECT_EQ(maximum, size);
    }

    // OK with "None" on the row of the vanished variable removes its mapping.
    steps = [](MapEditWindow *window) { QTest::mouseClick(window->OK_PB(), Qt::LeftButton); };
    ClickRow(1);
    page->MapEdit();
    EXPECT_EQ(Held(group), QStringList({"A=total"}));
    EXPECT_EQ(changed->size(), 1);
}

TEST_F(DatabaseFieldsPanelTest, TheEditWindowsTextsStandWhereTheyAreReadWhole)
{
    Publish(kMappedFieldNames, QStringLiteral("Customer Account Number"));
    Publish(kMappedVariableNames, QStringLiteral("vOne"));
    Load(nullptr);
    Show();
    ClickRow(0);
    QList<QLabel *> labels;
    steps = [&](MapEditWindow *window) {
        for (int i = 0; i < 4; ++i) {
            QLabel *label = window->CaptionP0_ST(i);
            ASSERT_TRUE(label) << i;
            // Each label shows all its text: one line wide enough, or wrapped lines high enough.
            const QRect needed = label->fontMetrics().boundingRect(
                QRect(0, 0, label->width(), 10000), int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                label->text());
            EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
            EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
            EXPECT_TRUE(window->rect().contains(label->geometry())) << i;
        }
        EXPECT_EQ(window->CaptionP0_ST(0)->text(), QStringLiteral("Map the variable name :"));
        EXPECT_EQ(window->CaptionP0_ST(1)->text(), QStringLiteral("NB. "));
        EXPECT_TRUE(window->CaptionP0_ST(3)->text().startsWith(
            QStringLiteral("When mapping a database field to a variable name ensure that the data types match. \n")));
        EXPECT_TRUE(window->OK_PB()->isDefault());
        window->close();
    };
    page->MapEdit();
    EXPECT_EQ(opened, 1);
}
