#pragma once

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/LayoutFont.h"

// Small pieces the program's windows build their controls from.
namespace WindowControls {

// A plain push button in the windows' 11-point font, with its help tag.
inline QPushButton *MakeButton(QWidget *parent, const QString &caption, const QString &help)
{
    auto *button = new QPushButton(caption, parent);
    button->setFont(LayoutFont(11));
    button->setToolTip(help);
    return button;
}

// A plain-text label that takes no clicks, in the windows' font at that size and colour.
inline QLabel *MakeLabel(QWidget *parent, const QString &text, int size, bool bold, bool italic, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setFont(LayoutFont(size, bold, italic));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Fits a label's whole text (its "fittedText") to the width it has.
inline void FitText(QLabel *label)
{
    const QString text = label->property("fittedText").toString();
    const QString shown = QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->width() - 2);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

// The whole text of a label that SetFittedText filled, which its shown text may cut short.
inline QString FittedText(const QLabel *label)
{
    const QVariant text = label->property("fittedText");
    return text.isValid() ? text.toString() : label->text();
}

// Fits a label's text again whenever its width changes.
class FitTextOnResize : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            if (auto *label = qobject_cast<QLabel *>(watched))
                FitText(label);
        return QObject::eventFilter(watched, event);
    }
};

// Shows as much of the text as the label's width holds, cut short with an ellipsis rather
// than mid-letter at the edge; the whole text is then the label's help tag. A label that
// grows or shrinks shows more or less of it.
inline void SetFittedText(QLabel *label, const QString &text)
{
    label->setProperty("fittedText", text);
    if (!label->findChild<FitTextOnResize *>(QString(), Qt::FindDirectChildrenOnly))
        label->installEventFilter(new FitTextOnResize(label));
    FitText(label);
}

// How much wider than its design width a bold caption needs to be to show its whole text in
// this machine's font; the controls beside it move right by as much.
inline int CaptionWidening(const QString &caption, int size, int designWidth)
{
    return std::max(0, QFontMetrics(LayoutFont(size, true)).horizontalAdvance(caption) + 4 - designWidth);
}

// A scroll bar as the framework made it: 0 to 100, steps of 1 and 20, live.
inline QScrollBar *MakeScrollBar(QWidget *parent, Qt::Orientation orientation)
{
    auto *bar = new QScrollBar(orientation, parent);
    bar->setRange(0, 100);
    bar->setSingleStep(1);
    bar->setPageStep(20);
    bar->setTracking(true);
    return bar;
}

// The white background the program's windows are drawn on.
inline void SetWhiteBackground(QWidget *window)
{
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);
    window->setAutoFillBackground(true);
}

// The local files a drop carries, in its order; anything else it carries is left out.
inline QStringList DroppedFiles(const QMimeData *data)
{
    QStringList files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

// The idle rules write a control's state only when it changes, so their timers cause no
// redrawing while nothing changes.
inline void SetEnabledIfChanged(QWidget *control, bool enabled)
{
    if (control && control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

// The wait cursor for as long as it lives (reading, parsing, printing).
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

}
