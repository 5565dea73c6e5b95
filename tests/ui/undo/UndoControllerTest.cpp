/*
 * Tests how UndoController::RecordAction joins successive records or keeps them apart, and what
 * UndoAction hands back to its IUndoControl target. TextTarget logs every record it is asked to
 * reverse and applies it to a plain QString. RecordAndUndoAll records a list of calls, then undoes
 * until the menu reads kCantUndo, so the parameterised cases compare the records that come back,
 * newest first, with the expected ones. Further tests cover the menu text, Reset, a throwing
 * target and the joining of styled data.
 */
#include "services/StyledText.h"
#include "ui/undo/IUndoControl.h"
#include "ui/undo/UndoController.h"

#include <QTextDocument>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// One paragraph of text, reversing records the way the rich text editor records them: the
// inserted text lies at the old position.
class TextTarget : public IUndoControl {
public:
    // The record is logged before anything can throw, so a failing undo still appears in Received.
    // Reversing removes as many characters as the new data holds at the original start, then
    // inserts the original text there. For example, Text "abc" and a record at 3 with original
    // "def" and new "" gives "abcdef".
    void UndoAction(const UndoDetails &record) override
    {
        Received.push_back(record);
        if (Throw)
            throw std::runtime_error("undo failed");
        Text.remove(record.GetOrigSelStart(), record.GetNewData().Length());
        Text.insert(record.GetOrigSelStart(), record.GetOrigData().Text());
    }

    QString Text;
    std::vector<UndoDetails> Received;
    // When set, UndoAction throws after logging and leaves Text unchanged.
    bool Throw = false;
};

// One RecordAction call. RecordAndUndoAll passes the same paragraph and start as both the original
// and the new selection, and either data pointer may be null.
struct Call {
    const char *Action;
    int OrigPara;
    int OrigStart;
    const char *OrigData;  // nullptr: no value
    const char *NewData;
};

// A record as it comes back on undo.
struct Record {
    QString Action;
    int OrigPara;
    int OrigStart;
    QString OrigData;
    QString NewData;
};

struct MergeCase {
    const char *Name;
    std::vector<Call> Calls;
    std::vector<Record> Undone;  // newest first
};

// A new controller on a new target is used for every call list. The loop reads each undone record
// back from the target's log rather than from the controller. The guard ends the loop after 100
// undos, even if the menu never reaches kCantUndo.
std::vector<Record> RecordAndUndoAll(const std::vector<Call> &calls, QString *menuText = nullptr)
{
    TextTarget target;
    UndoController undo(&target);
    for (const Call &call : calls)
        undo.RecordAction(&target, QString::fromUtf8(call.Action), call.OrigPara, call.OrigStart,
                          UndoData(call.OrigData), call.OrigPara, call.OrigStart, UndoData(call.NewData));
    if (menuText)
        *menuText = undo.GetUndoMenuText();
    std::vector<Record> undone;
    for (int guard = 0; guard < 100 && undo.GetUndoMenuText() != UndoController::kCantUndo; ++guard) {
        undo.UndoAction();
        const UndoDetails &record = target.Received.back();
        undone.push_back({record.GetAction(), record.GetOrigSelPara(), record.GetOrigSelStart(),
                          record.GetOrigData().Text(), record.GetNewData().Text()});
    }
    return undone;
}

const QString CR = QStringLiteral("\r");

class UndoMerging : public ::testing::TestWithParam<MergeCase> {};

TEST_P(UndoMerging, RecordsAsExpected)
{
    const MergeCase &c = GetParam();
    // For TypingWithReturnRichText, the letters typed at 5, 6 and 7 join into "abc" at 5. The
    // return at 8 starts a new record, and the "d" at 9 in the same paragraph joins it as "\rd".
    // In the text-field case the "d" lands at paragraph 1, start 0, so it stays a record of its
    // own.
    const std::vector<Record> undone = RecordAndUndoAll(c.Calls);
    ASSERT_EQ(undone.size(), c.Undone.size());
    for (size_t i = 0; i < undone.size(); ++i) {
        // SCOPED_TRACE adds the record's index to each failure, and checking field by field names
        // the field that differs.
        SCOPED_TRACE(i);
        EXPECT_EQ(undone[i].Action, c.Undone[i].Action);
        EXPECT_EQ(undone[i].OrigPara, c.Undone[i].OrigPara);
        EXPECT_EQ(undone[i].OrigStart, c.Undone[i].OrigStart);
        EXPECT_EQ(undone[i].OrigData, c.Undone[i].OrigData);
        EXPECT_EQ(undone[i].NewData, c.Undone[i].NewData);
    }
}

