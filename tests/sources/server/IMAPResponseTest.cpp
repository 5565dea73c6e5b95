/*
 * Tests two things. IMAPResponse parses one raw server reply into its kind, tag, status, text,
 * LIST mailbox name, EXISTS count, FETCH items and flags, and COPYUID source sets.
 * IMAPResponseParser cuts a byte stream into such replies. Most tests are tables: each wire line
 * goes to the IMAPResponse constructor, and the getter's return value and output argument are
 * compared with the row. Output arguments are filled beforehand, so a getter that returns false
 * must be seen to leave them untouched. Parser tests append bytes in pieces, drain TakeResponse
 * until it returns false, and check the bounds from ReplyLimits on lines, literals and read-ahead.
 */
#include "sources/server/IMAPResponse.h"
#include "sources/server/IMAPResponseParser.h"
#include "sources/server/ReplyLimits.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

// Test names show the wire line, its line ends spelled out.
std::string Printable(const char *wire)
{
    // Each CR and LF becomes a visible backslash escape, so "A\r\n" shows as A\r\n in test names
    // and failure output.
    return QByteArray(wire).replace("\r", "\\r").replace("\n", "\\n").toStdString();
}

// Rows the getter rejects expect "unchanged", the value the test puts into the name before the
// call.
struct ListRow {
    const char *wire;
    bool isList;
    const char *name;
};
// gtest finds this overload by argument-dependent lookup and prints the row as its escaped wire
// line instead of raw bytes.
void PrintTo(const ListRow &row, std::ostream *out) { *out << Printable(row.wire); }

class IMAPListLine : public ::testing::TestWithParam<ListRow> {};

TEST_P(IMAPListLine, GivesTheMailboxName)
{
    const ListRow row = GetParam();
    // Filled before the call so that a rejected line can be seen to leave the name as it was.
    QString name = QStringLiteral("unchanged");
    EXPECT_EQ(IMAPResponse(row.wire).GetListMailboxName(name), row.isList) << row.wire;
    EXPECT_EQ(name, QString::fromUtf8(row.name)) << row.wire;
}

// Accepted rows cover an atom, a lowercase command, quoted strings with escaped quote and
// backslash, a literal whose 10 bytes hold a CRLF, a name kept exactly as sent, and a comma inside
// a name. LSUB, a missing name, an unterminated quote and a tagged completion are rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, IMAPListLine,
    ::testing::Values(ListRow{"* LIST (\\HasNoChildren) \"/\" INBOX\r\n", true, "INBOX"},
                      ListRow{"* list () \".\" \"Sent Items\"\r\n", true, "Sent Items"},
                      ListRow{"* LIST (\\Noselect \\HasChildren) NIL \"a \\\"q\\\" b\\\\c\"\r\n", true, "a \"q\" b\\c"},
                      ListRow{"* LIST () \"/\" {10}\r\nTwo\r\nLines\r\n", true, "Two\r\nLines"},
                      ListRow{"* LIST () \"/\" &AMk-t&AOk-\r\n", true, "&AMk-t&AOk-"},
                      ListRow{"* LIST (\\HasNoChildren) \"/\" \"Archive,2026\"\r\n", true, "Archive,2026"},
                      ListRow{"* LSUB () \"/\" INBOX\r\n", false, "unchanged"},
                      ListRow{"* LIST () \"/\"\r\n", false, "unchanged"},
                      ListRow{"* LIST () \"/\" \"unterminated\r\n", false, "unchanged"},
                      ListRow{"A0002 OK LIST completed\r\n", false, "unchanged"}));

// The count is -1 for each line that is not an untagged numeric EXISTS.
struct ExistsRow {
    const char *wire;
    qint64 count;
};
void PrintTo(const ExistsRow &row, std::ostream *out) { *out << Printable(row.wire); }

class IMAPExistsLine : public ::testing::TestWithParam<ExistsRow> {};

TEST_P(IMAPExistsLine, GivesTheCount)
{
    // RECENT, EXISTS inside response text, EXISTS inside a FLAGS list and a non-numeric count all
    // give -1.
    EXPECT_EQ(IMAPResponse(GetParam().wire).GetExistsCount(), GetParam().count) << GetParam().wire;
}

