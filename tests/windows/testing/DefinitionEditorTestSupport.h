/*
 * Gives editor tests a base fixture that points the program's global window handler, preferences,
 * string handler, reference handler, script folder and change flag at objects the fixture owns,
 * then puts the saved globals back afterwards. SetUp must run before Define writes the "Orders"
 * definition file, and Define before OpenEditor loads it and steps the editor forward to its
 * variables page; Page and Choose then work on that open editor. TearDown lets open variable test
 * windows close, deletes the editor, waits for those windows to go, and only then clears the
 * registered seams and restores the globals.
 */
#pragma once

#include "definitions/DefinitionsFolderTestSupport.h"
#include "definitions/Definition.h"
#include "definitions/EmailParams.h"
#include "definitions/VariableParams.h"
#include "email/Email.h"
#include "notification/ReferenceHandler.h"
#include "scripts/UDRFolder.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "sources/clients/ClientSources.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/ExtdListbox.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/pages/VariablesPanel.h"
#include "windows/testing/VariableTestWindow.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <algorithm>

// A definition "Orders" in a scratch documents folder and its editor, offscreen, with the
// program's stores and preferences of the test's own and the test servers' ports.
class DefinitionEditorTestBase : public DefinitionsFolderTestBase {
protected:
    using Settings = QList<std::pair<QString, QString>>;

    // Order matters here: the folder must exist before Define saves into it, and the globals are
    // captured before any is replaced so TearDown can restore exactly what was there before.
    void SetUp() override
    {
        DefinitionsFolderTestBase::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        // gBasicScriptFolder is captured now but replaced only further down, once pScripts exists.
        pSaved = {gWindowHandler, gPreferences, gStringHandler, gReferenceHandler, gBasicScriptFolder, gAllowChange};
        gWindowHandler = &pWindows;
        gPreferences = &pPreferences;
        gStringHandler = &pStrings;
        gAllowChange = true;
        // Defaults go in first so the settings that follow override them instead of being
        // overwritten by them.
        pPreferences.SetPreferenceDefaults();
        pPreferences.SetPreference(QStringLiteral("ValidateBeforeEditing"), QStringLiteral("false"));
        pPreferences.SetPreference(QStringLiteral("DisplayWarnings"), QStringLiteral("true"));
        // Each mail port comes from the environment the test servers export; an unset variable
        // gives an empty string, which is stored as it is.
        for (const auto &[key, variable] : {std::pair{"POP3Port", "TILLERBY_TEST_POP3_PORT"}, {"POPSSLPort", "TILLERBY_TEST_POP3S_PORT"},
                                            {"IMAPPort", "TILLERBY_TEST_IMAP_PORT"}, {"IMAPSSLPort", "TILLERBY_TEST_IMAPS_PORT"}})
            pPreferences.SetPreference(QLatin1String(key), qEnvironmentVariable(variable));
        // Both secret lookups report failure, so no password is read from or written to a secret
        // service during the test.
        const EmailParams::SecretAccess noSecretService{[](const QString &, const QString &) { return false; },
                                                        [](const QString &, QString &) { return false; }};
        EmailParams::SetSecretAccess(noSecretService);
        // Registered before the script folder exists; TearDown undoes the POP3, IMAP and file
        // kinds by registering an empty controller for each.
        EmailServerController::RegisterSources();
        ClientSources::Register();
        // One script folder serves as the global script folder, as Email's script runner and as
        // the reference handler's runner; TearDown detaches Email from it before resetting it.
        pScripts = std::make_unique<UDRFolder>();
        gBasicScriptFolder = pScripts.get();
        Email::SetScriptRunner(pScripts.get());
        gReferenceHandler = &pReferences;
        pReferences.SetScriptRunner(pScripts.get());
        Email::SetCodeReferences(&pReferences);
        DefinitionEditWindow::Register();
        // Cleared so a cancel left over from an earlier test cannot stop this one.
        gCancelled = false;
    }
    void TearDown() override
    {
        // Variable test windows may refuse to close, so each is allowed to first; otherwise the
        // wait below would see them stay.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<VariableTestWindow *>(top))
                window->SetAllowClose(true);
        // pEditor is a QPointer, so this is null if the editor is already gone, and deleting null
        // does nothing.
        delete pEditor.data();
        // Nothing a test window holds outlives the seams given back below.
        EXPECT_TRUE(TestSupport::WaitFor([] {
            // The wait succeeds only once no top-level widget is a VariableTestWindow.
            const QWidgetList tops = QApplication::topLevelWidgets();
            return std::none_of(tops.begin(), tops.end(), [](QWidget *top) { return qobject_cast<VariableTestWindow *>(top); });
        })) << "a variable test window stayed";
        // Each seam is set back to an empty maker so the next test starts with only what it
        // registers itself.
        VariablesPanel::SetVariableTestMaker(nullptr);
        DefinitionEditor::SetFactory({});
        DefinitionEditWindow::SetPageMaker({});
        Email::SetCodeReferences(nullptr);
        Email::SetScriptRunner(nullptr);
        pScripts.reset();
        for (const QString &kind : {EmailParams::kPOP3, EmailParams::kIMAP, EmailParams::kFile})
            EmailParams::RegisterController(kind, {});
        EmailParams::SetSecretAccess({});
        gCancelled = false;
        // The globals are restored last, after everything that could still use the fixture's
        // objects has gone.
        gWindowHandler = pSaved.handler;
        gPreferences = pSaved.preferences;
        gStringHandler = pSaved.strings;
        gReferenceHandler = pSaved.references;
        gBasicScriptFolder = pSaved.scripts;
        gAllowChange = pSaved.allowChange;
        DefinitionsFolderTestBase::TearDown();
    }

