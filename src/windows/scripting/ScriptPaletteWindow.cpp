/*
 * A tool window listing BASIC function and value names for a script editor. Double-clicking a row
 * asks the owning script window to insert that element through InsertScriptElement. Dragging a row
 * puts the element under kPaletteFlavour, the only flavour ScriptEditing::DropElement takes. Names
 * ending in "()" leave the caret between the parentheses in both cases; the others leave it after
 * the name.
 */
#include "windows/scripting/ScriptPaletteWindow.h"

#include "platform/LayoutFont.h"
#include "scripts/IBasicScript.h"
#include "ui/base/ExtdListbox.h"

#include <QMimeData>

// Entries with "()" are functions that take arguments; bare names such as "Rnd" or "Ticks" are
// inserted without parentheses.
const QStringList ScriptPaletteWindow::kFunctions = {
    "Abs()", "Acos()", "Asc()", "AscB()", "Asin()", "Atan()", "Atan2()", "CDbl()", "Ceil()", "Chr()", "ChrB()", "CMY",
    "Cos()", "CountFields()", "CStr()", "Exp()", "Floor()", "Format()", "Hex()", "HSV", "InStr()", "InStrB()", "Left()",
    "LeftB()", "Len()", "LenB()", "Log()", "Lowercase()", "LTrim()", "Max()", "Microseconds", "Mid()", "MidB()", "Min()",
    "NthField()", "Oct()", "Pow()", "Replace()", "ReplaceB()", "ReplaceAll()", "ReplaceAllB()", "RGB", "Right()",
    "RightB()", "Rnd", "Round()", "RTrim()", "Sin()", "Sqrt()", "Str()", "StrComp()", "Tan()", "Ticks", "Titlecase()",
    "Trim()", "Ubound()", "Uppercase()", "Val()"};

ScriptPaletteWindow::ScriptPaletteWindow(IBasicScript *parent)
    : BaseWindow(dynamic_cast<QWidget *>(parent), Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    Layout();
    CreateControls();
    // The owner is stored after the controls exist; the list's handlers read it only when they
    // run.
    pParentWindow = parent;
    show();
}

void ScriptPaletteWindow::Layout()
{
    setWindowTitle(QStringLiteral("Basic Functions"));
    // Minimum and maximum widths are both 150, so only the height can change, between 440 and 600.
    SetDesignSize(150, 440);
    SetMinimumContentSize(150, 440);
    SetMaximumContentSize(150, 600);
}

void ScriptPaletteWindow::CreateControls()
{
    auto *list = new ExtdListbox(this);
    list->setFont(LayoutFont(12));
    list->SetColumnCount(1);
    list->SetHasHeading(false);
    list->SetSelectionType(0);
    list->SetRequiresSelection(true);
    list->SetEnableDrag(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setToolTip(QStringLiteral("Either double-click or drag-and-drop a line to insert that element into the script editor."));
    for (const QString &function : kFunctions)
        list->AddRow(function);
    // Locked to all four edges, so the list grows with the window's height.
    Place(list, QStringLiteral("Function_LB"), 20, 14, 110, 406, LockLeft | LockTop | LockRight | LockBottom);
    connect(list, &ExtdListbox::DoubleClick, this, &ScriptPaletteWindow::Function_LB_DoubleClick);
    list->SetDragRowHandler([this](QMimeData *drag, int row) { return Function_LB_DragRow(drag, row); });
}

ExtdListbox *ScriptPaletteWindow::Function_LB() const { return Control<ExtdListbox>(QStringLiteral("Function_LB")); }

bool ScriptPaletteWindow::Function_LB_DragRow(QMimeData *drag, int row)
{
    // The element alone, under the palette's own flavour: only a script editor takes it.
    ExtdListbox::SetFlavourText(drag, QString::fromLatin1(kPaletteFlavour), Function_LB()->Cell(row, 0));
    return true;
}

void ScriptPaletteWindow::Function_LB_DoubleClick()
{
    // Text is empty when no row is selected, and nothing is inserted then.
    const QString element = Function_LB()->Text();
    // Nothing is inserted without an owner.
    if (!element.isEmpty() && pParentWindow)
        pParentWindow->InsertScriptElement(element);
}

void ScriptPaletteWindow::Initialise()
{
    show();
    Function_LB()->setFocus();
    // The first row is selected so that a row is always selected, as the list requires.
    Function_LB()->SetListIndex(0);
}

void ScriptPaletteWindow::Event_Open()
{
    FollowOpenProtocol(false);
}

// Closes with an empty name, unlike the library window, which passes its selected script name.
void ScriptPaletteWindow::Event_Close()
{
    FollowCloseProtocol(QString(), false);
}