// The worked examples, then the joining limits.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndoMerging,
    ::testing::Values(
        MergeCase{"TypingWithReturnRichText",
                  {{"Typing", 0, 5, "", "a"}, {"Typing", 0, 6, "", "b"}, {"Typing", 0, 7, "", "c"},
                   {"Typing", 0, 8, "", "\r"}, {"Typing", 0, 9, "", "d"}},
                  {{"Typing", 0, 8, "", "\rd"}, {"Typing", 0, 5, "", "abc"}}},
        MergeCase{"TypingWithReturnTextField",
                  {{"Typing", 0, 5, "", "a"}, {"Typing", 0, 6, "", "b"}, {"Typing", 0, 7, "", "c"},
                   {"Typing", 0, 8, "", "\r"}, {"Typing", 1, 0, "", "d"}},
                  {{"Typing", 1, 0, "", "d"}, {"Typing", 0, 8, "", "\r"}, {"Typing", 0, 5, "", "abc"}}},
        MergeCase{"ThreeBackspaces",
                  {{"Backspace", 0, 5, "f", ""}, {"Backspace", 0, 4, "e", ""}, {"Backspace", 0, 3, "d", ""}},
                  {{"Backspace", 0, 3, "def", ""}}},
        MergeCase{"TwoForwardDeletes",
                  {{"Delete", 0, 2, "c", ""}, {"Delete", 0, 2, "d", ""}},
                  {{"Delete", 0, 2, "cd", ""}}},
        MergeCase{"TypingThenBackspace",
                  {{"Typing", 0, 0, "", "x"}, {"Typing", 0, 1, "", "y"}, {"Backspace", 0, 1, "y", ""}},
                  {{"Backspace", 0, 1, "y", ""}, {"Typing", 0, 0, "", "xy"}}},
        MergeCase{"NameCaseIgnored",
                  {{"TYPING", 0, 0, "", "a"}, {"typing", 0, 1, "", "b"}, {"Backspace", 0, 1, "b", ""},
                   {"BackSpace", 0, 0, "a", ""}},
                  {{"Backspace", 0, 0, "ab", ""}, {"TYPING", 0, 0, "", "ab"}}},
        MergeCase{"TypingAfterCaretMovedOrInOtherLine",
                  {{"Typing", 0, 0, "", "a"}, {"Typing", 0, 5, "", "b"}, {"Typing", 1, 6, "", "c"}},
                  {{"Typing", 1, 6, "", "c"}, {"Typing", 0, 5, "", "b"}, {"Typing", 0, 0, "", "a"}}},
        MergeCase{"TypingOverSelectionStartsRecordThenJoins",
                  {{"Typing", 0, 0, "", "a"}, {"Typing", 0, 1, "old", "b"}, {"Typing", 0, 2, "", "c"}},
                  {{"Typing", 0, 1, "old", "bc"}, {"Typing", 0, 0, "", "a"}}},
        MergeCase{"BackspaceNotJustBefore",
                  {{"Backspace", 0, 5, "f", ""}, {"Backspace", 0, 6, "g", ""}, {"Backspace", 0, 6, "h", ""},
                   {"Backspace", 1, 5, "i", ""}},
                  {{"Backspace", 1, 5, "i", ""}, {"Backspace", 0, 6, "h", ""}, {"Backspace", 0, 6, "g", ""},
                   {"Backspace", 0, 5, "f", ""}}},
        MergeCase{"BackspaceOfSelectionIsOwnStep",
                  {{"Backspace", 0, 5, "f", ""}, {"Backspace", 0, 4, "de", ""}, {"Backspace", 0, 3, "xy", ""}},
                  {{"Backspace", 0, 3, "xy", ""}, {"Backspace", 0, 4, "de", ""}, {"Backspace", 0, 5, "f", ""}}},
        MergeCase{"BackspaceOverSurrogatePairJoins",
                  {{"Backspace", 0, 4, "x", ""}, {"Backspace", 0, 2, "\xF0\x9F\x98\x80", ""},
                   {"Backspace", 0, 1, "a", ""}},
                  {{"Backspace", 0, 1, "a\xF0\x9F\x98\x80x", ""}}},
        MergeCase{"DeleteElsewhere",
                  {{"Delete", 0, 2, "c", ""}, {"Delete", 0, 3, "d", ""}, {"Delete", 1, 3, "e", ""}},
                  {{"Delete", 1, 3, "e", ""}, {"Delete", 0, 3, "d", ""}, {"Delete", 0, 2, "c", ""}}},
        MergeCase{"OtherNamesAlwaysPush",
                  {{"Paste", 0, 0, "", "p"}, {"Paste", 0, 1, "", "q"}, {"Drag (Move)", 0, 0, "p", "p"},
                   {"Drag (Move)", 0, 0, "p", "p"}, {"Drag (Copy)", 0, 0, "", "z"}, {"Cut", 0, 0, "z", ""}},
                  {{"Cut", 0, 0, "z", ""}, {"Drag (Copy)", 0, 0, "", "z"}, {"Drag (Move)", 0, 0, "p", "p"},
                   {"Drag (Move)", 0, 0, "p", "p"}, {"Paste", 0, 1, "", "q"}, {"Paste", 0, 0, "", "p"}}},
        MergeCase{"NothingToRecord",
                  {{"Typing", 0, 0, "", "a"}, {"", 0, 1, "", "b"}, {"Typing", 0, 1, "", ""},
                   {"Typing", 0, 1, "", nullptr}, {"Backspace", 0, 0, nullptr, ""}, {"Backspace", 0, 0, "", ""},
                   {"Delete", 0, 0, nullptr, ""}, {"Delete", 0, 0, "", ""}},
                  {{"Typing", 0, 0, "", "a"}}}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.Name); });