    // The definition "Orders" on that source: orders are selected by their subject; "Qty" is the
    // second quantity of the body, "Customer" the word after "Customer: ", "Line" a complex
    // variable built from both, and "Number" the order's number from the subject.
    void Define(const Settings &source)
    {
        Definition definition(InFolder(QStringLiteral("Orders.tyDs")));
        // Writes one key into a named group of the definition; the group is looked up afresh on
        // every call.
        const auto set = [&](const char *group, const QString &key, const QString &value) {
            definition.GetAttribute(QLatin1String(group)).ToGroup()->SetAttribute(key, value);
        };
        // The source settings are copied verbatim into the email group, so the caller decides the
        // source kind by what it passes.
        for (const auto &[key, value] : source)
            set("EmailDetails", key, value);
        set("EmailSelectionDetails", "SelectionType", "2");
        set("EmailSelectionDetails", "SelectEmailFieldName", "Subject");
        set("EmailSelectionDetails", "SelectEmailFieldValue", "Order");
        // Each variable is stored in this group under its own name and also carries that name as
        // its VariableName attribute.
        auto variables = definition.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup();
        const auto variable = [&](const QString &name, const Settings &values) {
            auto group = std::make_shared<VariableParams>(VariableParams::kGroupName);
            group->SetAttribute(VariableParams::kVariableName, name);
            for (const auto &[key, value] : values)
                group->SetAttribute(key, value);
            variables->SetAttribute(name, group);
        };
        // With occurrence 2 a body reading "Qty: 3; Qty: 5;" gives "5": the text after the second
        // start string, up to the next ";".
        variable("Qty", {{"EmailFieldName", "Body of Email"}, {"StartExtractString", "Qty: "}, {"EndExtractString", ";"},
                         {"ExtractOccurence", "2"}});
        // The value stops at the carriage return, so a body line "Customer: Shop 7\r\n" gives
        // "Shop 7".
        variable("Customer", {{"EmailFieldName", "Body of Email"}, {"StartExtractString", "Customer: "}, {"EndExtractString", "\r"},
                              {"ExtractOccurence", "1"}});
        // The complex string names the other two variables as {VR:Customer} and {VR:Qty}, so it
        // relies on both being defined in the same group.
        variable("Line", {{"EmailFieldName", "Complex"}, {"ComplexString", "Print {VR:Customer} + \" x\" + {VR:Qty}"}});
        // No end string is given, so for the subject "Order 1001" the value is "1001", everything
        // after "Order ".
        variable("Number", {{"EmailFieldName", "Subject"}, {"StartExtractString", "Order "}, {"ExtractOccurence", "1"}});
        // Nothing is written to the file until this call.
        definition.Save();
    }

    // The editor of "Orders", on its variables page.
    void OpenEditor()
    {
        // The editor keeps a raw pointer to this definition, so pDefinition must outlive pEditor;
        // TearDown deletes the editor while the fixture's members still exist.
        pDefinition = std::make_unique<Definition>(InFolder(QStringLiteral("Orders.tyDs")));
        pEditor = new DefinitionEditWindow(pDefinition.get(), pDefinition->GetName());
        // The window has to be active before the clicks below are sent to it.
        pEditor->show();
        pEditor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pEditor.data(), TestSupport::kFarTimeoutMs));
        // The pages are walked one Next click at a time; the loop ends on the variables page or on
        // whichever later page the click lands.
        while (pEditor->CurrentPage() < DefinitionEditWindow::kVariablesPage) {
            const int page = pEditor->CurrentPage();
            // The click waits for Next to be enabled, so a page that never enables it fails here
            // and reports its number.
            ASSERT_TRUE(TestSupport::WaitFor([this] { return pEditor->Next_PB()->isEnabled(); })) << "on page " << page;
            QTest::mouseClick(pEditor->Next_PB(), Qt::LeftButton);
            // A page that did not move on makes the test fail, printing every message the program
            // displayed.
            ASSERT_NE(pEditor->CurrentPage(), page) << "stuck on page " << page << ": " << pShown.join("\n").toStdString();
        }
    }
    // Null when the variables panel is not a VariablesPanel.
    VariablesPanel *Page() const { return qobject_cast<VariablesPanel *>(pEditor->Variables_PN()); }
    // A click on the variable's row of the page's list.
    void Choose(const QString &name)
    {
        // Rows are matched on their first column only, and the first row that matches is clicked.
        ExtdListbox *list = Page()->Variable_LB();
        for (int row = 0; row < list->ListCount(); ++row)
            if (list->Cell(row, 0) == name) {
                // The click lands 10 pixels in from the row's left edge, at its vertical centre,
                // so it falls inside the row's first cell.
                const QRect place = list->visualItemRect(list->topLevelItem(row));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(place.left() + 10, place.center().y()));
                // Checks that the click actually selected the row, not merely that it was sent.
                ASSERT_EQ(list->ListIndex(), row);
                return;
            }
        // Reached only when no row in the list has that name.
        FAIL() << "no variable " << name.toStdString();
    }

    // Objects the fixture owns; SetUp points the globals at them for the length of one test.
    WindowHandler pWindows;
    Preferences pPreferences;
    StringHandler pStrings;
    ReferenceHandler pReferences;
    // Made in SetUp and reset in TearDown, after Email has stopped using it.
    std::unique_ptr<UDRFolder> pScripts;
    std::unique_ptr<Definition> pDefinition;
    // A QPointer, so it reads as null once the window is deleted by anyone.
    QPointer<DefinitionEditWindow> pEditor;

private:
    // The global values found at SetUp, put back by TearDown.
    struct {
        WindowHandler *handler;
        Preferences *preferences;
        StringHandler *strings;
        ReferenceHandler *references;
        UDRFolder *scripts;
        bool allowChange;
    } pSaved{};
};

