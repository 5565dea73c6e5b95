/*
 * Lists the notification e-mail files of one folder as To and Subject rows under a running count.
 * An Errors column is added while any row carries an error label read from its headers. Load reads
 * the folder, and AddFile parses each file into a NotificationEmail kept as the row's tag. The
 * delete and move methods use that tag to act on the store given to Initialise, then remove the
 * row. A folder dropped from the file manager is loaded unless pHeld is set. Key presses go to the
 * KeyDown callback and double clicks to LoadSelectedEmail.
 */
#include "windows/browsing/EmailListControl.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "notification/NotificationEmail.h"
#include "notification/NotificationEmailFolder.h"
#include "platform/LayoutFont.h"
#include "platform/Thread.h"
#include "services/StringHandler.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowLayout.h"
#include "windows/browsing/EmailBrowserList.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTreeWidgetItem>

namespace EmailListControlFile {

// Column widths as the list takes them; the three-column set applies once an error label appears.
const QString kTwoWidths = QStringLiteral("40%,60%");
const QString kThreeWidths = QStringLiteral("25%,35%,40%");

// The folder that holds the item, compared as the store names it (case aside).
bool SameFolder(const QString &first, const QString &second)
{
    // Paths are cleaned and then compared ignoring case, so "C:/Mail/" and "c:/mail" match.
    return QDir::cleanPath(first).compare(QDir::cleanPath(second), Qt::CaseInsensitive) == 0;
}

QString Parent(const QString &item)
{
    // The absolute folder holding the item, with the path cleaned first.
    return QFileInfo(QDir::cleanPath(item)).absolutePath();
}

// The first dropped folder, empty when the drop carries none.
QString DroppedFolder(const QMimeData *item)
{
    // Only the first dropped path counts. If it is a file, the result is empty even when a later
    // path is a folder.
    const QStringList files = WindowControls::DroppedFiles(item);
    if (files.isEmpty() || !QFileInfo(files.first()).isDir())
        return QString();
    return files.first();
}

}

EmailListControl::EmailListControl(QWidget *parent) : QWidget(parent)
{
    auto *layout = new WindowLayout(this, kDesignWidth, kDesignHeight);
    pCount = WindowControls::MakeLabel(this, QString(), 11, true, false, Qt::black);
    layout->Place(pCount, QStringLiteral("EmailCount_ST"), 0, 0, kDesignWidth, 20, LockLeft | LockTop);

    pList = new ExtdListbox(this);
    pList->setFont(LayoutFont(11));
    pList->SetColumnCount(2);
    pList->SetColumnWidths(EmailListControlFile::kTwoWidths);
    pList->SetHasHeading(true);
    pList->SetSelectionType(0);
    pList->SetEnableDrag(true);
    pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->Place(pList, QStringLiteral("EmailList_LB"), 0, 22, kDesignWidth, kDesignHeight - 22,
                  LockLeft | LockTop | LockRight | LockBottom);
    // The list's Open event: headings, and folders dropped from the file manager.
    pList->SetHeading(0, QStringLiteral("To"));
    pList->SetHeading(1, QStringLiteral("Subject"));
    pList->setAcceptDrops(true);
    pList->viewport()->setAcceptDrops(true);
    pList->viewport()->setMouseTracking(true);
    pList->viewport()->installEventFilter(this);

    // DragRow supplies the drag data for a row of this list.
    pList->SetDragRowHandler(&EmailBrowserList::DragRow);
    connect(pList, &ExtdListbox::DoubleClick, this, [this] { emit LoadSelectedEmail(GetSelectedIndex()); });
    // No key of its own: each goes to the window, which deletes on Backspace and Delete.
    pList->SetKeyDownHandler([this](const QString &key) { return KeyDown ? KeyDown(key) : false; });
}

void EmailListControl::Initialise(NotificationEmailFolder *store, BaseWindow *window)
{
    pNotificationEmailFolder = store;
    pParentWindow = window;
}

