/*
 * Checks Dictionary's case-blind keys through its public calls. Value stores a value under a key,
 * or replaces the value of a key that already matches. HasKey and Lookup find a key by any letter
 * case, and Lookup returns its second argument when nothing matches. Keys and Values come back in
 * the order entries were first stored, and Remove drops one entry while the rest keep their order
 * and can still be found.
 */
#include "platform/Dictionary.h"

#include <gtest/gtest.h>

namespace {

TEST(DictionaryTest, KeysMatchWithoutRegardToCase)
{
    // Each case stores 7 under one spelling and asks with another; found says whether the two
    // spellings must match as one key.
    struct Case {
        const char16_t *stored;
        const char16_t *asked;
        bool found;
    };
    const Case cases[] = {
        {u"EmailServerTimeout", u"emailservertimeout", true},
        {u"EmailServerTimeout", u"EMAILSERVERTIMEOUT", true},
        {u"Content-Type", u"content-TYPE", true},
        {u"Ärger", u"äRGER", true},
        {u"Σίσυφος", u"ΣΊΣΥΦΟΣ", true},
        {u"\U00010400x", u"\U00010428X", true}, // a letter outside the basic plane and its lower case
        {u"Subject", u"Subjec", false},
        {u"Subject", u"Subjects", false},
        {u"a[b", u"A{B", false}, // '[' and '{' are 32 apart but not cases of each other
        {u"", u"", true},
    };
    for (const Case &c : cases) {
        // A fresh dictionary for each case, so a key stored by an earlier case cannot answer a
        // later one.
        Dictionary<int> dictionary;
        dictionary.Value(QString::fromUtf16(c.stored), 7);
        const QString asked = QString::fromUtf16(c.asked);
        EXPECT_EQ(dictionary.HasKey(asked), c.found) << asked.toStdString();
        // A miss shows as the default -1 and a hit as the stored 7, so both calls have to agree
        // with found.
        EXPECT_EQ(dictionary.Lookup(asked, -1), c.found ? 7 : -1) << asked.toStdString();
    }
}

TEST(DictionaryTest, StoringUnderAnotherCaseKeepsTheFirstKeyAndItsPlace)
{
    Dictionary<QString> dictionary;
    dictionary.Value(QStringLiteral("From"), QStringLiteral("a"));
    dictionary.Value(QStringLiteral("To"), QStringLiteral("b"));
    // FROM matches From, so this replaces its value instead of adding a third entry: Keys stay
    // From, To and Values become c, b.
    dictionary.Value(QStringLiteral("FROM"), QStringLiteral("c"));
    EXPECT_EQ(dictionary.Keys(), (QStringList{QStringLiteral("From"), QStringLiteral("To")}));
    EXPECT_EQ(dictionary.Values(), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
}

TEST(DictionaryTest, RemovingKeepsTheOthersInOrderAndFindable)
{
    Dictionary<int> dictionary;
    const QStringList keys{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four")};
    for (int i = 0; i < keys.size(); ++i)
        dictionary.Value(keys.at(i), i + 1);

    // Removing by another letter case still finds the entry; removing a key that is absent changes
    // nothing.
    dictionary.Remove(QStringLiteral("two"));
    dictionary.Remove(QStringLiteral("missing"));
    EXPECT_EQ(dictionary.Keys(), (QStringList{QStringLiteral("One"), QStringLiteral("Three"), QStringLiteral("Four")}));
    EXPECT_FALSE(dictionary.HasKey(QStringLiteral("Two")));
    EXPECT_EQ(dictionary.Lookup(QStringLiteral("ONE"), 0), 1);
    EXPECT_EQ(dictionary.Lookup(QStringLiteral("three"), 0), 3);
    EXPECT_EQ(dictionary.Lookup(QStringLiteral("four"), 0), 4);

    // A value stored after removals lands on its own entry, not on a moved one.
    dictionary.Value(QStringLiteral("Three"), 30);
    // Two was removed above, so storing it again adds a new entry at the end, and removing One
    // leaves Three, Four, Two with 30, 4, 20.
    dictionary.Value(QStringLiteral("Two"), 20);
    dictionary.Remove(QStringLiteral("ONE"));
    EXPECT_EQ(dictionary.Keys(), (QStringList{QStringLiteral("Three"), QStringLiteral("Four"), QStringLiteral("Two")}));
    EXPECT_EQ(dictionary.Values(), (QList<int>{30, 4, 20}));
    EXPECT_EQ(dictionary.Count(), 3);

    // Clear empties the dictionary, and no key is found afterwards.
    dictionary.Clear();
    EXPECT_TRUE(dictionary.isEmpty());
    EXPECT_FALSE(dictionary.HasKey(QStringLiteral("Three")));
}

} // namespace
