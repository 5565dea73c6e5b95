/*
 * Base window for editing the scripts of a ScriptFolder. The list Scripts_LB shows the library's
 * names, and one chosen script is loaded into the editor ScriptCode_EF. pScriptName and pDirty
 * record what is loaded and whether it has unsaved edits. Edits count only while gAllowChange is
 * set, so text put in by the code itself under an AllowChangeGuard does not mark the script
 * changed. The subclass must build its controls inside Build, then call ConnectScriptControls,
 * because controls are looked up by name. It must also create pIdle, which CloseScriptWindow and
 * ImportDroppedItems stop and restart. Files dropped on the window are queued in pDragItem and
 * imported later by ImportDroppedItems.
 */
#include "windows/scripting/ScriptLibraryWindow.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "scripts/ScriptFolder.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/scripting/ScriptEditing.h"
#include "windows/shared/ImportDroppedFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

using WindowControls::DroppedFiles;
using WindowControls::SetEnabledIfChanged;
using WindowControls::WaitCursor;

// Only stores the library and the messages. The controls come from the subclass through Build.
ScriptLibraryWindow::ScriptLibraryWindow(ScriptFolder *library, const ScriptWindowMessages &messages)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      pScriptFolder(library), pMessages(messages)
{
}

ScriptLibraryWindow::~ScriptLibraryWindow()
{
    // The listener registered in Build is removed here as well, for a window destroyed without
    // CloseScriptWindow.
    if (gNotifyListener && Scripts_LB())
        gNotifyListener->RemoveListener(nullptr, Scripts_LB());
}

void ScriptLibraryWindow::Build(const std::function<void()> &create)
{
    // The guard lives across create() and the list load, so text set up there does not mark the
    // script changed.
    AllowChangeGuard quiet;
    create();
    // The framework's open: the list is filled before the window shows.
    if (gNotifyListener)
        gNotifyListener->AddAndLoadListener(nullptr, Scripts_LB(), gWindowState ? gWindowState->GetRefCon(this) : QString());
    // The window is shown only after the list is loaded, and Build must be the last step of
    // construction.
    show();
}

void ScriptLibraryWindow::LayOutScriptWindow(const QString &title, int width, int height)
{
    setWindowTitle(title);
    SetDesignSize(width, height);
    SetMinimumContentSize(width, height);
    // No practical upper bound on size.
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    WindowControls::SetWhiteBackground(this);
}

