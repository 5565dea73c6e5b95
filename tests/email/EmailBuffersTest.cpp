#include "EmailTestSupport.h"
#include "email/MailBuffers.h"

namespace {

using EmailBuffersTest = EmailTest;

// Lines "<word> n" with CR LF line ends, large enough for the buffers that go from message to message.
QByteArray BigLines(const char *word, int count = 9000)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += word + QByteArray(" ") + QByteArray::number(i) + "\r\n";
    return text;
}

// The same lines as the program reads them: one CR each.
QString Read(const QByteArray &lines)
{
    QString text = QString::fromUtf8(lines);
    text.replace(QStringLiteral("\r\n"), kEndOfLine);
    return text;
}

struct Shape {
    const char *name;
    QByteArray message;
    QString plain;
    QString html;
    QString body;
};

std::vector<Shape> Shapes()
{
    const QByteArray plain = BigLines("plain");
    const QByteArray html = BigLines("<p>html</p>");
    const QByteArray other = BigLines("other", 3000);
    // A part's text loses its last line end; the plain text gets one back.
    const QString plainText = Read(plain).chopped(1);
    const QString htmlText = Read(html).chopped(1);
    const QString otherText = Read(other).chopped(1);
    const QString cr = kEndOfLine;
    return {
        {"alternative, quoted-printable",
         "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
             + plain + "\r\n--b\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n--b--\r\n",
         plainText + cr, htmlText,
         "--b" + cr + "Content-Type: text/plain" + cr + "Content-Transfer-Encoding: quoted-printable" + cr + cr
             + plainText + cr + "--b" + cr + "Content-Type: text/html" + cr + cr + htmlText + cr + "--b--" + cr},
        {"one part, no parts within", "Content-Type: text/plain\r\n\r\n" + other, otherText + cr, {}, otherText},
        {"plain and an attachment",
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n"
             + plain.toBase64(QByteArray::Base64Encoding)
             + "\r\n--m\r\nContent-Type: application/octet-stream; name=a.bin\r\n\r\nAAAA\r\n--m--\r\n",
         Read(plain) + cr, {},
         "--m" + cr + "Content-Type: text/plain" + cr + "Content-Transfer-Encoding: base64" + cr + cr
             + Read(plain) + cr + "--m" + cr + "Content-Type: application/octet-stream; name=a.bin" + cr + cr
             + "<< Attachment (Not Shown) - a.bin >>" + cr + "--m--" + cr},
        {"small, no parts", "Content-Type: text/plain\r\n\r\nshort", "short" + cr, {}, QStringLiteral("short")},
    };
}

// Each message's texts are its own whatever came before it: read in one order and then in the
// reverse order, each message (its bytes read into a given-back buffer, as a source may) taking
// the buffers the one before gave back.
TEST_F(EmailBuffersTest, TextsDoNotDependOnTheMessageBefore)
{
    std::vector<Shape> shapes = Shapes();
    for (int round = 0; round < 2; ++round) {
        for (const Shape &shape : shapes) {
            QByteArray bytes = MailBuffers::Bytes(shape.message.size());
            bytes += shape.message;
            EmailProbe message(nullptr, 1, std::move(bytes));
            EXPECT_EQ(message.GetBody(), shape.body) << shape.name;
            EXPECT_EQ(message.GetPlainText(), shape.plain) << shape.name;
            EXPECT_EQ(message.GetHTMLText(), shape.html) << shape.name;
            EXPECT_EQ(message.GetRichText(), QString()) << shape.name;
        }
        std::reverse(shapes.begin(), shapes.end());
    }
}

// A part's text is held once: the plain and HTML texts of a multipart message are read from the
// composed body's own buffer, not kept as copies beside it (a text of megabytes held as a copy
// costs twice its size again).
TEST_F(EmailBuffersTest, PartTextsAreHeldOnceInTheComposedBody)
{
    const auto within = [](const QString &text, const QString &body) {
        return text.constData() >= body.constData() && text.constData() + text.size() <= body.constData() + body.size();
    };
    for (const Shape &shape : Shapes()) {
        if (!shape.message.startsWith("Content-Type: multipart"))
            continue;
        EmailProbe message(nullptr, 1, QByteArray(shape.message));
        const QString body = message.GetBody();
        const QString plain = message.GetPlainText();
        const QString html = message.GetHTMLText();
        EXPECT_EQ(plain, shape.plain) << shape.name;
        EXPECT_TRUE(within(plain, body)) << shape.name;
        if (!shape.html.isEmpty()) {
            EXPECT_TRUE(within(html, body)) << shape.name;
        }
    }
}

