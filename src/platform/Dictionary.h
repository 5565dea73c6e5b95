#pragma once

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace DictionaryDetail {

// The code point at i folded for comparison without regard to case; i moves past it. ASCII, by
// far the commonest in keys, needs no table.
inline char32_t FoldedAt(const QString &text, qsizetype &i)
{
    const char16_t unit = text.at(i++).unicode();
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char32_t(unit + 32) : char32_t(unit);
    char32_t code = unit;
    if (QChar::isHighSurrogate(unit) && i < text.size() && text.at(i).isLowSurrogate())
        code = QChar::surrogateToUcs4(unit, text.at(i++).unicode());
    return QChar::toCaseFolded(code);
}

// A key hashed and compared as folded, so that looking one up makes no folded copy of it.
struct FoldedKey {
    QString text;

    friend bool operator==(const FoldedKey &a, const FoldedKey &b)
    {
        qsizetype i = 0, j = 0;
        while (i < a.text.size() && j < b.text.size()) {
            if (FoldedAt(a.text, i) != FoldedAt(b.text, j))
                return false;
        }
        return i == a.text.size() && j == b.text.size();
    }

    friend size_t qHash(const FoldedKey &key, size_t seed = 0)
    {
        size_t hash = seed ^ 0x9e3779b97f4a7c15u;
        for (qsizetype i = 0; i < key.text.size();)
            hash = (hash ^ FoldedAt(key.text, i)) * 0x100000001b3u;
        return hash;
    }
};

} // namespace DictionaryDetail

// The framework's dictionary: string keys compared without regard to case, kept in insertion order.
template <typename V>
class Dictionary {
public:
    bool HasKey(const QString &key) const { return pIndex.contains({key}); }
    int Count() const { return int(pEntries.size()); }
    bool isEmpty() const { return pEntries.isEmpty(); }

    void Value(const QString &key, const V &value)
    {
        auto it = pIndex.constFind({key});
        if (it != pIndex.constEnd()) {
            pEntries[*it].second = value;
            return;
        }
        pIndex.insert({key}, int(pEntries.size()));
        pEntries.append({key, value});
    }

    std::optional<V> Lookup(const QString &key) const
    {
        auto it = pIndex.constFind({key});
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
        auto it = pIndex.find({key});
        if (it == pIndex.end())
            return;
        const int removed = *it;
        pIndex.erase(it);
        pEntries.removeAt(removed);
        // Later entries move up one place; their keys need not be hashed again.
        for (auto later = pIndex.begin(); later != pIndex.end(); ++later) {
            if (*later > removed)
                --*later;
        }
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
    QList<std::pair<QString, V>> pEntries;
    QHash<DictionaryDetail::FoldedKey, int> pIndex;
};
