/*
 * Checks how a message splits its text into header block and body, and how line ends of each form
 * become one. It also checks how headers, attributes and display headers are read, and how invalid
 * UTF-8 and a source's own encoding are handled. Other tests cover how a body left at a FakeSource
 * is fetched once, fetched again after a failure, and how the source's hook rewrites the header
 * block. Messages come from the Message helper or from EmailProbe given raw bytes, and their raw
 * and parsed views are compared.
 */
#include "EmailTestSupport.h"

#include <random>

namespace {

using EmailMessageTest = EmailTest;

TEST_F(EmailMessageTest, SplitsHeaderBlockFromBodyAtFirstEmptyLine)
{
    struct Case {
        const char *name;
        const char *text;
        const char *rawHeaders;
        const char *rawBody;
    };
    // The split is at the first empty line, and with none all text is header. A single leading
    // line end is trimmed, but two make everything body. The raw views use CR as the line end, as
    // in "Subject: Hi\rFrom: a@b". Empty lines and blanks before the body are dropped, while a
    // line of spaces inside the headers is no empty line.
    const Case cases[] = {
        {"ordinary", "Subject: Hi\n\nBody line\n", "Subject: Hi", "Body line"},
        {"no empty line: all header", "Subject: Hi\nFrom: a@b", "Subject: Hi\rFrom: a@b", ""},
        {"begins with an empty line: all body", "\n\nSubject: Hi\n\nText", "", "Subject: Hi\r\rText"},
        {"a single line end first is trimmed away", "\nSubject: Hi\n\nText", "Subject: Hi", "Text"},
        {"further empty lines and blanks before the body go", "Subject: Hi\n\n\n  \n  Body\n\n", "Subject: Hi", "Body"},
        {"a line of spaces is no empty line", "Subject: Hi\n   \nX: y\n\nBody", "Subject: Hi\r   \rX: y", "Body"},
    };
    for (const Case &c : cases) {
        const auto message = Message(c.text);
        EXPECT_EQ(message->RawHeaders(), QString::fromUtf8(c.rawHeaders)) << c.name;
        EXPECT_EQ(message->RawBody(), QByteArray(c.rawBody)) << c.name;
    }

    // An empty header block still has the three defaults, and nothing else.
    const auto bodyOnly = Message("\n\nSubject: Hi\n\nText");
    EXPECT_EQ(bodyOnly->Headers().Keys(), (QStringList{"From", "Subject", "Date"}));
    EXPECT_EQ(bodyOnly->Headers().Lookup("Subject", QString()), "???");
}

// Mail readers end the header block at a line that is neither a header nor folded onto one: the
// body starts there, whether or not an empty line follows later.
TEST_F(EmailMessageTest, LineOfTextEndsTheHeaderBlock)
{
    struct Case {
        const char *name;
        const char *text;
        const char *rawHeaders;
        const char *rawBody;
        const char *subject;
    };
    // A line belongs to the header block when its first word ends in a colon or it starts with a
    // blank, which folds it onto the header above. After a header, the first line that is neither
    // starts the body. Lines before the first header, such as an mbox "From " line, stay in the
    // header block. The folded Subject reads back as "One Two".
    const Case cases[] = {
        {"no empty line at all", "Subject: Hi\nFrom: a@b\nDear Bob,\nthe order ships today.\n",
         "Subject: Hi\nFrom: a@b", "Dear Bob,\nthe order ships today.", "Hi"},
        {"an empty line further down stays in the body", "Subject: Hi\nDear Bob,\n\nX: not a header\n",
         "Subject: Hi", "Dear Bob,\n\nX: not a header", "Hi"},
        {"a folded line still belongs to its header", "Subject: One\n Two\nText", "Subject: One\n Two", "Text",
         "One Two"},
        {"lines before the first header are passed over", "From alice@example.com Tue Jan  5 2008\nSubject: Hi\nText",
         "From alice@example.com Tue Jan  5 2008\nSubject: Hi", "Text", "Hi"},
        {"a first word with a colon is a header", "Subject: Hi\nNote: this\n\nText", "Subject: Hi\nNote: this",
         "Text", "Hi"},
    };
    for (const Case &c : cases) {
        const auto message = Message(c.text);
        EXPECT_EQ(message->RawHeaders(), Lines(c.rawHeaders)) << c.name;
        EXPECT_EQ(message->RawBody(), Lines(c.rawBody).toUtf8()) << c.name;
        EXPECT_EQ(message->Headers().Lookup("Subject", QString()), QString::fromUtf8(c.subject)) << c.name;
        // With no Content-Type, the composed body is the raw body as it stands.
        EXPECT_EQ(message->GetBody(), Lines(c.rawBody)) << c.name;
    }
}

TEST_F(EmailMessageTest, MixedLineEndsBehaveAsOne)
{
    // The same message with empty lines at the split and inside the body, in each form of line end.
    const QByteArray cr("Subject: One\r Two\rFrom: a@b\r\rLine 1\r\rLine 2\rLine 3\r\r\r");
    const QByteArray forms[] = {
        "Subject: One\r\n Two\rFrom: a@b\n\r\nLine 1\n\nLine 2\rLine 3\r\n\n\r",
        "Subject: One\n Two\nFrom: a@b\n\nLine 1\n\nLine 2\nLine 3\n\n\n",
        "Subject: One\r\n Two\r\nFrom: a@b\r\n\r\nLine 1\r\n\r\nLine 2\r\nLine 3\r\n\r\n\r\n",
    };
    EmailProbe expected(nullptr, 1, cr);
    EXPECT_EQ(expected.Headers().Lookup("Subject", QString()), "One Two");
    // The trailing empty lines are trimmed from the body, and the folded Subject joins with one
    // blank.
    EXPECT_EQ(expected.GetBody(), Lines("Line 1\n\nLine 2\nLine 3"));
    for (const QByteArray &form : forms) {
        EmailProbe message(nullptr, 1, form);
        EXPECT_EQ(message.RawHeaders(), expected.RawHeaders()) << form.toStdString();
        EXPECT_EQ(message.RawBody(), expected.RawBody()) << form.toStdString();
        EXPECT_EQ(message.GetBody(), expected.GetBody()) << form.toStdString();
    }
}

// Lines of every length around the sixteen bytes (eight characters of a decoded text) the line
// ends are sought at a time, ended by each form of line end: every one becomes one CR, wherever
// it falls, in the message's bytes and in a part's decoded text alike.
TEST_F(EmailMessageTest, LineEndsAtEveryPlaceInLongLines)
{
    QByteArray body;
    QByteArray expected;
    const char *const ends[] = {"\r\n", "\n", "\r", "\n\n", "\r\r\n"};
    // k runs from 1 to 39, so line ends fall at every offset of the sixteen-byte steps, and the
    // forms cycle by k % 5. In the expected text, "\n\n" and "\r\r\n" each give two CRs, a lone CR
    // followed by a CR LF; every other form gives one CR.
    for (int k = 1; k < 40; ++k) {
        // A two-byte character now and then, so that a character never falls where a byte did.
        const QByteArray line = QByteArray(k, char('a' + k % 26)) + (k % 3 ? "" : "\xC3\xA9");
        const QByteArray end = ends[k % 5];
        body += line + end;
        expected += line + (end == "\n\n" ? "\r\r" : end == "\r\r\n" ? "\r\r" : "\r");
    }
    // "last" has no line end, so nothing is trimmed at the end of the body.
    body += "last";
    expected += "last";
    EmailProbe message(nullptr, 1, "Subject: s\r\n\r\n" + body);
    EXPECT_EQ(message.RawBody(), expected);

    // The same bytes, Base64-encoded as a UTF-8 text part, must come out with their line ends made
    // one the same way.
    EmailProbe decoded(nullptr, 1,
                       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                           + body.toBase64() + "\r\n");
    EXPECT_EQ(decoded.GetBody(), QString::fromUtf8(expected));

    // Texts of line ends and letters in any order, against the rule itself.
    std::mt19937 random(7);
    const char *const pieces[] = {"a", "\r", "\n", "\xC3\xA9", "bcdefgh"};
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        for (int k = int(random() % 120); k > 0; --k)
            text += pieces[random() % 5];
        QByteArray rule = text;
        // Each CR LF becomes one CR first, and then each remaining LF becomes a CR. The other
        // order would turn each CR LF into two CRs.
        rule.replace("\r\n", "\r").replace('\n', '\r');
        // Letters at both ends: the ends of a body are trimmed.
        EmailProbe raw(nullptr, 1, "Subject: s\r\n\r\nx" + text + "y");
        EXPECT_EQ(raw.RawBody(), "x" + rule + "y") << text.toStdString();
        EmailProbe part(nullptr, 1,
                        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                            + ("x" + text + "y").toBase64());
        EXPECT_EQ(part.GetBody(), QString::fromUtf8("x" + rule + "y")) << text.toStdString();
    }
}

