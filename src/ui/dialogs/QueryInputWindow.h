#pragma once

#include "ui/dialogs/QueryPromptSheet.h"

class FieldEditor;

// A prompt and a one-line field with OK and Cancel; OK is on only while the field holds more
// than blanks. The answer is the entered text, trimmed; empty after Cancel.
class QueryInputWindow : public QueryPromptSheet {
    Q_OBJECT
public:
    // number: passed by every caller (99) and not read.
    QueryInputWindow(const QString &prompt, const QString &text, qint32 number, QWidget *parent = nullptr);

    QString GetValue() const;
    FieldEditor *Query_EF() const { return pField; }

    // Asks on the window and returns the trimmed answer ("" for Cancel).
    static QString Ask(QWidget *window, const QString &prompt);

protected:
    void OK_PB_Action();
    void Query_EF_Open();
    void Query_EF_TextChanged();

private:
    FieldEditor *pField = nullptr;
};
