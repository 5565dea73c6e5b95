/*
 * Holds the field's properties, life cycle and Qt event entry points, passing events on to the
 * Event_ and HD handlers. Event_Open runs once, on the first show, making the page buffer, drag
 * timer, undo and find state; the host then calls Initialise with its scroll bars, which makes the
 * caret, resets the text to one empty line and applies the font settings stored so far. Painting
 * is either full, through Event_Paint, or caret-only: UpdateCaret flags it and asks for an update,
 * and paintEvent then copies the page buffer and adds the caret's pixels.
 */
#include "ui/fieldeditor/FieldEditor.h"

#include "ui/base/BaseWindow.h"
#include "ui/base/KeyCodes.h"
#include "ui/fieldeditor/Cursor.h"
#include "ui/fieldeditor/PreprocessDetails.h"
#include "ui/fieldeditor/XScrollbar.h"
#include "ui/undo/FindDetails.h"
#include "ui/undo/UndoController.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

FieldEditor::FieldEditor(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    UTRegisterMenuHandlers();
}

FieldEditor::~FieldEditor()
{
    // The caret's timer must not tick into a field that is going away.
    if (pCursor)
        pCursor->stop();
}

void FieldEditor::Event_Open()
{
    // showEvent calls this on every show, so the work happens only the first time.
    if (pOpened)
        return;
    pOpened = true;
    // The buffer is at least one pixel each way, since the widget may still have no size.
    pPageBuffer = QImage(qMax(1, width()), qMax(1, height()), QImage::Format_RGB32);
    pPageBuffer.fill(Qt::white);
    pDragTimer = new DragTimer(this, this);
    setAcceptDrops(true);
    UTUndoReset();
    pFindDetails = std::make_unique<FindDetails>();
    // A control closes with its window.
    if (auto *host = qobject_cast<BaseWindow *>(window()))
        connect(host, &BaseWindow::windowClosed, this, &FieldEditor::Event_Close);
    emit Open();
}

void FieldEditor::Initialise(QScrollBar *vertical, QScrollBar *horizontal)
{
    pVertScrollBar = std::make_unique<XScrollbar>(vertical, this);
    pHorzScrollBar = std::make_unique<XScrollbar>(horizontal, this);
    if (!pCursor)
        pCursor = new Cursor(250, this, QColor(102, 102, 102), QColor(255, 255, 255));
    // The line texts, style records and polygons restart in step, as one empty line with no record
    // and no polygon.
    pLineText = QStringList{QString()};
    pLineStyles.clear();
    pLineStyles.push_back(nullptr);
    pLinePolygons.clear();
    pLinePolygons.push_back(nullptr);
    pLastLineNo = 0;
    // The font and size setters only store their values until pInitialised is set, so they are
    // applied here.
    UTSetFontDetails();
    pInitialised = true;
    mAllowDisplay = true;
    UTSetText();
}

void FieldEditor::Event_Close()
{
    emit Close();
}

void FieldEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Event_Open();
}

void FieldEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Resize();
}

// Tab is a key of the field, never a move to the next control.
bool FieldEditor::focusNextPrevChild(bool)
{
    return false;
}

void FieldEditor::SetKeywordColour(const QColor &colour)
{
    mKeywordcolour = colour;
    UTSetStyleRun(pKeywordStyle, colour, true, false, false);
}

void FieldEditor::SetCommentColour(const QColor &colour)
{
    mCommentcolour = colour;
    UTSetStyleRun(pCommentStyle, colour, false, false, false);
    // The comment colour also sets the bold error style.
    UTSetStyleRun(pErrorStyle, colour, true, false, false);
}

void FieldEditor::SetLineColour(const QColor &colour)
{
    mLinecolour = colour;
    UTSetStyleRun(pHeadingStyle, colour, true, false, false);
}

void FieldEditor::SetTextColour(const QColor &colour)
{
    mTextcolour = colour;
    UTSetStyleRun(pTextStyle, colour, false, false, false);
}

void FieldEditor::SetTextFont(const QString &name)
{
    mTextfont = name;
    if (pInitialised)
        UTSetFontDetails();
}

void FieldEditor::SetOneLineEntrySettings()
{
    SetMultipleLine(false);
    SetReadOnly(false);
    SetBorder(true);
    SetAcceptTabInput(false);
    SetTrimText(false);
    SetRemoveInvalidChars(false);
    SetFindEnabled(false);
    SetTextFont(QStringLiteral("System"));
    SetTextSize(11);
    SetTextColour(Qt::black);
    SetTopMarginWidth(3);
    SetLeftMarginWidth(3);
    setFocusPolicy(Qt::StrongFocus);
}

void FieldEditor::SetTextSize(int points)
{
    mTextsize = points;
    if (pInitialised)
        UTSetFontDetails();
}