void EmailListControl::Load(const QString &folder)
{
    // Clear forgets the folder, so it is set again before any AddFile. Only files the store
    // recognises are added, sorted by name ignoring case; with no store nothing is added.
    WindowControls::WaitCursor wait;
    Clear();
    UTTwoColumns();
    pList->setFocus();
    // Set before the loop because AddFile drops any file outside the loaded folder.
    pLoadedFolder = folder;
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Example: a list 242 px high gives 242 / 11 − 1 = 21, so rows are painted at once only while
    // i is below 20. i counts every entry, skipped ones included.
    const int repaintLimit = pList->height() / 11 - 1;
    for (int i = 0; i < items.size(); ++i) {
        const QString item = items.at(i).absoluteFilePath();
        if (items.at(i).isFile() && pNotificationEmailFolder && pNotificationEmailFolder->CheckIfAEmailFile(item)) {
            AddFile(item);
            if (i + 1 < repaintLimit)
                pList->viewport()->repaint();
        }
        // Yields after each entry so a large folder does not hold up the rest of the application.
        Thread::Yield();
    }
}

void EmailListControl::AddFile(const QString &file)
{
    // Also reached from the store's notifications, so files for any folder but the loaded one are
    // ignored, and nothing is added while no folder is loaded.
    if (pLoadedFolder.isEmpty() || !EmailListControlFile::SameFolder(EmailListControlFile::Parent(file), pLoadedFolder))
        return;
    std::shared_ptr<NotificationEmail> email;
    try {
        email = NotificationEmail::FromFile(file);
    } catch (const FileIOException &exception) {
        // The store adds files while nothing waits as well: the pointer is put back only as a
        // load had it.
        const QCursor *held = QApplication::overrideCursor();
        // The shape is kept so it can be put back after the error dialog, which needs the normal
        // pointer.
        const Qt::CursorShape shape = held ? held->shape() : Qt::ArrowCursor;
        if (held)
            QApplication::restoreOverrideCursor();
        gError->Display(QStringLiteral("Unable to read the notification email.;+ is unable to read the notification "
                                       "email file '*' because *."),
                        2, Errors::Arguments({QFileInfo(file).fileName(), exception.GetReason()}), pParentWindow);
        if (held)
            QApplication::setOverrideCursor(shape);
        return;
    }
    // An e-mail without a To line still gets its row, with an empty first cell. A name outside
    // ASCII travels encoded.
    const QString to = email->ToRecipients.value(0);
    pList->AddRow(gStringHandler ? gStringHandler->DecodeHeading(to) : to);
    const int row = pList->LastIndex();
    // The row keeps the shared message, which the tooltip, move and delete read back later.
    pList->SetRowTag(row, QVariant::fromValue(email));
    pList->SetCell(row, 1, gStringHandler ? gStringHandler->DecodeHeading(email->Subject) : email->Subject);
    const QString label = UTParseErrorHeaders(email->MimeHeaders);
    if (!label.isEmpty())
        AddError(row, label);
    UTUpdateCount();
}

// Also re-enables the list. Forgetting the folder makes later AddFile calls do nothing until the
// next Load.
void EmailListControl::Clear()
{
    setEnabled(true);
    pList->DeleteAllRows();
    UTUpdateCount();
    pLoadedFolder.clear();
}

// Clears only when the given folder holds the loaded one. With "/q/out" loaded, passing "/q"
// clears it, while "/q/out" itself does not.
void EmailListControl::Clear(const QString &folder)
{
    if (!pLoadedFolder.isEmpty() && !folder.isEmpty()
        && EmailListControlFile::SameFolder(EmailListControlFile::Parent(pLoadedFolder), folder))
        Clear();
}

void EmailListControl::AddError(int row, const QString &text)
{
    // The first label adds the column and switches to three widths; later labels only fill their
    // cell.
    if (pList->ColumnCount() < 3) {
        pList->SetColumnCount(3);
        pList->SetHeading(2, QStringLiteral("Errors"));
        pList->SetColumnWidths(EmailListControlFile::kThreeWidths);
    }
    pList->SetCell(row, 2, text);
}

int EmailListControl::GetCount() const
{
    return pList->ListCount();
}

int EmailListControl::GetSelectedIndex() const
{
    return pList->ListIndex();
}

std::shared_ptr<NotificationEmail> EmailListControl::GetNotificationEmail(int row)
{
    return pList->RowTag(row).value<std::shared_ptr<NotificationEmail>>();
}

// The store gets an empty name when the row has no tag. The row is removed either way.
void EmailListControl::MoveToSentFolder(int row)
{
    const std::shared_ptr<NotificationEmail> email = GetNotificationEmail(row);
    if (pNotificationEmailFolder)
        pNotificationEmailFolder->MoveQueuedToSentEmailFile(email ? email->File : QString());
    UTRemoveRow(row);
}

