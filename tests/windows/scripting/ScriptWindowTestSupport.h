/*
 * Test base for script windows. SetUp swaps in a fresh window handler and sets the change flag on,
 * saving the old values of both. It then installs the program's menus and handlers, and routes
 * every dialog through one answerer. TearDown restores the two globals before the folder base
 * tears down. A test fills names, answers or otherDialog before the action that opens dialogs.
 * Afterwards it reads what was shown from prompts, pQuestions and pShown.
 */
#pragma once

#include "../../scripts/ScriptsTestSupport.h"

#include "app/tbTY.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/Menu.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QDropEvent>
#include <QLabel>
#include <QTest>
#include <functional>
#include <optional>

// A script window's test: the program's menus, its own window list, and the dialogs answered:
// name sheets by typing the queued names, questions by the queued buttons (kReturn: the Return
// key), other dialogs by otherDialog when set; anything else is a message and is recorded.
class ScriptWindowTestBase : public ScriptFolderTestBase {
protected:
    void SetUp() override
    {
        ScriptFolderTestBase::SetUp();
        pSavedAllowChange = gAllowChange;
        gAllowChange = true;
        pSavedWindows = gWindowHandler;
        gWindowHandler = &pWindows;
        pApp.SetMenuBar(Menu::Instance());
        pApp._ApplicationAddMenuHandlers();
        // Each sheet takes one entry from the front of names and each question one from answers,
        // so the queues must match the order the dialogs appear in.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            if (auto *sheet = qobject_cast<QueryInputWindow *>(dialog)) {
                sheet->show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, TestSupport::kFarTimeoutMs));
                prompts << sheet->findChild<QLabel *>(QStringLiteral("Query_ST"))->text();
                // With names empty nothing is typed, and the visible sheet is closed below without
                // an answer.
                if (!names.isEmpty()) {
                    QTest::keyClicks(sheet->Query_EF(), names.takeFirst());
                    QTest::keyClick(sheet->Query_EF(), Qt::Key_Return);
                }
                // Return on a filled name usually dismisses the sheet, so close is only needed
                // when it is still up.
                if (sheet->isVisible())
                    sheet->close();
                return 0;
            }
            if (auto *question = qobject_cast<QueryOptionWindow *>(dialog)) {
                pQuestions << question->findChild<QLabel *>(QStringLiteral("QueryDesc_ST"))->text();
                // An empty queue or 0 clicks nothing, so the question closes unanswered; the
                // answerer returns 0 either way.
                const int answer = answers.isEmpty() ? 0 : answers.takeFirst();
                // kReturn presses whichever button is the default, rather than a numbered one.
                if (answer == kReturn) {
                    question->show();
                    QTest::keyClick(question, Qt::Key_Return);
                } else if (answer > 0) {
                    // Answer 2, for example, clicks the child named "Button2_PB".
                    question->findChild<QPushButton *>(QStringLiteral("Button%1_PB").arg(answer))->click();
                }
                return 0;
            }
            // If otherDialog returns an empty optional, the dialog falls through to being recorded
            // as a message.
            if (otherDialog)
                if (const auto answer = otherDialog(dialog))
                    return *answer;
            // Messages are taken from the current error list of gError, which may be null.
            if (auto list = gError->GetErrorList())
                pShown += list->GetMessages();
            return 0;
        });
    }
    void TearDown() override
    {
        gAllowChange = pSavedAllowChange;
        gWindowHandler = pSavedWindows;
        ScriptFolderTestBase::TearDown();
    }

    // Scrolling first makes visualItemRect give a point inside the viewport. The single click
    // selects the row before the double click opens it.
    static void DoubleClickRow(ExtdListbox *list, int row)
    {
        list->scrollToItem(list->topLevelItem(row));
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // A real drop of the data on the control at the point.
    static void DropOn(QWidget *control, QMimeData *data, const QPoint &at)
    {
        // Enter, move, then drop, in that order: many controls only accept a drop after they have
        // accepted the enter and move events.
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(control, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(control, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(control, &drop);
    }

    QStringList prompts;
    QStringList names;
    // Button numbers; kReturn answers with the Return key.
    QList<int> answers;
    // Negative, so it can never clash with a button number, which starts at 1.
    static constexpr int kReturn = -1;
    std::function<std::optional<int>(QDialog *)> otherDialog;

private:
    bool pSavedAllowChange = false;
    WindowHandler pWindows;
    WindowHandler *pSavedWindows = nullptr;
    tbTY pApp;
};
