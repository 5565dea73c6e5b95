/*
 * Keeps, for the application (null window) and for each window, a table from notify names to a
 * published list and the controls that follow it. Register adds a control under each of its names
 * and can load it at once. Notify stores a changed list and refreshes its controls, newest first.
 * Windows map to numeric keys made by EntryFor, and destroying a window drops its lists. A control
 * that is a QObject is watched, so destroying it removes it everywhere.
 */
#include "ui/base/UpdateNotifier.h"

#include "common/Globals.h"
#include "platform/RuntimeException.h"
#include "ui/base/UpdateListener.h"

namespace {
// The string is split at kComma; an empty string yields a single empty name.
QStringList NotifyNames(const UpdateListener *listener)
{
    return listener->GetParentNotifyName().split(kComma);
}

void RequireListener(const UpdateListener *listener)
{
    if (!listener)
        throw NilObjectException(QStringLiteral("The change notifier was given no control."));
}

bool SameList(const QString &a, const QString &b)
{
    // Lists compare case-insensitively, so Notify treats a list that differs only in letter case
    // as unchanged.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
}

UpdateNotifier::UpdateNotifier() = default;

UpdateNotifier::~UpdateNotifier() = default;

void UpdateNotifier::AddListener(QObject *window, UpdateListener *listener)
{
    Register(window, listener, nullptr);
}

void UpdateNotifier::AddAndLoadListener(QObject *window, UpdateListener *listener, const QString &selection)
{
    Register(window, listener, &selection);
}

void UpdateNotifier::Register(QObject *window, UpdateListener *listener, const QString *selection)
{
    // EntryFor must come first: it creates the key that is dereferenced below. A null listener
    // therefore throws only after the window entry exists.
    EntryFor(window);
    RequireListener(listener);
    const quint64 key = *ExistingKey(window);
    WatchListener(listener);
    for (const QString &name : NotifyNames(listener)) {
        // Looked up again for every name: a Load may have registered more names (moving the
        // table) or closed the window (dropping its entry).
        auto entry = pWindowList.find(key);
        if (entry == pWindowList.end())
            return;
        // operator[] makes an empty entry for an unpublished name, so a control can register
        // before the first Notify.
        ListenerDetails &details = entry->second[name];
        QList<UpdateListener *> controls = details.GetControls();
        // There is no duplicate check. Registering twice appends the control twice, and Notify
        // then refreshes it twice.
        controls.append(listener);
        details.SetControls(controls);
        if (selection) {
            // The list is copied before Load, because Load may change the table.
            const QString data = details.GetData();
            listener->Load(data, name, *selection);
        }
    }
}

void UpdateNotifier::RemoveListener(QObject *window, UpdateListener *listener)
{
    // For a window that was never registered, removal does nothing.
    const std::optional<quint64> key = ExistingKey(window);
    if (!key)
        return;
    RequireListener(listener);
    NameMap &names = pWindowList[*key];
    for (const QString &name : NotifyNames(listener)) {
        auto details = names.find(name);
        if (details == names.end())
            continue;
        QList<UpdateListener *> controls = details->GetControls();
        const qsizetype index = controls.indexOf(listener);
        if (index >= 0) {
            // Only the first occurrence under each name is removed, which undoes one AddListener.
            controls.removeAt(index);
            details->SetControls(controls);
        }
    }
}

void UpdateNotifier::Notify(QObject *window, const QString &name, const QString &data)
{
    const std::optional<quint64> key = ExistingKey(window);
    if (!key)
        return;
    ListenerDetails *details = Details(*key, name);
    // A name that was never registered or set has no entry, so its data is not stored here.
    if (!details || SameList(details->GetData(), data))
        return;
    // Stored before any control is called, so a reader sees the old or the new list.
    details->SetData(data);
    const QList<UpdateListener *> pass = details->GetControls();
    // Iterates over a copy taken before any Refresh, going from the newest control to the oldest.
    for (qsizetype i = pass.size() - 1; i >= 0; --i) {
        // A control that left, or was destroyed, during the pass is not called any more.
        const ListenerDetails *current = Details(*key, name);
        // For example, if a later control's Refresh removes an earlier control, that earlier
        // control is skipped.
        if (!current || !current->GetControls().contains(pass[i]))
            continue;
        pass[i]->Refresh(data, name);
    }
}

// Refreshes the one given control with the stored list, whether or not it is registered. It does
// nothing for an unknown name.
void UpdateNotifier::Notify(QObject *window, UpdateListener *control, const QString &name)
{
    const std::optional<quint64> key = ExistingKey(window);
    if (!key)
        return;
    const ListenerDetails *details = Details(*key, name);
    if (!details)
        return;
    RequireListener(control);
    const QString data = details->GetData();
    control->Refresh(data, name);
}

QString UpdateNotifier::GetListenerData(QObject *window, UpdateListener *listener)
{
    RequireListener(listener);
    // Only the first notify name is read; split always yields at least one.
    return GetListenerData(window, NotifyNames(listener).constFirst());
}

void UpdateNotifier::SetListenerData(QObject *window, const QString &name, const QString &data)
{
    // Creates the window and the name if needed, without calling any control. A later Notify with
    // the same data then does nothing.
    EntryFor(window)[name].SetData(data);
}

QString UpdateNotifier::GetListenerData(QObject *window, const QString &name)
{
    const std::optional<quint64> key = ExistingKey(window);
    const ListenerDetails *details = key ? Details(*key, name) : nullptr;
    // An unknown window or name gives a null QString.
    return details ? details->GetData() : QString();
}

int UpdateNotifier::GetNumberOfListeners(QObject *window, const QString &name)
{
    const std::optional<quint64> key = ExistingKey(window);
    const ListenerDetails *details = key ? Details(*key, name) : nullptr;
    return details ? int(details->GetControls().size()) : 0;
}

bool UpdateNotifier::DataContains(QObject *window, const QString &name, const QString &value)
{
    const std::optional<quint64> key = ExistingKey(window);
    const ListenerDetails *details = key ? Details(*key, name) : nullptr;
    if (!details)
        return false;
    // Each field of the stored list is compared with the value case-insensitively.
    const QStringList fields = details->GetData().split(kComma);
    for (const QString &field : fields) {
        if (SameList(field, value))
            return true;
    }
    return false;
}

std::optional<quint64> UpdateNotifier::ExistingKey(QObject *window) const
{
    // A null window has a key only once something has created the application entry.
    if (!window)
        return pWindowList.count(kApplicationKey) ? std::optional<quint64>(kApplicationKey) : std::nullopt;
    const auto found = pWindowKeys.constFind(window);
    if (found == pWindowKeys.constEnd())
        return std::nullopt;
    return *found;
}

UpdateNotifier::NameMap &UpdateNotifier::EntryFor(QObject *window)
{
    if (!window)
        return pWindowList[kApplicationKey];
    if (const std::optional<quint64> key = ExistingKey(window))
        return pWindowList[*key];
    // Keys count up from 1 and are never reused.
    const quint64 key = pNextKey++;
    pWindowKeys.insert(window, key);
    // Nothing reads a closed window's lists, so they go with the window.
    connect(window, &QObject::destroyed, this, [this, window, key] {
        // The pointer is used only as a hash key; the object being destroyed is not touched.
        pWindowKeys.remove(window);
        pWindowList.erase(key);
    });
    return pWindowList[key];
}

ListenerDetails *UpdateNotifier::Details(quint64 key, const QString &name)
{
    const auto entry = pWindowList.find(key);
    if (entry == pWindowList.end())
        return nullptr;
    const auto details = entry->second.find(name);
    // The pointer points into the QHash and is valid only until the hash changes, which is why
    // callers look it up again after calling a control.
    return details == entry->second.end() ? nullptr : &*details;
}

void UpdateNotifier::WatchListener(UpdateListener *listener)
{
    // The hub does not own its controls; one destroyed without leaving must not be called.
    QObject *object = dynamic_cast<QObject *>(listener);
    // Listeners that are not QObjects are not watched and must be removed explicitly. A listener
    // is watched only once.
    if (!object || pWatchedListeners.contains(listener))
        return;
    pWatchedListeners.insert(listener);
    connect(object, &QObject::destroyed, this, [this, listener] { ForgetListener(listener); });
}

void UpdateNotifier::ForgetListener(UpdateListener *listener)
{
    pWatchedListeners.remove(listener);
    // Every window and name is scanned, and every occurrence of the listener is removed.
    for (auto &[key, names] : pWindowList) {
        for (ListenerDetails &details : names) {
            QList<UpdateListener *> controls = details.GetControls();
            if (controls.removeAll(listener) > 0)
                details.SetControls(controls);
        }
    }
}
