// The mouse: placing the caret, selecting by dragging, words and lines, auto-scrolling.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "platform/Keyboard.h"
#include "ui/base/Clipboard.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>

namespace {

// Ticks are sixtieths of a second, so 20 ticks is a third of a second. Scrolling speeds up one
// step per 25 pixels outside the field, up to 5 steps.
constexpr int kDoubleClickTicks = 20;
constexpr int kScrollBand = 25;
constexpr int kMaxScrollFactor = 5;

// Only spaces and tabs split words, so punctuation belongs to the word it touches.
bool isWordDelimiter(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

qint64 FieldEditor::Ticks()
{
    // The clock is shared by every field and starts on the first call.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // Sixtieths of a second; never 0, so a first press is never taken for a second one.
    return 1000 + clock.elapsed() * 60 / 1000;
}

void FieldEditor::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // pContextualClick is true only while Event_MouseDown runs. Its result decides whether the
    // drag and release that follow are tracked.
    pContextualClick = event->button() == Qt::RightButton;
    pMouseTracking = Event_MouseDown(p.x(), p.y());
    pContextualClick = false;
    event->accept();
}

// The field counts its own double clicks.
void FieldEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt's double click is handled as a plain press. HDMouseDown's own tick comparison then
    // decides whether it is a double click.
    mousePressEvent(event);
}

void FieldEditor::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // A drag reaches the field only if the press that started it returned true.
    if (event->buttons() != Qt::NoButton) {
        if (pMouseTracking)
            Event_MouseDrag(p.x(), p.y());
    } else {
        Event_MouseMove(p.x(), p.y());
    }
}

void FieldEditor::mouseReleaseEvent(QMouseEvent *event)
{
    // A release is handled only after a tracked press, and it ends the tracking.
    if (!pMouseTracking)
        return;
    pMouseTracking = false;
    const QPoint p = event->position().toPoint();
    Event_MouseUp(p.x(), p.y());
}

void FieldEditor::enterEvent(QEnterEvent *)
{
    Event_MouseEnter();
}

void FieldEditor::leaveEvent(QEvent *)
{
    Event_MouseExit();
}

bool FieldEditor::Event_MouseDown(int x, int y)
{
    return HDMouseDown(x, y);
}

void FieldEditor::Event_MouseDrag(int x, int y)
{
    HDMouseDrag(x, y);
}

void FieldEditor::Event_MouseUp(int x, int y)
{
    HDMouseUp(x, y);
}

void FieldEditor::Event_MouseMove(int x, int y)
{
    HDMouseMove(x, y);
}

void FieldEditor::Event_MouseEnter()
{
    setCursor(Qt::IBeamCursor);
}

void FieldEditor::Event_MouseExit()
{
    setCursor(Qt::ArrowCursor);
}

bool FieldEditor::HDMouseDown(int x, int y)
{
    if (!mFocus)
        setFocus(Qt::MouseFocusReason);
    UTCursorStop();
    // A right click gets no tracking; the contextual menu comes through contextMenuEvent.
    if (IsContextualClick())
        return false;
    const qint64 now = Ticks();
    // A press within 20 ticks of the last recorded press is a double click. The double click does
    // not update the stored time, so a third quick press measures from the first.
    if (now < pLastMouseDownTicks + kDoubleClickTicks) {
        HDMouseDoubleClick(x, y);
        return false;
    }
    pLastMouseDownTicks = now;
    int line = 0;
    int character = 0;
    UTGetSelectionPoint(x, y, line, character);
    // Shift extends the selection from its anchor instead of moving the caret.
    if (Keyboard::AsyncShiftKey()) {
        UTSelectionAdjust(line, character);
        if (mHasSelection)
            Repaint(false);
    } else {
        // HDMouseMove sets the arrow cursor only over the selection. Pressing there keeps the
        // selection so it can be dragged out.
        pMouseDownInSelection = cursor().shape() == Qt::ArrowCursor;
        if (!pMouseDownInSelection)
            UTSelectionSet(line, character, line, character);
    }
    // A drag line of -1 means no drop point has been set, which HDMouseUp checks.
    pDragLine = -1;
    pDragChar = -1;
    pDragInternal = true;
    pLastLine = line;
    pLastChar = character;
    pDragTimer->stop();
    return true;
}

// For "foo bar" with a click at character 5, s moves back to 4 and e forward to 7, selecting
// "bar". A click just before a space selects the word to its left.
void FieldEditor::HDMouseDoubleClick(int x, int y)
{
    int line = 0;
    int c = 0;
    UTGetSelectionPoint(x, y, line, c);
    const QString &t = pLineText[line];
    int s = c;
    while (s > 0 && !isWordDelimiter(t[s - 1]))
        --s;
    int e = c;
    while (e < t.size() && !isWordDelimiter(t[e]))
        ++e;
    UTSelectionSet(line, s, line, e);
    Repaint(false);
}

