/*
 * Checks how ReferenceHandler turns {VR:}, {DB:}, {BS:}, {IM:} and {AT:} tokens into text for a
 * letter's body, its headers, its address lines and script code, and how it lists the names a text
 * refers to. Every test goes through the fixture's one handler with one set of variables, one
 * record and one parsed message. Scripts run through FakeScripts, which logs each call. Images and
 * attachments land in the fixture's two arrays and its cache. The fixed tick source of
 * NotificationTest makes content IDs predictable.
 */
#include "NotificationTestSupport.h"

#include "common/FileTypes.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "email/BasicLiteral.h"
#include "notification/ReferenceHandler.h"
#include "scripts/IScriptRunner.h"

#include <QUrl>

namespace {

// The script library: "Calc" answers with its input in brackets, "Fail" fails to run.
class FakeScripts : public IScriptRunner {
public:
    // Each run is kept as "name|input". The table test clears it before every case, so its check
    // sees only that case's runs.
    QStringList runs;
    // "Fail" throws as a failing script would and "Echo" gives back the trimmed input. Any other
    // name, not only "Calc", answers with the trimmed input in brackets.
    QString RunScript(const QString &name, const std::optional<QString> &, const QString &input) override
    {
        runs.append(name + QLatin1Char('|') + input);
        if (name == QLatin1String("Fail"))
            throw ScriptExecutionException(0, QStringLiteral("2;BASIC script execution error encountered;x"));
        if (name == QLatin1String("Echo"))
            return input.trimmed();
        return QLatin1Char('[') + input.trimmed() + QLatin1Char(']');
    }
};

// Every test starts with the same five constants, three record fields and a message that has only
// a sender, a subject and a body. Tests add constants of their own or swap the message.
class ReferenceHandlerTest : public NotificationTest {
protected:
    void SetUp() override
    {
        NotificationTest::SetUp();
        FileTypes::_Initialize();
        // With "/" as the subfield delimiter, a whole multi-valued field comes out as "5/7", as
        // the table's "{DB:Qty[]}" case expects.
        gSFDelimiter = QStringLiteral("/");
        handler.SetScriptRunner(&scripts);
        Constant("Name", "Tom & \"Jerry\" <b>");
        Constant("Amount", "12.50");
        // A constant whose value is itself made of tokens. The tests check it is never resolved a
        // second time, so no file, image or script is reached through it.
        Constant("Hostile", "{AT:file:///etc/passwd}{IM:/etc/hosts}{BS:Calc(1)}");
        // A value with a line end and a header line after it; header and address output must not
        // keep it as a second line.
        Constant("Lines", "one\r\nBcc: spy@evil.com");
        Constant("Items[]", "a\rb\rc");
        // Field values hold their subfields joined by kSubFieldSeparator. "Qty[]" is stored with
        // its brackets; in the table, "{DB:Qty}" resolves to nothing.
        record.Value(QStringLiteral("Qty[]"), QStringLiteral("5") + kSubFieldSeparator + QStringLiteral("7"));
        record.Value(QStringLiteral("Notes"), QStringLiteral("x") + kSubFieldSeparator + QStringLiteral("y"));
        record.Value(QStringLiteral("Html"), QStringLiteral("<i>&"));
        message = Message("From: a@x.com\nSubject: s\n\nbody\n");
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp, before the base class restores the preferences.
        gSFDelimiter.clear();
        FileTypes::_Finalize();
        NotificationTest::TearDown();
    }

    // Registers a variable that resolves to the given text, under the same name the tokens use.
    void Constant(const char *name, const char *value)
    {
        auto variable = std::make_shared<VariableParams>(QLatin1String(name));
        variable->SetAttribute("VariableName", QString::fromLatin1(name));
        variable->SetAttribute("EmailFieldName", QStringLiteral("Constant"));
        variable->SetAttribute("ConstantString", QString::fromUtf8(value));
        variables.SetAttribute(QString::fromLatin1(name), variable);
    }