INSTANTIATE_TEST_SUITE_P(Table, IMAPExistsLine,
                         ::testing::Values(ExistsRow{"* 23 EXISTS\r\n", 23}, ExistsRow{"* 0 exists\r\n", 0},
                                           ExistsRow{"* 4 RECENT\r\n", -1},
                                           ExistsRow{"* OK [UIDVALIDITY 3] EXISTS soon\r\n", -1},
                                           ExistsRow{"* FLAGS (\\Seen EXISTS)\r\n", -1},
                                           ExistsRow{"* x EXISTS\r\n", -1}));

// The number is the message sequence number the getter reports through its pointer argument.
struct FetchRow {
    const char *wire;
    const char *item;
    bool found;
    QByteArray value;
    qint64 number;
};
void PrintTo(const FetchRow &row, std::ostream *out) { *out << Printable(row.wire) << " " << row.item; }

class IMAPFetchLine : public ::testing::TestWithParam<FetchRow> {};

TEST_P(IMAPFetchLine, GivesTheItem)
{
    const FetchRow row = GetParam();
    QByteArray value = "unchanged";
    // Both values start as sentinels because a miss must write neither of them.
    qint64 number = -1;
    EXPECT_EQ(IMAPResponse(row.wire).GetFetchItem(row.item, value, &number), row.found) << row.wire;
    EXPECT_EQ(value, row.found ? row.value : QByteArray("unchanged")) << row.wire;
    EXPECT_EQ(number, row.found ? row.number : -1) << row.wire;
}

// Item names match case-insensitively, and literal bytes are taken by their count. So in the
// 18-byte literal, "A0004 OK done\r\n)\r\n" (13+2+1+2), the completion-like line and the ")" stay
// data. Nested parentheses in FLAGS are skipped, and words inside a literal are never taken for
// items. An empty quoted string gives an empty array, while NIL gives a null one. A literal
// announced at 30 bytes with fewer present is not found, and a non-FETCH line is never searched.
INSTANTIATE_TEST_SUITE_P(
    Table, IMAPFetchLine,
    ::testing::Values(
        FetchRow{"* 3 FETCH (RFC822.SIZE 2345)\r\n", "RFC822.SIZE", true, "2345", 3},
        FetchRow{"* 3 FETCH (UID 7 RFC822.SIZE 512)\r\n", "rfc822.size", true, "512", 3},
        FetchRow{"* 3 FETCH (UID 7)\r\n", "RFC822.SIZE", false, {}, 3},
        FetchRow{"* 7 FETCH (BODY[] {11}\r\nA: b\r\n\r\nxyz)\r\n", "BODY[]", true, "A: b\r\n\r\nxyz", 7},
        // A body line that looks like the end of the reply stays data.
        FetchRow{"* 7 FETCH (BODY[TEXT] {18}\r\nA0004 OK done\r\n)\r\n)\r\n", "BODY[TEXT]", true,
                 "A0004 OK done\r\n)\r\n", 7},
        FetchRow{"* 7 FETCH (FLAGS (\\Seen (x)) BODY[HEADER] {4}\r\nX: y UID 9)\r\n", "BODY[HEADER]", true,
                 "X: y", 7},
        FetchRow{"* 7 FETCH (BODY[] {3}\r\nabc FLAGS (\\Deleted))\r\n", "FLAGS", false, {}, 7},
        FetchRow{"* 7 FETCH (BODY[TEXT] \"\")\r\n", "BODY[TEXT]", true, QByteArray(""), 7},
        FetchRow{"* 7 FETCH (BODY[TEXT] NIL)\r\n", "BODY[TEXT]", true, QByteArray(), 7},
        FetchRow{"* 7 FETCH (BODY[TEXT] \"say \\\"hi\\\"\")\r\n", "BODY[TEXT]", true, "say \"hi\"", 7},
        FetchRow{"* 7 FETCH (BODY[] {30}\r\nshort)\r\n", "BODY[]", false, {}, 7},
        FetchRow{"* 7 EXPUNGE\r\n", "BODY[]", false, {}, 7}));