void FieldEditor::HDMouseDrag(int x, int y)
{
    // Outside the field the timer takes over with the latest point. Its period is 250 at factor 1,
    // falling to 50 at factor 5.
    const int factor = UTDetermineScrollFactor(x, y);
    if (factor > 0) {
        if (!pDragTimer->isActive())
            pDragTimer->start();
        pDragTimer->SetPoint(x, y);
        const int period = (6 - factor) * 50;
        if (pDragTimer->interval() != period)
            pDragTimer->setInterval(period);
        return;
    }
    pDragTimer->stop();
    int line = 0;
    int character = 0;
    UTGetSelectionPoint(x, y, line, character);
    // Moves that stay on the same character cost no repaint.
    if (line == pLastLine && character == pLastChar)
        return;
    // A drag that begins inside the selection carries its text out as plain text instead of
    // changing the selection.
    if (pMouseDownInSelection) {
        // A password never leaves its field.
        if (mPassword)
            return;
        int left = 0, top = 0, w = 0, h = 0;
        UTSelectionBoundingRect(left, top, w, h);
        auto *item = new QMimeData;
        item->setText(Clipboard::ForSystem(UTSelectionText()));
        UTDragOut(item, QRect(left, top, w, h));
        return;
    }
    UTSelectionAdjust(line, character);
    Repaint(false);
    pLastLine = line;
    pLastChar = character;
}

int FieldEditor::UTDetermineScrollFactor(int x, int y) const
{
    // Each distance is negative while the point is inside the field. For y = -30 with x inside, d
    // is 30 and the factor is 30/25 + 1 = 2. A point exactly on an edge gives 1.
    const int dy = y < 0 ? -y : y - height();
    const int dx = x < 0 ? -x : x - width();
    const int d = std::max(dy, dx);
    if (d < 0)
        return 0;
    return std::min(d / kScrollBand + 1, kMaxScrollFactor);
}

// Handles the points the drag timer passes on: it scrolls first, then extends the selection to the
// new position.
void FieldEditor::IDDragAction(int x, int y)
{
    int line = 0;
    int character = 0;
    UTGetSelectionPoint(x, y, line, character);
    if (line == pLastLine && character == pLastChar)
        return;
    UTScrollToCursor(line, character);
    UTSelectionAdjust(line, character);
    Repaint(false);
    pLastLine = line;
    pLastChar = character;
}

void FieldEditor::HDMouseUp(int x, int y)
{
    pDragTimer->stop();
    pDragInternal = false;
    // Once a drop point has been set, the release leaves the selection alone.
    if (pDragLine != -1)
        return;
    // A release outside the field keeps the selection made by auto-scrolling.
    if (UTDetermineScrollFactor(x, y) != 0)
        return;
    int line = 0;
    int character = 0;
    const int xt = UTGetSelectionPoint(x, y, line, character);
    const int indent = pLineStyles[line] ? std::max(0, pLineStyles[line]->Indent) : 0;
    const int l = mLeftmarginwidth;
    const int t = mTabwidth;
    // The press fell in the margin or the indent columns, and g becomes the first column boundary
    // beyond it. With a margin of 20, a tab width of 10 and xt = 35, g is 2. A g of 0 selects the
    // line; otherwise the block of neighbours indented at least g is selected.
    if (xt < l + t * indent) {
        int g = 0;
        while (!(xt < l + t * g))
            ++g;
        auto indentOf = [&](int i) { return pLineStyles[i] ? pLineStyles[i]->Indent : 0; };
        if (g == 0) {
            SelectLines(line, line);
        } else if (mDrawblocklines) {
            int first = line;
            while (first - 1 >= 0 && indentOf(first - 1) >= g)
                --first;
            int last = line;
            while (last + 1 <= pLastLineNo && indentOf(last + 1) >= g)
                ++last;
            SelectLines(first, last);
        }
        Repaint(false);
        return;
    }
    // A click in the selection with no drag collapses it to a caret at that point.
    if (pMouseDownInSelection)
        UTSelectionSet(line, character, line, character);
    Repaint(false);
    // The caret blinks only when there is no selection.
    if (!mHasSelection)
        UTCursorStart(pSelStrLine, pSelStrChar);
}

void FieldEditor::HDMouseMove(int x, int y)
{
    if (mHasSelection) {
        int line = 0;
        int character = 0;
        UTGetSelectionPoint(x, y, line, character);
        // The line index is bounds-checked against the polygons. The arrow cursor shows that the
        // selection under it can be dragged.
        if (line < int(pLinePolygons.size()) && pLinePolygons[line] && pLinePolygons[line]->ContainsPoint(Point(x, y))) {
            setCursor(Qt::ArrowCursor);
            return;
        }
    }
    setCursor(Qt::IBeamCursor);
}
