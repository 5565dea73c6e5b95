/*
 * Keeps the definition's list of variables. Each row of a list box holds all eleven cells of one
 * variable, and a VariablePanel above the list edits one row at a time. Initialise turns the
 * stored group into rows and normalises the refinement cells. Save writes the rows back, keeping
 * only the cells a row's kind uses, while CurrentValues hands every cell to a variable test. The
 * commands pass through CheckVariable, which asks about unsaved edits (pVariableChanged), and
 * UTCanStore; each stored change republishes the names and calls TriggerChange. List changes the
 * page makes itself run under an AllowChangeGuard, and Variable_LB_Change acts only while
 * gAllowChange is set.
 */
#include "windows/pages/VariablesPanel.h"

#include "common/Globals.h"
#include "definitions/VariablesParams.h"
#include "errors/Errors.h"
#include "notification/ReferenceHandler.h"
#include "platform/CancelException.h"
#include "platform/LayoutFont.h"
#include "platform/Thread.h"
#include "platform/UserCancel.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/DefaultWhileFocused.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/UpdateNotifier.h"
#include "windows/pages/VariablePanel.h"
#include "windows/pages/VariableRow.h"

#include <QDrag>
#include <QEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace VariablesPanelText {
// Name under which RebuildVariableList publishes the comma-joined variable names to
// gNotifyListener.
const QString kNotifyName = QStringLiteral("VariableNames");

// Asked by Append when a listed name clashes with the edited one; only answer 1 (Overwrite) stores
// the editor into that row.
const QString kOverwriteQuestion = QStringLiteral(
    "A variable with the same name already exists.;A variable of the same name (*)  already exists in the list "
    "below. Do you want to overwrite the existing variable?;Overwrite,Cancel");
// CheckVariable maps answer 1 to Update and answer 2 to Append; any other answer discards the
// edits.
const QString kUnsavedQuestion = QStringLiteral(
    "Changes made to the currently loaded variable?;The currently loaded variable has been changed since it was "
    "originally loaded. \rDo you wish to save those changes (using the Append or Update buttons) before "
    "proceeding?;Update,Append,Don't Save");
// Without a row of its own the edited variable can only be appended.
const QString kUnsavedQuestionNoRow = QStringLiteral(
    "Changes made to the currently loaded variable?;The currently loaded variable has been changed since it was "
    "originally loaded. \rDo you wish to save those changes (using the Append or Update buttons) before "
    "proceeding?;Append,Don't Save");
// Answer 1 goes on with the removal and forgets the edits; any other answer keeps the row.
const QString kRemovalQuestion = QStringLiteral(
    "Changes made to the currently loaded variable?;The currently loaded variable has been changed since it was "
    "originally loaded. \rDo you still wish to delete this variable?;Yes,No");
// Removal is refused while any other complex row's script refers to the bare name.
const QString kComplexReference = QStringLiteral(
    "Unable to delete variable '*'.;+ is unable to delete variable '*' because it is referenced by at least one "
    "complex variable. Please remove all references and then try again.");
// Removal is refused while the notification email text refers to the bare name.
const QString kLetterReference = QStringLiteral(
    "Unable to delete variable '*'.;+ is unable to delete variable '*' because it is referenced from within the "
    "notification email. Please remove all references and then try again.");
// Shown by Update when a row other than the edited one has a clashing name.
const QString kNameInUse = QStringLiteral(
    "Variable name already in use;You are attempting to use a variable name that is already in use (*). You must "
    "use a unique name.");
// Shown by UTCanStore when the editor is not Complete or the name is blank once "[]" is taken off.
const QString kIncomplete = QStringLiteral(
    "Variable incomplete;The variable (*) cannot be saved until it has a name, an email field and, when its data is "
    "refined, a start or end string or a script.");
// Shown after an Update changed a bare name that complex scripts or the email still use.
const QString kRenamedReferences = QStringLiteral(
    "Variable renamed;The variable '*' has been renamed. Complex variables and the notification email still refer to "
    "it as '*': please change those references to the new name.");
// Appended at level 1 by AppendUnknownLetterReferences, with the unknown names joined by ", ".
const QString kLetterUnknown = QStringLiteral(
    "Unknown variable referenced;The notification email refers to variables that this definition does not have "
    "(*). Those references will be empty when the email is sent.");
