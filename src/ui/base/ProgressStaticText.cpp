#include "ui/base/ProgressStaticText.h"

#include "common/Globals.h"
#include "ui/base/ColouredText.h"

ProgressStaticText::ProgressStaticText(QWidget *parent)
    : QLabel(parent)
{
    // Text is shown as given: a "<" or "&" in a message is never markup or a mnemonic.
    setTextFormat(Qt::PlainText);
}

void ProgressStaticText::RedText(const QString &text)
{
    ShowText(text, kRed);
}

void ProgressStaticText::BlackText(const QString &text)
{
    ShowText(text, kBlack);
}

void ProgressStaticText::GreyText(const QString &text)
{
    ShowText(text, kGrey);
}

void ProgressStaticText::BlueText(const QString &text)
{
    ShowText(text, kBlue);
}

QColor ProgressStaticText::TextColour() const
{
    return TextColourOf(this);
}

void ProgressStaticText::ShowText(const QString &text, const QColor &colour)
{
    ShowColouredText(this, text, colour);
}
