#pragma once

#include <QLabel>
#include <QString>

// A label that holds a value and shows it in black, or "None" when it is empty.
class ValueStaticText : public QLabel {
    Q_OBJECT
public:
    explicit ValueStaticText(QWidget *parent = nullptr);

    // Both change only what is shown, never the held value.
    virtual void RedText(const QString &text);
    virtual void BlackText(const QString &text);
    virtual QString GetValue();
    virtual void SetValue(const QString &value);

private:
    QString pValue;
};