void FieldEditor::SetTabStops(const QString &stops)
{
    mTabstops = stops;
    pTabStops.clear();
    if (stops.trimmed().isEmpty())
        return;
    // For "40, +80px, abc" the stops are 40, 80 and 0; a piece with no leading digits counts as 0,
    // and a blank string leaves no stops.
    for (const QString &piece : stops.split(QLatin1Char(','))) {
        // The leading digits of each piece, as the framework's Val reads them.
        const QString trimmed = piece.trimmed();
        int end = 0;
        if (end < trimmed.size() && (trimmed[0] == QLatin1Char('-') || trimmed[0] == QLatin1Char('+')))
            ++end;
        while (end < trimmed.size() && trimmed[end].isDigit())
            ++end;
        pTabStops.append(trimmed.left(end).toInt());
    }
}

int FieldEditor::ScrollPosition()
{
    const int step = pVertScrollBar ? pVertScrollBar->LineStep() : 0;
    // Pixels become whole lines by integer division: value 45 with a line step of 15 gives 3; with
    // no bar or a zero step the result is 0.
    mScrollposition = step == 0 ? 0 : pVertScrollBar->Value() / step;
    return mScrollposition;
}

void FieldEditor::SetScrollPosition(int lines)
{
    mScrollposition = lines;
    // The line count is stored even when no scroll bar exists yet.
    if (pVertScrollBar)
        pVertScrollBar->SetValue(lines * pVertScrollBar->LineStep());
}

int FieldEditor::HorizontalScrollValue() const
{
    return pHorzScrollBar ? pHorzScrollBar->Value() : 0;
}

int FieldEditor::VerticalScrollValue() const
{
    return pVertScrollBar ? pVertScrollBar->Value() : 0;
}

const LineDetails *FieldEditor::LineStyle(int line)
{
    if (line < 0 || line >= int(pLineStyles.size()))
        return nullptr;
    // Only lines up to pLastLineNo have their deferred runs made; an index outside the records
    // gives nullptr.
    if (line <= pLastLineNo)
        UTStyleDeferred(line, line);
    return pLineStyles[line].get();
}

void FieldEditor::keyPressEvent(QKeyEvent *event)
{
    // A letter with the command key is a menu's (perhaps a disabled one's), never text. The
    // event says so even when the key is up again by the time it is handled.
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // Ignoring passes the event on to the parent widget.
        event->ignore();
        return;
    }
    QString key = KeyCodes::KeyString(event);
    // A key with no string, or one the handlers refuse, is ignored and so passed on.
    if (key.isEmpty() || !Event_KeyDown(key))
        event->ignore();
    else
        event->accept();
}

bool FieldEditor::Event_KeyDown(const QString &key)
{
    return HDKeyDown(key);
}

void FieldEditor::wheelEvent(QWheelEvent *event)
{
    // The framework counts wheel steps downwards; Qt gives eighths of a degree upwards.
    const QPoint steps = event->angleDelta() / 120;
    Event_MouseWheel(qRound(event->position().x()), qRound(event->position().y()), -steps.x(), -steps.y());
    // The event is always ignored, so the parent also receives it.
    event->ignore();
}

void FieldEditor::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    Event_GotFocus();
}

void FieldEditor::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    Event_LostFocus();
}

void FieldEditor::Event_GotFocus()
{
    HDGotFocus();
    emit GotFocus();
}

void FieldEditor::Event_LostFocus()
{
    HDLostFocus();
    emit LostFocus();
}

void FieldEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            Event_Activate();
        else
            Event_Deactivate();
    } else if (event->type() == QEvent::EnabledChange) {
        Refresh();
    }
}

void FieldEditor::Event_Activate()
{
    Refresh();
}

void FieldEditor::Event_Deactivate()
{
    Refresh();
}

void FieldEditor::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    // A caret-only update is honoured only when no full paint is pending, and every paint clears
    // both flags.
    const bool caretOnly = pCaretOnlyUpdate && !pFullPaintPending;
    pCaretOnlyUpdate = false;
    pFullPaintPending = false;
    if (caretOnly) {
        // A caret tick: the page is unchanged, only the caret's pixels differ.
        if (!pPageBuffer.isNull() && mAllowDisplay) {
            g.drawImage(0, 0, pPageBuffer);
            if (pCursor)
                pCursor->DrawCaret(g);
        }
        return;
    }
    // pInPaint keeps UpdateCaret calls made during Event_Paint from asking for another paint.
    pInPaint = true;
    Event_Paint(g);
    if (pCursor)
        pCursor->DrawCaret(g);
    pInPaint = false;
}

void FieldEditor::UpdateCaret()
{
    // Inside a paint the caret is drawn at its end.
    if (pInPaint)
        return;
    pCaretOnlyUpdate = true;
    update();
}

bool FieldEditor::Event_MouseWheel(int, int, int, int deltaY)
{
    if (pVertScrollBar)
        pVertScrollBar->SetValue(pVertScrollBar->Value() + deltaY * pLineDepth);
    return false;
}
