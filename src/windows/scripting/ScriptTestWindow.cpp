/*
 * A "Test Results" tool window that sends the typed test data to its opener's ExecuteScript, which
 * writes the script's output into the results editor. The opener is kept as an IBasicScript and is
 * also the Qt parent. The Execute button leads to TestScript, which takes the data editor's text
 * and the results editor. Both editors are built the same way; only read-only state and help text
 * differ. The results editor is tied to its scroll bar when it opens.
 */
#include "windows/scripting/ScriptTestWindow.h"

#include "platform/LayoutFont.h"
#include "scripts/IBasicScript.h"
#include "ui/base/WindowControls.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QLabel>
#include <QScrollBar>

namespace {

FieldEditor *MakeEditor(QWidget *parent, bool readOnly, const QString &help)
{
    // Both panes share these settings. Setting all four colours to black removes the syntax
    // colouring a FieldEditor could otherwise show.
    auto *editor = new FieldEditor(parent);
    editor->SetMultipleLine(true);
    editor->SetReadOnly(readOnly);
    editor->SetTextFont(QStringLiteral("System"));
    editor->SetTextSize(11);
    for (auto setColour : {&FieldEditor::SetKeywordColour, &FieldEditor::SetCommentColour, &FieldEditor::SetLineColour,
                           &FieldEditor::SetTextColour})
        (editor->*setColour)(Qt::black);
    editor->SetTopMarginWidth(4);
    editor->SetLeftMarginWidth(5);
    editor->SetBorder(true);
    editor->SetFindEnabled(false);
    editor->SetAcceptTabInput(false);
    editor->SetTrimText(false);
    editor->SetRemoveInvalidChars(false);
    editor->SetPassword(false);
    editor->setToolTip(help);
    return editor;
}

}

// The opener is cast to QWidget to become the Qt parent. If the object behind IBasicScript is not
// a QWidget, the cast yields null and the window is top-level.
ScriptTestWindow::ScriptTestWindow(IBasicScript *parent)
    : BaseWindow(dynamic_cast<QWidget *>(parent), Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    // Layout fixes the design size before CreateControls places controls against it.
    Layout();
    CreateControls();
    pParentWindow = parent;
}

void ScriptTestWindow::Layout()
{
    setWindowTitle(QStringLiteral("Test Results"));
    SetDesignSize(300, 400);
    SetMinimumContentSize(300, 400);
    SetMaximumContentSize(400, 600);
}

void ScriptTestWindow::CreateControls()
{
    QLabel *results = WindowControls::MakeLabel(this, QStringLiteral("Test Results ..."), 11, true, false, QColor(0x19, 0x19, 0x19));
    Place(results, QStringLiteral("Caption_ST"), 15, 138, 118, 20, LockLeft | LockTop);
    // Indexes share the name "Caption_ST": Caption_ST(0) is "Test Data ..." and Caption_ST(1) is
    // "Test Results ...", whatever the order they were made in.
    SetControlIndex(results, 1);
    QLabel *data = WindowControls::MakeLabel(this, QStringLiteral("Test Data ..."), 11, true, false, QColor(0x19, 0x19, 0x19));
    Place(data, QStringLiteral("Caption_ST"), 15, 8, 118, 20, LockLeft | LockTop);
    SetControlIndex(data, 0);

    QPushButton *execute = WindowControls::MakeButton(this, QStringLiteral("Execute Script"),
                                                      QStringLiteral("Execute the script currently displayed in the code editor"));
    // Not auto-default, so Return typed in the data editor does not run the script.
    execute->setAutoDefault(false);
    Place(execute, QStringLiteral("Execute_PB"), 175, 121, 105, 20, LockTop | LockRight);

    FieldEditor *input = MakeEditor(this, false, QStringLiteral("Enter the data that is to be presented to the script under test"));
    Place(input, QStringLiteral("Data_EF"), 15, 33, 260, 69, LockLeft | LockTop | LockRight);
    FieldEditor *output = MakeEditor(
        this, true, QStringLiteral("Contains the results from the successful execution of the script currently displayed in the code editor"));
    Place(output, QStringLiteral("Results_EF"), 20, 164, 244, 216, LockLeft | LockTop | LockRight | LockBottom);

    QScrollBar *bar = WindowControls::MakeScrollBar(this, Qt::Vertical);
    bar->setFocusPolicy(Qt::NoFocus);
    Place(bar, QStringLiteral("Results_SB"), 264, 164, 16, 216, LockTop | LockRight | LockBottom);

    setTabOrder(execute, input);
    setTabOrder(input, output);

    connect(execute, &QPushButton::clicked, this, &ScriptTestWindow::Execute_PB_Action);
    // Each editor is set up when it opens. The output editor gets the results scroll bar, found by
    // name, so the bar must already be placed under "Results_SB" when the signal fires.
    connect(input, &FieldEditor::Open, this, [input] { input->Initialise(nullptr, nullptr); });
    connect(output, &FieldEditor::Open, this, [this, output] { output->Initialise(Results_SB(), nullptr); });
    // Moving the bar only changes its value; the output editor repaints itself to show the
    // scrolled text.
    connect(bar, &QScrollBar::valueChanged, output, [output] { output->Repaint(true); });
}

QLabel *ScriptTestWindow::Caption_ST(int index) const { return Control<QLabel>(QStringLiteral("Caption_ST"), index); }
QPushButton *ScriptTestWindow::Execute_PB() const { return Control<QPushButton>(QStringLiteral("Execute_PB")); }
FieldEditor *ScriptTestWindow::Data_EF() const { return Control<FieldEditor>(QStringLiteral("Data_EF")); }
FieldEditor *ScriptTestWindow::Results_EF() const { return Control<FieldEditor>(QStringLiteral("Results_EF")); }
QScrollBar *ScriptTestWindow::Results_SB() const { return Control<QScrollBar>(QStringLiteral("Results_SB")); }

void ScriptTestWindow::Execute_PB_Action()
{
    TestScript();
}

void ScriptTestWindow::TestScript()
{
    // With no opener the button does nothing. Otherwise the opener compiles and runs its current
    // script on the data and fills Results_EF.
    if (pParentWindow)
        pParentWindow->ExecuteScript(Data_EF()->Text(), Results_EF());
}

void ScriptTestWindow::Initialise()
{
    // The window is shown before the focus is set, so the data editor can take the focus.
    show();
    Data_EF()->setFocus();
}

void ScriptTestWindow::Event_Close()
{
    FollowCloseProtocol(QString(), false);
}

void ScriptTestWindow::Event_Open()
{
    FollowOpenProtocol(false);
}

void ScriptTestWindow::Event_Resized()
{
    // Both editors are resized after the window so their text fits the new geometry.
    Data_EF()->Resize();
    Results_EF()->Resize();
}