// Appended at level 1 for each complex row whose script names variables the list lacks.
const QString kComplexUnknown = QStringLiteral(
    "Unknown variable referenced;The complex variable '*' refers to variables that this definition does not have "
    "(*). Those references will be empty when its script runs.");
// Shown by UTCanStore when the name, less one trailing "[]", holds a comma, brace or square
// bracket.
const QString kInvalidName = QStringLiteral(
    "Invalid variable name;The variable name (*) contains one of the characters , { } [ ] which are not allowed "
    "in a variable name (a list variable's name ends in []). Please use another name.");


// Names clash when their parts before the first "(" are equal, ignoring case.
bool Clash(const QString &a, const QString &b)
{
    // Example: "Total(x)" and "total" clash, since both give "total" before any "("; "Items[]" and
    // "Items" do not clash, because "[]" is kept.
    return VariableRow::Is(a.section(QLatin1Char('('), 0, 0), b.section(QLatin1Char('('), 0, 0));
}

// The name a reference uses: up to the first "[", trimmed.
QString BareName(const QString &name)
{
    // Example: "Items[] " gives "Items", and " Amount" gives "Amount"; deletion and rename checks
    // compare references in this form.
    return name.section(QLatin1Char('['), 0, 0).trimmed();
}

// One maker shared by every page, held in a function-local static; until SetVariableTestMaker is
// called it is empty, and TestVariable then only refreshes the buttons.
VariablesPanel::VariableTestMaker &variableTestMaker()
{
    static VariablesPanel::VariableTestMaker maker;
    return maker;
}

// The frame round the commands and the list: white, black border, rounded corners.
class RoundedFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset keeps the one-pixel antialiased border inside the widget instead of
    // clipped at its edges.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kBlack, 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The variable list: rows are dragged to a new place within it and nowhere else.
class VariableListBox : public ExtdListbox {
public:
    // Drag and drop is switched on, but startDrag, the drag events and dropEvent below replace
    // Qt's own moving of items.
    explicit VariableListBox(QWidget *parent) : ExtdListbox(parent)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
    }

    // Told the row's old and new index after a move; the move itself is done.
    std::function<void(int from, int to)> reordered;
    // Called before the base press handling, so the page reads the selection as it was before the
    // click.
    std::function<void()> mouseDown;

    // The drag of a row carries the list's own key, so only this list takes it.
    QMimeData *RowDrag(int row) const
    {
        // The payload is this list's address and the row, as in "address:row"; QDrag takes
        // ownership of the returned data.
        auto *data = new QMimeData;
        data->setData(kRowMimeType, (QString::number(quintptr(this)) + QLatin1Char(':') + QString::number(row)).toUtf8());
        return data;
    }

    // A private MIME type, so other widgets ignore these drags and this list ignores theirs.
    static inline const QString kRowMimeType = QStringLiteral("application/x-tillerby-variable-row");

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (mouseDown)
            mouseDown();
        ExtdListbox::mousePressEvent(event);
    }
    // Always drags the current row as a move, whatever actions are offered; with no current row
    // nothing is dragged. The item itself is moved only in dropEvent.
    void startDrag(Qt::DropActions) override
    {
        const int row = ListIndex();
        if (row < 0)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(RowDrag(row));
        drag->exec(Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Only a drag that DraggedRow recognises as one of this list's own rows is accepted.
        if (DraggedRow(event->mimeData()) >= 0)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (DraggedRow(event->mimeData()) >= 0)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent *event) override
    {
        const int from = DraggedRow(event->mimeData());
        if (from < 0) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // A drop below every item goes to the end of the list.
        int to = ListCount();
        const QPoint at = event->position().toPoint();
        if (QTreeWidgetItem *target = itemAt(at)) {
            to = indexOfTopLevelItem(target);
            // Dropping on the lower half of an item places the row after it.
            if (at.y() > visualItemRect(target).center().y())
                ++to;
        }
        // Taking the row out first shifts the later rows up by one. Example: with five rows,
        // dragging row 1 onto the lower half of row 3 gives 4, then 3. Dropping row 1 on the upper
        // half of row 2 gives 2, then 1, which is no move.
        if (to > from)
            --to;
        if (to == from)
            return;
        // The take and insert run under the guard, so the list's change signal does not load the
        // editor.
        AllowChangeGuard guard;
        // The selection is read before the take, because the moved item is put back unselected.
        const bool selected = Selected(from);
        QTreeWidgetItem *item = takeTopLevelItem(from);
        insertTopLevelItem(to, item);
        if (selected)
            SetListIndex(to);
        // The callback receives the final indices after the move.
        if (reordered)
            reordered(from, to);
    }

private:
    // Returns -1 for a missing or foreign format, another list's address, a non-number, or a row
    // outside the list.
    int DraggedRow(const QMimeData *data) const
    {
        if (!data || !data->hasFormat(kRowMimeType))
            return -1;
        const QString text = QString::fromUtf8(data->data(kRowMimeType));
        if (text.section(QLatin1Char(':'), 0, 0) != QString::number(quintptr(this)))
            return -1;
        bool ok = false;
        const int row = text.section(QLatin1Char(':'), 1).toInt(&ok);
        return ok && row >= 0 && row < ListCount() ? row : -1;
    }
};
}

