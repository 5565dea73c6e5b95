#include "sources/server/ExtdPOP3SecureSocket.h"
#include "sources/server/POP3ReplyReader.h"
#include "sources/server/ReplyLimits.h"

#include <gtest/gtest.h>

// Bytes in, replies out: how the reader cuts status lines and data blocks.
TEST(POP3ReplyReaderTest, CutsRepliesOutOfBytes)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool multiLine;
        bool complete;
        bool positive;
        QByteArray status;
        QByteArray data;
    };
    const Case cases[] = {
        {"single line", "+OK ready\r\n", false, true, true, "+OK ready", ""},
        {"negative", "-ERR no such message\r\n", false, true, false, "-ERR no such message", ""},
        {"no line end yet", "+OK rea", false, false, false, "", ""},
        {"data block", "+OK\r\na\r\nb\r\n.\r\n", true, true, true, "+OK", "a\r\nb\r\n"},
        {"dot-stuffing undone", "+OK\r\n..a\r\n.\r\n", true, true, true, "+OK", ".a\r\n"},
        {"stuffed lines between plain ones", "+OK\r\nab\r\n..c\r\nd\r\n...\r\n..\r\ne\r\n.\r\n", true, true, true, "+OK",
         "ab\r\n.c\r\nd\r\n..\r\n.\r\ne\r\n"},
        {"a dot inside a line is data", "+OK\r\nx.\r\n.x\r\n.\r\n", true, true, true, "+OK", "x.\r\nx\r\n"},
        {"block not ended", "+OK\r\na\r\n.", true, false, false, "", ""},
        {"negative reply has no block", "-ERR gone\r\n", true, true, false, "-ERR gone", ""},
        {"bare LF line ends", "+OK\na\n.\n", true, true, true, "+OK", "a\n"},
        {"empty block", "+OK 0 messages\r\n.\r\n", true, true, true, "+OK 0 messages", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        POP3ReplyReader reader;
        reader.Append(c.bytes);
        const std::optional<POP3Reply> reply = reader.Take(c.multiLine);
        ASSERT_EQ(reply.has_value(), c.complete);
        if (!reply)
            continue;
        EXPECT_EQ(reply->Positive, c.positive);
        EXPECT_EQ(reply->StatusLine, c.status);
        EXPECT_EQ(reply->Data, c.data);
        EXPECT_EQ(reader.Pending(), 0);
    }
}

TEST(POP3ReplyReaderTest, ReplyArrivingInPiecesAndTwoInOneRead)
{
    POP3ReplyReader reader;
    const QByteArray whole = "+OK 9 octets\r\nSubject: x\r\n\r\n..\r\nend\r\n.\r\n+OK next\r\n";
    // Byte by byte: nothing until the final "." line, and the scan does not lose its place.
    qsizetype at = 0;
    std::optional<POP3Reply> reply;
    for (; at < whole.size() && !reply; ++at) {
        reader.Append(whole.mid(at, 1));
        reply = reader.Take(true);
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Data, "Subject: x\r\n\r\n.\r\nend\r\n");
    reader.Append(whole.mid(at));
    const std::optional<POP3Reply> next = reader.Take(false);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->StatusLine, "+OK next");
}

// Every line after the login answers a command: one that does not start with "+OK" or "-ERR" is
// the rest of something else (a message a lone "." cut short), and so is anything but "-ERR"
// (why a server closes) while no reply is due. A line is judged once its start shows it.
TEST(POP3ReplyReaderTest, TellsWhatIsNoStatusLine)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool replyDue;
        bool outOfStep;
    };
    const Case cases[] = {
        {"positive", "+OK 120 octets\r\n", true, false},
        {"negative", "-ERR no such message\r\n", true, false},
        {"lower case", "+ok\r\n", true, false},
        {"no line end yet, a start of a status", "-E", true, false},
        {"no line end yet, a status", "+OK 12", true, false},
        {"nothing", "", true, false},
        {"a body line", "Total: 25.00\r\n", true, true},
        {"a stuffed dot", "..\r\n", true, true},
        {"a signature line", "-- \r\n", true, true},
        {"a plus alone", "+ go ahead\r\n", true, true},
        {"no line end yet, no status", "Thank y", true, true},
        {"a server closing, no reply due", "-ERR Disconnected for inactivity.\r\n", false, false},
        {"positive, no reply due", "+OK\r\n", false, true},
        {"a body line, no reply due", "rest\r\n", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        POP3ReplyReader reader;
        reader.Append(c.bytes);
        EXPECT_EQ(reader.HoldsOutOfStep(c.replyDue), c.outOfStep);
        if (!c.replyDue || !c.bytes.endsWith('\n'))
            continue;
        // Taken, such a line has no data block after it, even where one would follow "+OK".
        reader.Append("a\r\n.\r\n");
        const std::optional<POP3Reply> reply = reader.Take(true);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->OutOfStep, c.outOfStep);
        EXPECT_EQ(reply->StatusLine, c.bytes.chopped(2));
        EXPECT_EQ(reader.Pending(), c.outOfStep || !reply->Positive ? 6 : 0);
    }
}

