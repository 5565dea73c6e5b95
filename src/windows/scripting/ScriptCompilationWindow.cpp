/*
 * Lists a script's compile errors in a tool window over the script's own window. Double-clicking a
 * row reads the row's line number and highlights that line in the opener's editor. Closing the
 * window tells the opener to reset its errors.
 */
#include "windows/scripting/ScriptCompilationWindow.h"

#include "platform/LayoutFont.h"
#include "scripts/CompileErrors.h"
#include "scripts/IBasicScript.h"
#include "ui/base/ExtdListbox.h"

#include <QApplication>

// If the script is not a widget, dynamic_cast gives null and the window has no Qt parent.
ScriptCompilationWindow::ScriptCompilationWindow(IBasicScript *parent)
    : BaseWindow(dynamic_cast<QWidget *>(parent), Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    Layout();
    CreateControls();
    pParentWindow = parent;
    show();
}

void ScriptCompilationWindow::Layout()
{
    setWindowTitle(QStringLiteral("Compilation Errors"));
    SetDesignSize(350, 300);
    SetMinimumContentSize(350, 300);
    // Opens at 350 by 300 and can grow to at most 450 by 700.
    SetMaximumContentSize(450, 700);
    SetPlacement(kPlacementStaggered);
}

void ScriptCompilationWindow::CreateControls()
{
    auto *list = new ExtdListbox(this);
    list->setFont(LayoutFont(11));
    list->SetColumnCount(1);
    list->SetHasHeading(false);
    list->SetSelectionType(0);
    list->SetRequiresSelection(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setToolTip(QStringLiteral("Double-click a line to highlight the associated errored script line in the script editor"));
    Place(list, QStringLiteral("ScriptErrors_LB"), 20, 14, 310, 266, LockLeft | LockTop | LockRight | LockBottom);
    connect(list, &ExtdListbox::DoubleClick, this, &ScriptCompilationWindow::ScriptErrors_LB_DoubleClick);
}

ExtdListbox *ScriptCompilationWindow::ScriptErrors_LB() const { return Control<ExtdListbox>(QStringLiteral("ScriptErrors_LB")); }

void ScriptCompilationWindow::ScriptErrors_LB_DoubleClick()
{
    HiliteError(ScriptErrors_LB()->Text());
}

void ScriptCompilationWindow::Initialise()
{
    ExtdListbox *list = ScriptErrors_LB();
    // An empty list gets the "No Errors Detected" row, so row 0 always exists to select.
    if (list->ListCount() == 0)
        list->AddRow(QString::fromLatin1(kNoErrors));
    show();
    list->setFocus();
    list->SetListIndex(0);
}

void ScriptCompilationWindow::Reset()
{
    ScriptErrors_LB()->DeleteAllRows();
}

void ScriptCompilationWindow::HiliteError(const QString &error)
{
    const qint32 line = CompileErrors::ErrorLine(error);
    if (line > 0 && pParentWindow)
        pParentWindow->HighlightLines(line - 1, line - 1);
    else
        QApplication::beep();
}

void ScriptCompilationWindow::Event_Close()
{
    // The opener resets its errors before the close protocol runs.
    if (pParentWindow)
        pParentWindow->ResetErrors();
    FollowCloseProtocol(QString(), false);
}

void ScriptCompilationWindow::Event_Open()
{
    FollowOpenProtocol(false);
}