namespace VST = VariablesPanelText;

// 384 by 460 is the design size; resizeEvent grows only the list beyond it.
VariablesPanel::VariablesPanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(384, 460);
    CreateControls();
}

VariablesPanel::~VariablesPanel()
{
    // A test that outlives the page must not call back into it.
    if (pVariableTestThread)
        pVariableTestThread->SetEnded({});
}

// Replaces the shared maker; a page that has already made its test keeps it, because TestVariable
// calls the maker only while it has none.
void VariablesPanel::SetVariableTestMaker(VariableTestMaker maker)
{
    VST::variableTestMaker() = std::move(maker);
}

// ---- building the page ----

QPushButton *VariablesPanel::AddButton(const QString &name, const QString &caption, int top, const QString &help)
{
    // Buttons live in the list frame. `top` is given in page coordinates, so the frame's top of
    // 300 is subtracted; for example Append at 337 sits 37 down in the frame.
    auto *button = new QPushButton(caption, pList_RR);
    button->setObjectName(name);
    button->setFont(LayoutFont(11));
    button->setToolTip(help);
    // Return in the list must not press a command the focus is not on.
    DefaultWhileFocused(button);
    button->setGeometry(16 - 2, top - 300, 100, 20);
    return button;
}

void VariablesPanel::CreateControls()
{
    pSelectedVariable_PN = new VariablePanel(this);
    pSelectedVariable_PN->setObjectName(QStringLiteral("SelectedVariable_PN"));
    pSelectedVariable_PN->setGeometry(2, 2, 380, 283);
    // Any edit in the editor marks the loaded variable as changed; only a store, New, a fresh load
    // or Don't Save clears the mark.
    connect(pSelectedVariable_PN, &DefnPanel::Changed, this, [this] { SelectedVariable_PN_Changed(); });

    pList_RR = new VST::RoundedFrame(this);
    pList_RR->setObjectName(QStringLiteral("List_RR"));
    pList_RR->setGeometry(2, 300, 380, 158);

    pAddVariable_BP = AddButton(QStringLiteral("AddVariable_BP"), QStringLiteral("Append"), 337,
                                QStringLiteral("Append the variable details in the editing area above to the list on "
                                               "the right"));
    pUpdateVariable_BP = AddButton(QStringLiteral("UpdateVariable_BP"), QStringLiteral("Update"), 367,
                                   QStringLiteral("Update the variable selected in the list on the right with details "
                                                  "from the editing area above"));
    pDeleteVariable_BP = AddButton(QStringLiteral("DeleteVariable_BP"), QStringLiteral("Remove"), 396,
                                   QStringLiteral("Remove the selected variable from the list on the right"));
    pVarTest_PB = AddButton(QStringLiteral("VarTest_PB"), QStringLiteral("Test Extraction"), 426,
                            QStringLiteral("Test the variable details in the editing area above against the defined "
                                           "input email stream"));
    pNewVariable_BP = AddButton(QStringLiteral("NewVariable_BP"), QStringLiteral("New"), 308,
                                QStringLiteral("Create a new variable in the variable editing area above"));
    connect(pAddVariable_BP, &QPushButton::clicked, this, [this] { AppendVariable(); });
    // Update and Remove act on the list's selected row. UpdateVariable still refuses when that row
    // is not the editor's own.
    connect(pUpdateVariable_BP, &QPushButton::clicked, this, [this] { UpdateVariable(pVariable_LB->ListIndex()); });
    connect(pDeleteVariable_BP, &QPushButton::clicked, this, [this] { DeleteVariable(pVariable_LB->ListIndex()); });
    connect(pVarTest_PB, &QPushButton::clicked, this, [this] { TestVariable(); });
    connect(pNewVariable_BP, &QPushButton::clicked, this, [this] { NewVariable(); });

    auto *list = new VST::VariableListBox(pList_RR);
    pVariable_LB = list;
    list->setObjectName(QStringLiteral("Variable_LB"));
    list->setFont(LayoutFont(11));
    list->setToolTip(QStringLiteral("Contains the list of available email variables. Click a name to load the "
                                    "variable details into the editing panel above"));
    // Each row carries all eleven cells of a variable, in the order of VariableRow::kKeys.
    list->SetColumnCount(VariableRow::kColumns);
    list->SetColumnWidths(QStringLiteral("100%"));
    list->SetHasHeading(false);
    list->SetSelectionType(0);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Page position (128, 308) expressed in the frame's coordinates, the same geometry resizeEvent
    // gives the list at design size.
    list->setGeometry(128 - 2, 308 - 300, 243, 138);
    list->mouseDown = [this] { Variable_LB_MouseDown(); };
    // Drags go straight to the page; the list has already made the move.
    list->reordered = [this](int from, int to) { Variable_LB_DragReorderRows(from, to); };
    connect(list, &ExtdListbox::Change, this, [this] { Variable_LB_Change(); });

    setTabOrder(pSelectedVariable_PN, pNewVariable_BP);
    setTabOrder(pNewVariable_BP, pAddVariable_BP);
    setTabOrder(pAddVariable_BP, pUpdateVariable_BP);
    setTabOrder(pUpdateVariable_BP, pDeleteVariable_BP);
    setTabOrder(pDeleteVariable_BP, pVarTest_PB);
    setTabOrder(pVarTest_PB, pVariable_LB);
}

