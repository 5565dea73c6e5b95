/*
 * Checks FindDetails::Search against a table of cases. Each case sets the target text and the
 * whole-word, ignore-case and wrap switches on a fresh FindDetails, then compares the returned
 * index with the expected one, where -1 means no hit. Two further tests check the default state
 * and which characters count as word delimiters.
 */
#include "ui/undo/FindDetails.h"

#include <gtest/gtest.h>

namespace {

// One search: the text, where the selection starts and what it holds (empty for a bare caret), the
// target, the three switches, and the index of the hit, or -1 when none is accepted.
struct SearchCase {
    const char *Name;
    const char *Text;
    int SelStart;
    const char *SelText;
    const char *Target;
    bool WholeWords;
    bool IgnoreCase;
    bool Wrap;
    int Expected;
};

class FindSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FindSearch, FindsNextAcceptedOccurrence)
{
    // The case's Name also names the generated test, so a failure shows which row broke. In
    // SurrogatePairIsOneCharacter each four-byte UTF-8 character becomes two UTF-16 units, so the
    // second one starts at index 2. In WholeWordAcrossLineEnd the "\r" on either side of "cat"
    // counts as a word boundary, giving 2.
    const SearchCase &c = GetParam();
    FindDetails details;
    details.SetTargetText(QString::fromUtf8(c.Target));
    details.SetWholeWords(c.WholeWords);
    details.SetIgnoreCase(c.IgnoreCase);
    details.SetWrapSearch(c.Wrap);
    EXPECT_EQ(details.Search(QString::fromUtf8(c.Text), c.SelStart, QString::fromUtf8(c.SelText)), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindSearch,
    ::testing::Values(
        SearchCase{"FromCaret", "abc abc", 1, "", "abc", false, true, false, 4},
        SearchCase{"SelectedHitIsPassedOver", "abc abc", 0, "abc", "abc", false, true, false, 4},
        SearchCase{"SelectedHitInOtherCaseIsPassedOver", "ABC abc", 0, "ABC", "abc", false, false, false, 4},
        SearchCase{"OtherSelectionSearchedFromItsStart", "xabc", 0, "xa", "abc", false, true, false, 1},
        SearchCase{"NothingAfterCaretWithoutWrap", "abc x", 1, "", "abc", false, true, false, -1},
        SearchCase{"NothingAfterCaretWraps", "abc x", 1, "", "abc", false, true, true, 0},
        SearchCase{"OnlyHitSelectedWraps", "x abc", 2, "abc", "abc", false, true, true, 2},
        SearchCase{"CaseMatters", "Abc abc", 0, "", "abc", false, false, false, 4},
        SearchCase{"CaseIgnored", "Abc abc", 0, "", "abc", false, true, false, 0},
        SearchCase{"WholeWordSkipsInsideWord", "concatenate (cat)", 0, "", "cat", true, true, false, 13},
        SearchCase{"WholeWordAtTextStartAndEnd", "cat", 0, "", "cat", true, true, false, 0},
        SearchCase{"WholeWordAcrossLineEnd", "x\rcat\rdog", 0, "", "cat", true, true, false, 2},
        SearchCase{"WholeWordNoneLeft", "cats scat", 0, "", "cat", true, true, true, -1},
        SearchCase{"SurrogatePairIsOneCharacter", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 0, "\xF0\x9F\x98\x80",
                   "\xF0\x9F\x98\x80", false, true, false, 2},
        SearchCase{"EmptyTarget", "abc", 0, "", "", false, true, true, -1}),
    [](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.Name); });

TEST(FindDetails, StartsEmptyWithSwitchesOff)
{
    FindDetails details;
    EXPECT_EQ(details.GetTargetText(), QString());
    EXPECT_EQ(details.GetReplaceText(), QString());
    EXPECT_FALSE(details.GetWholeWords());
    EXPECT_FALSE(details.GetIgnoreCase());
    EXPECT_FALSE(details.GetWrapSearch());
}

TEST(FindDetails, TwentyTwoDelimitersAndLineEnds)
{
    // Every character of the first string must be a delimiter, including space, tab, newline and
    // return. Letters, digits, underscore and the symbols in the second string must not be; the
    // failure message prints the character's code.
    for (QChar c : QStringLiteral(".,:;/\\<>()-+='\"?![]{} \t\n\r"))
        EXPECT_TRUE(FindDetails::IsWordDelimiter(c)) << int(c.unicode());
    for (QChar c : QStringLiteral("a_9#*&"))
        EXPECT_FALSE(FindDetails::IsWordDelimiter(c)) << int(c.unicode());
}

}