// Quoted-printable as RFC 2045 writes it: every byte outside printable ASCII (and "=") as "=XX",
// lines of at most 76 characters with soft line breaks, the text's own line ends as CR LF.
QByteArray QuotedPrintableOf(const QByteArray &text)
{
    QByteArray out;
    qsizetype line = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text.at(i));
        if (c == '\n') {
            out += "\r\n";
            line = 0;
            continue;
        }
        const QByteArray encoded = (c >= 33 && c <= 126 && c != '=') || c == ' '
                                       ? QByteArray(1, char(c))
                                       : "=" + QByteArray(1, char(c)).toHex().toUpper();
        if (line + encoded.size() > 75) {
            out += "=\r\n";
            line = 0;
        }
        out += encoded;
        line += encoded.size();
    }
    return out;
}

// A long quoted-printable UTF-8 text comes out whole however it is cut up on its way: characters
// of two, three and four bytes, escapes and soft line breaks at every place of a line, and a byte
// that is no UTF-8 (read as U+FFFD) early, late or as a last character cut short.
TEST_F(EmailBuffersTest, LongQuotedPrintableTextsDecodeWhole)
{
    QByteArray long_;
    for (int i = 0; i < 12000; ++i)
        long_ += "Zeile " + QByteArray::number(i) + " M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\xa6" + (i % 7 ? " " : "\n");
    long_ += "Ende";
    const QString decoded = QString::fromUtf8(long_);
    const QString replacement(QChar(0xFFFD));
    const struct {
        const char *name;
        QByteArray text;
        QString plain;
    } cases[] = {
        {"well-formed", long_, decoded},
        {"a stray byte early", "\xff" + long_, replacement + decoded},
        {"a stray byte late", long_ + "\xff!", decoded + replacement + "!"},
        {"cut short at the end", long_ + "\xe2\x82", decoded + replacement + replacement},
    };
    for (const auto &c : cases) {
        EmailProbe message(nullptr, 1,
                           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                               + QuotedPrintableOf(c.text));
        QString expected = c.plain;
        expected.replace(QLatin1Char('\n'), kEndOfLine);
        const QString body = message.GetBody();
        // Where they part, not texts of megabytes.
        const qsizetype at = std::mismatch(body.begin(), body.end(), expected.begin(), expected.end()).first - body.begin();
        EXPECT_EQ(body.mid(at, 40), expected.mid(at, 40)) << c.name << " at " << at;
    }
}

// A buffer is handed out only with room for the size asked for after where its data begins: a
// message's bytes lose their header block off the front, and the buffer they go back in keeps
// that space before its data, where filling it to the size asked for would allocate anew.
TEST_F(EmailBuffersTest, AGivenBackBufferHasRoomAfterWhereItsDataBegins)
{
    const QByteArray message = "Subject: room\r\nContent-Type: text/plain\r\n\r\n" + BigLines("body");
    // Buffers other messages gave back are held meanwhile: the message's own is the one offered.
    std::vector<QByteArray> held;
    for (int k = 0; k < 4; ++k)
        held.push_back(MailBuffers::Bytes(message.size()));
    {
        QByteArray bytes = MailBuffers::Bytes(message.size());
        bytes += message;
        EmailProbe read(nullptr, 1, std::move(bytes));
        ASSERT_TRUE(read.GetBody().startsWith(QStringLiteral("body 0")));
    }
    QByteArray next = MailBuffers::Bytes(message.size());
    const char *const start = next.constData();
    next.resize(message.size());
    EXPECT_EQ(next.constData(), start) << "the buffer was allocated again";
}

} // namespace