TEST(UndoController, NewOrResetControllerHasNothingToUndo)
{
    // A new controller, and one that has just been Reset, both offer "Can't Undo", and their
    // UndoAction reaches no target.
    TextTarget target;
    UndoController undo(&target);
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Can't Undo"));
    undo.UndoAction();
    EXPECT_TRUE(target.Received.empty());

    undo.RecordAction(&target, QStringLiteral("Paste"), 0, 0, QStringLiteral(""), 0, 0, QStringLiteral("x"));
    // The menu text is "Undo " followed by the action name of the newest record.
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Undo Paste"));
    undo.Reset();
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Can't Undo"));
    undo.UndoAction();
    EXPECT_TRUE(target.Received.empty());
}

TEST(UndoController, UndoRestoresTextStepByStep)
{
    TextTarget target;
    UndoController undo(&target);
    // Three backspaces at the end of "abcdef" leave "abc".
    target.Text = QStringLiteral("abc");
    undo.RecordAction(&target, QStringLiteral("Backspace"), 0, 5, QStringLiteral("f"), 0, 5, QStringLiteral(""));
    undo.RecordAction(&target, QStringLiteral("Backspace"), 0, 4, QStringLiteral("e"), 0, 4, QStringLiteral(""));
    undo.RecordAction(&target, QStringLiteral("Backspace"), 0, 3, QStringLiteral("d"), 0, 3, QStringLiteral(""));
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Undo Backspace"));
    // The three backspaces were joined into one record, so one undo restores "def" in front of
    // nothing and empties the stack.
    undo.UndoAction();
    EXPECT_EQ(target.Text, QStringLiteral("abcdef"));
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Can't Undo"));

    // "xy" typed at 0, then one backspace.
    target.Text = QStringLiteral("x");
    undo.RecordAction(&target, QStringLiteral("Typing"), 0, 0, QStringLiteral(""), 0, 0, QStringLiteral("x"));
    undo.RecordAction(&target, QStringLiteral("Typing"), 0, 1, QStringLiteral(""), 0, 1, QStringLiteral("y"));
    undo.RecordAction(&target, QStringLiteral("Backspace"), 0, 1, QStringLiteral("y"), 0, 1, QStringLiteral(""));
    // The backspace stays a record of its own, so the first undo restores only "y". Typing "xy" is
    // a second record, which the next undo removes, leaving an empty string.
    undo.UndoAction();
    EXPECT_EQ(target.Text, QStringLiteral("xy"));
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Undo Typing"));
    undo.UndoAction();
    EXPECT_EQ(target.Text, QString());
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Can't Undo"));
    // With the stack empty, UndoAction reaches no target, so Received still holds the three
    // records seen so far.
    undo.UndoAction();
    EXPECT_EQ(target.Received.size(), 3u);
}