void EmailListControl::DeleteEmail(int row)
{
    // An index out of range does nothing. The store deletes only for a tagged row, but the row
    // goes either way.
    if (row < 0 || row >= GetCount())
        return;
    const std::shared_ptr<NotificationEmail> email = GetNotificationEmail(row);
    if (pNotificationEmailFolder && email)
        pNotificationEmailFolder->DeleteFile(email->File);
    UTRemoveRow(row);
}

void EmailListControl::UTRemoveRow(int row)
{
    pList->RemoveRow(row);
    UTUpdateCount();
    // If the Errors column is shown, the remaining rows are scanned for any label, and the list
    // returns to two columns when none remains. Selection then keeps the same index, or moves to
    // the last row: removing row 4 of 5 leaves last = 3, so row 3 is selected. An empty list gets
    // −1.
    const int last = GetCount() - 1;
    if (pList->ColumnCount() >= 3) {
        bool labelled = false;
        for (int at = 0; at <= last && !labelled; ++at) {
            labelled = !pList->Cell(at, 2).isEmpty();
            Thread::Yield();
        }
        if (!labelled)
            UTTwoColumns();
    }
    // Selected after the columns change: dropping a column drops the selection with it.
    pList->SetListIndex(last < 0 ? -1 : qMin(row, last));
}

void EmailListControl::UTTwoColumns()
{
    pList->SetColumnCount(2);
    pList->SetColumnWidths(EmailListControlFile::kTwoWidths);
}

void EmailListControl::UTUpdateCount()
{
    pCount->setText(QStringLiteral("Email in Folder : ") + QString::number(GetCount()));
    // Painted at once, so the count moves while Load is still adding rows.
    pCount->repaint();
}

QString EmailListControl::UTParseErrorHeaders(const QString &headers)
{
    const QString trimmed = headers.trimmed();
    // Only the first header line counts. Its name before the colon is compared, ignoring case,
    // with each header name behind the fixed prefix, and the match gives its sender label. A line
    // without a colon is taken whole as the name, and empty headers give an empty label.
    const qsizetype end = trimmed.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    const QString line = end < 0 ? trimmed : trimmed.left(end);
    const QString name = line.left(line.indexOf(QLatin1Char(':'))).trimmed();
    // The entries refer to the header and label constants rather than holding their own strings.
    const struct {
        const QString &header;
        const QString &label;
    } labels[] = {
        {kFormatHeader, NotificationEmailSender::kFormatLabel},
        {kMailboxHeader, NotificationEmailSender::kMailboxLabel},
        {kTransmissionHeader, NotificationEmailSender::kTransmissionLabel},
    };
    for (const auto &entry : labels) {
        if (name.compare(QStringLiteral("X-Tillerby-") + entry.header, Qt::CaseInsensitive) == 0)
            return entry.label;
    }
    return QString();
}

// The tooltip is filled only when the pointer is over a non-empty Errors cell, from the message's
// MIME error text.
void EmailListControl::EmailList_LB_MouseMove(const QPoint &position)
{
    if (pList->ColumnCount() < 3)
        return;
    QTreeWidgetItem *item = pList->itemAt(position);
    if (!item || pList->columnAt(position.x()) != 2 || item->text(2).isEmpty())
        return;
    const std::shared_ptr<NotificationEmail> email = GetNotificationEmail(pList->indexOfTopLevelItem(item));
    if (email)
        item->setToolTip(2, email->ExtractErrorsFromMime());
}

// False when the drop has no folder or pHeld is set, so the drop is left unaccepted.
bool EmailListControl::EmailList_LB_DropObject(const QMimeData *item)
{
    const QString folder = EmailListControlFile::DroppedFolder(item);
    if (folder.isEmpty() || pHeld)
        return false;
    Load(folder);
    return true;
}

bool EmailListControl::eventFilter(QObject *watched, QEvent *event)
{
    // Mouse and drag events arrive at the viewport, not the list, so only its events are handled
    // here.
    if (watched != pList->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        EmailList_LB_MouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        break;
    case QEvent::DragEnter:
    // Drag events are consumed whether accepted or not, so the list's own drop handling never sees
    // them.
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Rows dragged out of this list are not taken back.
        if (!pHeld && drag->source() != pList && !EmailListControlFile::DroppedFolder(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Accepted only when a folder was loaded from it. The event is consumed either way.
        if (drop->source() != pList && EmailList_LB_DropObject(drop->mimeData()))
            drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