// Growth is measured against the design size and floored at zero. For example, a width of 500
// gives growX 116 and a list 359 wide; a smaller page keeps the design geometry.
void VariablesPanel::resizeEvent(QResizeEvent *event)
{
    DefnPanel::resizeEvent(event);
    // Only the list grows with the page; the frame follows it.
    const int growX = qMax(0, width() - 384);
    const int growY = qMax(0, height() - 460);
    pList_RR->setGeometry(2, 300, 380 + growX, 158 + growY);
    pVariable_LB->setGeometry(126, 8, 243 + growX, 138 + growY);
}

// ---- control events ----

void VariablesPanel::SelectedVariable_PN_Changed()
{
    pVariableChanged = true;
}

void VariablesPanel::Variable_LB_MouseDown()
{
    // The row selected before the click. SelectVariable checks edits against it, so Update targets
    // the edited row and not the clicked one.
    pOrigVariableRow = pVariable_LB->ListIndex();
}

void VariablesPanel::Variable_LB_DragReorderRows(int from, int to)
{
    // The editor's row moves with its variable, so Update writes where the variable now is.
    const qint32 row = pSelectedVariable_PN->RowNo();
    // Example: with the editor on row 2, moving row 0 to 3 shifts it to 1; moving row 4 to 1
    // shifts it to 3.
    if (row == from)
        pSelectedVariable_PN->FollowRow(to);
    else if (from < row && row <= to)
        pSelectedVariable_PN->FollowRow(row - 1);
    else if (to <= row && row < from)
        pSelectedVariable_PN->FollowRow(row + 1);
    // The order of rows is stored, so a reorder is a change of the definition.
    TriggerChange();
}

void VariablesPanel::Variable_LB_Change()
{
    // Selections the page makes under a guard are ignored; only user selections load a variable.
    if (gAllowChange)
        SelectVariable(pVariable_LB->ListIndex());
}

// ---- loading, saving and publishing ----

