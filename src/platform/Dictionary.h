#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The framework's dictionary: string keys compared without regard to case, kept in insertion order.
template <typename V>
class Dictionary {
public:
    bool HasKey(const QString &key) const { return pIndex.contains(key.toCaseFolded()); }
    int Count() const { return int(pEntries.size()); }
    bool isEmpty() const { return pEntries.isEmpty(); }

    void Value(const QString &key, const V &value)
    {
        const QString folded = key.toCaseFolded();
        auto it = pIndex.constFind(folded);
        if (it != pIndex.constEnd()) {
            pEntries[*it].second = value;
            return;
        }
        pIndex.insert(folded, int(pEntries.size()));
        pEntries.append({key, value});
    }

    std::optional<V> Lookup(const QString &key) const
    {
        auto it = pIndex.constFind(key.toCaseFolded());
        if (it == pIndex.constEnd())
            return std::nullopt;
        return pEntries.at(*it).second;
    }

    V Lookup(const QString &key, const V &fallback) const
    {
        auto found = Lookup(key);
        return found ? *found : fallback;
    }

    void Remove(const QString &key)
    {
        auto it = pIndex.constFind(key.toCaseFolded());
        if (it == pIndex.constEnd())
            return;
        pEntries.removeAt(*it);
        rebuildIndex();
    }

    void Clear()
    {
        pEntries.clear();
        pIndex.clear();
    }

    // Keys as first stored, in insertion order.
    QStringList Keys() const
    {
        QStringList keys;
        keys.reserve(pEntries.size());
        for (const auto &entry : pEntries)
            keys.append(entry.first);
        return keys;
    }

    QList<V> Values() const
    {
        QList<V> values;
        values.reserve(pEntries.size());
        for (const auto &entry : pEntries)
            values.append(entry.second);
        return values;
    }

private:
    void rebuildIndex()
    {
        pIndex.clear();
        for (int i = 0; i < pEntries.size(); ++i)
            pIndex.insert(pEntries.at(i).first.toCaseFolded(), i);
    }

    QList<std::pair<QString, V>> pEntries;
    QHash<QString, int> pIndex;
};