TEST_F(EmailMessageTest, HeaderStore)
{
    struct Case {
        const char *name;
        const char *block;
        const char *header;
        const char *value;
    };
    const Case cases[] = {
        {"folded with a blank", "Subject: Hello\n World", "Subject", "Hello World"},
        {"a line of text after a header ends the block", "Subject: Hello\nWorld", "Subject", "Hello"},
        {"no header is read after that line", "To: b@c\nWorld\nSubject: late", "Subject", "???"},
        {"colons in the value", "Date: Tue, 5 Jan 2008 10:20:30 +0100", "Date", "Tue, 5 Jan 2008 10:20:30 +0100"},
        {"the last of three wins", "X-A: 1\nX-A: 2\nx-a: 3", "X-A", "3"},
        {"name in any case", "MESSAGE-ID: <m@x>", "message-id", "<m@x>"},
        {"mbox line before the first header is ignored", "From alice@example.com Tue Jan  5 10:20:30 2008\nTo: b@c",
         "From", "???"},
        {"mbox line after a header ends the block", "To: b@c\nFrom alice@example.com Tue Jan 5 2008", "To", "b@c"},
        {"last header runs to the end, multi-byte included", "A: 1\nSubject: Grüße 日本", "Subject", "Grüße 日本"},
        {"a line beginning with a colon has an empty name", "A: 1\n: odd", "", "odd"},
        {"blank value", "Cc:   ", "Cc", ""},
        {"tab inside the first word ends it", "Sub\tject: x\nY: z", "Y", "z"},
        {"no From: the default stays", "To: b@c", "From", "???"},
    };
    const auto message = Message("X: y");
    for (const Case &c : cases) {
        const Dictionary<QString> headers = message->UTCreateHeaders(Lines(c.block));
        EXPECT_EQ(headers.Lookup(QString::fromUtf8(c.header), QStringLiteral("<absent>")), QString::fromUtf8(c.value))
            << c.name;
    }
    EXPECT_FALSE(message->UTCreateHeaders(Lines("Sub\tject: x")).HasKey("Sub\tject"));
}

