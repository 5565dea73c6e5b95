/*
 * Wraps a Hunspell dictionary for checking words and suggesting others. Shared() loads one
 * process-wide checker on its first call, picking a dictionary from the folders by the system
 * locale; SetDictionaryFolders discards that checker so the next Shared() call searches again.
 * Each checker converts words to the dictionary's encoding, which is UTF-8 unless the .aff file
 * names another that Qt can convert. It caches each word's answer, and the cache is emptied when
 * it gets full. A word the encoding cannot hold counts as misspelled and gets no suggestions.
 */
#include "platform/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <hunspell.hxx>

namespace SpellCheckerFile {

// Hunspell gives up on longer words; they are left alone.
constexpr int kLongestWord = 100;
// A bound on the remembered answers, so a long session does not grow without end.
constexpr int kKnownLimit = 50000;

QStringList &Folders()
{
    // Set from the defaults on first use; SetDictionaryFolders replaces the list.
    static QStringList folders = SpellChecker::DefaultDictionaryFolders();
    return folders;
}

struct SharedState {
    std::unique_ptr<SpellChecker> checker;
    // Kept apart from checker so that a search that found no dictionary (null checker) is not
    // repeated on every call.
    bool loaded = false;
};

SharedState &Shared()
{
    static SharedState state;
    return state;
}

bool Installed(const QString &dictionary)
{
    // A dictionary is named by its path without extension, and both files must exist.
    return QFileInfo::exists(dictionary + QStringLiteral(".dic")) && QFileInfo::exists(dictionary + QStringLiteral(".aff"));
}

} // namespace SpellCheckerFile

namespace scf = SpellCheckerFile;

SpellChecker::SpellChecker(std::unique_ptr<Hunspell> hunspell, const QString &language)
    : pHunspell(std::move(hunspell))
    , pLanguage(language)
{
    // Trimmed because the encoding comes from the .aff file, for example "ISO8859-1".
    const QByteArray encoding = QByteArray::fromStdString(pHunspell->get_dict_encoding()).trimmed();
    // pEncoding stays empty for UTF-8 and for names Qt cannot convert; Encode and Decode then use
    // UTF-8.
    if (encoding.compare("UTF-8", Qt::CaseInsensitive) != 0 && QStringEncoder(encoding.constData()).isValid())
        pEncoding = encoding;
}

SpellChecker::~SpellChecker() = default;

SpellChecker *SpellChecker::Shared()
{
    scf::SharedState &state = scf::Shared();
    if (!state.loaded) {
        state.loaded = true;
        // A locale name such as "de_DE".
        const QString dictionary = ChooseDictionary(scf::Folders(), QLocale::system().name());
        if (!dictionary.isEmpty())
            state.checker = Load(dictionary);
    }
    return state.checker.get();
}

void SpellChecker::SetDictionaryFolders(const QStringList &folders)
{
    scf::Folders() = folders;
    scf::Shared().checker.reset();
    scf::Shared().loaded = false;
}

QStringList SpellChecker::DefaultDictionaryFolders()
{
#ifdef Q_OS_MACOS
    // Where Hunspell dictionaries are put by hand on a Mac.
    return {QDir::homePath() + QStringLiteral("/Library/Spelling"), QStringLiteral("/Library/Spelling")};
#else
    return {QStringLiteral("/usr/share/hunspell")};
#endif
}

QString SpellChecker::ChooseDictionary(const QStringList &folders, const QString &localeName)
{
    // "C" and "POSIX" name no language.
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    // "de_DE" gives "de", which passes; "C" (one character) and "POSIX" (five characters) fail, so
    // only the en_US fallback is tried.
    const bool hasLanguage = language.size() >= 2 && language.size() <= 3 && language.at(0).isLower();
    if (hasLanguage) {
        // The exact locale is looked for in every folder before any looser match.
        for (const QString &folder : folders)
            if (scf::Installed(QDir(folder).filePath(localeName)))
                return QDir(folder).filePath(localeName);
        for (const QString &folder : folders) {
            const QDir dir(folder);
            if (scf::Installed(dir.filePath(language)))
                return dir.filePath(language);
            // For "de", a folder holding de_AT.dic and de_CH.dic yields de_AT first in name order,
            // provided its .aff exists too.
            const QStringList named = dir.entryList({language + QStringLiteral("_*.dic")}, QDir::Files, QDir::Name);
            for (const QString &file : named) {
                const QString dictionary = dir.filePath(QFileInfo(file).completeBaseName());
                if (scf::Installed(dictionary))
                    return dictionary;
            }
        }
    }
    // en_US is the last resort, also tried when the locale names no language.
    for (const QString &folder : folders)
        if (scf::Installed(QDir(folder).filePath(QStringLiteral("en_US"))))
            return QDir(folder).filePath(QStringLiteral("en_US"));
    return QString();
}

std::unique_ptr<SpellChecker> SpellChecker::Load(const QString &dictionary)
{
    if (!scf::Installed(dictionary))
        return nullptr;
    auto hunspell = std::make_unique<Hunspell>(QFile::encodeName(dictionary + QStringLiteral(".aff")).constData(),
                                               QFile::encodeName(dictionary + QStringLiteral(".dic")).constData());
    // Language() reports the dictionary's file name, such as "de_DE".
    return std::unique_ptr<SpellChecker>(new SpellChecker(std::move(hunspell), QFileInfo(dictionary).fileName()));
}

QString SpellChecker::Language() const
{
    return pLanguage;
}

bool SpellChecker::IsCorrect(const QString &word)
{
    // Empty and over-long words count as correct and are not cached.
    if (word.isEmpty() || word.size() > scf::kLongestWord)
        return true;
    const auto known = pKnown.constFind(word);
    if (known != pKnown.constEnd())
        return *known;
    // The whole cache is dropped at 50000 entries, and then this word is added to it.
    if (pKnown.size() >= scf::kKnownLimit)
        pKnown.clear();
    const std::string encoded = Encode(word);
    // A word the dictionary's encoding cannot hold is not one of its words.
    const bool correct = !encoded.empty() && pHunspell->spell(encoded);
    pKnown.insert(word, correct);
    return correct;
}

QStringList SpellChecker::Suggestions(const QString &word)
{
    QStringList suggestions;
    if (word.isEmpty() || word.size() > scf::kLongestWord)
        return suggestions;
    const std::string encoded = Encode(word);
    if (encoded.empty())
        return suggestions;
    for (const std::string &suggestion : pHunspell->suggest(encoded))
        suggestions << Decode(suggestion);
    return suggestions;
}

std::string SpellChecker::Encode(const QString &word) const
{
    if (pEncoding.isEmpty())
        return word.toStdString();
    QStringEncoder encoder(pEncoding.constData());
    const QByteArray bytes = encoder.encode(word);
    // A single character the encoding cannot hold makes the whole result empty.
    return encoder.hasError() ? std::string() : bytes.toStdString();
}

QString SpellChecker::Decode(const std::string &word) const
{
    if (pEncoding.isEmpty())
        return QString::fromStdString(word);
    QStringDecoder decoder(pEncoding.constData());
    return decoder.decode(QByteArray::fromStdString(word));
}
