#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A label whose text comes with one of the program's four message colours.
class ProgressStaticText : public QLabel {
    Q_OBJECT
public:
    explicit ProgressStaticText(QWidget *parent = nullptr);

    virtual void RedText(const QString &text);
    virtual void BlackText(const QString &text);
    virtual void GreyText(const QString &text);
    virtual void BlueText(const QString &text);

    QColor TextColour() const;

protected:
    void ShowText(const QString &text, const QColor &colour);
};
