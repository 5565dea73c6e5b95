/*
 * Draws twelve spokes round the widget's centre and moves the darkest one on by one spoke per 80
 * ms timer tick. The timer starts on show and stops on hide, so the wheel repaints only while it
 * is visible, and IsSpinning reports the timer's state.
 */
#include "ui/base/ProgressWheel.h"

#include <QPainter>
#include <QtMath>

ProgressWheel::ProgressWheel(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    pSpin.setInterval(80);
    connect(&pSpin, &QTimer::timeout, this, [this] {
        // The step wraps modulo kSpokes, so after spoke 11 it goes back to 0.
        pStep = (pStep + 1) % kSpokes;
        update();
    });
}

void ProgressWheel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    // For a 40 by 40 widget, outer is 19 and inner is about 8.55, so the spokes fill the outer
    // part of the radius.
    const qreal outer = side / 2.0 - 1.0;
    const qreal inner = outer * 0.45;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spoke at the current step is darkest; those behind it fade out.
        const int age = (pStep - spoke + kSpokes) % kSpokes;
        // age runs from 0 to 11, so alpha falls from 1.0 to 0.23 and even the oldest spoke stays
        // faintly visible.
        colour.setAlphaF(1.0 - age * 0.07);
        painter.setPen(QPen(colour, qMax<qreal>(1.5, side / 9.0), Qt::SolidLine, Qt::RoundCap));
        // Because y is the negated cosine, angle 0 points straight up and later spokes go
        // clockwise.
        const qreal angle = spoke * 2.0 * M_PI / kSpokes;
        painter.drawLine(QPointF(qSin(angle) * inner, -qCos(angle) * inner),
                         QPointF(qSin(angle) * outer, -qCos(angle) * outer));
    }
}

void ProgressWheel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    pSpin.start();
}

void ProgressWheel::hideEvent(QHideEvent *event)
{
    pSpin.stop();
    QWidget::hideEvent(event);
}
