/*
 * Checks QueryOptionWindow, a sheet built from a template of ';'-separated fields: a title, a
 * detail and comma-separated button captions. Its '*' marks are filled in order from ';'-separated
 * arguments. The fill test inspects the sheet straight after construction, before it is shown. The
 * later tests install steps with answerWith, show the sheet with ShowModal or ShowModalWithin,
 * then read GetOption. That gives the pressed button's number, from 1 to 4, or 0 when no button
 * closed the sheet.
 */
#include "SheetTestSupport.h"
#include "platform/DialogSeam.h"
#include "ui/dialogs/QueryOptionWindow.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

QPushButton *button(QWidget *sheet, int n)
{
    // Buttons are told apart by object name, Button1_PB to Button4_PB.
    return sheet->findChild<QPushButton *>(QStringLiteral("Button%1_PB").arg(n));
}

QString labelText(QWidget *sheet, const char *name)
{
    return sheet->findChild<QLabel *>(QString::fromLatin1(name))->text();
}

// The captions of the buttons that show, from Button1_PB on, with the left edge of each.
struct Buttons {
    QStringList captions;
    QList<int> lefts;
};

// Uses isHidden rather than isVisible: the fill test never shows the sheet, so isVisible would be
// false for every button, while isHidden is true only for buttons the sheet hid.
Buttons shownButtons(QWidget *sheet)
{
    Buttons shown;
    for (int n = 1; n <= 4; ++n) {
        QPushButton *b = button(sheet, n);
        if (b->isHidden())
            continue;
        shown.captions << b->text();
        shown.lefts << b->geometry().left();
    }
    return shown;
}

// True when all pixels match the top-left one, as on an undrawn canvas; a zero-size image also
// counts as blank.
bool blank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

using QueryOptionWindowTest = SheetTest;

// arguments is one ';'-separated string, and captions lists the shown buttons' texts in Button1_PB
// order.
struct FillCase {
    const char *name;
    QString messageTemplate;
    QString arguments;
    QString title;
    QString detail;
    QStringList captions;
};