void VariablesPanel::Initialise(std::shared_ptr<DefnParams> params)
{
    // A null group starts the page with an empty "Variables" group.
    pDefnParams = params ? std::move(params) : std::make_shared<VariablesParams>(QStringLiteral("Variables"));
    pSelectedVariable_PN->LinkControl(pVariable_LB);
    {
        AllowChangeGuard guard;
        pVariable_LB->DeleteAllRows();
        for (int index = 0; index < pDefnParams->Count(); ++index) {
            // Each key names one variable's group. If it is not a group, `read` yields empty
            // cells.
            const std::shared_ptr<DefnParams> variable = pDefnParams->GetAttribute(pDefnParams->Key(index)).ToGroup();
            const auto read = [&variable](const char *key) {
                return variable ? variable->GetAttribute(QString::fromLatin1(key)).ToString() : QString();
            };
            const QString start = read("StartExtractString");
            const QString end = read("EndExtractString");
            const QString method = read("ExtractMethod");
            QString occurence = read("ExtractOccurence");
            // An empty occurrence is stored as 1.
            if (occurence.isEmpty())
                occurence = QStringLiteral("1");
            // The ExtractData cell is worked out, not read: it is true when a start or end string
            // is given or a method other than None is set. Example: both strings empty and method
            // "None" give false, so cells 3 to 6 become "", "", "" and "1".
            const bool refine = !start.isEmpty() || !end.isEmpty() || !(method.isEmpty() || VariableRow::Is(method, VariableRow::kNone));
            pVariable_LB->AddRow(QStringList{
                read("VariableName"),
                read("EmailFieldName"),
                VariableRow::Flag(refine),
                refine ? start : QString(),
                refine ? end : QString(),
                refine ? method : QString(),
                refine ? occurence : QStringLiteral("1"),
                VariableRow::Flag(VariableRow::Is(read("AddressFlag"), VariableRow::kTrue)),
                VariableRow::Flag(VariableRow::Is(read("NoiseFlag"), VariableRow::kTrue)),
                read("ConstantString"),
                read("ComplexString"),
            });
        }
    }
    // Clears the controls; the editor's remembered row stays.
    pSelectedVariable_PN->Reset();
    // The list is left with nothing selected, and the names are published only when there are
    // rows.
    if (pVariable_LB->ListCount() > 0) {
        pVariableChanged = false;
        AllowChangeGuard guard;
        pVariable_LB->SetListIndex(-1);
        RebuildVariableList();
    }
    Idle();
}

// Rebuilds the same group object from the rows, keyed by the name cell. A Constant row keeps cells
// 0, 1 and 9, a Complex row cells 0, 1 and 10, and any other row cells 0 to 8.
std::shared_ptr<DefnParams> VariablesPanel::Save()
{
    pDefnParams->Clear();
    for (int row = 0; row < pVariable_LB->ListCount(); ++row) {
        auto variable = std::make_shared<VariablesParams>(QStringLiteral("VariableDetails"));
        const auto set = [&](int column) {
            variable->SetAttribute(QString::fromLatin1(VariableRow::kKeys[column]), pVariable_LB->Cell(row, column));
        };
        set(0);
        set(1);
        const QString kind = pVariable_LB->Cell(row, 1);
        if (VariableRow::Is(kind, VariableRow::kConstant)) {
            set(9);
        } else if (VariableRow::Is(kind, VariableRow::kComplex)) {
            set(10);
        } else {
            for (int column = 2; column <= 8; ++column)
                set(column);
        }
        pDefnParams->SetAttribute(pVariable_LB->Cell(row, 0), variable);
    }
    return pDefnParams;
}

// Unlike Save, this copies all eleven cells of every row whatever its kind, into a new group on
// each call.
std::shared_ptr<DefnParams> VariablesPanel::CurrentValues()
{
    auto values = std::make_shared<VariablesParams>(QStringLiteral("Variables"));
    // The variable test reads this on its own thread: rows removed meanwhile end the loop.
    for (int row = 0; row < pVariable_LB->ListCount(); ++row) {
        auto variable = std::make_shared<VariablesParams>(QStringLiteral("VariableDetails"));
        for (int column = 0; column < VariableRow::kColumns; ++column)
            variable->SetAttribute(QString::fromLatin1(VariableRow::kKeys[column]), pVariable_LB->Cell(row, column));
        values->SetAttribute(pVariable_LB->Cell(row, 0), variable);
        Thread::Yield();
    }
    return values;
}

// Names are published in list order and in stored form, "[]" included. Without a listener nothing
// is sent.
void VariablesPanel::RebuildVariableList()
{
    QStringList names;
    for (int row = 0; row < pVariable_LB->ListCount(); ++row)
        names.append(pVariable_LB->Cell(row, 0));
    if (gNotifyListener)
        gNotifyListener->Notify(window(), VST::kNotifyName, names.join(kComma));
}

// ---- commands ----

void VariablesPanel::NewVariable()
{
    // Unsaved edits are settled first; if they cannot be stored, the editor keeps them.
    TerminateComplexVariableWindow();
    if (!CheckVariable())
        return;
    pSelectedVariable_PN->Reset();
    pVariableChanged = false;
    // With nothing selected, Update refuses until a row is stored or loaded.
    pVariable_LB->SetListIndex(-1);
}

