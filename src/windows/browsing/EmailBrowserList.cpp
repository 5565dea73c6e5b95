/*
 * Gives the server and mailbox browsers shared free functions for their message lists and sources.
 * AddMessageRow fills rows with the message kept as the row tag, and RowEmail reads that tag back.
 * DragRow drags a row as its decimal index, and DroppedRow turns a drop back into that index.
 * Connect routes Return, double click and drops to the caller's showRow, and ties File > Print to
 * the display. The source helpers always close the held source before making a new read-only one,
 * and each swallows only the exception type it names.
 */
#include "windows/browsing/EmailBrowserList.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "definitions/IEmailController.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowControls.h"
#include "email/Email.h"
#include "services/Preferences.h"
#include "ui/base/ExtdListbox.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/shared/DefnPanel.h"

#include <QEvent>
#include <QMimeData>
#include <QTimer>

namespace EmailBrowserList {

bool AddMessageRow(ExtdListbox *list, const std::shared_ptr<Email> &email, const QString &fallbackSender)
{
    // A message without a From field shows fallbackSender in the first column.
    QString sender = email->ExtractField(QStringLiteral("From"));
    if (sender.isEmpty())
        sender = fallbackSender;
    list->AddRow(sender);
    const int row = list->LastIndex();
    list->SetCell(row, 1, email->ExtractField(QStringLiteral("Subject")));
    list->SetCell(row, 2, email->ExtractField(QStringLiteral("Date")));
    // The shared pointer itself is the tag, so RowEmail hands back the very message object the row
    // was built from.
    list->SetRowTag(row, QVariant::fromValue(email));
    // Valid messages return false here; only invalid ones are set in italics across all three
    // columns and report true.
    if (!email->HasInvalidData())
        return false;
    QTreeWidgetItem *item = list->topLevelItem(row);
    for (int column = 0; column < 3; ++column) {
        QFont font = item->font(column);
        font.setItalic(true);
        item->setFont(column, font);
    }
    return true;
}

std::shared_ptr<Email> RowEmail(const ExtdListbox *list, int row)
{
    // Negative or past-the-end rows give null instead of reading a tag.
    if (row < 0 || row >= list->ListCount())
        return nullptr;
    return list->RowTag(row).value<std::shared_ptr<Email>>();
}

int MaxRows()
{
    // Without preferences the limit is 50; a preference that is not a whole number reads as 0, and
    // a load then lists no rows.
    return gPreferences ? gPreferences->GetPreference(QStringLiteral("NoOfMailboxEmailToDisplay")).trimmed().toInt() : 50;
}

int RowsInView(const ExtdListbox *list)
{
    // At 11 pixels a row, a list 175 high gives 175 / 11 = 15 rows, reported as 14.
    return list->height() / 11 - 1;
}

int DroppedRow(const QMimeData *item)
{
    // A drop without the row flavour, or whose trimmed text is not a whole number, gives -1; text
    // " 4 " gives 4.
    if (!ExtdListbox::HasFlavour(item, kRowFlavour))
        return -1;
    bool ok = false;
    const int row = ExtdListbox::FlavourText(item, kRowFlavour).trimmed().toInt(&ok);
    return ok ? row : -1;
}

bool DragRow(QMimeData *drag, int row)
{
    ExtdListbox::SetFlavourText(drag, kRowFlavour, QString::number(row));
    return true;
}

void Connect(BaseWindow *window, ExtdListbox *list, EmailDisplayControl *display, const std::function<void(int row)> &showRow)
{
    // The list starts drags through DragRow, and the display accepts the same flavour, which
    // DroppedRow reads back.
    list->SetEnableDrag(true);
    list->SetDragRowHandler(&DragRow);
    display->AcceptFlavour(kRowFlavour);
    QObject::connect(list, &ExtdListbox::DoubleClick, window, [list, showRow] {
        // A double click with no row selected (index -1) does nothing.
        if (list->ListIndex() >= 0)
            showRow(list->ListIndex());
    });
    list->SetKeyDownHandler([list, showRow](const QString &key) {
        const int row = list->ListIndex();
        // Only Return with a selected row is handled and answered true; any other key answers
        // false.
        if (KeyCodes::Asc(key) != KeyCodes::kReturn || row < 0)
            return false;
        showRow(row);
        return true;
    });
    QObject::connect(display, &EmailDisplayControl::DropObject, window, [showRow](const QMimeData *item) {
        const int row = DroppedRow(item);
        if (row >= 0)
            showRow(row);
    });
    Menu::AddMenuHandler(window, QStringLiteral("FilePrint"), [display] {
        display->Print();
        return false;
    });
    Menu::SetEnableMenuItems(window, [display] {
        // Print is only ever enabled here, while a message is displayed; nothing here disables it.
        if (display->IsDisplayingEmail())
            if (MenuItem *item = Menu::Instance() ? Menu::Instance()->FindItem(QStringLiteral("FilePrint")) : nullptr)
                item->SetEnabled(true);
    });
}

void FollowPage(BaseWindow *window, DefnPanel *page)
{
    window->FollowOpenProtocol(true);
    if (page)
        page->AddListener(window);
}

void LeavePage(BaseWindow *window, DefnPanel *page)
{
    // The reverse of FollowPage: the listener is removed before the close protocol runs, and a
    // null page skips only that step.
    if (page)
        page->RemoveListener(window);
    window->FollowCloseProtocol(QString(), true);
}

namespace {
// On each WindowActivate it queues the callback on a zero timer, so the callback runs after the
// activation has been handled, not inside it.
class ActivationWatcher : public QObject {
public:
    // Parented to the window, so it is destroyed with the window, and a callback still queued
    // against it is dropped.
    ActivationWatcher(BaseWindow *window, std::function<void()> activated)
        : QObject(window), pActivated(std::move(activated))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate)
            QTimer::singleShot(0, this, pActivated);
        // Every event goes on to the base filter, which does not consume it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> pActivated;
};
}

void OnActivation(BaseWindow *window, const std::function<void()> &activated)
{
    // No pointer is kept; the window, as parent, owns the watcher.
    new ActivationWatcher(window, activated);
}

void Present(BaseWindow *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void DisconnectQuietly(const std::shared_ptr<IEmailController> &source)
{
    // A null source is ignored; only ApplicationException is swallowed, and any other exception
    // leaves this function.
    if (!source)
        return;
    try {
        source->DisconnectServer();
    } catch (const ApplicationException &) {
        // The browser leaves this source behind either way.
    }
}

std::shared_ptr<IEmailController> SourceForReading(DefnParams &group, ActionStatusControl *status)
{
    // An object that is not an IEmailController casts to null, which is returned without being
    // touched.
    auto source = std::dynamic_pointer_cast<IEmailController>(group.GetProcessObject(status));
    if (source)
        source->SetReadOnly(true);
    return source;
}

std::shared_ptr<IEmailController> ReplaceSource(const std::shared_ptr<IEmailController> &held, DefnParams &group,
                                                ActionStatusControl *status)
{
    // The held source is closed first, so it stays closed even when making the new one fails and
    // null is returned.
    DisconnectQuietly(held);
    try {
        return SourceForReading(group, status);
    } catch (const EmailControllerException &) {
        return nullptr;
    }
}

}
