#pragma once

#include "TestSupport.h"
#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "notification/ReferenceHandler.h"
#include "platform/DialogSeam.h"
#include "scripts/UDRFolder.h"
#include "services/StringHandler.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/DefnScriptPopupMenu.h"
#include "ui/base/EmailFieldNamePopupMenu.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

// Stands for each line end of a complex script held on one line.
inline const QString kPilcrow = QString(QChar(0x00B6));

// The program's hub, window handler, error collector and reference handler; the BASIC
// scripts "Clean Subject" and "Ring & Bell" published; every error window recorded as its
// messages; every question answered with the next caption of `answers` and recorded.
class VariablesTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        pSaved = {gNotifyListener, gWindowHandler, gError, gReferenceHandler, gStringHandler, gAllowChange};
        gStringHandler = &strings;
        gNotifyListener = &hub;
        gWindowHandler = &windows;
        gError = &errors;
        gReferenceHandler = &references;
        gAllowChange = true;
        hub.SetListenerData(nullptr, UDRFolder::kNotifyName, "Clean Subject,Ring & Bell");
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            auto *question = qobject_cast<QueryOptionWindow *>(dialog);
            if (!question) {
                // An error window: the messages it shows are still the collector's.
                if (auto list = gError->GetErrorList())
                    shown += list->GetMessages();
                return 0;
            }
            dialog->show();
            asked.append(question->findChild<QLabel *>("QueryDesc_ST")->text());
            QStringList captions;
            for (QPushButton *button : question->findChildren<QPushButton *>())
                if (button->isVisible())
                    captions.append(button->text());
            captions.sort();
            offered.append(captions.join(","));
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            for (QPushButton *button : question->findChildren<QPushButton *>())
                if (button->text() == answer && button->isVisible()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    break;
                }
            return dialog->result();
        });
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        errors.Clear();
        gNotifyListener = pSaved.hub;
        gWindowHandler = pSaved.handler;
        gError = pSaved.errors;
        gReferenceHandler = pSaved.references;
        gStringHandler = pSaved.strings;
        gAllowChange = pSaved.allowChange;
    }

    // The user opens a pop-up and clicks one of its rows.
    static void Choose(QComboBox *menu, const QString &text)
    {
        const int row = menu->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        menu->showPopup();
        QAbstractItemView *view = menu->view();
        const QModelIndex index = view->model()->index(row, menu->modelColumn(), view->rootIndex());
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        ASSERT_FALSE(view->isVisible());
    }
    // The user replaces a field's text by typing.
    static void Type(FieldEditor *field, const QString &text)
    {
        field->setFocus();
        field->SelectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(field, text);
    }
    static void Click(QWidget *control) { QTest::mouseClick(control, Qt::LeftButton); }
    // A click on a row of a list, as the user makes it.
    static void ClickRow(ExtdListbox *list, int row)
    {
        QTreeWidgetItem *item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        const QRect place = list->visualItemRect(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(place.left() + 10, place.center().y()));
    }
    static QColor TextColour(const QLabel *label) { return label->palette().color(QPalette::WindowText); }

    UpdateNotifier hub;
    WindowHandler windows;
    Errors errors;
    ReferenceHandler references;
    StringHandler strings;
    QStringList shown;   // messages of the error windows, "level;Title;Body"
    QStringList asked;   // the detail text of each question
    QStringList offered; // the captions of each question, in alphabetical order
    QStringList answers; // the caption to press, one per question

private:
    struct {
        UpdateNotifier *hub;
        WindowHandler *handler;
        Errors *errors;
        ReferenceHandler *references;
        StringHandler *strings;
        bool allowChange;
    } pSaved{};
};
