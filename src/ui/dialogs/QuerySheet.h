#pragma once

#include <QColor>
#include <QString>
#include <Qt>

class QDialog;
class QWidget;

// What the question sheets share: their look and how they are shown.
namespace QuerySheet {
// A sheet is a dialog without a close box: only its buttons answer it.
inline constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

void SetTextColour(QWidget *widget, const QColor &colour);
void SetWhiteBackground(QWidget *window);
// The text as a label shows it: the program breaks lines with a carriage return, which a label
// would show as a blank.
QString LabelText(const QString &text);

// Shows the sheet hanging from the window that holds the given widget, modal to that window,
// and returns once it has closed; without a widget it behaves as ShowModal. The sheet belongs
// to that window only while it is shown, so the caller keeps owning it.
void ShowModalWithin(QDialog *sheet, QWidget *window);
// Shows the sheet modal to the whole program and returns once it has closed.
void ShowModal(QDialog *sheet);
}
