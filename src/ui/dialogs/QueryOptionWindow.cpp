/*
 * Builds a question sheet from a message template with up to four buttons, and records which
 * button closed it. The constructor lays the controls out on a 443 by 168 design, fills the
 * template and splits it into a title, a detail text and captions. Each button's action stores its
 * number in pOption and closes the sheet, and GetOption reads it afterwards. Ask, ShowModalWithin
 * and ShowModal leave the showing to QuerySheet.
 */
#include "ui/dialogs/QueryOptionWindow.h"

#include <QPointer>

#include "BuildInfo.h"
#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "ui/base/WindowLayout.h"
#include "ui/dialogs/AlertIcons.h"
#include "ui/dialogs/QuerySheet.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// A button shows its caption as it stands: "&" is not a mnemonic mark here.
QString captionText(const QString &caption)
{
    QString text = caption;
    // Qt reads one "&" as a mnemonic mark and "&&" as a literal one, so "Save & Quit" becomes
    // "Save && Quit".
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

}

QueryOptionWindow::QueryOptionWindow(const QString &messageTemplate, const QString &arguments, QWidget *parent)
    : QDialog(parent, QuerySheet::kFlags)
{
    setWindowTitle(QStringLiteral("Query"));
    setFixedSize(443, 168);
    QuerySheet::SetWhiteBackground(this);
    auto *layout = new WindowLayout(this, 443, 168);

    Icon_CV = new QWidget(this);
    layout->Place(Icon_CV, QStringLiteral("Icon_CV"), 25, 25, 32, 32);
    Icon_CV->setFocusPolicy(Qt::NoFocus);
    Icon_CV->installEventFilter(this);

    Query_ST = new QLabel(this);
    layout->Place(Query_ST, QStringLiteral("Query_ST"), 75, 29, 334, 16);
    Query_ST->setFont(LayoutFont(11, true));
    // Arguments are outside text (names of files and definitions): never read them as markup.
    Query_ST->setTextFormat(Qt::PlainText);
    QuerySheet::SetTextColour(Query_ST, QColor(0x19, 0x19, 0x19));

    QueryDesc_ST = new QLabel(this);
    layout->Place(QueryDesc_ST, QStringLiteral("QueryDesc_ST"), 75, 52, 348, 64);
    QueryDesc_ST->setFont(LayoutFont(11));
    QueryDesc_ST->setTextFormat(Qt::PlainText);
    QueryDesc_ST->setWordWrap(true);
    QueryDesc_ST->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QuerySheet::SetTextColour(QueryDesc_ST, kBlack);

    const auto makeButton = [&](const QString &name, int left) {
        auto *button = new QPushButton(this);
        layout->Place(button, name, left, 126, 95, 22);
        button->setFont(LayoutFont(11));
        // Return presses the default button only, whichever button has the focus.
        button->setAutoDefault(false);
        return button;
    };
    // Button1 sits rightmost at 328 and Button4 leftmost at 25, each 101 apart.
    Button4_PB = makeButton(QStringLiteral("Button4_PB"), 25);
    Button3_PB = makeButton(QStringLiteral("Button3_PB"), 126);
    Button2_PB = makeButton(QStringLiteral("Button2_PB"), 227);
    Button1_PB = makeButton(QStringLiteral("Button1_PB"), 328);
    Button4_PB->setVisible(false);
    Button3_PB->setVisible(false);
    Button2_PB->setVisible(false);
    // Only Button1 starts visible and is the default; the others show once they get a caption.
    Button1_PB->setDefault(true);

    connect(Button4_PB, &QPushButton::clicked, this, &QueryOptionWindow::Button4_PB_Action);
    connect(Button3_PB, &QPushButton::clicked, this, &QueryOptionWindow::Button3_PB_Action);
    connect(Button2_PB, &QPushButton::clicked, this, &QueryOptionWindow::Button2_PB_Action);
    connect(Button1_PB, &QPushButton::clicked, this, &QueryOptionWindow::Button1_PB_Action);

    // An empty argument text is one empty argument.
    QString message = messageTemplate;
    // The product name goes in before the arguments are filled, so a "+" inside an argument stays
    // as it is.
    message.replace(QLatin1Char('+'), QLatin1String(BuildInfo::kProductName));
    message = Errors::FillPlaceholders(message, arguments.split(kSemiColon));

    // The split comes after the filling, so a ";" inside an argument text starts a new part.
    const QStringList parts = message.split(kSemiColon);
    Query_ST->setText(parts.value(0));
    QueryDesc_ST->setText(QuerySheet::LabelText(parts.value(1)));

    const QStringList captions = parts.value(2).split(kComma);
    // Button1 always takes the first caption, even an empty one.
    Button1_PB->setText(captionText(captions.value(0)));
    QPushButton *const others[] = {Button2_PB, Button3_PB, Button4_PB};
    // Captions fill Button2 to Button4 in order and stop at the first empty one; "Yes,No" shows
    // Button1 "Yes" and Button2 "No" and leaves 3 and 4 hidden.
    for (int n = 1; n < 4; ++n) {
        const QString caption = captions.value(n);
        if (caption.isEmpty())
            break;
        others[n - 1]->setText(captionText(caption));
        others[n - 1]->setVisible(true);
    }
}

qint32 QueryOptionWindow::GetOption() const
{
    return pOption;
}

void QueryOptionWindow::SetDefaultOption(qint32 option)
{
    QPushButton *const buttons[] = {Button1_PB, Button2_PB, Button3_PB, Button4_PB};
    // Exactly one button becomes the default for 1 to 4; any other number leaves no default.
    for (qint32 n = 1; n <= 4; ++n)
        buttons[n - 1]->setDefault(n == option);
}

qint32 QueryOptionWindow::Ask(QWidget *window, const QString &messageTemplate, const QString &arguments)
{
    // On the heap: while it is up the sheet is the window's child, and goes if the window does.
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(messageTemplate, arguments);
    question->ShowModalWithin(window);
    // Zero when the sheet was destroyed with its window; deleting the null pointer then does
    // nothing.
    const qint32 option = question ? question->GetOption() : 0;
    delete question.data();
    return option;
}

void QueryOptionWindow::ShowModalWithin(QWidget *window)
{
    QuerySheet::ShowModalWithin(this, window);
}

void QueryOptionWindow::ShowModal()
{
    QuerySheet::ShowModal(this);
}

void QueryOptionWindow::keyPressEvent(QKeyEvent *event)
{
    // No button of this sheet is a cancel button: Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool QueryOptionWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Paints the note icon here and returns true, so the widget's own painting is skipped.
    if (watched == Icon_CV && event->type() == QEvent::Paint) {
        QPainter graphics(Icon_CV);
        Icon_CV_Paint(graphics);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void QueryOptionWindow::Icon_CV_Paint(QPainter &graphics)
{
    AlertIcons::DrawNoteIcon(graphics, 0, 0, Icon_CV);
}

void QueryOptionWindow::Button4_PB_Action()
{
    pOption = 4;
    close();
}

void QueryOptionWindow::Button3_PB_Action()
{
    pOption = 3;
    close();
}

void QueryOptionWindow::Button2_PB_Action()
{
    pOption = 2;
    close();
}

void QueryOptionWindow::Button1_PB_Action()
{
    pOption = 1;
    close();
}
