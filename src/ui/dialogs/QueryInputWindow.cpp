/*
 * Builds a one-line query sheet on QueryPromptSheet: a FieldEditor placed below the prompt, and
 * OK, which only Query_EF_TextChanged enables and only while the field is not blank. OK stores the
 * field's text in pValue and closes the sheet. Ask shows a parentless sheet within a window and
 * reads the trimmed answer once it has closed.
 */
#include "ui/dialogs/QueryInputWindow.h"

#include "ui/dialogs/QuerySheet.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

QueryInputWindow::QueryInputWindow(const QString &prompt, const QString &text, qint32, QWidget *parent)
    : QueryPromptSheet(QStringLiteral("Query Input"), 20, false, parent)
{
    // OK starts off; only Query_EF_TextChanged turns it on.
    OK_PB->setEnabled(false);

    pField = new FieldEditor(this);
    pField->SetBorder(true);
    pField->SetLeftMarginWidth(3);
    pField->SetTopMarginWidth(3);
    pField->SetTextFont(QStringLiteral("System"));
    pField->SetTextSize(11);
    // Calls each of the four colour setters through a member-function pointer, so every field
    // colour is black.
    for (auto setColour : {&FieldEditor::SetKeywordColour, &FieldEditor::SetCommentColour, &FieldEditor::SetLineColour,
                           &FieldEditor::SetTextColour})
        (pField->*setColour)(Qt::black);
    pField->SetMultipleLine(false);
    pField->SetReadOnly(false);
    pField->SetPassword(false);
    pField->SetAcceptTabInput(false);
    pField->SetTabWidth(0);
    pField->SetDrawBlockLines(false);
    pField->SetFindEnabled(false);
    pField->SetRemoveInvalidChars(false);
    pField->SetTrimText(false);
    pField->SetIgnoreTopBoundary(false);
    Place(pField, QStringLiteral("Query_EF"), 75, 62, 329, 20, LockTop | LockRight);

    connect(OK_PB, &QPushButton::clicked, this, &QueryInputWindow::OK_PB_Action);
    connect(pField, &FieldEditor::Open, this, &QueryInputWindow::Query_EF_Open);
    connect(pField, &FieldEditor::TextChanged, this, &QueryInputWindow::Query_EF_TextChanged);

    Query_ST->setText(prompt);
    pField->SetText(text);
    pField->setFocus();
}

QString QueryInputWindow::GetValue() const
{
    // OK_PB_Action stores the text untrimmed and it is trimmed here, so "  a  " answers "a".
    return pValue.trimmed();
}

QString QueryInputWindow::Ask(QWidget *window, const QString &prompt)
{
    // On the heap: while it is up the sheet is the window's child, and goes if the window does.
    QPointer<QueryInputWindow> query = new QueryInputWindow(prompt, QString(), 99);
    query->ShowModalWithin(window);
    // The guard is null if the sheet was destroyed with its window; the answer is then empty, and
    // deleting the null pointer does nothing.
    const QString answer = query ? query->GetValue() : QString();
    delete query.data();
    return answer;
}

void QueryInputWindow::OK_PB_Action()
{
    pValue = pField->Text();
    close();
}

void QueryInputWindow::Query_EF_Open()
{
    pField->Initialise(nullptr, nullptr);
}

void QueryInputWindow::Query_EF_TextChanged()
{
    const bool filled = !pField->IsBlank();
    if (OK_PB->isEnabled() != filled)
        OK_PB->setEnabled(filled);
}