TEST_F(EmailMessageTest, MessageId)
{
    // GetMessageId gives "Unknown" when the header is absent, but the stored value, even an empty
    // one, when it is present. "Message-Id" matches in any case.
    EXPECT_EQ(Message("Message-ID: <abc@example.com>\n\nx")->GetMessageId(), "<abc@example.com>");
    EXPECT_EQ(Message("Subject: none\n\nx")->GetMessageId(), "Unknown");
    EXPECT_EQ(Message("Message-Id:\n\nx")->GetMessageId(), "");
}

TEST_F(EmailMessageTest, Attributes)
{
    const auto message = Message("X: y");
    // The text before the first semicolon is stored under "value". Attribute names are found in
    // any case, and the quotes around a value are removed.
    const Dictionary<QString> type = message->UTCreateAttributes(R"(text/plain; charset="utf-8"; format=flowed)");
    EXPECT_EQ(type.Lookup("value", QString()), "text/plain");
    EXPECT_EQ(type.Lookup("CHARSET", QString()), "utf-8");
    EXPECT_EQ(type.Lookup("format", QString()), "flowed");

    // A semicolon inside quotes splits too: the rest replaces the main value.
    const Dictionary<QString> disposition = message->UTCreateAttributes(R"(attachment; filename="a;b.txt")");
    EXPECT_EQ(disposition.Lookup("filename", QString()), "a");
    EXPECT_EQ(disposition.Lookup("value", QString()), "b.txt\"");

    // Empty segments are skipped, and the blanks around names and unquoted values are trimmed; the
    // last "name" wins. A quoted value keeps its inner blanks, as the next line checks on its own.
    const Dictionary<QString> spaced = message->UTCreateAttributes(R"( inline ;; name = " x y " ; name=z)");
    EXPECT_EQ(spaced.Lookup("value", QString()), "inline");
    EXPECT_EQ(spaced.Lookup("name", QString()), "z");
    EXPECT_EQ(message->UTCreateAttributes(R"(a; name=" x y ")").Lookup("name", QString()), " x y ");
}