TEST_F(QueryOptionWindowTest, FillsTitleDetailAndButtonsFromTheTemplate)
{
    // The caption shared by the substitution cases, so those rows only vary the title and detail.
    const QString dflt = QStringLiteral("OK");
    // Marks are filled in order across the title, detail and captions. "report;report;May.xml"
    // puts "report" in the title and in the detail's first mark, and "May.xml" in the second. A
    // mark with no argument left stays "*". An empty argument, or an empty argument text, deletes
    // the mark it would fill. Outside arguments "+" becomes the program's name and "\r" a line
    // break. A caption's "&" is doubled so it is shown as text. Captions stop at the first empty
    // one, and after four.
    const FillCase cases[] = {
        {"one argument, two captions",
         QStringLiteral("Definition file already available.;A definition with the same name (*) already exists, do you want to replace it?;Yes,No"),
         QStringLiteral("Orders"), QStringLiteral("Definition file already available."),
         QStringLiteral("A definition with the same name (Orders) already exists, do you want to replace it?"),
         {QStringLiteral("Yes"), QStringLiteral("No")}},
        {"three arguments, captions keep their blanks",
         QStringLiteral("Unreadable * file;The * file '*' cannot be read.;Display XML, Continue, Quit"),
         QStringLiteral("report;report;May.xml"), QStringLiteral("Unreadable report file"),
         QStringLiteral("The report file 'May.xml' cannot be read."),
         {QStringLiteral("Display XML"), QStringLiteral(" Continue"), QStringLiteral(" Quit")}},
        {"a single caption", QStringLiteral("T;D;Only"), QString(), QStringLiteral("T"), QStringLiteral("D"),
         {QStringLiteral("Only")}},
        {"two fields: one button without caption", QStringLiteral("T;D"), QString(), QStringLiteral("T"),
         QStringLiteral("D"), {QString()}},
        {"empty third field", QStringLiteral("T;D;"), QString(), QStringLiteral("T"), QStringLiteral("D"), {QString()}},
        {"no separator at all", QStringLiteral("Just a title"), QString(), QStringLiteral("Just a title"), QString(),
         {QString()}},
        {"an empty caption stops the filling", QStringLiteral("T;D;A,,C"), QString(), QStringLiteral("T"),
         QStringLiteral("D"), {QStringLiteral("A")}},
        {"five captions: the fifth is ignored", QStringLiteral("T;D;A,B,C,D,E"), QString(), QStringLiteral("T"),
         QStringLiteral("D"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}},
        {"fields after the third are ignored", QStringLiteral("T;D;A,B;more;still more"), QString(), QStringLiteral("T"),
         QStringLiteral("D"), {QStringLiteral("A"), QStringLiteral("B")}},
        {"one argument fills the first mark only", QStringLiteral("T;* and *;OK"), QStringLiteral("x"),
         QStringLiteral("T"), QStringLiteral("x and *"), {dflt}},
        {"surplus arguments are dropped", QStringLiteral("T;<*>;OK"), QStringLiteral("a;b"), QStringLiteral("T"),
         QStringLiteral("<a>"), {dflt}},
        {"an empty argument removes its mark", QStringLiteral("T;[*][*];OK"), QStringLiteral("a;"),
         QStringLiteral("T"), QStringLiteral("[a][]"), {dflt}},
        {"an empty argument text removes the first mark", QStringLiteral("T;[*][*];OK"), QString(),
         QStringLiteral("T"), QStringLiteral("[][*]"), {dflt}},
        {"a mark inside an argument is the argument's own", QStringLiteral("T;* and *;OK"),
         QStringLiteral("a*b;c"), QStringLiteral("T"), QStringLiteral("a*b and c"), {dflt}},
        {"marks in the title and the captions", QStringLiteral("Open *?;D;*,Later"), QStringLiteral("May.xml;Now"),
         QStringLiteral("Open May.xml?"), QStringLiteral("D"), {QStringLiteral("Now"), QStringLiteral("Later")}},
        {"+ is the program's name, but not inside an argument", QStringLiteral("+ asks;+ found *;OK"),
         QStringLiteral("a+b"), QStringLiteral("Tillerby asks"), QStringLiteral("Tillerby found a+b"), {dflt}},
        {"a carriage return breaks the detail text", QStringLiteral("T;one\rtwo;OK"), QString(), QStringLiteral("T"),
         QStringLiteral("one\ntwo"), {dflt}},
        {"an ampersand in a caption is shown, not a mnemonic", QStringLiteral("T;D;R&D"), QString(),
         QStringLiteral("T"), QStringLiteral("D"), {QStringLiteral("R&&D")}},
    };
    // Left edges 101 px apart, from 328 down to 25. With two captions, Button1_PB sits at 328 and
    // Button2_PB at 227.
    const int slotLefts[] = {328, 227, 126, 25};

    for (const FillCase &c : cases) {
        // Labels each failure with its case name, since every case runs in the same loop.
        SCOPED_TRACE(c.name);
        QueryOptionWindow sheet(c.messageTemplate, c.arguments);
        EXPECT_EQ(labelText(&sheet, "Query_ST"), c.title);
        EXPECT_EQ(labelText(&sheet, "QueryDesc_ST"), c.detail);
        const Buttons shownNow = shownButtons(&sheet);
        EXPECT_EQ(shownNow.captions, c.captions);
        // Buttons 1 to k sit in the k rightmost slots, Button1_PB rightmost.
        for (int i = 0; i < shownNow.lefts.size(); ++i)
            EXPECT_EQ(shownNow.lefts[i], slotLefts[i]);
        // Button1_PB is the default whatever the button count, and no option is set before a
        // press.
        EXPECT_TRUE(button(&sheet, 1)->isDefault());
        EXPECT_EQ(sheet.GetOption(), 0);
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST_F(QueryOptionWindowTest, TheButtonThatClosesTheSheetIsTheAnswer)
{
    QMainWindow main;
    main.show();
    QWidget control(&main);

    // A fresh sheet for each button number. GetOption must then equal n, so the answer follows the
    // button's name.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        QueryOptionWindow sheet(QStringLiteral("Changes;Save the changes to '*'?;Save,Don't Save,Cancel,Later"),
                                QStringLiteral("Orders"));
        QWidget *parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        answerWith([&](QDialog *dialog) {
            parent = dialog->parentWidget();
            modality = dialog->windowModality();
            QTest::mouseClick(button(dialog, n), Qt::LeftButton);
        });

        // Given the control, not the window; the checks below expect the sheet to hang from the
        // control's top-level window.
        sheet.ShowModalWithin(&control);
        EXPECT_FALSE(stillOpen) << "the button did not close the sheet";
        EXPECT_EQ(sheet.GetOption(), n);
        // It hung from the control's window, modal to that window only ...
        EXPECT_EQ(parent, &main);
        EXPECT_EQ(modality, Qt::WindowModal);
        // ... and went back to its caller, who may drop it at any time.
        EXPECT_EQ(sheet.parentWidget(), nullptr);
    }
    // One answered sheet per pass through the loop.
    EXPECT_EQ(shown, 4);
}

