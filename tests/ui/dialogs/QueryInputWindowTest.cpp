/*
 * Checks the one-line input sheet through QueryInputWindow::Ask. The fixture's Ask installs a seam
 * answerer that shows the sheet, waits until it is exposed and runs the test's steps. It closes
 * the sheet if the steps left it open, then returns the string the real Ask produced.
 */
#include "TestSupport.h"
#include "platform/DialogSeam.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

QPushButton *button(QWidget *sheet, const char *name)
{
    return sheet->findChild<QPushButton *>(QString::fromLatin1(name));
}

class QueryInputWindowTest : public ::testing::Test {
protected:
    void TearDown() override { DialogSeam::ClearAnswerers(); }

    // Shows the sheet as the user would see it and runs the steps on it.
    QString Ask(const std::function<void(QueryInputWindow *)> &steps)
    {
        // The answerer always returns 0; what the tests check is the string Ask returns, not this
        // code.
        DialogSeam::SetAnswerer([&steps](QDialog *dialog) {
            auto *sheet = qobject_cast<QueryInputWindow *>(dialog);
            sheet->show();
            // Waiting until the sheet is exposed lets the key clicks reach a mapped window.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, TestSupport::kFarTimeoutMs));
            steps(sheet);
            if (sheet->isVisible())
                sheet->close();
            return 0;
        });
        return QueryInputWindow::Ask(nullptr, QStringLiteral("Please enter a name for the new script"));
    }
};

TEST_F(QueryInputWindowTest, OkFollowsTheTextAndTheAnswerIsTrimmed)
{
    bool enabledAtStart = true;
    bool enabledForBlanks = true;
    QString prompt;
    const QString answer = Ask([&](QueryInputWindow *sheet) {
        prompt = sheet->findChild<QLabel *>(QStringLiteral("Query_ST"))->text();
        enabledAtStart = button(sheet, "OK_PB")->isEnabled();
        // Blanks alone must leave OK disabled.
        QTest::keyClicks(sheet->Query_EF(), QStringLiteral("   "));
        enabledForBlanks = button(sheet, "OK_PB")->isEnabled();
        // Appended after the blanks, giving "   Orders "; the expected answer shows both ends
        // trimmed.
        QTest::keyClicks(sheet->Query_EF(), QStringLiteral("Orders "));
        EXPECT_TRUE(button(sheet, "OK_PB")->isEnabled());
        QTest::keyClick(sheet->Query_EF(), Qt::Key_Return);
    });
    EXPECT_EQ(prompt, QStringLiteral("Please enter a name for the new script"));
    EXPECT_FALSE(enabledAtStart);
    EXPECT_FALSE(enabledForBlanks);
    EXPECT_EQ(answer, QStringLiteral("Orders"));
}

// Text typed before Cancel or Escape is thrown away, and both give a null QString.
TEST_F(QueryInputWindowTest, CancelAndEscapeGiveNoAnswer)
{
    EXPECT_EQ(Ask([](QueryInputWindow *sheet) {
                  QTest::keyClicks(sheet->Query_EF(), QStringLiteral("x"));
                  button(sheet, "Cancel_PB")->click();
              }),
              QString());
    EXPECT_EQ(Ask([](QueryInputWindow *sheet) {
                  QTest::keyClicks(sheet->Query_EF(), QStringLiteral("x"));
                  QTest::keyClick(sheet->Query_EF(), Qt::Key_Escape);
              }),
              QString());
}

}
