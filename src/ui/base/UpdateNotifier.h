#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <unordered_map>

class UpdateListener;

// The list stored under one notify name for one window, and the controls that follow it.
class ListenerDetails {
public:
    QString GetData() const { return pData; }
    void SetData(const QString &data) { pData = data; }
    const QList<UpdateListener *> &GetControls() const { return pControls; }
    void SetControls(const QList<UpdateListener *> &controls) { pControls = controls; }

private:
    QList<UpdateListener *> pControls; // oldest first; the same control may appear twice
    QString pData;
};

// The change-notification hub: holds the named name-lists, application-wide (null window)
// or per window, and refreshes every control registered under a name when its list changes.
// Main thread only (worker fibers run on it too), so there is no lock.
class UpdateNotifier : public QObject {
    Q_OBJECT
public:
    UpdateNotifier();
    ~UpdateNotifier() override;

    void AddListener(QObject *window, UpdateListener *listener);
    void RemoveListener(QObject *window, UpdateListener *listener);
    void Notify(QObject *window, const QString &name, const QString &data);
    void AddAndLoadListener(QObject *window, UpdateListener *listener, const QString &selection);
    QString GetListenerData(QObject *window, UpdateListener *listener);
    void SetListenerData(QObject *window, const QString &name, const QString &data);
    QString GetListenerData(QObject *window, const QString &name);
    int GetNumberOfListeners(QObject *window, const QString &name);
    void Notify(QObject *window, UpdateListener *control, const QString &name);
    bool DataContains(QObject *window, const QString &name, const QString &value);

private:
    using NameMap = QHash<QString, ListenerDetails>;

    // Windows are keyed by a number handed out once and never reused, not by address:
    // a later window at the same address must not see an earlier window's lists.
    std::optional<quint64> ExistingKey(QObject *window) const;
    NameMap &EntryFor(QObject *window);
    ListenerDetails *Details(quint64 key, const QString &name);
    void Register(QObject *window, UpdateListener *listener, const QString *selection);
    void WatchListener(UpdateListener *listener);
    void ForgetListener(UpdateListener *listener);

    static constexpr quint64 kApplicationKey = 0;

    std::unordered_map<quint64, NameMap> pWindowList;
    QHash<const QObject *, quint64> pWindowKeys;
    quint64 pNextKey = kApplicationKey + 1;
    QSet<UpdateListener *> pWatchedListeners;
};
