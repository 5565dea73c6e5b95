/*
 * Lays out what the input and selection sheets share on a 424 by 145 design: a note icon drawn on
 * Canvas1 through the event filter, a bold plain-text prompt whose height and wrapping the
 * subclass chooses, and Cancel and OK buttons. Cancel empties pValue and closes the sheet. OK is
 * the default button, but each subclass connects it and fills pValue before closing.
 */
#include "ui/dialogs/QueryPromptSheet.h"

#include "platform/LayoutFont.h"
#include "ui/dialogs/AlertIcons.h"
#include "ui/dialogs/QuerySheet.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

QueryPromptSheet::QueryPromptSheet(const QString &title, int promptHeight, bool promptWraps, QWidget *parent)
    : BaseWindow(parent, QuerySheet::kFlags)
{
    // The caller reads the answer after the sheet has closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(title);
    SetDesignSize(424, 145);
    setFixedSize(424, 145);
    QuerySheet::SetWhiteBackground(this);

    Query_ST = new QLabel(this);
    // The subclasses give the prompt either one line (20, no wrap) or several (49, wrapped).
    Place(Query_ST, QStringLiteral("Query_ST"), 75, 29, 329, promptHeight, LockLeft | LockTop);
    Query_ST->setFont(LayoutFont(11, true));
    Query_ST->setTextFormat(Qt::PlainText);
    Query_ST->setWordWrap(promptWraps);
    Query_ST->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QuerySheet::SetTextColour(Query_ST, QColor(0x19, 0x19, 0x19));

    Cancel_PB = new QPushButton(QStringLiteral("Cancel"), this);
    Place(Cancel_PB, QStringLiteral("Cancel_PB"), 199, 105, 95, 20, LockLeft | LockTop);
    Cancel_PB->setFont(LayoutFont(11));
    SetCancelButton(Cancel_PB);

    OK_PB = new QPushButton(QStringLiteral("OK"), this);
    Place(OK_PB, QStringLiteral("OK_PB"), 309, 105, 95, 20, LockLeft | LockTop);
    OK_PB->setFont(LayoutFont(11));
    OK_PB->setDefault(true);

    Canvas1 = new QWidget(this);
    Place(Canvas1, QStringLiteral("Canvas1"), 25, 25, 32, 32, LockLeft | LockTop);
    Canvas1->setFocusPolicy(Qt::NoFocus);
    Canvas1->installEventFilter(this);

    connect(Cancel_PB, &QPushButton::clicked, this, &QueryPromptSheet::Cancel_PB_Action);
}

void QueryPromptSheet::ShowModalWithin(QWidget *window)
{
    QuerySheet::ShowModalWithin(this, window);
}

void QueryPromptSheet::ShowModal()
{
    QuerySheet::ShowModal(this);
}

bool QueryPromptSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Canvas1 && event->type() == QEvent::Paint) {
        QPainter graphics(Canvas1);
        Canvas1_Paint(graphics);
        return true;
    }
    return BaseWindow::eventFilter(watched, event);
}

void QueryPromptSheet::Cancel_PB_Action()
{
    // Clearing pValue makes Cancel answer empty, whatever was stored before.
    pValue.clear();
    close();
}

void QueryPromptSheet::Canvas1_Paint(QPainter &graphics)
{
    // Drawn from the top-left corner of Canvas1, which is placed at 32 by 32.
    AlertIcons::DrawNoteIcon(graphics, 0, 0, Canvas1);
}
