/*
 * Checks QuerySelectionWindow, a sheet showing its prompt as given and a pop-up menu whose rows
 * are the comma-separated choices. Each test installs steps with answerWith, shows the sheet, then
 * reads GetValue. That is the chosen row's text after OK, and an empty string after Cancel, Escape
 * or a close without a button. Layout, defaults and tab order are checked on a sheet that is never
 * shown.
 */
#include "SheetTestSupport.h"
#include "platform/DialogSeam.h"
#include "ui/dialogs/QuerySelectionWindow.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Six choices shared by several tests, so the row indexes below refer to this list.
const QString kScales = QStringLiteral("100%,75%,50%,30%,20%,10%");

QComboBox *popup(QWidget *sheet)
{
    return sheet->findChild<QComboBox *>(QStringLiteral("Selection_PM"));
}

QPushButton *button(QWidget *sheet, const char *name)
{
    return sheet->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Every row's text in menu order, empty rows included.
QStringList rows(QComboBox *menu)
{
    QStringList all;
    for (int i = 0; i < menu->count(); ++i)
        all << menu->itemText(i);
    return all;
}

using QuerySelectionWindowTest = SheetTest;

TEST_F(QuerySelectionWindowTest, OffersTheChoicesWithTheFirstSelected)
{
    // "+" and "*" are expected to stay as typed, unlike in the option sheet's template.
    QuerySelectionWindow sheet(QStringLiteral("Scale the picture + to *;how far?"), kScales);
    EXPECT_EQ(rows(popup(&sheet)),
              QStringList({"100%", "75%", "50%", "30%", "20%", "10%"}));
    EXPECT_EQ(popup(&sheet)->currentIndex(), 0);
    // The prompt is shown as it stands: no substitution, no splitting.
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("Query_ST"))->text(),
              QStringLiteral("Scale the picture + to *;how far?"));

    QWidget *focused = nullptr;
    answerWith([&](QDialog *dialog) {
        focused = dialog->focusWidget();
        QTest::mouseClick(button(dialog, "OK_PB"), Qt::LeftButton);
    });
    sheet.ShowModal();
    // The pop-up holds the focus when the sheet opens, so arrow keys change the choice at once.
    EXPECT_EQ(focused, popup(&sheet));
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(sheet.GetValue(), QStringLiteral("100%"));
}

TEST_F(QuerySelectionWindowTest, OkGivesTheChosenRowAndCancelNothing)
{
    struct Case {
        const char *name;
        QString choices;
        std::function<void(QDialog *)> steps;
        QString value;
    };
    const Case cases[] = {
        {"a row chosen with the keyboard, Return presses OK", kScales,
         [](QDialog *dialog) {
             // From row 0, two Down presses reach row 2, "50%". Return in the pop-up then presses
             // OK, the default button.
             QTest::keyClick(popup(dialog), Qt::Key_Down);
             QTest::keyClick(popup(dialog), Qt::Key_Down);
             QTest::keyClick(popup(dialog), Qt::Key_Return);
         },
         QStringLiteral("50%")},
        {"Cancel after a choice", kScales,
         [](QDialog *dialog) {
             // The choice made before Cancel is discarded.
             popup(dialog)->setCurrentIndex(3);
             QTest::mouseClick(button(dialog, "Cancel_PB"), Qt::LeftButton);
         },
         QString()},
        {"Escape presses Cancel", kScales,
         [](QDialog *dialog) {
             popup(dialog)->setCurrentIndex(3);
             QTest::keyClick(popup(dialog), Qt::Key_Escape);
         },
         QString()},
        {"choices are taken as they stand", QStringLiteral(" a , b&c,d"),
         [](QDialog *dialog) {
             // Choices are split on commas only, so row 1 of " a , b&c,d" is " b&c", with its
             // leading blank and the ampersand as typed.
             popup(dialog)->setCurrentIndex(1);
             QTest::mouseClick(button(dialog, "OK_PB"), Qt::LeftButton);
         },
         QStringLiteral(" b&c")},
        {"the empty middle row", QStringLiteral("a,,b"),
         [](QDialog *dialog) {
             // Choosing the empty middle row gives an empty value, which looks the same as a
             // cancel.
             EXPECT_EQ(rows(popup(dialog)), QStringList({"a", "", "b"}));
             popup(dialog)->setCurrentIndex(1);
             QTest::mouseClick(button(dialog, "OK_PB"), Qt::LeftButton);
         },
         QString()},
    };

    // The shown main window is expected to become each sheet's parent, with the sheet modal to it
    // alone.
    QMainWindow main;
    main.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuerySelectionWindow sheet(QStringLiteral("Choose"), c.choices);
        QWidget *parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        answerWith([&](QDialog *dialog) {
            parent = dialog->parentWidget();
            modality = dialog->windowModality();
            c.steps(dialog);
        });
        sheet.ShowModalWithin(&main);
        EXPECT_FALSE(stillOpen) << "the sheet did not close";
        EXPECT_EQ(parent, &main);
        EXPECT_EQ(modality, Qt::WindowModal);
        EXPECT_EQ(sheet.GetValue(), c.value);
        // After closing, the sheet is detached from the main window again.
        EXPECT_EQ(sheet.parentWidget(), nullptr);
    }
}

TEST_F(QuerySelectionWindowTest, ClosedWithoutAButtonTheAnswerIsEmpty)
{
    QuerySelectionWindow sheet(QStringLiteral("Choose"), kScales);
    // Closing without a button leaves the value empty.
    answerWith([](QDialog *dialog) { dialog->close(); });
    sheet.ShowModal();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(sheet.GetValue().isEmpty());
}

TEST_F(QuerySelectionWindowTest, LooksLikeASheetAndKeepsTheWindowDefaults)
{
    QuerySelectionWindow sheet(QStringLiteral("Choose"), kScales);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Query Opion"));
    EXPECT_EQ(sheet.size(), QSize(424, 145));
    EXPECT_EQ(sheet.minimumSize(), sheet.maximumSize());
    // Sheet defaults: closing allowed and no identifier set.
    EXPECT_TRUE(sheet.GetAllowClose());
    EXPECT_TRUE(sheet.GetIdentifier().isEmpty());
    EXPECT_TRUE(button(&sheet, "OK_PB")->isDefault());
    EXPECT_TRUE(button(&sheet, "OK_PB")->isEnabled());
    EXPECT_EQ(popup(&sheet)->geometry(), QRect(252, 65, 150, 20));

    QWidget *icon = sheet.findChild<QWidget *>(QStringLiteral("Canvas1"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->geometry(), QRect(25, 25, 32, 32));
    const QImage image = icon->grab().toImage();
    // The same test as blank() in the other files, written inline: painted turns true at the first
    // pixel that differs from the top-left one.
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y)
        for (int x = 0; x < image.width() && !painted; ++x)
            painted = image.pixel(x, y) != image.pixel(0, 0);
    EXPECT_TRUE(painted) << "no note icon";
    // The bottom-left area is sampled to check the white background.
    EXPECT_EQ(sheet.grab().toImage().pixelColor(5, 130), QColor(Qt::white));

    // Tab goes through the controls in the order of the layout's rows: Cancel, OK, pop-up.
    QWidget *next = popup(&sheet)->nextInFocusChain();
    // Widgets that never take focus are skipped, so the first real stop after the pop-up must be
    // Cancel, which then leads straight to OK.
    while (next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    EXPECT_EQ(next, button(&sheet, "Cancel_PB"));
    EXPECT_EQ(button(&sheet, "Cancel_PB")->nextInFocusChain(), button(&sheet, "OK_PB"));
}

}
