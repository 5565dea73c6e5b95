#pragma once

#include "platform/Dictionary.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

// One syntax rule file of the "ScriptEditorDefns" resources, as read: line 1 the case switch,
// line 2 the greedy switch, line 3 the token table ("key,value;key,value"), every later line
// one regular expression. Read once, when made.
class PreprocessDetails {
public:
    // The file of that name (trimmed); an empty name, a missing or unreadable file give no rules.
    explicit PreprocessDetails(const QString &name);
    PreprocessDetails(const PreprocessDetails &) = delete;
    PreprocessDetails &operator=(const PreprocessDetails &) = delete;

    // The object aimed at pattern index with the file's options, or nullptr when there is no
    // such pattern or it is empty or invalid. The same object every time: it stays aimed at index only
    // until the next call.
    const QRegularExpression *GetRegex(int index);
    // The table's value for the key (compared without regard to case), or the default.
    QString Lookup(const QString &key, const QString &defaultValue) const;

private:
    void Read(const QString &text);

    QStringList pRegexPattern;
    bool pRegexCaseSensitive = false;
    bool pRegexGreedy = false;
    Dictionary<QString> pKeywords;
    QRegularExpression pRegex;
    // Each pattern compiled once; GetRegex only hands the compiled pattern to pRegex.
    std::vector<QRegularExpression> pCompiled;
};
