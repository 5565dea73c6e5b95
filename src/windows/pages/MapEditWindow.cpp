/*
 * Shows a fixed-size dialog that maps one row of a FieldMappingListBox to a variable name.
 * Initialise registers the variable pop-up with gNotifyListener against the editor window so that
 * it follows that window's variable names. It also selects the row's current variable and names
 * the row's field in a caption. VariableName_PM_Close removes the registration, both when the
 * window closes and again in the destructor. ShowModal runs the window application-modal through
 * DialogSeam. OK writes the choice into the list through UpdateMappingList and then closes, while
 * Cancel only closes.
 */
#include "windows/pages/MapEditWindow.h"

#include "common/Globals.h"
#include "definitions/FieldMappingListBox.h"
#include "platform/DialogSeam.h"
#include "platform/LayoutFont.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNamePopupMenu.h"
#include "ui/base/WindowControls.h"

#include <QLabel>
#include <QPushButton>

namespace MapEditWindowText {
// UpdateMappingList compares against this without regard to case, so "none" also removes a
// mapping.
const QString kNone = QStringLiteral("None");
const QString kNote = QStringLiteral(
    "When mapping a database field to a variable name ensure that the data types match. \n"
    "For example: if the database field represents a date value then the extracted character data represented by "
    "the variable name must be compatible with the date format. If the data types don't match then the database "
    "update will fail.");
}

MapEditWindow::MapEditWindow()
    : BaseWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The page releases the window once its modal run has returned.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Database Menu Window"));
    // Design, minimum and maximum are all 505 by 164, so the window cannot be resized.
    SetDesignSize(505, 164);
    SetMinimumContentSize(505, 164);
    SetMaximumContentSize(505, 164);
    WindowControls::SetWhiteBackground(this);
    CreateControls();
    // Unregisters the pop-up as soon as the window closes, not only when it is destroyed.
    connect(this, &BaseWindow::windowClosed, this, &MapEditWindow::VariableName_PM_Close);
}

MapEditWindow::~MapEditWindow()
{
    // The body runs before QWidget's destructor deletes the child pop-up, so the pointer passed to
    // RemoveListener here still refers to it.
    VariableName_PM_Close();
}

void MapEditWindow::CreateControls()
{
    using WindowControls::MakeLabel;
    // Every caption shares the object name "CaptionP0_ST" and is told apart by its control index,
    // which is how CaptionP0_ST(index) finds it again.
    const auto caption = [this](int index, const QString &text, bool bold, int left, int top, int width,
                                int height) {
        QLabel *label = MakeLabel(this, text, 11, bold, false, Qt::black);
        Place(label, QStringLiteral("CaptionP0_ST"), left, top, width, height, LockLeft | LockTop);
        SetControlIndex(label, index);
        return label;
    };
    caption(0, QStringLiteral("Map the variable name :"), false, 9, 15, 156, 15);

    pVariableName_PM = new VariableNamePopupMenu(this);
    pVariableName_PM->ParentNotifyName = QStringLiteral("VariableNames");
    pVariableName_PM->setFont(LayoutFont(11));
    Place(pVariableName_PM, QStringLiteral("VariableName_PM"), 168, 14, 185, 22, LockLeft | LockTop);

    QLabel *field = caption(2, QStringLiteral("to the database table field"), false, 28, 50, 325, 18);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    pCancel_PB = new QPushButton(QStringLiteral("Cancel"), this);
    pCancel_PB->setFont(LayoutFont(11));
    pCancel_PB->setAutoDefault(false);
    Place(pCancel_PB, QStringLiteral("Cancel_PB"), 392, 14, 96, 22, LockLeft | LockTop);
    SetCancelButton(pCancel_PB);
    pOK_PB = new QPushButton(QStringLiteral("OK"), this);
    pOK_PB->setFont(LayoutFont(11));
    // Cancel is made non-auto-default, so Return goes to OK.
    pOK_PB->setDefault(true);
    Place(pOK_PB, QStringLiteral("OK_PB"), 392, 48, 96, 22, LockLeft | LockTop);

    // The bold "NB. " needs more than its design width in this font: the note moves over.
    const int widening = WindowControls::CaptionWidening(QStringLiteral("NB. "), 11, 22);
    // With a widening of 4 the "NB. " label is 26 wide, and the note starts at 36 with width 452,
    // so its right edge stays at 488.
    caption(1, QStringLiteral("NB. "), true, 9, 91, 22 + widening, 18);
    QLabel *note = caption(3, MapEditWindowText::kNote, false, 32 + widening, 91, 456 - widening, 67);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Tab moves from OK to the pop-up and then to Cancel.
    setTabOrder(pOK_PB, pVariableName_PM);
    setTabOrder(pVariableName_PM, pCancel_PB);
    connect(pOK_PB, &QPushButton::clicked, this, &MapEditWindow::OK_PB_Action);
    connect(pCancel_PB, &QPushButton::clicked, this, &MapEditWindow::Cancel_PB_Action);
}

QLabel *MapEditWindow::CaptionP0_ST(int index) const
{
    return Control<QLabel>(QStringLiteral("CaptionP0_ST"), index);
}

void MapEditWindow::Initialise(QWidget *editor, FieldMappingListBox *list)
{
    pEdit_WD = editor;
    pListBox = list;
    if (gNotifyListener)
        gNotifyListener->AddAndLoadListener(editor, pVariableName_PM, QString());
    // Column 1 of the selected row holds its current variable and column 0 holds the database
    // field. For example, field "Total" gives the caption "... to the database table field
    // 'Total'".
    const int row = list->ListIndex();
    pVariableName_PM->SelectItem(list->Cell(row, 1));
    CaptionP0_ST(2)->setText(QStringLiteral("... to the database table field '") + list->Cell(row, 0)
                             + QStringLiteral("'"));
}

void MapEditWindow::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    DialogSeam::Exec(this);
}

void MapEditWindow::OK_PB_Action()
{
    UpdateMappingList();
    close();
}

void MapEditWindow::Cancel_PB_Action()
{
    close();
}

void MapEditWindow::VariableName_PM_Close()
{
    // The editor is held by QPointer, so a destroyed editor is passed here as null.
    if (gNotifyListener && pVariableName_PM)
        gNotifyListener->RemoveListener(pEdit_WD.data(), pVariableName_PM);
}

void MapEditWindow::UpdateMappingList()
{
    // A list destroyed while the window was open gets nothing written.
    if (!pListBox)
        return;
    const int row = pListBox->ListIndex();
    const QString variable = pVariableName_PM->GetText();
    if (variable.compare(MapEditWindowText::kNone, Qt::CaseInsensitive) == 0)
        pListBox->RemoveMapping(row);
    else
        pListBox->AddMapping(row, variable);
}
