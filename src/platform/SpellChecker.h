#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class Hunspell;

// The system's Hunspell dictionary for the user's language, as the letter's spell checking
// reads it. One checker serves the whole program; there is none when no dictionary is installed.
class SpellChecker {
public:
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    // The program's checker, loaded at first use; nullptr when no dictionary fits.
    static SpellChecker *Shared();
    // Where dictionaries (name.dic beside name.aff) are looked for; by default the system's
    // folder. Setting them drops the loaded checker.
    static void SetDictionaryFolders(const QStringList &folders);
    static QStringList DefaultDictionaryFolders();
    // The dictionary's path without its extension for the locale name ("de_CH"): that
    // dictionary, else one of the locale's language, else en_US; empty when none is there.
    static QString ChooseDictionary(const QStringList &folders, const QString &localeName);
    // A checker of the dictionary at that path (without extension); nullptr when it cannot load.
    static std::unique_ptr<SpellChecker> Load(const QString &dictionary);

    // The dictionary's name, such as "en_US".
    QString Language() const;
    bool IsCorrect(const QString &word);
    QStringList Suggestions(const QString &word);

private:
    explicit SpellChecker(std::unique_ptr<Hunspell> hunspell, const QString &language);
    std::string Encode(const QString &word) const;
    QString Decode(const std::string &word) const;

    std::unique_ptr<Hunspell> pHunspell;
    QString pLanguage;
    // The dictionary's own encoding; empty for UTF-8.
    QByteArray pEncoding;
    // Typing checks the same words again and again; Hunspell's answer is kept.
    QHash<QString, bool> pKnown;
};