ScriptNameListBox *ScriptLibraryWindow::MakeScriptList(const QString &notifyName, const QString &help)
{
    auto *list = new ScriptNameListBox(this);
    list->ParentNotifyName = notifyName;
    list->setFont(LayoutFont(11));
    list->SetColumnCount(1);
    list->SetHasHeading(false);
    // One selected row at most, and a row stays selected; the button and key rules rely on
    // ListIndex being -1 only when the list is empty.
    list->SetSelectionType(0);
    list->SetRequiresSelection(true);
    list->SetEnableDrag(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setToolTip(help);
    return list;
}

FieldEditor *ScriptLibraryWindow::MakeScriptEditor(const QString &rules, const QColor &commentColour, bool blockLines,
                                                   int leftMargin, int topMargin)
{
    auto *code = new FieldEditor(this);
    code->setToolTip(QStringLiteral("The script editing pane. Right click anywhere within the pane to display the contextual menu."));
    ScriptEditing::Configure(code, rules, commentColour, blockLines, leftMargin, topMargin);
    // Disabled until EditScript loads a script; DeleteScript disables it again when the loaded
    // script is deleted.
    code->setEnabled(false);
    return code;
}

void ScriptLibraryWindow::CloseScriptWindow()
{
    // Stopped first, so the idle import cannot run while the window is closing.
    pIdle->stop();
    // The selected name is handed to the close protocol, which the header says is kept with the
    // window's place for the next Build.
    FollowCloseProtocol(Scripts_LB()->Text(), true);
    if (gNotifyListener)
        gNotifyListener->RemoveListener(nullptr, Scripts_LB());
}

void ScriptLibraryWindow::Event_Resized()
{
    ScriptCode_EF()->Resize();
}

QLabel *ScriptLibraryWindow::LoadedScript_ST() const { return Control<QLabel>(QStringLiteral("LoadedScript_ST")); }
ScriptNameListBox *ScriptLibraryWindow::Scripts_LB() const { return Control<ScriptNameListBox>(QStringLiteral("Scripts_LB")); }
QLabel *ScriptLibraryWindow::ScriptName_ST() const { return Control<QLabel>(QStringLiteral("ScriptName_ST")); }
FieldEditor *ScriptLibraryWindow::ScriptCode_EF() const { return Control<FieldEditor>(QStringLiteral("ScriptCode_EF")); }

void ScriptLibraryWindow::ConnectScriptControls(QWidget *create, QWidget *rename, QWidget *remove, QWidget *duplicate,
                                                QWidget *edit, QWidget *save, QWidget *print)
{
    // Every control must already exist. The lambdas below call Scripts_LB() again on each click
    // rather than keep these pointers.
    ScriptNameListBox *list = Scripts_LB();
    FieldEditor *code = ScriptCode_EF();
    const auto clicked = [this](QWidget *button, const std::function<void()> &command) {
        // Each button must really be a QPushButton; the static_cast does not check.
        connect(static_cast<QPushButton *>(button), &QPushButton::clicked, this, command);
    };
    clicked(create, [this] { NewScript(Scripts_LB()); });
    clicked(rename, [this] { RenameScript(Scripts_LB()); });
    clicked(remove, [this] { DeleteScript(Scripts_LB()); });
    clicked(duplicate, [this] { DuplicateScript(Scripts_LB()); });
    clicked(edit, [this] { EditScript(Scripts_LB()); });
    clicked(save, [this] { SaveScript(); });
    clicked(print, [this] { PrintScript(); });
    // A scroll only redraws: it is no edit.
    for (QScrollBar *bar : {Control<QScrollBar>(QStringLiteral("ScriptVert_SB")), Control<QScrollBar>(QStringLiteral("ScriptHorz_SB"))})
        connect(bar, &QScrollBar::valueChanged, code, [code] { code->Repaint(false); });
    // The editor gets its scroll bars only when it emits Open. Until then the bars are connected
    // but the editor does not use them.
    connect(code, &FieldEditor::Open, this, [this, code] {
        code->Initialise(Control<QScrollBar>(QStringLiteral("ScriptVert_SB")), Control<QScrollBar>(QStringLiteral("ScriptHorz_SB")));
    });
    // Each handler runs its command and leaves the command to others as well.
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsSave"), [this] { SaveScript(); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsNew"), [this] { NewScript(Scripts_LB()); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsEdit"), [this] { EditScript(Scripts_LB()); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("FilePrint"), [this] { PrintScript(); return false; });
    connect(list, &ExtdListbox::DoubleClick, this, &ScriptLibraryWindow::Scripts_LB_DoubleClick);
    list->SetDragRowHandler([this](QMimeData *drag, int row) { return Scripts_LB_DragRow(drag, row); });
    list->SetKeyDownHandler([this](const QString &key) { return Scripts_LB_KeyDown(key); });
    connect(code, &FieldEditor::TextChanged, this, &ScriptLibraryWindow::ScriptCode_EF_TextChanged);
    connect(code, &FieldEditor::DropObject, this, &ScriptLibraryWindow::ScriptCode_EF_DropObject);
    // This lets eventFilter see the editor's drop events before the editor does.
    code->installEventFilter(this);
}

// ---- window events ----

bool ScriptLibraryWindow::Event_CancelClose(bool)
{
    // Returning true cancels the close. It does so when the user cancels the unsaved-changes
    // question or a save fails.
    return !CloseScript();
}

void ScriptLibraryWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Only URL drags are accepted at this stage; which files actually count is decided in
    // dropEvent.
    const QMimeData *data = event->mimeData();
    // A row of the script list carries its file too; dropped back on the window it is no import.
    if (data->hasUrls() && !ExtdListbox::HasFlavour(data, QString::fromLatin1(kScriptFlavour)))
        event->acceptProposedAction();
}

void ScriptLibraryWindow::dropEvent(QDropEvent *event)
{
    QStringList files = DroppedFiles(event->mimeData());
    // Keeps folders and files with the library's suffix. The drop is still accepted when nothing
    // is left, and Event_DropObject then ignores the empty list.
    files.removeIf([this](const QString &file) { return !IsScriptDrop(file); });
    Event_DropObject(files);
    event->acceptProposedAction();
}