// A reply without end (a status line, a data block, or anything sent while no command waits)
// is refused once it passes what one reply may hold; the reader then gives nothing more.
TEST(POP3ReplyReaderTest, ReplyWithoutEndIsRefusedAtTheLimit)
{
    constexpr qsizetype kData = 1000;
    struct Case {
        const char *name;
        QByteArray bytes;
        bool multiLine;
        bool taken; // Take is asked (a command waits)
        bool overrun;
    };
    const Case cases[] = {
        {"status line as long as allowed", QByteArray(ReplyLimits::kLine, 'x'), false, true, false},
        {"status line a byte longer", QByteArray(ReplyLimits::kLine + 1, 'x'), false, true, true},
        {"data block as long as allowed", "+OK\r\n" + QByteArray(kData, 'x'), true, true, false},
        {"data block a byte longer", "+OK\r\n" + QByteArray(kData + 1, 'x'), true, true, true},
        {"data lines a byte longer", "+OK\r\n" + QByteArray(kData / 2, 'x') + "\r\n" + QByteArray(kData / 2 - 1, 'y'),
         true, true, true},
        {"nothing asked, less than a status line and a block", QByteArray(ReplyLimits::kLine + kData - 16, 'x'), false,
         false, false},
        {"nothing asked, a byte more", QByteArray(ReplyLimits::kLine + kData + 1, 'x'), false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        POP3ReplyReader reader(kData);
        reader.Append(c.bytes);
        if (c.taken) {
            EXPECT_FALSE(reader.Take(c.multiLine).has_value());
        }
        EXPECT_EQ(reader.IsOverrun(), c.overrun);
        reader.Append("\r\n.\r\n+OK\r\n");
        EXPECT_EQ(reader.Take(c.multiLine).has_value(), !c.overrun);
    }
}

// A listing line is a message number, one blank and the size; what follows the size after a
// blank is the server's own (RFC 1939). Every other line between the status line and the final
// "." is told, however it ends.
TEST(POP3ReplyReaderTest, ListEntries)
{
    struct Case {
        const char *name;
        QByteArray reply;
        QList<qint32> numbers;
        QList<qint32> sizes;
        QByteArrayList unreadable;
    };
    const Case cases[] = {
        {"plain", "+OK 2 messages:\r\n1 120\r\n2 450\r\n.\r\n", {2, 1, 2}, {0, 120, 450}, {}},
        {"empty mailbox", "+OK 0 messages:\r\n.\r\n", {0}, {0}, {}},
        {"more after the size", "+OK\r\n2 450 extra\r\n3 12 (flagged) x\r\n4 40 \r\n5 50\tdone\r\n.\r\n", {4, 2, 3, 4, 5},
         {0, 450, 12, 40, 50}, {}},
        {"a tab between", "+OK\r\n7\t9\r\n.\r\n", {1, 7}, {0, 9}, {}},
        {"CR or LF alone", "+OK\r4 40\n5 50 more\r.", {2, 4, 5}, {0, 40, 50}, {}},
        {"LF alone, no final line end", "+OK\n6 60\n.", {1, 6}, {0, 60}, {}},
        {"size 0", "+OK\r\n3 0\r\n.\r\n", {1, 3}, {0, 0}, {}},
        {"lines that name no message", "+OK\r\n0 300\r\n3  450\r\n8 \r\n9\r\n 5 50\r\n6 60x\r\nsix 60\r\n\r\n"
                                       "99999999999 1\r\n2 99999999999\r\n.\r\n3 450\r\n.\r\n",
         {1, 3}, {0, 450},
         {"0 300", "3  450", "8 ", "9", " 5 50", "6 60x", "six 60", "", "99999999999 1", "2 99999999999", "."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<qint32> numbers;
        QList<qint32> sizes;
        EXPECT_EQ(ExtdPOP3SecureSocket::ReadMessageList(c.reply, numbers, sizes), c.unreadable);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(sizes, c.sizes);
    }
}
