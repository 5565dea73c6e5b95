#pragma once

#include "ui/dialogs/QueryPromptSheet.h"

class QComboBox;

// A prompt and a pop-up menu of choices with OK and Cancel; the answer is the chosen entry,
// empty after Cancel. The caller owns the sheet and reads the answer after it has closed.
class QuerySelectionWindow : public QueryPromptSheet {
    Q_OBJECT
public:
    // The choices are separated by ",", each taken as it stands.
    QuerySelectionWindow(const QString &prompt, const QString &choices, QWidget *parent = nullptr);

    QString GetValue() const;

protected:
    void OK_PB_Action();

    QComboBox *Selection_PM = nullptr;
};