bool ScriptLibraryWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A row of the script list also carries its file for a file manager, and Qt counts a file
    // as text: the editor would type its address in. The row opens its script instead.
    if (watched == ScriptCode_EF() && event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (ExtdListbox::HasFlavour(drop->mimeData(), QString::fromLatin1(kScriptFlavour))) {
            // The editor has already seen the drag enter. Without a matching leave it would go on
            // acting as if a drag were over it once the drop is swallowed here.
            QDragLeaveEvent leave;
            QApplication::sendEvent(ScriptCode_EF(), &leave);
            drop->acceptProposedAction();
            // The virtual handler opens the named script; subclasses may also handle other names.
            ScriptCode_EF_DropObject(drop->mimeData(), 0);
            return true;
        }
    }
    return BaseWindow::eventFilter(watched, event);
}

void ScriptLibraryWindow::Event_DropObject(const QStringList &files)
{
    // A non-empty drop replaces any batch not yet imported. An empty drop leaves the queue alone.
    if (!files.isEmpty())
        pDragItem = files;
}

bool ScriptLibraryWindow::IsScriptDrop(const QString &file) const
{
    const QFileInfo info(file);
    // The suffix comparison ignores letter case, so "NAME.ABC" matches a library suffix of "abc";
    // folders always pass.
    return info.isDir() || info.suffix().compare(pScriptFolder->FileSuffix(), Qt::CaseInsensitive) == 0;
}

// ---- idle ----

void ScriptLibraryWindow::IdleScriptButtons(QWidget *rename, QWidget *remove, QWidget *edit, QWidget *duplicate,
                                            QWidget *save)
{
    // Rename, Delete, Edit and Duplicate need a selected row. Save is enabled only while the
    // loaded script has unsaved edits.
    const bool selected = Scripts_LB()->ListIndex() >= 0;
    for (QWidget *button : {rename, remove, edit, duplicate})
        SetEnabledIfChanged(button, selected);
    SetEnabledIfChanged(save, pDirty);
}

void ScriptLibraryWindow::ImportDroppedItems()
{
    if (pDragItem.isEmpty())
        return;
    // The idle timer is stopped during the import and restarted after it, so the timer cannot
    // start the same import again while it runs.
    pIdle->stop();
    // The queue is copied and cleared before importing, so a drop made during the import is kept
    // for the next idle pass.
    const QStringList files = pDragItem;
    pDragItem.clear();
    ImportDroppedFiles(files, this);
    pIdle->start();
}

// ---- the script list ----

void ScriptLibraryWindow::Scripts_LB_DoubleClick()
{
    EditScript(Scripts_LB());
}

bool ScriptLibraryWindow::Scripts_LB_KeyDown(const QString &key)
{
    // With no row selected (an empty list) there is nothing to act on.
    return KeyCodes::HandleListKey(key, [this] { DeleteScript(Scripts_LB()); }, [this] { EditScript(Scripts_LB()); });
}

bool ScriptLibraryWindow::Scripts_LB_DragRow(QMimeData *drag, int row)
{
    // An empty cell refuses the drag.
    const QString name = Scripts_LB()->Cell(row, 0);
    if (name.isEmpty())
        return false;
    ExtdListbox::SetFlavourText(drag, QString::fromLatin1(kScriptFlavour), name);
    // Dropped on a file manager's folder the saved file is copied there: the export. The
    // platform does not tell where a drag ended, so the file manager asks about replacing.
    const QString file = QDir(pScriptFolder->GetFolder()).filePath(name + QLatin1Char('.') + pScriptFolder->FileSuffix());
    // The URL is added only when the saved file exists, so a script never saved yet drags as its
    // name alone.
    if (QFileInfo::exists(file))
        drag->setUrls({QUrl::fromLocalFile(file)});
    return true;
}

// ---- the editor ----

void ScriptLibraryWindow::ScriptCode_EF_TextChanged()
{
    // Text set while an AllowChangeGuard is active, such as loading or clearing, leaves pDirty as
    // it was.
    if (gAllowChange)
        pDirty = true;
}

void ScriptLibraryWindow::ScriptCode_EF_DropObject(const QMimeData *item, int)
{
    if (item && ExtdListbox::HasFlavour(item, QString::fromLatin1(kScriptFlavour)))
        EditScript(ExtdListbox::FlavourText(item, QString::fromLatin1(kScriptFlavour)));
}