// Checks in a fixed order: completeness, then forbidden characters, then the patterns. Example:
// "Items[]" gives base "Items" and passes, while "A[1]" fails on "[".
bool VariablesPanel::UTCanStore(const QString &name)
{
    const QString base = name.endsWith(VariableRow::kListSuffix) ? name.left(name.size() - 2) : name;
    // The question's Update and Append come here without the buttons' check of completeness.
    if (!pSelectedVariable_PN->Complete() || base.trimmed().isEmpty()) {
        if (gError)
            gError->Display(VST::kIncomplete, 2, Errors::Arguments({name}));
        return false;
    }
    for (const QChar c : {QLatin1Char(','), QLatin1Char('{'), QLatin1Char('}'), QLatin1Char('['), QLatin1Char(']')}) {
        if (base.contains(c)) {
            if (gError)
                gError->Display(VST::kInvalidName, 2, Errors::Arguments({name}));
            return false;
        }
    }
    if (!pSelectedVariable_PN->PatternsCompile()) {
        if (gError)
            gError->Display();
        return false;
    }
    return true;
}

// A negative row writes into the editor's remembered row; otherwise Save(row) remembers the given
// row and the list selects it. Either way the names are republished and the changed mark is
// cleared.
void VariablesPanel::UTStoreRow(qint32 row)
{
    AllowChangeGuard guard;
    if (row < 0) {
        pSelectedVariable_PN->Save();
    } else {
        pSelectedVariable_PN->Save(row);
        pVariable_LB->SetListIndex(row);
    }
    RebuildVariableList();
    pVariableChanged = false;
    TriggerChange();
}

// Only the first clashing row is offered for overwrite. Declining stores nothing and returns
// false.
bool VariablesPanel::AppendVariable()
{
    TerminateComplexVariableWindow();
    const QString name = pSelectedVariable_PN->GetVariableName();
    if (!UTCanStore(name))
        return false;
    for (int row = 0; row < pVariable_LB->ListCount(); ++row) {
        if (!VST::Clash(pVariable_LB->Cell(row, 0), name))
            continue;
        if (QueryUser(VST::kOverwriteQuestion, Errors::Arguments({name}), window()) != 1)
            return false;
        UTStoreRow(row);
        return true;
    }
    {
        AllowChangeGuard guard;
        // The new last row gets all eleven cells empty before the editor writes into it.
        pVariable_LB->AddRow(QStringList(QString()));
        for (int column = 1; column < VariableRow::kColumns; ++column)
            pVariable_LB->SetCell(pVariable_LB->LastIndex(), column, QString());
    }
    UTStoreRow(pVariable_LB->LastIndex());
    return true;
}

// Stores only into the editor's own row. Other rows are checked for a clash before UTCanStore
// runs.
bool VariablesPanel::UpdateVariable(qint32 row)
{
    TerminateComplexVariableWindow();
    // After "New" the editor may remember no row, or one it no longer shows: it can only append.
    const qint32 own = pSelectedVariable_PN->RowNo();
    if (row < 0 || row >= pVariable_LB->ListCount() || own != row)
        return false;
    const QString name = pSelectedVariable_PN->GetVariableName();
    for (int other = 0; other < pVariable_LB->ListCount(); ++other) {
        if (other != row && VST::Clash(pVariable_LB->Cell(other, 0), name)) {
            if (gError)
                gError->Display(VST::kNameInUse, 2, Errors::Arguments({name}));
            return false;
        }
    }
    if (!UTCanStore(name))
        return false;
    const QString before = pVariable_LB->Cell(row, 0);
    // The renamed signal carries the stored-form names and is sent before the row is written.
    if (before != name)
        emit VariableRenamed(before, name);
    // Writes into the remembered row, which equals `row` after the check above.
    UTStoreRow(-1);
    // References are text: they keep the old name, so the user is told where to change them.
    const QString bare = VST::BareName(before);
    // Warns only when the bare name really changed, ignoring case, and the old bare name is still
    // referenced.
    if (!VariableRow::Is(bare, VST::BareName(name)) && (IsReferencedByComplexVariable(bare) || IsReferencedByNotificationEmail(bare))) {
        if (gError)
            gError->Display(VST::kRenamedReferences, 2, Errors::Arguments({bare}));
    }
    return true;
}