TEST_F(EmailMessageTest, DisplayHeaders)
{
    const auto message = Message("From: a@b\nTo: c@d\nSubject: Hi\nDate: today\nCc: e@f");
    EXPECT_EQ(message->UTDisplayHeaders(message->Headers()),
              Lines("\nFrom : a@b\nTo : c@d\nSubject : Hi\nDate : today\n"));
    const auto noTo = Message("From: a@b");
    EXPECT_EQ(noTo->UTDisplayHeaders(noTo->Headers()), Lines("\nFrom : a@b\nSubject : ???\nDate : ???\n"));
    EXPECT_EQ(noTo->UTDisplayHeaders(Dictionary<QString>()), kEndOfLine);
}

TEST_F(EmailMessageTest, InvalidUtf8IsMarkedAndRepaired)
{
    // The 0xE9 and 0xFF bytes do not form valid UTF-8 here. The message is marked, and each such
    // byte becomes U+FFFD in headers, text and source alike.
    EmailProbe message(nullptr, 1, QByteArray("Subject: Caf\xE9 ok\r\nFrom: a@b\r\n\r\nBody \xFF end\r\n"));
    EXPECT_TRUE(message.HasInvalidData());
    EXPECT_EQ(message.Headers().Lookup("Subject", QString()), QString::fromUtf8("Caf\xEF\xBF\xBD ok"));
    EXPECT_EQ(message.GetPlainText(), QString::fromUtf8("Body \xEF\xBF\xBD end"));
    EXPECT_EQ(message.GetSource(), QString::fromUtf8("Subject: Caf\xEF\xBF\xBD ok\rFrom: a@b\r\rBody \xEF\xBF\xBD end"));

    EXPECT_FALSE(Message("Subject: Grüße\n\nfine")->HasInvalidData());
}

TEST_F(EmailMessageTest, MessageInTheSourcesEncoding)
{
    // A source that reads its mail as Latin-1: headers and parts without a charset follow it.
    EmailProbe message(nullptr, 1, QByteArray("Subject: Caf\xE9\r\nContent-Type: text/plain\r\n\r\nCr\xE8me\r\n"),
                       "ISO-8859-1");
    EXPECT_EQ(message.Headers().Lookup("Subject", QString()), QString::fromUtf8("Café"));
    EXPECT_EQ(message.GetPlainText(), QString::fromUtf8("Crème\r"));
}