// The record is used up even when the target throws. The exception reaches the caller, and
// afterwards the menu reads "Can't Undo", so a failed undo cannot be retried.
TEST(UndoController, FailingUndoStillUsesTheRecordUp)
{
    TextTarget target;
    target.Throw = true;
    UndoController undo(&target);
    undo.RecordAction(&target, QStringLiteral("Cut"), 0, 0, QStringLiteral("a"), 0, 0, QStringLiteral(""));
    EXPECT_THROW(undo.UndoAction(), std::runtime_error);
    EXPECT_EQ(undo.GetUndoMenuText(), QStringLiteral("Can't Undo"));
}

// Builds a document holding one run of the given text and boldness through StyledText, so UndoData
// can carry it as styled data.
std::shared_ptr<const QTextDocument> Styled(const QString &text, bool bold)
{
    auto document = std::make_shared<QTextDocument>();
    StyleRun run;
    run.Text = text;
    run.Bold = bold;
    StyledText::AppendStyleRun(*document, run);
    return document;
}

// Backspacing "c" at 2 and then "b" at 1 joins into one record. Its styled data lists "b" before
// "c", in text order rather than recording order, and each run keeps its own boldness.
TEST(UndoController, BackspaceRunKeepsStyleRunsInTextOrder)
{
    TextTarget target;
    UndoController undo(&target);
    auto removedLast = Styled(QStringLiteral("c"), false);
    undo.RecordAction(&target, QStringLiteral("Backspace"), 0, 2, UndoData(removedLast), 0, 0, QStringLiteral(""));
    undo.RecordAction(&target, QStringLiteral("Backspace"), 0, 1, UndoData(Styled(QStringLiteral("b"), true)), 0, 0,
                      QStringLiteral(""));
    undo.UndoAction();
    // Taken by value from the newest logged record, the one this undo produced.
    const UndoData joined = target.Received.back().GetOrigData();
    ASSERT_TRUE(joined.IsStyled());
    const QList<PlacedStyleRun> runs = StyledText::StyleRuns(*joined.Styled());
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].Run.Text, QStringLiteral("b"));
    EXPECT_TRUE(runs[0].Run.Bold);
    EXPECT_EQ(runs[1].Run.Text, QStringLiteral("c"));
    EXPECT_FALSE(runs[1].Run.Bold);
    // The caller's document is not changed by the join.
    EXPECT_EQ(StyledText::Text(*removedLast), QStringLiteral("c"));

    // Styled joined with plain gives plain text.
    undo.RecordAction(&target, QStringLiteral("Delete"), 0, 1, UndoData(Styled(QStringLiteral("x"), true)), 0, 0,
                      QStringLiteral(""));
    // Forward deletes append the later text after the earlier, giving "xy" at 1. Because one side
    // is plain, the joined record carries no style runs.
    undo.RecordAction(&target, QStringLiteral("Delete"), 0, 1, QStringLiteral("y"), 0, 0, QStringLiteral(""));
    undo.UndoAction();
    EXPECT_FALSE(target.Received.back().GetOrigData().IsStyled());
    EXPECT_EQ(target.Received.back().GetOrigData().Text(), QStringLiteral("xy"));
}

}
