/*
 * Tests the spell checker against affix and word-list file pairs written into temporary folders.
 * The first test covers which dictionary ChooseDictionary picks for a locale from a list of
 * folders. The second covers how Load reads words in the encoding the affix file declares. The
 * third covers how the shared checker follows SetDictionaryFolders. WriteDictionary builds every
 * pair the tests use.
 */
#include "platform/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A dictionary pair written into the folder: the affix file's lines and the words.
void WriteDictionary(const QDir &folder, const QString &name, const QByteArray &affix, const QByteArrayList &words)
{
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failed open.
    QFile aff(folder.filePath(name + QStringLiteral(".aff")));
    ASSERT_TRUE(aff.open(QIODevice::WriteOnly));
    aff.write(affix);
    QFile dic(folder.filePath(name + QStringLiteral(".dic")));
    ASSERT_TRUE(dic.open(QIODevice::WriteOnly));
    // The word file begins with its word count, so {"hallo", "grüße"} becomes "2\nhallo\ngrüße\n".
    dic.write(QByteArray::number(words.size()) + '\n' + words.join('\n') + '\n');
}

TEST(SpellCheckerTest, TheLocalesDictionaryIsChosenThenOneOfItsLanguageThenEnglish)
{
    QTemporaryDir first, second, english, none;
    for (const char *name : {"de_DE", "de_AT", "fr"})
        WriteDictionary(QDir(first.path()), QLatin1String(name), "SET UTF-8\n", {"x"});
    WriteDictionary(QDir(second.path()), QStringLiteral("de_CH"), "SET UTF-8\n", {"x"});
    WriteDictionary(QDir(second.path()), QStringLiteral("en_US"), "SET UTF-8\n", {"x"});
    WriteDictionary(QDir(english.path()), QStringLiteral("en_US"), "SET UTF-8\n", {"x"});
    // Half a pair is no dictionary.
    QFile(QDir(english.path()).filePath(QStringLiteral("it_IT.dic"))).open(QIODevice::WriteOnly);
    // Both folders are searched together: an exact locale match wins wherever it lies (de_CH in
    // the second folder), then a dictionary of the same language (de_LU gives de_AT, fr_CA gives
    // fr), then en_US.
    const QStringList both{first.path(), second.path()};
    const struct {
        const char *locale;
        QStringList folders;
        // Empty when no dictionary should be found, as for "C" with only German and French
        // present, a folder without pairs, or no folders at all.
        QString chosen;
    } cases[] = {
        {"de_DE", both, QDir(first.path()).filePath("de_DE")},
        {"de_CH", both, QDir(second.path()).filePath("de_CH")},
        {"de_LU", both, QDir(first.path()).filePath("de_AT")},
        {"fr_CA", both, QDir(first.path()).filePath("fr")},
        {"it_IT", both, QDir(second.path()).filePath("en_US")},
        {"it_IT", {english.path()}, QDir(english.path()).filePath("en_US")},
        {"C", both, QDir(second.path()).filePath("en_US")},
        {"C", {first.path()}, QString()},
        {"en_GB", {none.path()}, QString()},
        {"en_GB", {}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpellChecker::ChooseDictionary(c.folders, QLatin1String(c.locale)), c.chosen) << c.locale;
}

TEST(SpellCheckerTest, WordsAreCheckedAndSuggestedInTheDictionarysEncoding)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    WriteDictionary(folder, QStringLiteral("de_UTF"), "SET UTF-8\nTRY ealhoßrüg\n", {"hallo", "grüße"});
    // Same affix text but declared Latin-1, so the word list is stored as Latin-1 bytes, while the
    // test still passes Unicode strings.
    WriteDictionary(folder, QStringLiteral("de_LATIN"), "SET ISO8859-1\nTRY ealhoßrüg\n",
                    {"hallo", QStringLiteral("grüße").toLatin1()});
    for (const char *name : {"de_UTF", "de_LATIN"}) {
        std::unique_ptr<SpellChecker> checker = SpellChecker::Load(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(checker) << name;
        // The language is the dictionary's base file name.
        EXPECT_EQ(checker->Language(), QLatin1String(name));
        EXPECT_TRUE(checker->IsCorrect(QStringLiteral("hallo"))) << name;
        EXPECT_TRUE(checker->IsCorrect(QStringLiteral("grüße"))) << name;
        EXPECT_FALSE(checker->IsCorrect(QStringLiteral("halo"))) << name;
        EXPECT_FALSE(checker->IsCorrect(QStringLiteral("grüsse"))) << name;
        // A word the dictionary's encoding cannot hold is not in it.
        EXPECT_FALSE(checker->IsCorrect(QStringLiteral("hallo\u4e16"))) << name;
        EXPECT_TRUE(checker->Suggestions(QStringLiteral("halo")).contains(QStringLiteral("hallo"))) << name;
        // The suggestion must come back as the Unicode word in both encodings.
        EXPECT_TRUE(checker->Suggestions(QStringLiteral("grüsse")).contains(QStringLiteral("grüße"))) << name;
    }
    // A path with no pair on disk gives a null checker.
    EXPECT_FALSE(SpellChecker::Load(folder.filePath(QStringLiteral("missing"))));
}

TEST(SpellCheckerTest, TheSharedCheckerFollowsTheDictionaryFolders)
{
    QTemporaryDir empty, english;
    WriteDictionary(QDir(english.path()), QStringLiteral("en_US"), "SET UTF-8\n", {"hello"});
    SpellChecker::SetDictionaryFolders({empty.path()});
    // With no usable dictionary in the folders, no shared checker exists.
    EXPECT_EQ(SpellChecker::Shared(), nullptr);
    SpellChecker::SetDictionaryFolders({english.path()});
    ASSERT_NE(SpellChecker::Shared(), nullptr);
    EXPECT_TRUE(SpellChecker::Shared()->IsCorrect(QStringLiteral("hello")));
    // Repeated calls return the same object.
    EXPECT_EQ(SpellChecker::Shared(), SpellChecker::Shared());
    // Restores the default folders so later tests see the usual setup.
    SpellChecker::SetDictionaryFolders(SpellChecker::DefaultDictionaryFolders());
}

} // namespace