TEST_F(EmailMessageTest, BodyLeftAtTheSourceIsFetchedOnce)
{
    auto source = std::make_shared<FakeSource>();
    source->body = "Line one\r\nLine two\r\n";
    // Headers alone with a source count as not fully loaded. Reading the Message-ID from headers
    // must not fetch.
    const auto summary = Message("Subject: Hi\nFrom: a@b", source);
    EXPECT_TRUE(summary->IsNotFullyLoaded());
    EXPECT_EQ(summary->GetMessageId(), "Unknown");
    EXPECT_EQ(source->bodyCalls, 0);

    // Trimmed as the body of the same message whole is.
    EXPECT_EQ(summary->GetPlainText(), Lines("Line one\nLine two"));
    EXPECT_EQ(summary->GetBody(), Lines("Line one\nLine two"));
    EXPECT_EQ(summary->GetBody(), Message("Subject: Hi\nFrom: a@b\n\nLine one\nLine two\n")->GetBody());
    // Three getter calls lead to one fetch, because the fetched body is kept.
    EXPECT_EQ(source->bodyCalls, 1);
    EXPECT_FALSE(summary->IsNotFullyLoaded());

    // Without a source there is nothing to fetch.
    EXPECT_FALSE(Message("Subject: Hi")->IsNotFullyLoaded());
    EXPECT_EQ(Message("Subject: Hi")->GetBody(), "");
}

TEST_F(EmailMessageTest, LoadBodyKeepsTheParseForLater)
{
    auto source = std::make_shared<FakeSource>();
    source->body = "Fetched\r\n";
    const auto summary = Message("Subject: Hi", source);
    // LoadBody fetches but does not parse. The later GetPlainText parses the kept body without
    // fetching again.
    summary->LoadBody();
    EXPECT_EQ(source->bodyCalls, 1);
    EXPECT_FALSE(summary->Parsed());
    EXPECT_EQ(summary->GetPlainText(), Lines("Fetched"));
    EXPECT_EQ(source->bodyCalls, 1);
}

TEST_F(EmailMessageTest, FailedFetchReachesTheCallerAndIsTriedAgain)
{
    auto source = std::make_shared<FakeSource>();
    source->failBody = true;
    const auto summary = Message("Subject: Hi", source);
    // The source's failure comes out of the getter as EmailControllerException. It leaves the
    // message unparsed, with its headers still readable.
    EXPECT_THROW(summary->GetPlainText(), EmailControllerException);
    EXPECT_FALSE(summary->Parsed());
    EXPECT_EQ(summary->Headers().Lookup("Subject", QString()), "Hi");

    source->failBody = false;
    source->body = "Now it works";
    // The next getter fetches again, the second call, and this time parses.
    EXPECT_EQ(summary->GetBody(), "Now it works");
    EXPECT_EQ(source->bodyCalls, 2);
    EXPECT_TRUE(summary->Parsed());
}

TEST_F(EmailMessageTest, SourceRewritesTheHeaderBlockAfterTheWalk)
{
    auto source = std::make_shared<FakeSource>();
    QString seenBody;
    // The hook receives the walked body text, may add headers to the dictionary, and returns the
    // header block that GetSource then shows.
    source->attachmentHeaders = [&seenBody](const QString &body, Dictionary<QString> &headers, const QString &block) {
        seenBody = body;
        headers.Value(QStringLiteral("X-Unresolved-Attachments"), QStringLiteral("gone.pdf"));
        return QStringLiteral("X-Unresolved-Attachments: gone.pdf") + kEndOfLine + block;
    };
    const auto message = Message("Subject: Hi\n\nAttachment converted: gone.pdf\n", source);
    EXPECT_EQ(message->GetSource(), Lines("X-Unresolved-Attachments: gone.pdf\nSubject: Hi\n\nAttachment converted: gone.pdf"));
    EXPECT_EQ(seenBody, "Attachment converted: gone.pdf");
    EXPECT_EQ(message->Headers().Lookup("X-Unresolved-Attachments", QString()), "gone.pdf");
    // The message was given its body whole, so nothing is fetched.
    EXPECT_EQ(source->bodyCalls, 0);
}

} // namespace