void VariablesPanel::DeleteVariable(qint32 row)
{
    TerminateComplexVariableWindow();
    if (row < 0 || row >= pVariable_LB->ListCount())
        return;
    // Unsaved edits trigger the question whichever row is being removed.
    if (pVariableChanged) {
        if (QueryUser(VST::kRemovalQuestion, QString(), window()) != 1)
            return;
        pVariableChanged = false;
    }
    // References are matched on the bare name, so "Items[]" is checked as "Items".
    const QString name = VST::BareName(pVariable_LB->Cell(row, 0));
    if (IsReferencedByComplexVariable(name)) {
        if (gError)
            gError->Display(VST::kComplexReference, 2, Errors::Arguments({name}));
        return;
    }
    if (IsReferencedByNotificationEmail(name)) {
        if (gError)
            gError->Display(VST::kLetterReference, 2, Errors::Arguments({name}));
        return;
    }
    AllowChangeGuard guard;
    pVariable_LB->RemoveRow(row);
    if (pVariable_LB->ListCount() > 0) {
        // Example: removing row 2 of three selects row 1. The changed mark is already false here,
        // so SelectVariable's check passes and the neighbour loads.
        pVariable_LB->SetListIndex(qMin(row, pVariable_LB->ListCount() - 1));
        SelectVariable(pVariable_LB->ListIndex());
    } else {
        // With no rows left, the editor is emptied and remembers no row.
        pSelectedVariable_PN->Reset();
        pSelectedVariable_PN->FollowRow(-1);
    }
    RebuildVariableList();
    TriggerChange();
}

void VariablesPanel::SelectVariable(qint32 row)
{
    TerminateComplexVariableWindow();
    if (row < 0)
        return;
    // Edits are checked against the row selected before the click, which Variable_LB_MouseDown
    // recorded.
    if (!CheckVariable(pOrigVariableRow)) {
        // The edits could not be stored: the editor keeps them and the list its row.
        AllowChangeGuard guard;
        pVariable_LB->SetListIndex(pSelectedVariable_PN->RowNo());
        return;
    }
    // The answer may have appended a row; the clicked row is loaded.
    AllowChangeGuard guard;
    if (pVariable_LB->ListIndex() != row)
        pVariable_LB->SetListIndex(row);
    pSelectedVariable_PN->Initialise(row);
    pVariableChanged = false;
    // The load goes through Validate so that a script reference the library lacks is dropped from
    // the editor.
    pSelectedVariable_PN->Validate();
    Idle();
}

// Returns true when the caller may go on, meaning there were no edits, they were stored, or they
// were discarded; it returns false when a store failed or was declined.
bool VariablesPanel::CheckVariable(qint32 row)
{
    if (!pVariableChanged)
        return true;
    // Update writes into the editor's own row; offered only while that row is the one checked.
    const bool canUpdate = row >= 0 && row < pVariable_LB->ListCount() && pSelectedVariable_PN->RowNo() == row;
    const qint32 answer = QueryUser(canUpdate ? VST::kUnsavedQuestion : VST::kUnsavedQuestionNoRow, QString(), window());
    // The row-less question lacks Update, so its answers shift by one. Example: answer 1 (Append)
    // becomes choice 2, and answer 2 (Don't Save) becomes 3.
    const qint32 choice = canUpdate ? answer : answer + 1;
    if (choice == 1)
        return UpdateVariable(row);
    if (choice == 2)
        return AppendVariable();
    pVariableChanged = false;
    return true;
}

bool VariablesPanel::CheckVariable()
{
    // Checks against the row currently selected in the list.
    return CheckVariable(pVariable_LB->ListIndex());
}