TEST_F(QueryOptionWindowTest, ReturnPressesTheFirstButtonAndEscapeDoesNothing)
{
    QueryOptionWindow sheet(QStringLiteral("T;D;One,Two,Three"), QString());
    bool openAfterEscape = false;
    answerWith([&](QDialog *dialog) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        openAfterEscape = dialog->isVisible();
        // Return presses the default button wherever the focus is.
        button(dialog, 3)->setFocus();
        // Focus is on Button3_PB, yet the answer below is still 1, from the default button.
        QTest::keyClick(button(dialog, 3), Qt::Key_Return);
    });

    sheet.ShowModal();
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(sheet.GetOption(), 1);
}

TEST_F(QueryOptionWindowTest, ReturnPressesTheButtonTheCallerMadeTheDefault)
{
    // A question whose first answer destroys something makes a safe one the default.
    for (const qint32 option : {2, 3}) {
        QueryOptionWindow sheet(QStringLiteral("Are you sure?;Gone for good.;Yes,No,Later"), QString());
        // Moves the default away from Button1_PB, so Return pressed on button 1 answers with the
        // chosen option instead.
        sheet.SetDefaultOption(option);
        QList<bool> defaults;
        answerWith([&](QDialog *dialog) {
            for (int n = 1; n <= 3; ++n)
                defaults << button(dialog, n)->isDefault();
            QTest::keyClick(button(dialog, 1), Qt::Key_Return);
        });
        sheet.ShowModal();
        EXPECT_EQ(sheet.GetOption(), option);
        // Exactly one button is the default: option 2 gives {false, true, false}.
        EXPECT_EQ(defaults, (QList<bool>{false, option == 2, option == 3}));
    }
}

TEST_F(QueryOptionWindowTest, ClosedWithoutAButtonTheAnswerIsZero)
{
    QueryOptionWindow sheet(QStringLiteral("T;D;Yes,No"), QString());
    Qt::WindowModality modality = Qt::NonModal;
    // A non-null sentinel, so the nullptr check proves the answerer read the parent.
    QWidget *parent = reinterpret_cast<QWidget *>(1);
    answerWith([&](QDialog *dialog) {
        modality = dialog->windowModality();
        parent = dialog->parentWidget();
        dialog->close();
    });

    // A null control gives a parentless, application-modal sheet. Closing it without a button
    // leaves the answer at 0.
    sheet.ShowModalWithin(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(sheet.GetOption(), 0);
}

// Checks a fixed 443x168 size (minimum equal to maximum) and no close button. The 32 px icon takes
// no focus and is drawn, white is sampled at two points and the title is bold in grey 0x191919.
TEST_F(QueryOptionWindowTest, LooksLikeASheet)
{
    QueryOptionWindow sheet(QStringLiteral("Title;Detail;Yes"), QString());
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Query"));
    EXPECT_EQ(sheet.size(), QSize(443, 168));
    EXPECT_EQ(sheet.minimumSize(), sheet.maximumSize());
    EXPECT_FALSE(sheet.windowFlags() & Qt::WindowCloseButtonHint);

    QWidget *icon = sheet.findChild<QWidget *>(QStringLiteral("Icon_CV"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->geometry(), QRect(25, 25, 32, 32));
    EXPECT_EQ(icon->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(blank(icon->grab().toImage())) << "no note icon";

    const QImage whole = sheet.grab().toImage();
    EXPECT_EQ(whole.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(whole.pixelColor(435, 100), QColor(Qt::white));
    QLabel *title = sheet.findChild<QLabel *>(QStringLiteral("Query_ST"));
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0x19, 0x19, 0x19));
}

}