// The \Deleted flag a stopped run left, wherever FLAGS stands among the items.
TEST(IMAPResponse, FindsAFlagOfAFetch)
{
    // The flag matches case-insensitively but only inside a FETCH's FLAGS list. The same word
    // inside a literal, in an untagged FLAGS response or in a PERMANENTFLAGS code does not count.
    const struct {
        const char *wire;
        bool deleted;
    } rows[] = {
        {"* 3 FETCH (UID 13 FLAGS (\\Seen \\Deleted))\r\n", true},
        {"* 3 FETCH (FLAGS (\\deleted) UID 13)\r\n", true},
        {"* 3 FETCH (UID 13 FLAGS (\\Seen \\Flagged))\r\n", false},
        {"* 3 FETCH (UID 13 FLAGS ())\r\n", false},
        {"* 3 FETCH (BODY[HEADER] {19}\r\nX-Flags: \\Deleted\r\n\r\n UID 13)\r\n", false},
        {"* FLAGS (\\Answered \\Deleted)\r\n", false},
        {"* OK [PERMANENTFLAGS (\\Deleted \\*)] ok\r\n", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(IMAPResponse(row.wire).HasFetchFlag("\\Deleted"), row.deleted) << row.wire;
}

// What a move or copy answer names as copied: the source set of COPYUID on an OK, tagged or not,
// its ranges either way round; nothing from any other answer or a code that is not well formed
// (Microsoft 365's without sets, Exchange's of UIDVALIDITY 0, the two sets of different sizes).
TEST(IMAPResponse, GivesTheUidsACopyNamed)
{
    using Ranges = QList<IMAPResponse::UidRange>;
    // Ranges come back in source order, and a reversed range is turned around, so 13:11 gives {11,
    // 13}. 4294967295 is the largest UID accepted and one more is refused. The two sets must name
    // the same number of UIDs: 11:13 names three but 7:8 only two, so that row is refused. A NO
    // status, another code, a missing bracket, UID 0, "*", an empty element and a sign are also
    // refused.
    const struct {
        const char *wire;
        bool named;
        Ranges ranges;
    } rows[] = {
        {"A0006 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n", true, {{304, 304}, {319, 320}}},
        {"* OK [copyuid 5 13,11 1:2] Moved\r\n", true, {{13, 13}, {11, 11}}},
        {"A0006 ok [COPYUID 5 13:11 3:1]\r\n", true, {{11, 13}}},
        {"* OK [COPYUID 5 4294967295 1] x\r\n", true, {{4294967295, 4294967295}}},
        {"A0006 NO [COPYUID 5 13 1] x\r\n", false, {}},
        {"* OK [APPENDUID 5 13] x\r\n", false, {}},
        {"* OK COPYUID 5 13 1\r\n", false, {}},
        {"* OK [COPYUID 5 13] x\r\n", false, {}},
        {"* OK [COPYUID 0 13 1] x\r\n", false, {}},
        {"* OK [COPYUID 983  ]\r\n", false, {}},
        {"A0006 OK [COPYUID 0 35 41] UID COPY completed\r\n", false, {}},
        {"* OK [COPYUID 5 11:13 7:8] x\r\n", false, {}},
        {"* OK [COPYUID 5 11,12 7:9] x\r\n", false, {}},
        {"* OK [COPYUID 5 0 1] x\r\n", false, {}},
        {"* OK [COPYUID 5 1:* 1:3] x\r\n", false, {}},
        {"* OK [COPYUID 5 11,,13 1:2] x\r\n", false, {}},
        {"* OK [COPYUID 5 +13 1] x\r\n", false, {}},
        {"* OK [COPYUID 5 4294967296 1] x\r\n", false, {}},
        {"* OK [COPYUID 5 13 1\r\n", false, {}},
        {"* 3 EXPUNGE\r\n", false, {}},
    };
    for (const auto &row : rows) {
        // Starts as {7, 7}: a rejected line must keep it, and an accepted one must replace it
        // rather than append to it.
        Ranges ranges{{7, 7}};
        EXPECT_EQ(IMAPResponse(row.wire).GetCopiedUids(ranges), row.named) << row.wire;
        EXPECT_EQ(ranges, row.named ? row.ranges : Ranges({{7, 7}})) << row.wire;
    }
}

TEST(IMAPResponse, SplitsTagStatusAndText)
{
    // The tag and status come back as sent, lowercase included. The text is everything after the
    // status, without the line end.
    const IMAPResponse no("a0003 no [ALERT] Mailbox is full\r\n");
    EXPECT_EQ(no.GetKind(), IMAPResponse::Tagged);
    EXPECT_EQ(no.GetTag(), "a0003");
    EXPECT_EQ(no.GetStatus(), "no");
    EXPECT_EQ(no.GetText(), QStringLiteral("[ALERT] Mailbox is full"));
    EXPECT_EQ(IMAPResponse("* OK ready\r\n").GetKind(), IMAPResponse::Untagged);
    EXPECT_EQ(IMAPResponse("+ go ahead\r\n").GetKind(), IMAPResponse::Continuation);
    // With nothing after the status the text is null, and a line holding only a tag has a null
    // status.
    EXPECT_EQ(IMAPResponse("A0001 OK\r\n").GetText(), QString());
    EXPECT_EQ(IMAPResponse("A0001\r\n").GetStatus(), QByteArray());
}

// The stream is cut into responses whatever the delivery boundaries are.
TEST(IMAPResponseParser, CutsResponsesAtEveryDeliverySplit)
{
    // The literal's 14 bytes hold a line shaped like a tagged completion, which must stay inside
    // the FETCH response.
    const QByteArray stream = "* 2 EXISTS\r\n* 1 FETCH (BODY[] {14}\r\nL1\r\nA1 OK x\r\n)\r\nA1 OK done\r\n";
    const QList<QByteArray> expected{"* 2 EXISTS\r\n", "* 1 FETCH (BODY[] {14}\r\nL1\r\nA1 OK x\r\n)\r\n",
                                     "A1 OK done\r\n"};
    // Every cut from 0 to the full size, both empty halves included, uses a fresh parser. Draining
    // after the first half checks that no response comes out early or twice.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        IMAPResponseParser parser;
        QList<QByteArray> got;
        IMAPResponse response;
        parser.Append(stream.left(split));
        while (parser.TakeResponse(response))
            got.append(response.GetRaw());
        parser.Append(stream.mid(split));
        while (parser.TakeResponse(response))
            got.append(response.GetRaw());
        EXPECT_EQ(got, expected) << "split at " << split;
        // After all three responses are taken, no bytes remain buffered.
        EXPECT_TRUE(parser.IsEmpty());
    }
}

// Bytes read straight into the buffer count only as far as the read got; a failed read adds none.
TEST(IMAPResponseParser, KeepsOnlyTheBytesAReadDelivered)
{
    IMAPResponseParser parser;
    IMAPResponse response;
    // Each reader copies at most count bytes into the parser's buffer and returns how many it
    // copied. When given no bytes it returns -1, standing for a failed read.
    const auto reading = [](QByteArray bytes) {
        return [bytes](char *to, qint64 count) {
            const qint64 n = qMin<qint64>(count, bytes.size());
            std::copy_n(bytes.constData(), n, to);
            return bytes.isEmpty() ? qint64(-1) : n;
        };
    };
    EXPECT_EQ(parser.AppendRead(64, reading("* 2 EXI")), 7);
    // A failed read leaves the buffer as it was and reports 0 bytes added.
    EXPECT_EQ(parser.AppendRead(64, reading(QByteArray())), 0);
    EXPECT_FALSE(parser.TakeResponse(response));
    // Only 5 bytes may be read, so "STS\r\n" completes the EXISTS line and "A1 OK" is never taken
    // in; hence IsEmpty afterwards.
    EXPECT_EQ(parser.AppendRead(5, reading("STS\r\nA1 OK")), 5);
    ASSERT_TRUE(parser.TakeResponse(response));
    EXPECT_EQ(response.GetRaw(), "* 2 EXISTS\r\n");
    EXPECT_TRUE(parser.IsEmpty());
}

TEST(IMAPResponseParser, KeepsAnIncompleteLineOrLiteral)
{
    IMAPResponseParser parser;
    IMAPResponse response;
    EXPECT_EQ(parser.Missing(), 0) << "nothing is awaited before a literal is announced";
    parser.Append("* 1 FETCH (BODY[] {5}\r\nab");
    EXPECT_FALSE(parser.TakeResponse(response));
    // Nothing can be complete before the literal and a line end after it have come.
    EXPECT_FALSE(parser.CanComplete());
    // Missing counts the literal bytes still due plus one byte after them. Five are announced and
    // "ab" came, so 3 + 1 = 4.
    EXPECT_EQ(parser.Missing(), 4);
    parser.Append("cde");
    EXPECT_FALSE(parser.CanComplete());
    // After "cde" the literal is whole, and 0 + 1 = 1 byte is still awaited.
    EXPECT_EQ(parser.Missing(), 1);
    parser.Append(")");
    EXPECT_TRUE(parser.CanComplete());
    EXPECT_EQ(parser.Missing(), 0);
    // A byte past the literal makes CanComplete true, yet the response is only taken once its line
    // end arrives.
    EXPECT_FALSE(parser.TakeResponse(response));
    EXPECT_TRUE(parser.CanComplete());
    parser.Append("\n");
    ASSERT_TRUE(parser.TakeResponse(response));
    EXPECT_EQ(response.GetRaw(), "* 1 FETCH (BODY[] {5}\r\nabcde)\n");
    // A bare LF ends a line as well.
    parser.Append("A1 OK x\n");
    ASSERT_TRUE(parser.TakeResponse(response));
    EXPECT_EQ(response.GetStatus(), "OK");
}


// However large a literal is said to be, the client is asked to read it in bounded steps; one
// larger than any message is refused, and so is a line that does not end. A refused buffer
// gives no response, whatever comes after.
TEST(IMAPResponseParser, BoundsWhatAServerMayAnnounce)
{
    // Each literal announces the given size but sends only 2 bytes.
    const auto literal = [](qint64 size) { return "* 1 FETCH (BODY[] {" + QByteArray::number(size) + "}\r\nab"; };
    struct Row {
        const char *what;
        QByteArray bytes;
        bool overrun;
    };
    // "* " plus kLine - 2 bytes is exactly kLine bytes without a line end, and one byte more
    // overruns. In the last row the line limit counts from after the 2-byte literal.
    const Row rows[] = {
        {"literal of a whole message", literal(ReplyLimits::kMessage), false},
        {"literal a byte larger", literal(ReplyLimits::kMessage + 1), true},
        {"literal of 100 GB", literal(100000000000), true},
        {"line as long as allowed", "* " + QByteArray(ReplyLimits::kLine - 2, 'x'), false},
        {"line a byte longer", "* " + QByteArray(ReplyLimits::kLine - 1, 'x'), true},
        {"line after a literal a byte too long", "* 1 FETCH (BODY[] {2}\r\nab" + QByteArray(ReplyLimits::kLine + 1, 'x'), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        IMAPResponseParser parser;
        IMAPResponse response;
        parser.Append(row.bytes);
        EXPECT_FALSE(parser.TakeResponse(response));
        EXPECT_EQ(parser.IsOverrun(), row.overrun);
        // However large the announced literal, the parser never asks for more than one read-ahead
        // step.
        EXPECT_LE(parser.Missing(), ReplyLimits::kReadAhead);
        parser.Append(")\r\nA1 OK done\r\n");
        // Once overrun, even a completed reply gives no response until Clear, which also resets
        // the overrun flag.
        if (row.overrun) {
            EXPECT_FALSE(parser.TakeResponse(response));
            parser.Clear();
            EXPECT_FALSE(parser.IsOverrun());
        }
    }
}

// A long literal is awaited a step at a time: the reader is woken after each step, and each
// read stays within one step.
TEST(IMAPResponseParser, LongLiteralIsAwaitedInSteps)
{
    IMAPResponseParser parser;
    IMAPResponse response;
    // Two full steps plus 10 bytes, so the literal needs at least three reads.
    const qint64 size = 2 * ReplyLimits::kReadAhead + 10;
    parser.Append("* 1 FETCH (BODY[] {" + QByteArray::number(size) + "}\r\n");
    qint64 received = 0;
    while (received < size) {
        EXPECT_FALSE(parser.TakeResponse(response));
        const qsizetype missing = parser.Missing();
        ASSERT_GT(missing, 0);
        ASSERT_LE(missing, ReplyLimits::kReadAhead);
        // Each piece stays within the step the parser asked for and never goes past the literal's
        // end.
        const qint64 piece = qMin<qint64>(missing, size - received);
        parser.Append(QByteArray(piece, 'm'));
        received += piece;
        // Before the last literal byte arrives, CanComplete is true after every step so the reader
        // is woken. Once the literal is whole, no byte after it has come yet, so it may be false.
        EXPECT_TRUE(parser.CanComplete() || received == size);
    }
    parser.Append(")\r\n");
    ASSERT_TRUE(parser.TakeResponse(response));
    QByteArray value;
    ASSERT_TRUE(response.GetFetchItem("BODY[]", value));
    // The whole literal, all steps joined, is the item's value.
    EXPECT_EQ(value.size(), size);
}

}
