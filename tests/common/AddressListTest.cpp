/*
 * Tests AddressList's handling of a header's address list. Mailboxes splits it into single
 * mailboxes, opening groups into their members; Address takes the address out of one mailbox;
 * Pieces cuts the raw text only at separating commas; and QuotedName quotes a display name. Each
 * listed case is checked all three ways. The second test feeds QuotedName's output back through
 * Mailboxes and Address, to show that a quoted name reads back as one mailbox.
 */
#include "common/AddressList.h"

#include <gtest/gtest.h>

namespace {

// Lists as RFC 5322 (3.4, A.1.2, A.1.3) writes them, each with the mailboxes it holds and the
// address of each.
TEST(AddressListTest, SplitsListsAsRFC5322WritesThem)
{
    // Each case gives the raw list, the mailboxes it must split into and, index for index, the
    // address of each mailbox.
    struct Case {
        const char *name;
        const char *list;
        QStringList mailboxes;
        QStringList addresses;
    };
    // Where no rule applies, an entry comes back whole as both mailbox and address, as in the
    // unnamed-group, folded-header and unclosed-quote cases. Empty entries between commas are
    // kept, but a list of spaces alone gives none.
    const Case cases[] = {
        {"plain addresses", "a@x.org,b@y.org , c@z.org", {"a@x.org", "b@y.org", "c@z.org"},
         {"a@x.org", "b@y.org", "c@z.org"}},
        {"comma in a quoted name", "\"Roe, Richard\" <r@example.com>, ann@x.org",
         {"\"Roe, Richard\" <r@example.com>", "ann@x.org"}, {"r@example.com", "ann@x.org"}},
        {"escaped quote and comma in a quoted name", "\"Roe \\\", R\" <r@example.com>",
         {"\"Roe \\\", R\" <r@example.com>"}, {"r@example.com"}},
        {"brackets and separators in a quoted name", "\"a <b>, c;d:\" <e@x.org>", {"\"a <b>, c;d:\" <e@x.org>"},
         {"e@x.org"}},
        {"comma in a comment", "Pete(A nice \\) chap, really) <pete(his account)@silly.test(his host)>",
         {"Pete(A nice \\) chap, really) <pete(his account)@silly.test(his host)>"},
         {"pete@silly.test"}},
        {"address with a comment after it", "jdoe@example.org (Doe, John), b@y.org",
         {"jdoe@example.org (Doe, John)", "b@y.org"}, {"jdoe@example.org", "b@y.org"}},
        {"nested comment", "a@x.org (one (two, three) four)", {"a@x.org (one (two, three) four)"}, {"a@x.org"}},
        {"old source route in brackets", "Bob <@relay.test,@other.test:bob@y.org>, c@z.org",
         {"Bob <@relay.test,@other.test:bob@y.org>", "c@z.org"}, {"@relay.test,@other.test:bob@y.org", "c@z.org"}},
        {"quoted local part with a comma", "\"a,b\"@x.org, c@z.org", {"\"a,b\"@x.org", "c@z.org"},
         {"\"a,b\"@x.org", "c@z.org"}},
        {"group and a mailbox after it", "A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;, Mary <mary@x.test>",
         {"Ed Jones <c@a.test>", "joe@where.test", "John <jdoe@one.test>", "Mary <mary@x.test>"},
         {"c@a.test", "joe@where.test", "jdoe@one.test", "mary@x.test"}},
        {"empty group", "Undisclosed recipients:;", {}, {}},
        {"no group without a name, or with a name on two lines", ": a@x.org;, b@y.org\r\nBcc: c@z.org",
         {": a@x.org;", "b@y.org\r\nBcc: c@z.org"}, {": a@x.org;", "b@y.org\r\nBcc: c@z.org"}},
        {"group with a quoted name holding a colon", "\"Team: North\": a@x.org;", {"a@x.org"}, {"a@x.org"}},
        {"unquoted name with a comma is two entries", "Doe, John <j@example.org>", {"Doe", "John <j@example.org>"},
         {"Doe", "j@example.org"}},
        {"empty entries outside a group are kept", "a@x.org, ,b@y.org,", {"a@x.org", "", "b@y.org", ""},
         {"a@x.org", "", "b@y.org", ""}},
        {"blank", "  ", {}, {}},
        {"unclosed quote keeps the rest", "\"Roe, R <r@x.org>, b@y.org", {"\"Roe, R <r@x.org>, b@y.org"},
         {"\"Roe, R <r@x.org>, b@y.org"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Mailboxes trims the spaces around each entry, as the first case, with a space before a
        // comma, shows.
        const QStringList mailboxes = AddressList::Mailboxes(QString::fromUtf8(c.list));
        EXPECT_EQ(mailboxes, c.mailboxes);
        QStringList addresses;
        for (const QString &mailbox : mailboxes)
            addresses.append(AddressList::Address(mailbox));
        EXPECT_EQ(addresses, c.addresses);
        // Cut only where addresses are separated, and nothing lost.
        EXPECT_EQ(AddressList::Pieces(QString::fromUtf8(c.list)).join(QLatin1Char(',')), QString::fromUtf8(c.list));
    }
    // At a group Pieces differs from Mailboxes: it keeps the group name, the leading space and the
    // closing semicolon, and cuts at the comma inside the group, so joining still rebuilds the
    // input.
    EXPECT_EQ(AddressList::Pieces(QStringLiteral("\"R, R\" <r@x.org>,G: a@b.c, d@e.f;")),
              (QStringList{"\"R, R\" <r@x.org>", "G: a@b.c", " d@e.f;"}));
}

TEST(AddressListTest, QuotesANameOnlyWhereItWouldNotReadBack)
{
    // A name that needs no quotes comes back as is. One holding a comma, quote or backslash is
    // wrapped in quotes, with its inner quotes and backslashes escaped. A name already quoted
    // whole stays as it is, but one whose quotes do not enclose all of it is quoted again.
    const struct {
        const char *name;
        const char *quoted;
    } cases[] = {
        {"John Doe", "John Doe"},
        {"J. Doe", "J. Doe"},
        {"Doe, John", "\"Doe, John\""},
        {"Doe \"JD\" John", "\"Doe \\\"JD\\\" John\""},
        {"a\\b <x>", "\"a\\\\b <x>\""},
        {"\"Already, quoted\"", "\"Already, quoted\""},
        {"\"half\" quoted, name\"", "\"\\\"half\\\" quoted, name\\\"\""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString quoted = AddressList::QuotedName(QString::fromUtf8(c.name));
        EXPECT_EQ(quoted, QString::fromUtf8(c.quoted));
        // The quoted name and an address read back as one mailbox of that address.
        const QStringList back = AddressList::Mailboxes(quoted + QStringLiteral(" <n@x.org>"));
        // ASSERT ends the case here, so first is never called on an empty list.
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(AddressList::Address(back.first()), QStringLiteral("n@x.org"));
    }
}

} // namespace