// ---- loading and saving ----

bool ScriptLibraryWindow::CloseScript()
{
    // With nothing unsaved the caller may go on without asking.
    if (!pDirty)
        return true;
    // Option 1 saves, and the result is that of the save; option 2 discards the edits.
    switch (Ask(pMessages.closeQuestion, pScriptName)) {
    case 1:
        return SaveScript();
    case 2:
        return true;
    // Any other option, including the 0 that Ask returns when the question window is gone, keeps
    // the script open.
    default:
        return false;
    }
}

bool ScriptLibraryWindow::RevertScript()
{
    // A script without edits is not reverted, so EditScript on the already loaded clean script
    // does nothing.
    if (!pDirty)
        return false;
    if (Ask(pMessages.revertQuestion, pScriptName) != 1)
        return false;
    // Returning true tells EditScript to reload the same name from the library, dropping the
    // edits.
    ScriptUnloading();
    return true;
}

void ScriptLibraryWindow::EditScript(ExtdListbox *list)
{
    if (list->ListIndex() >= 0)
        EditScript(list->Cell(list->ListIndex(), 0));
}

// Opening a different name first goes through CloseScript; opening the loaded name again means
// revert. Names match in any letter case.
void ScriptLibraryWindow::EditScript(const QString &name)
{
    if (name.isEmpty())
        return;
    bool proceed = true;
    if (!pScriptName.isEmpty())
        proceed = name.compare(pScriptName, Qt::CaseInsensitive) != 0 ? CloseScript() : RevertScript();
    if (!proceed)
        return;
    // The subclass is told before the read. If the read fails, the error is shown and the old text
    // stays in the editor under the old name.
    ScriptUnloading();
    QString text;
    try {
        text = pScriptFolder->ReadScript(name);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    {
        // Name, captions and text are set under the guard, so SetText does not set pDirty.
        AllowChangeGuard quiet;
        pScriptName = name;
        ScriptName_ST()->show();
        LoadedScript_ST()->setText(name);
        LoadedScript_ST()->show();
        ScriptCode_EF()->setEnabled(true);
        ScriptCode_EF()->SetText(text);
        ScriptCode_EF()->setFocus();
    }
    // Cleared after the guard ends, so the freshly loaded text starts with no unsaved edits.
    pDirty = false;
}

bool ScriptLibraryWindow::SaveScript()
{
    // The library writes the text as UTF-8.
    try {
        // Saves under pScriptName. pDirty is cleared only if the write does not throw.
        pScriptFolder->WriteScript(pScriptName, ScriptCode_EF()->Text());
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return false;
    }
    pDirty = false;
    return true;
}

// ---- list commands ----

void ScriptLibraryWindow::NewScript(ExtdListbox *)
{
    // The open script is settled first; cancelling here cancels New.
    if (!CloseScript())
        return;
    // The window is brought forward so the name sheet appears over it.
    raise();
    activateWindow();
    const QString name = AskUnusedName(QStringLiteral("Please enter a name for the new script"), pMessages.newNameInUse);
    if (name.isEmpty())
        return;
    try {
        // The new file gets the subclass's NewScriptText, which is empty unless overridden.
        pScriptFolder->WriteNewScript(name, NewScriptText());
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    // The list is refreshed so it shows the new name.
    pScriptFolder->ForceUpdate();
    // The old script was already closed above, so clearing the name makes EditScript skip its
    // close or revert question.
    pScriptName.clear();
    EditScript(name);
}

void ScriptLibraryWindow::DuplicateScript(ExtdListbox *list)
{
    if (list->ListIndex() < 0)
        return;
    // The name is read before the sheet opens, while the row is still selected.
    const QString old = list->Cell(list->ListIndex(), 0);
    const QString name =
        AskUnusedName(QStringLiteral("Please enter a name for the duplicated script"), pMessages.duplicateNameInUse);
    if (name.isEmpty())
        return;
    try {
        // The loaded script, its name and its dirty flag are left untouched.
        pScriptFolder->DuplicateScript(old, name);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    // The list is refreshed so it shows the copy.
    pScriptFolder->ForceUpdate();
}

void ScriptLibraryWindow::RenameScript(ExtdListbox *list)
{
    if (list->ListIndex() < 0)
        return;
    // The old name is read from the selected row before the sheet opens.
    const QString old = list->Cell(list->ListIndex(), 0);
    // The sheet starts empty, not with the old name.
    const QString name = AskUnusedName(QStringLiteral("Please enter a new name for the script"), pMessages.renameNameInUse);
    if (name.isEmpty())
        return;
    // The window takes the new name only if RenameInLibrary agrees and the renamed script is the
    // loaded one.
    if (RenameInLibrary(old, name) && old.compare(pScriptName, Qt::CaseInsensitive) == 0) {
        pScriptName = name;
        LoadedScript_ST()->setText(name);
    }
    // The selection is restored by row number after the refresh, not by name.
    const int row = list->ListIndex();
    pScriptFolder->ForceUpdate();
    list->SetListIndex(row);
}

void ScriptLibraryWindow::DeleteScript(ExtdListbox *list)
{
    // The row is kept for reselecting after the refresh.
    const int row = list->ListIndex();
    if (row < 0)
        return;
    const QString name = list->Cell(row, 0);
    const bool loaded = name.compare(pScriptName, Qt::CaseInsensitive) == 0;
    // Return keeps the script.
    if (Ask(loaded ? pMessages.deleteLoadedQuestion : pMessages.deleteQuestion, name, 2) != 1)
        return;
    // If the removal throws, the error is shown and the loaded script stays loaded.
    try {
        pScriptFolder->RemoveScript(name);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    // Removing the loaded script also empties and disables the editor and hides its name.
    if (loaded) {
        ScriptUnloading();
        {
            // Clearing under the guard keeps SetText from setting pDirty.
            AllowChangeGuard quiet;
            pScriptName.clear();
            ScriptCode_EF()->SetText(QString());
        }
        ScriptCode_EF()->setEnabled(false);
        LoadedScript_ST()->hide();
        list->setFocus();
        // pDirty is reset directly, since the deleted script cannot be saved.
        pDirty = false;
    }
    pScriptFolder->ForceUpdate();
    // The next row takes the deleted one's place, or the last row when the last was deleted.
    // Deleting row 4 of 5 leaves 4 rows, so row 3 is selected; deleting row 1 selects the new row
    // 1.
    if (list->ListCount() > 0)
        list->SetListIndex(row < list->ListCount() ? row : list->ListCount() - 1);
}

void ScriptLibraryWindow::PrintScript()
{
    // Date and time are taken once, before the wait cursor.
    const QDateTime now = QDateTime::currentDateTime();
    WaitCursor wait;
    const QLocale locale;
    // The title is printTitle, then the name, then a closing quote. The second line reads "Printed
    // on <date> at <time>" in the locale's short formats.
    ScriptCode_EF()->Print(pMessages.printTitle + pScriptName + QLatin1Char('\''),
                           QStringLiteral("Printed on ") + locale.toString(now.date(), QLocale::ShortFormat)
                               + QStringLiteral(" at ") + locale.toString(now.time(), QLocale::ShortFormat),
                           true);
}

// ---- questions ----

QString ScriptLibraryWindow::AskUnusedName(const QString &prompt, const QString &nameInUse)
{
    // The input is compared with the library's names before it is returned.
    const QString name = QueryInputWindow::Ask(this, prompt);
    // The library's names match in any letter case, so a change of case alone is refused too.
    if (!name.isEmpty() && pScriptFolder->FindScriptName(name)) {
        // When the name is taken, the error is shown with the name as its argument, and an empty
        // result tells the caller to stop.
        gError->Display(nameInUse, 2, Errors::Arguments({name}), this);
        return QString();
    }
    return name;
}

qint32 ScriptLibraryWindow::Ask(const QString &messageTemplate, const QString &arguments, qint32 defaultOption)
{
    // The window might be deleted while it is shown modally; the QPointer then becomes null
    // instead of dangling.
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(messageTemplate, arguments);
    question->SetDefaultOption(defaultOption);
    question->ShowModalWithin(this);
    // A vanished window gives option 0, which both CloseScript and the yes/no questions treat as a
    // refusal.
    const qint32 option = question ? question->GetOption() : 0;
    // Deleting through the QPointer's data is a no-op when the window is already gone.
    delete question.data();
    return option;
}