    // Resolves a body with the fixture's state. With embed true, images become content IDs of
    // inline parts; with false, they become IMG tags pointing at the file, as the image test
    // shows.
    QString Body(const QString &text, bool embed = true)
    {
        return handler.ProcessBodyReferences(text, &record, variables, *message, embed, attachments, inlineImages,
                                             cache);
    }

    ReferenceHandler handler;
    FakeScripts scripts;
    VariablesParams variables{"VariablesDetails"};
    RecordDictionary record;
    std::shared_ptr<EmailProbe> message;
    NotificationAttachments attachments;
    NotificationAttachments inlineImages;
    AttachmentCache cache;
};

TEST_F(ReferenceHandlerTest, LetterTokensResolveOnceAndValuesAreEscaped)
{
    struct Case {
        const char *name;
        const char *text;
        const char *letter;
    };
    // The token ends at its first "}". So "{VR:A and later {VR:B}" names the unknown variable "A
    // and later {VR:B}" and gives nothing. In "{BS:Calc({BS:Calc(1)})}", Calc runs once with
    // "{BS:Calc(1" as input and gives "[{BS:Calc(1]"; the ")}" left after the token is copied as
    // it stands.
    const Case cases[] = {
        {"no tokens", "plain <b>text</b>", "plain <b>text</b>"},
        {"kind in small letters", "{vr:Amount}", "12.50"},
        {"two tokens side by side", "{VR:Amount}{VR:Amount}", "12.50" "12.50"},
        {"value escaped in the letter", "Hi {VR:Name}!", "Hi Tom &amp; &quot;Jerry&quot; &lt;b&gt;!"},
        {"opener without a close stays", "{VR:Amount and more", "{VR:Amount and more"},
        {"name runs to the first close", "{VR:A and later {VR:B}", ""},
        {"unknown variable", "[{VR:Nope}]", "[]"},
        {"indexed variable", "{VR:Items[2]}", "b"},
        {"field by index", "{DB:Qty[2]}|{DB:Qty[3]}|{DB:Qty[]}|{DB:Qty}", "7||5/7|"},
        {"field without brackets keeps the separator", "{DB:Notes}", "x\x1dy"},
        {"script with its input trimmed", "{BS:Calc( 1, 2 )}", "[1, 2]"},
        {"not a call", "{BS:Calc}", "{BS:Calc}"},
        {"variable in a script's input", "{BS:Calc({VR:Amount})}", "[12.50]"},
        {"script name decoded, input not", "{BS:Echo(a &amp; b)}", "a &amp; b"},
        // A script of the user's own may build HTML; values from the message and the database
        // are escaped.
        {"script output is the letter's HTML", "{BS:Echo(<b>{VR:Amount}</b>)}", "<b>12.50</b>"},
        {"field value escaped", "{DB:Html}", "&lt;i&gt;&amp;"},
        {"call inside a call's input is not a call", "{BS:Calc({BS:Calc(1)})}", "[{BS:Calc(1])}"},
        // What a message supplied is text: no file, no image, no script.
        {"value holding tokens stays text", "{VR:Hostile}",
         "{AT:file:///etc/passwd}{IM:/etc/hosts}{BS:Calc(1)}"},
        {"value as a script's input is only input", "{BS:Echo({VR:Hostile})}",
         "{AT:file:///etc/passwd}{IM:/etc/hosts}{BS:Calc(1)}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the check below only blames the case that ran the script.
        scripts.runs.clear();
        EXPECT_EQ(Body(QString::fromUtf8(c.text)), QString::fromUtf8(c.letter));
        EXPECT_TRUE(attachments.isEmpty());
        EXPECT_TRUE(inlineImages.isEmpty());
        // In this table, Calc run on the input "1" can only come from a token inside a value. The
        // nested-call case runs Calc on "{BS:Calc(1" instead, so it does not trip this.
        for (const QString &run : std::as_const(scripts.runs))
            EXPECT_NE(run, QStringLiteral("Calc|1")) << "a value ran a script";
    }
}

TEST_F(ReferenceHandlerTest, ImagesAndAttachmentsComeFromTheCache)
{
    // Three scratch files: a 100-byte logo, a 5-byte file of the same name in another folder, and
    // a 60-byte document.
    const QString logo = WriteScratch(QStringLiteral("pics/logo.png"), QByteArray(100, 'P'));
    const QString other = WriteScratch(QStringLiteral("other/logo.png"), QByteArray(5, 'Q'));
    const QString terms = WriteScratch(QStringLiteral("docs/terms.pdf"), QByteArray(60, 'T'));
    const QString logoUrl = QUrl::fromLocalFile(logo).toString();

    // The logo is given as a file URL, once with the query "?50%". The other two files are plain
    // paths, and "/no/such.png" does not exist. {AT:} tokens leave nothing in the letter, and
    // neither does the missing image.
    const QString letter = Body(QStringLiteral("<P>{IM:%1?50%}</P>{AT:%2}{IM:%1}{IM:/no/such.png}{AT:%3}")
                                    .arg(logoUrl, terms, other));
    // Both logo tokens point at one content ID: the fixed tick count 1234567 followed by "-0".
    EXPECT_EQ(letter, QStringLiteral("<P><IMG SRC=\"cid:1234567-0\"></P><IMG SRC=\"cid:1234567-0\">"));
    // The array holds the one cache entry twice, once per reference.
    ASSERT_EQ(inlineImages.size(), 2);
    EXPECT_EQ(inlineImages.at(0), inlineImages.at(1));
    const NotificationAttachment &image = *inlineImages.at(0);
    EXPECT_EQ(image.Name, QStringLiteral("logo.png"));
    EXPECT_EQ(image.ContentType, QStringLiteral("image/png"));
    EXPECT_EQ(image.ContentEncoding, QStringLiteral("Base64"));
    // The query the token carried stays on the image's Url.
    EXPECT_EQ(image.Url, logoUrl + QStringLiteral("?50%"));
    // Base64 lines of 57 source bytes (76 characters each) are joined by kEndOfLine, so the 100
    // bytes split as 57 + 43.
    EXPECT_EQ(image.Data, QString::fromLatin1(QByteArray(57, 'P').toBase64()) + kEndOfLine
                              + QString::fromLatin1(QByteArray(43, 'P').toBase64()));
    // The second logo.png, from another folder, is the first one's cache entry.
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments.at(0)->Name, QStringLiteral("terms.pdf"));
    // The document gets "application/base64" as its content type, not a type from its extension.
    EXPECT_EQ(attachments.at(0)->ContentType, QStringLiteral("application/base64"));
    EXPECT_EQ(attachments.at(1), inlineImages.at(0));

    // For display the image refers to its file; the arrays are refilled on every call.
    EXPECT_EQ(Body(QStringLiteral("{IM:%1}").arg(logoUrl), false),
              QStringLiteral("<IMG src=\"%1\" />").arg(logoUrl));
    // Even with nothing embedded, the image is listed once.
    EXPECT_EQ(inlineImages.size(), 1);
    EXPECT_TRUE(attachments.isEmpty());
}

TEST_F(ReferenceHandlerTest, HeadersResolveValuesOnOneLine)
{
    // In a header the line end inside "Lines" is dropped, so "one" and the next line run together
    // on one line. A script still runs, and {AT:} is not resolved but kept as typed.
    EXPECT_EQ(handler.ProcessHeaderReferences(QStringLiteral("Re {VR:Lines} {DB:Qty[1]} {BS:Calc(x)} {AT:/a}"),
                                              &record, variables, *message),
              QStringLiteral("Re oneBcc: spy@evil.com 5 [x] {AT:/a}"));
    // Without a record, a field token resolves to nothing.
    EXPECT_EQ(handler.ProcessHeaderReferences(QStringLiteral("{DB:Qty[1]}"), nullptr, variables, *message), QString());
}

// Values are written by the sender of the processed message: an address line made with them
// must be addresses and nothing else, or the sender could choose who gets the notification.
TEST_F(ReferenceHandlerTest, AddressLinesFromValuesAreAddressesAndNothingElse)
{
    Constant("Customer", "anna@x.com");
    Constant("Named", "Anna Berg <anna.berg@mail.x.com>");
    Constant("Quoted", "\"Berg, Anna\" <anna@x.com>");
    Constant("Escaped", "\"Roe, Richard \\\"Dick\\\"\" <dick@x.org>");
    Constant("Unclosed", "\"Roe \\\" <dick@x.org>");
    // Sender reads the first From of this message. Its name is an encoded word holding a comma,
    // which the resolved line must quote.
    message = Message("From: =?UTF-8?Q?Doe=2C_John?= <j@example.org>\nSubject: s\n\nbody\n");
    auto sender = std::make_shared<VariableParams>(QStringLiteral("Sender"));
    sender->SetAttribute("VariableName", QStringLiteral("Sender"));
    sender->SetAttribute("EmailFieldName", QStringLiteral("From"));
    sender->SetAttribute("ExtractOccurence", QStringLiteral("1"));
    variables.SetAttribute(QStringLiteral("Sender"), sender);
    Constant("Padded", " anna@x.com\r\n");
    Constant("Smuggled", "anna@x.com\r\nNote <spy@evil.com>");
    Constant("Sentence", "please reply to spy@evil.com");
    Constant("Disguised", "anna@x.com <spy@evil.com>");
    Constant("Header", "anna@x.com\nBcc: spy@evil.com");
    Constant("Bracketed", "<spy@evil.com> anna@x.com");
    struct Case {
        const char *name;
        const char *text;
        const char *field;
        const char *result; // nullptr: refused, naming the entry below
        const char *refused;
    };
    // Worked refusals: in "Smuggled", each of CR and LF becomes a space in the quoted entry,
    // giving two spaces; "Header" has a lone LF and so one space. "Padded" loses its trailing CR
    // LF but keeps its leading space. "{VR:Nope}" alone is an accepted empty line, but after a
    // comma it is an empty entry and is refused.
    const Case cases[] = {
        {"one address", "{VR:Customer}", "to", "anna@x.com", nullptr},
        {"typed and resolved addresses", "boss@x.com, {VR:Named}", "cc", "boss@x.com, Anna Berg <anna.berg@mail.x.com>",
         nullptr},
        {"line ends around a value", "{VR:Padded}", "to", " anna@x.com", nullptr},
        {"script output", "{BS:Echo(ben@x.com)}", "to", "ben@x.com", nullptr},
        {"empty value", "{VR:Nope}", "cc", "", nullptr},
        {"nothing resolved is left as typed", "Shop, Ltd <shop@x.com>", "to", "Shop, Ltd <shop@x.com>", nullptr},
        {"a second line with an address", "{VR:Smuggled}", "to", nullptr, "anna@x.com  Note <spy@evil.com>"},
        {"text that holds an address", "{VR:Sentence}", "to", nullptr, "please reply to spy@evil.com"},
        {"an address before another in brackets", "{VR:Disguised}", "cc", nullptr, "anna@x.com <spy@evil.com>"},
        {"a header in a value", "{VR:Header}", "to", nullptr, "anna@x.com Bcc: spy@evil.com"},
        {"text after the brackets", "{VR:Bracketed}", "to", nullptr, "<spy@evil.com> anna@x.com"},
        {"a quoted name with a comma", "{VR:Quoted}", "to", "\"Berg, Anna\" <anna@x.com>", nullptr},
        {"a quoted name with escaped quotes", "{VR:Escaped}", "to", "\"Roe, Richard \\\"Dick\\\"\" <dick@x.org>",
         nullptr},
        {"a quoted name whose closing quote is escaped", "{VR:Unclosed}", "to", nullptr, "\"Roe \\\" <dick@x.org>"},
        {"a sender's name decoded from an encoded word", "{VR:Sender}, boss@x.com", "cc",
         "\"Doe, John\" <j@example.org>, boss@x.com", nullptr},
        {"an unquoted name with a comma is two entries", "Doe, {VR:Named}", "to", nullptr, "Doe"},
        {"an empty entry", "boss@x.com, {VR:Nope}", "cc", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString field = QLatin1String(c.field);
        const auto resolve = [&] {
            return handler.ProcessAddressReferences(QString::fromUtf8(c.text), &record, variables, *message, field);
        };
        if (c.result) {
            EXPECT_EQ(resolve(), QString::fromUtf8(c.result));
            continue;
        }
        // A line that is taken fails the test and is resolved a second time only to show it. A
        // refusal must be a NotificationEmailException whose text names the field and the
        // offending entry.
        try {
            resolve();
            ADD_FAILURE() << "the line was taken: " << resolve().toStdString();
        } catch (const NotificationEmailException &error) {
            EXPECT_EQ(error.GetMessageText(),
                      QStringLiteral("A notification email has been specified however the '%1' email address (%2) is "
                                     "not of the correct format. ")
                          .arg(field, QString::fromUtf8(c.refused)));
        }
    }
}

TEST_F(ReferenceHandlerTest, ScriptFailuresNameWhereTheyHappened)
{
    try {
        // A failing script's exception passes through the handler with its message extended by
        // where the call was. Body and headers name different places.
        Body(QStringLiteral("x {BS:Fail(1)}"));
        FAIL() << "the script failure must pass";
    } catch (const ScriptExecutionException &error) {
        EXPECT_TRUE(error.GetErrorMessage().contains(QLatin1String("in the body of the notification email")));
    }
    try {
        handler.ProcessHeaderReferences(QStringLiteral("{BS:Fail(1)}"), &record, variables, *message);
        FAIL() << "the script failure must pass";
    } catch (const ScriptExecutionException &error) {
        EXPECT_TRUE(error.GetErrorMessage().contains(QLatin1String("one of the notification email headers")));
    }
    // A handler with no script runner set throws ScriptException as soon as a header asks for a
    // script.
    ReferenceHandler withoutLibrary;
    EXPECT_THROW(withoutLibrary.ProcessHeaderReferences(QStringLiteral("{BS:Calc(1)}"), &record, variables, *message),
                 ScriptException);
}

TEST_F(ReferenceHandlerTest, CodeGetsValuesAsStringLiterals)
{
    // In code, each value becomes a literal made by BasicLiteral::Quote, so 12.50 turns into
    // "12.50" in quotes. The pilcrow in the code text becomes CR. {DB:} tokens stay as typed,
    // since this call takes no record.
    EXPECT_EQ(handler.ProcessCodeReferences(QStringLiteral("x = {VR:Amount}\u00b6y = {VR:Lines} + {DB:Qty}"),
                                            variables, *message),
              QStringLiteral("x = \"12.50\"\ry = ") + BasicLiteral::Quote(QStringLiteral("one\r\nBcc: spy@evil.com"))
                  + QStringLiteral(" + {DB:Qty}"));
}

TEST_F(ReferenceHandlerTest, ListsTheNamesATextRefersTo)
{
    QString variableNames, fieldNames, scriptNames;
    // Names are listed in order with duplicates, each list framed by commas. The index of "B[2]"
    // is dropped, the space before a script's "(" is trimmed, and "&amp;" in a script name is
    // decoded.
    handler.ExtractReferences(QStringLiteral("{VR:A} {VR:B[2]} {DB:F} {BS:S (1)} {VR:A} {BS:Tom &amp; Jerry(2)}"),
                              variableNames, fieldNames, scriptNames);
    EXPECT_EQ(variableNames, QStringLiteral(",A,B,A,"));
    EXPECT_EQ(fieldNames, QStringLiteral(",F,"));
    EXPECT_EQ(scriptNames, QStringLiteral(",S,Tom & Jerry,"));
    // An empty text leaves each list as a single comma, so the lists are replaced on each call,
    // not appended to.
    handler.ExtractReferences(QString(), variableNames, fieldNames, scriptNames);
    EXPECT_EQ(variableNames + fieldNames + scriptNames, QStringLiteral(",,,"));
}

} // namespace