bool VariablesPanel::IsReferencedByComplexVariable(const QString &name)
{
    for (int row = 0; row < pVariable_LB->ListCount(); ++row) {
        // The variable's own row and rows that are not Complex are skipped; only the script cell
        // of each complex row is searched.
        if (VariableRow::Is(pVariable_LB->Cell(row, 0), name) || !VariableRow::Is(pVariable_LB->Cell(row, 1), VariableRow::kComplex))
            continue;
        if (ReferenceHandler::ReferencedVariables({pVariable_LB->Cell(row, 10)}).contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool VariablesPanel::IsReferencedByNotificationEmail(const QString &name)
{
    // Without an email text source, the email is treated as empty and refers to nothing.
    const QString letter = pEmailTextSource ? pEmailTextSource() : QString();
    return ReferenceHandler::ReferencedVariables({letter}).contains(name, Qt::CaseInsensitive);
}

// The names passed in and every listed name, in stored form, count as known; the references in
// `texts` that match none of them are returned.
QStringList VariablesPanel::UTUnknownVariables(const QStringList &texts, QStringList names) const
{
    for (int row = 0; row < pVariable_LB->ListCount(); ++row)
        names.append(pVariable_LB->Cell(row, 0));
    return ReferenceHandler::UnknownVariables(texts, names);
}

bool VariablesPanel::AppendUnknownLetterReferences(const QStringList &texts) const
{
    const QStringList unknown = UTUnknownVariables(texts);
    // Returns whether a message was appended; with no gError nothing is appended, even when names
    // are unknown.
    if (unknown.isEmpty() || !gError)
        return false;
    gError->Append(VST::kLetterUnknown, 1, Errors::Arguments({unknown.join(QStringLiteral(", "))}));
    return true;
}

bool VariablesPanel::AppendUnknownScriptReferences(const QString &variable, const QString &script) const
{
    // A script naming its own variable is a loop, reported when it runs; it is no unknown name.
    const QStringList unknown = UTUnknownVariables({script}, {variable});
    if (unknown.isEmpty() || !gError)
        return false;
    gError->Append(VST::kComplexUnknown, 1, Errors::Arguments({variable, unknown.join(QStringLiteral(", "))}));
    return true;
}

bool VariablesPanel::AppendUnknownScriptReferences() const
{
    bool appended = false;
    for (int row = 0; row < pVariable_LB->ListCount(); ++row) {
        if (VariableRow::Is(pVariable_LB->Cell(row, 1), VariableRow::kComplex))
            appended = AppendUnknownScriptReferences(pVariable_LB->Cell(row, 0), pVariable_LB->Cell(row, 10)) || appended;
    }
    return appended;
}

// ---- what the editor window asks ----

bool VariablesPanel::Complete()
{
    // The page counts as complete when at least one variable is listed, whatever the editor shows.
    return pVariable_LB->ListCount() > 0;
}

void VariablesPanel::Validate()
{
}

void VariablesPanel::SetInitialFocus()
{
    // An empty page starts on New, the only useful command.
    if (pVariable_LB->ListCount() == 0)
        pNewVariable_BP->setFocus();
}

void VariablesPanel::Idle()
{
    // Append needs a complete editor, Update a selection with unsaved edits, Remove a selection,
    // and Test a complete editor with no test running.
    const bool complete = pSelectedVariable_PN->Complete();
    const bool selected = pVariable_LB->ListIndex() >= 0;
    const auto enable = [](QPushButton *button, bool on) {
        // setEnabled is called only when the state actually differs.
        if (button->isEnabled() != on)
            button->setEnabled(on);
    };
    enable(pAddVariable_BP, complete);
    enable(pUpdateVariable_BP, selected && pVariableChanged);
    enable(pDeleteVariable_BP, selected);
    enable(pVarTest_PB, complete && (!pVariableTestThread || !pVariableTestThread->IsRunning()));
}

void VariablesPanel::TestVariable()
{
    // The test is made once per page, on first use; its ended callback refreshes the buttons.
    if (!pVariableTestThread && VST::variableTestMaker()) {
        pVariableTestThread = VST::variableTestMaker()(window());
        if (pVariableTestThread)
            pVariableTestThread->SetEnded([this] { Idle(); });
    }
    if (pVariableTestThread)
        pVariableTestThread->Run();
    // Refreshing straight after Run disables Test while the run goes on.
    Idle();
}

// While a test runs, closing anything other than the window throws CancelException to abort the
// caller's action. When the window closes, gCancelled is set and the test is closed and dropped.
void VariablesPanel::TerminateVariableTestWindow(bool windowClosing)
{
    if (!pVariableTestThread)
        return;
    if (pVariableTestThread->IsRunning()) {
        if (!windowClosing)
            throw CancelException();
        // The test's next wait ends it.
        gCancelled = true;
    }
    pVariableTestThread->Close();
    pVariableTestThread.reset();
}

void VariablesPanel::TerminateComplexVariableWindow()
{
    // Every command and every selection closes the editor's complex-variable window before doing
    // anything else.
    pSelectedVariable_PN->CloseComplexVariableWindow();
}
