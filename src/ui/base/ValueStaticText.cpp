/*
 * Keeps a value apart from the label's text. SetValue stores the value and shows it in black, or
 * "None" when it is empty.
 */
#include "ui/base/ValueStaticText.h"

#include "common/Globals.h"
#include "ui/base/ColouredText.h"

ValueStaticText::ValueStaticText(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void ValueStaticText::RedText(const QString &text)
{
    ShowColouredText(this, text, kRed);
}

void ValueStaticText::BlackText(const QString &text)
{
    ShowColouredText(this, text, kBlack);
}

QString ValueStaticText::GetValue()
{
    return pValue;
}

void ValueStaticText::SetValue(const QString &value)
{
    pValue = value;
    // GetValue still returns the empty value, even though "None" is shown.
    BlackText(value.isEmpty() ? QStringLiteral("None") : value);
}
