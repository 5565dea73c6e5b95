/*
 * Builds a selection sheet on QueryPromptSheet: a combo box filled from the comma-separated
 * choices with the first entry selected, and OK storing the current entry's text in pValue before
 * closing. The prompt goes through QuerySheet::LabelText, so carriage returns break lines.
 */
#include "ui/dialogs/QuerySelectionWindow.h"

#include "common/Globals.h"
#include "platform/LayoutFont.h"
#include "ui/dialogs/QuerySheet.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

QuerySelectionWindow::QuerySelectionWindow(const QString &prompt, const QString &choices, QWidget *parent)
    : QueryPromptSheet(QStringLiteral("Query Opion"), 49, true, parent)
{
    // A plain pop-up: the choices are shown exactly as given.
    Selection_PM = new QComboBox(this);
    Place(Selection_PM, QStringLiteral("Selection_PM"), 252, 65, 150, 20, LockLeft | LockTop);
    Selection_PM->setFont(LayoutFont(11));

    connect(OK_PB, &QPushButton::clicked, this, &QuerySelectionWindow::OK_PB_Action);

    Query_ST->setText(QuerySheet::LabelText(prompt));
    Selection_PM->clear();
    // An empty choice text is one empty choice.
    Selection_PM->addItems(choices.split(kComma));
    // With entry 0 selected, OK answers the first choice when nothing is changed.
    Selection_PM->setCurrentIndex(0);
    Selection_PM->setFocus();
}

QString QuerySelectionWindow::GetValue() const
{
    return pValue;
}

void QuerySelectionWindow::OK_PB_Action()
{
    pValue = Selection_PM->currentText();
    close();
}
