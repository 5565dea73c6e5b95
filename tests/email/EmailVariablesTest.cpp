/*
 * Checks how a message computes variable values. ExtractVariableData cuts values out of a field
 * between start and end patterns, then passes each one through the extract-method script, address
 * reduction and trimming. ExtractVariableValue finds a variable by name and optional index, keeps
 * its result in the variable's "Value" entry, and builds complex variables by turning referenced
 * values into literals inside script code. FakeScripts and FakeReferences stand in for the script
 * library and the reference handler. They are installed as statics in SetUp and removed in
 * TearDown.
 */
#include "EmailTestSupport.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "email/BasicLiteral.h"
#include "email/EmailPatternException.h"
#include "email/ICodeReferences.h"
#include "errors/ErrorList.h"
#include "scripts/IScriptRunner.h"

#include <QRegularExpression>

namespace {

// The script library: records each run and answers through the test's function.
class FakeScripts : public IScriptRunner {
public:
    // The scripts' name, the code given to run (empty for a named script), and the value passed
    // in.
    struct Run {
        QString name;
        std::optional<QString> source;
        QString input;
    };
    QList<Run> runs;
    // By default the answer is the input trimmed; tests replace it to shape results or to throw.
    std::function<QString(const Run &)> answer = [](const Run &run) { return run.input.trimmed(); };

    QString RunScript(const QString &name, const std::optional<QString> &source, const QString &input) override
    {
        // The run is recorded before answering, so a throwing answer is still counted.
        runs.append({name, source, input});
        return answer(runs.last());
    }
    int RunsOf(const QString &name) const
    {
        return int(std::count_if(runs.begin(), runs.end(), [&](const Run &r) { return r.name == name; }));
    }
};

// The reference handler's code references as it does them: "¶" first, then each reference in
// turn from the start.
class FakeReferences : public ICodeReferences {
public:
    QString ProcessCodeReferences(const QString &code, DefnParams &variables, Email &message) override
    {
        QString text = code;
        text.replace(QChar(0x00B6), kEndOfLine);
        // The lazy group ends a reference at its first closing brace, so two references on one
        // line stay apart.
        static const QRegularExpression reference(QStringLiteral("\\{VR:(.*?)\\}"));
        QString out;
        qsizetype copied = 0;
        for (QRegularExpressionMatchIterator it = reference.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Copies the text since the last reference, then the reference's value as a quoted
            // literal.
            out += text.mid(copied, m.capturedStart() - copied);
            // Looking up the value can compute another complex variable in turn, which is how
            // reference cycles arise.
            out += BasicLiteral::Quote(message.ExtractVariableValue(variables, m.captured(1)));
            copied = m.capturedEnd();
        }
        // Adds the text after the last reference, or the whole text if there was none.
        return out + text.mid(copied);
    }
};

class EmailVariablesTest : public EmailTest {
protected:
    void SetUp() override
    {
        EmailTest::SetUp();
        // The setters are static, so TearDown must clear them before the objects here are
        // destroyed.
        Email::SetScriptRunner(&scripts);
        Email::SetCodeReferences(&references);
    }
    void TearDown() override
    {
        Email::SetScriptRunner(nullptr);
        Email::SetCodeReferences(nullptr);
        EmailTest::TearDown();
    }

    // A variable of the group, stored under its name, with the given entries.
    std::shared_ptr<VariableParams> Add(const QString &name, std::initializer_list<std::pair<const char *, QString>> entries)
    {
        auto variable = std::make_shared<VariableParams>(name);
        variable->SetAttribute("VariableName", name);
        for (const auto &[key, value] : entries)
            variable->SetAttribute(QLatin1String(key), value);
        // Stored under its name, so adding a name again replaces the earlier variable in the
        // group.
        variables.SetAttribute(name, variable);
        return variable;
    }

    FakeScripts scripts;
    FakeReferences references;
    VariablesParams variables{"VariablesDetails"};
};

TEST_F(EmailVariablesTest, ScanCutsValuesBetweenPatterns)
{
    struct Case {
        const char *name;
        const char *field;
        const char *start;
        const char *end;
        const char *occurrence;
        const char *address;
        const char *noise;
        const char *value; // "," is the data-extraction separator
    };
    // Occurrence 1 to 4 takes that one value, 100 takes every value, and 0 or an empty entry takes
    // none. For example, "X-List: aa,bb,cc,dd" between commas gives bb, cc and dd, and asking for
    // a fourth gives "".
    const Case cases[] = {
        {"between, blanks kept", "Subject", "Order", "confirmed", "1", "", "", " 1234 "},
        {"between, trimmed", "Subject", "Order", "confirmed", "1", "", "TRUE", "1234"},
        {"all occurrences", "X-List", ",", ",", "100", "", "", "bb,cc,dd"},
        {"second occurrence", "X-List", ",", ",", "2", "", "", "cc"},
        {"occurrence not reached", "X-List", ",", ",", "4", "", "", ""},
        {"occurrence 0", "X-List", ",", ",", "0", "", "", ""},
        {"occurrence empty", "X-List", ",", ",", "", "", "", ""},
        {"start not found", "Subject", "Invoice", "", "1", "", "", ""},
        {"start only", "Subject", "Order", "", "1", "", "", " 1234 confirmed"},
        {"start only, second pass finds nothing new", "Subject", "Order", "", "2", "", "", ""},
        {"whole field", "Subject", "", "", "1", "", "", "Order 1234 confirmed"},
        {"whole field, bare address", "From", "", "", "1", "true", "", "andre@example.com"},
        {"tagged values", "X-Tags", "<v>", "</v>", "100", "", "", "1,2,3"},
        {"empty values: none before the first, each after it", "X-Gaps", ",", ",", "100", "", "", "a,,b"},
        {"empty field", "Bcc", "", "", "100", "", "", ""},
        // Without a start pattern each pass would find the same value again.
        {"end only ends after one value", "X-List", "", ",", "100", "", "", "aa"},
        {"end only, trimmed", "X-List", "", ",", "100", "", "true", "aa"},
        {"characters, not bytes", "X-Wide", ",", ",", "100", "", "", "\xF0\x9F\x98\x80\xC3\xA9,zz"},
        {"field is a date form", "SQL Date", "-", "-", "1", "", "", "01"},
    };
    const auto message = Message("From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.com>\n"
                                 "Subject: Order 1234 confirmed\n"
                                 "Date: Tue, 5 Jan 2008 10:20:30 +0100\n"
                                 "X-List: aa,bb,cc,dd\n"
                                 "X-Tags: <v>1</v> <V>2</V><v>3</v>\n"
                                 "X-Gaps: ,,a,,b\n"
                                 "X-Wide: \xE2\x82\xAC,\xF0\x9F\x98\x80\xC3\xA9,zz\n"
                                 "\nBody\n");
    // With a comma delimiter, several values are joined by commas in the expected text.
    gDEDelimiter = kComma;
    for (const Case &c : cases) {
        const auto variable = Add("V", {{"EmailFieldName", QString::fromUtf8(c.field)},
                                        {"StartExtractString", QString::fromUtf8(c.start)},
                                        {"EndExtractString", QString::fromUtf8(c.end)},
                                        {"ExtractOccurence", QString::fromUtf8(c.occurrence)},
                                        {"ExtractMethod", "None"},
                                        {"AddressFlag", QString::fromUtf8(c.address)},
                                        {"NoiseFlag", QString::fromUtf8(c.noise)}});
        EXPECT_EQ(message->ExtractVariableData(*variable, variables), QString::fromUtf8(c.value)) << c.name;
    }
    // Method "None" runs no script, and no case reports an error.
    EXPECT_TRUE(scripts.runs.isEmpty());
    EXPECT_EQ(gError->GetErrorCount(), -1);
}

TEST_F(EmailVariablesTest, MethodScriptThenAddressThenTrimForEachValue)
{
    const auto message = Message("X-List: ,a,b\n\nBody\n");
    gDEDelimiter = kComma;
    // Wraps each value as a display-name address padded with blanks, so the address flag and
    // trimming have work to do.
    scripts.answer = [](const FakeScripts::Run &run) {
        return QStringLiteral("  Name <") + run.input.trimmed() + QStringLiteral("@x.org>  ");
    };
    const auto variable = Add("V", {{"EmailFieldName", "X-List"},
                                    {"StartExtractString", ","},
                                    {"EndExtractString", ","},
                                    {"ExtractOccurence", "100"},
                                    {"ExtractMethod", "ToAddress"},
                                    {"AddressFlag", "true"},
                                    {"NoiseFlag", "true"}});
    EXPECT_EQ(message->ExtractVariableData(*variable, variables), "a@x.org,b@x.org");
    ASSERT_EQ(scripts.runs.size(), 2);
    EXPECT_EQ(scripts.runs.at(0).name, "ToAddress");
    // A named script is run without code of its own.
    EXPECT_FALSE(scripts.runs.at(0).source.has_value());
    EXPECT_EQ(scripts.runs.at(0).input, "a");
    EXPECT_EQ(scripts.runs.at(1).input, "b");
}

TEST_F(EmailVariablesTest, ConstantIsReturnedExactly)
{
    const auto source = std::make_shared<FakeSource>();
    const auto message = Message("Subject: x\n", source);
    const auto variable = Add("C", {{"EmailFieldName", "constant"},
                                    {"ConstantString", "  Name <a@b.org> "},
                                    {"AddressFlag", "true"},
                                    {"NoiseFlag", "true"}});
    // A constant ignores the address and noise flags.
    EXPECT_EQ(message->ExtractVariableData(*variable, variables), "  Name <a@b.org> ");
    // Computing a constant never fetches the body from the source.
    EXPECT_EQ(source->bodyCalls, 0);
}

TEST_F(EmailVariablesTest, ValueByNameAndIndex)
{
    const auto message = Message("Subject: x\n\nBody\n");
    // "Items[]" declares a multi-value variable whose values are separated by the CR delimiter.
    Add("Items[]", {{"EmailFieldName", "Constant"}, {"ConstantString", "x\ry\rz"}});
    Add("Items", {{"EmailFieldName", "Constant"}, {"ConstantString", "single"}});
    Add("Plain", {{"EmailFieldName", "Constant"}, {"ConstantString", "x\ry"}});
    struct Case {
        const char *name;
        const char *value;
    };
    // Indexes start at 1, names ignore case, blanks inside brackets are allowed, and a missing ']'
    // is accepted. An index of 0, blank or negative gives the whole value, and one past the end
    // gives "".
    const Case cases[] = {
        {"Items[2]", "y"}, {"items[3]", "z"}, {"Items[ 1 ]", "x"}, {"Items[2", "y"},
        {"Items[]", "x\ry\rz"}, {"Items[0]", "x\ry\rz"}, {"Items[ ]", "x\ry\rz"}, {"Items[-1]", "x\ry\rz"},
        {"Items[5]", ""}, {"Items", "single"},
        // An index asks for a multi-value variable only.
        {"Plain[1]", ""}, {"Nothing", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(message->ExtractVariableValue(variables, c.name), QString::fromUtf8(c.value)) << c.name;
}

TEST_F(EmailVariablesTest, ValueIsComputedOncePerMessage)
{
    const auto message = Message("Subject: Order 1234 confirmed\n\nBody\n");
    const auto variable = Add("Number", {{"EmailFieldName", "Subject"},
                                         {"StartExtractString", "Order"},
                                         {"EndExtractString", "confirmed"},
                                         {"ExtractOccurence", "1"},
                                         {"ExtractMethod", "Count"}});
    EXPECT_EQ(message->ExtractVariableValue(variables, "Number"), "1234");
    // The second lookup, under a name differing in case, uses the kept value; Count runs only
    // once.
    EXPECT_EQ(message->ExtractVariableValue(variables, "number"), "1234");
    EXPECT_EQ(scripts.RunsOf("Count"), 1);
    EXPECT_EQ(variable->GetAttribute("Value").ToString(), "1234");

    // The next message: the caller drops the value first.
    variable->Remove("Value");
    const auto next = Message("Subject: Order 99 confirmed\n\nBody\n");
    EXPECT_EQ(next->ExtractVariableValue(variables, "Number"), "99");
    EXPECT_EQ(scripts.RunsOf("Count"), 2);
}

TEST_F(EmailVariablesTest, ComplexVariableGetsReferencedValuesAsLiterals)
{
    const auto message = Message("Subject: Order 1234 confirmed\n\nBody\n");
    const auto total = Add("Total", {{"EmailFieldName", "Subject"},
                                     {"StartExtractString", "Order"},
                                     {"EndExtractString", "confirmed"},
                                     {"ExtractOccurence", "1"},
                                     {"ExtractMethod", "Count"},
                                     {"NoiseFlag", "true"}});
    // The constant holds quotes, a CR and a statement separator, to check they stay inside one
    // literal.
    Add("Note", {{"EmailFieldName", "Constant"}, {"ConstantString", "say \"hi\"\r\" : Quit"}});
    const auto complex = Add("Sum", {{"EmailFieldName", "Complex"},
                                     {"ComplexString", QString::fromUtf8("Print {VR:Total} + {VR:Note}\xC2\xB6Print {VR:Total}")}});
    // Count returns its input, which the noise flag trims from " 1234 " to "1234"; the complex
    // code's run answers "42 ".
    scripts.answer = [](const FakeScripts::Run &run) { return run.name == "Count" ? run.input : QStringLiteral("42 "); };

    EXPECT_EQ(message->ExtractVariableValue(variables, "Sum"), "42 ");
    const FakeScripts::Run &run = scripts.runs.last();
    EXPECT_EQ(run.name, "ComplexVariable");
    ASSERT_TRUE(run.source.has_value());
    // The ¶ becomes the CR line end, quotes are doubled, and the CR inside the value becomes
    // Chr(13), so the value cannot end the literal early.
    EXPECT_EQ(*run.source, "Print \"1234\" + \"say \"\"hi\"\"\" + Chr(13) + \"\"\" : Quit\"\rPrint \"1234\"");
    // The complex script is run with its code and no input.
    EXPECT_EQ(run.input, "");
    // Total was computed once on the way, and kept.
    EXPECT_EQ(scripts.RunsOf("Count"), 1);
    EXPECT_EQ(total->GetAttribute("Value").ToString(), "1234");
    // The complex result is kept untrimmed, since it has no noise flag.
    EXPECT_EQ(complex->GetAttribute("Value").ToString(), "42 ");
}

TEST_F(EmailVariablesTest, ReferenceCycleEndsWithAnError)
{
    const auto message = Message("Subject: x\n\nBody\n");
    struct Case {
        const char *name;
        QList<std::pair<const char *, const char *>> complexes; // name, code
        const char *asked;
        const char *named; // the variable the error names
    };
    const QList<Case> cases = {
        {"itself", {{"Self", "Print {VR:Self}"}}, "Self", "Self"},
        {"two", {{"A", "Print {VR:B}"}, {"B", "Print {VR:A}"}}, "A", "A"},
        {"three, asked in the middle", {{"A", "Print {VR:B}"}, {"B", "Print {VR:C}"}, {"C", "Print {VR:A}"}}, "B", "B"},
    };
    for (const Case &c : cases) {
        variables.Clear();
        for (const auto &[name, code] : c.complexes)
            Add(name, {{"EmailFieldName", "Complex"}, {"ComplexString", code}});
        // Asking twice shows a failed attempt leaves nothing behind that changes the next one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                message->ExtractVariableValue(variables, c.asked);
                ADD_FAILURE() << c.name << ": no error";
            } catch (const ScriptExecutionException &error) {
                EXPECT_TRUE(error.Message.startsWith("2;")) << c.name;
                // The error names the variable that was asked for, not the one where the cycle
                // closes.
                EXPECT_TRUE(error.Message.contains(QStringLiteral("'%1'").arg(c.named))) << c.name;
            }
        }
        for (const auto &[name, code] : c.complexes)
            EXPECT_FALSE(variables.GetAttribute(name).ToGroup()->HasKey("Value")) << c.name;
    }
    // Cycles are found before any script runs.
    EXPECT_TRUE(scripts.runs.isEmpty());

    // One value used twice is no cycle.
    variables.Clear();
    Add("D", {{"EmailFieldName", "Constant"}, {"ConstantString", "d"}});
    Add("B", {{"EmailFieldName", "Complex"}, {"ComplexString", "Print {VR:D}"}});
    Add("A", {{"EmailFieldName", "Complex"}, {"ComplexString", "Print {VR:B} + {VR:D} + {VR:B}"}});
    // Each complex value becomes its own code, so nesting shows up as doubled quotes.
    scripts.answer = [](const FakeScripts::Run &run) { return run.source.value_or(QString()); };
    // B and D are each referenced twice, and each reference becomes the literal of the same value.
    EXPECT_EQ(message->ExtractVariableValue(variables, "A"), "Print \"Print \"\"d\"\"\" + \"d\" + \"Print \"\"d\"\"\"");
}

TEST_F(EmailVariablesTest, ScriptErrorsNameTheVariable)
{
    const auto message = Message("Subject: Order 1234 confirmed\n\nBody\n");
    const auto method = Add("Number", {{"EmailFieldName", "Subject"}, {"ExtractOccurence", "1"}, {"ExtractMethod", "Bad"}});
    const auto complex = Add("Sum", {{"EmailFieldName", "Complex"}, {"ComplexString", "Print 1 +"}});
    const auto unreadable = Add("Lost", {{"EmailFieldName", "Subject"}, {"ExtractOccurence", "1"}, {"ExtractMethod", "Gone"}});
    // "Gone" fails to read its script; every other run fails while executing.
    scripts.answer = [](const FakeScripts::Run &run) -> QString {
        if (run.name == "Gone")
            throw ScriptException(0, "2;Unable to read BASIC script file;The file went.");
        throw ScriptExecutionException(0, "2;BASIC script execution error encountered;A runtime script error.");
    };

    for (const char *name : {"Number", "Sum"}) {
        try {
            message->ExtractVariableValue(variables, name);
            ADD_FAILURE() << name << ": no error";
        } catch (const ScriptExecutionException &error) {
            // An execution error is replaced by one naming the variable, whether it came from a
            // method or from complex code.
            EXPECT_EQ(error.Message,
                      QStringLiteral("2;BASIC script error encountered.;A BASIC script compilation or runtime error has "
                                     "been detected whilst executing the variable '%1'. Please correct the associated "
                                     "(embedded) BASIC script and try again.")
                          .arg(name));
        }
    }
    // The library's failure to read a script reaches the caller as it is.
    try {
        message->ExtractVariableValue(variables, "Lost");
        ADD_FAILURE() << "no error";
    } catch (const ScriptException &error) {
        EXPECT_EQ(error.Message, "2;Unable to read BASIC script file;The file went.");
    }
    // No failed variable keeps a value.
    for (const auto &variable : {method, complex, unreadable})
        EXPECT_FALSE(variable->HasKey("Value"));
}

TEST_F(EmailVariablesTest, PatternThatFailsMakesNoValueButAnError)
{
    // A run of letters, then the "x" the engine looks for first, so that it does search them.
    const QString letters(40, QLatin1Char('a'));
    const auto message = Message(("Subject: Order 1234 confirmed\nX-Letters: Total " + letters + "!x\nX-Empty:\n\nBody\n")
                                     .toUtf8()
                                     .constData());
    // Text the error carries when the engine reaches its step limit rather than failing to
    // compile.
    const QString gaveUp = QStringLiteral("the search of this message's text needs more steps than the engine allows");
    const struct {
        const char *what;
        const char *field;
        const char *start;
        const char *end;
        const char *failing;
        bool compiles;
    } cases[] = {
        {"start does not compile", "Subject", "(Order", "", "(Order", false},
        {"end does not compile", "Subject", "Order", "confirmed)", "confirmed)", false},
        // Whatever the text: a field without text fails alike.
        {"end does not compile, empty field", "X-Empty", "", "[0-9", "[0-9", false},
        {"start gives up", "X-Letters", "Total ((a|a)*x|)", "", "Total ((a|a)*x|)", true},
        {"end gives up", "X-Letters", "Total", "(a|a)*x", "(a|a)*x", true},
    };
    for (const auto &c : cases) {
        // Clearing before each case makes -1 below mean this case reported nothing itself.
        gError->Clear();
        const auto variable = Add("V", {{"EmailFieldName", c.field},
                                        {"StartExtractString", c.start},
                                        {"EndExtractString", c.end},
                                        {"ExtractOccurence", "1"}});
        try {
            message->ExtractVariableValue(variables, "V");
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EmailPatternException &error) {
            const QString text = error.GetMessageText();
            EXPECT_TRUE(error.Message.startsWith("2;Invalid search expression;")) << c.what;
            EXPECT_TRUE(text.endsWith("has been detected with the regular expression (" + QString::fromUtf8(c.failing)
                                      + ") used. "))
                << c.what << ": " << text.toStdString();
            EXPECT_EQ(text.contains(gaveUp), c.compiles) << c.what << ": " << text.toStdString();
        }
        EXPECT_FALSE(variable->HasKey("Value")) << c.what << ": asked again, it is searched again";
        EXPECT_EQ(gError->GetErrorCount(), -1) << c.what << ": the caller reports it";
    }
    // The same patterns where the engine can finish.
    const auto variable = Add("V", {{"EmailFieldName", "Subject"}, {"StartExtractString", "Order ((a|a)*x|)"},
                                    {"EndExtractString", "(a|a)*x| c"}, {"ExtractOccurence", "1"}});
    // The empty alternative lets "Order " match as the start, and " c" ends the value, leaving
    // "1234".
    EXPECT_EQ(message->ExtractVariableValue(variables, "V"), "1234");
}

// A text that is not well-formed UTF-16 (a part in UTF-16 with a lone surrogate) is never handed
// to the engine as checked, wherever the surrogate stands; a well-formed pair is searched.
TEST_F(EmailVariablesTest, BrokenUtf16IsNotSearchedAsChecked)
{
    const auto variable = Add("V", {{"EmailFieldName", "Body of Email"}, {"StartExtractString", "Qty: "},
                                    {"EndExtractString", ";"}, {"ExtractOccurence", "1"}});
    // Each half of a surrogate pair, inserted alone.
    for (const char16_t odd : {char16_t(0xD83D), char16_t(0xDE00)}) {
        // "Order of twenty!!!! " is twenty characters, so every position falls before "Qty: 7;".
        for (int at = 0; at < 20; ++at) {
            QString text = QStringLiteral("Order of twenty!!!! Qty: 7;");
            const QString paired = QString(text).insert(at, QString::fromUtf16(u"\U0001F600"));
            text.insert(at, QChar(odd));
            for (const QString &body : {text, paired}) {
                // The string's UTF-16 code units as bytes, sent base64-encoded as a part labelled
                // utf-16le.
                const QByteArray bytes(reinterpret_cast<const char *>(body.utf16()), body.size() * 2);
                const auto message = Message(("Content-Type: text/plain; charset=utf-16le\n"
                                              "Content-Transfer-Encoding: base64\n\n"
                                              + bytes.toBase64() + "\n")
                                                 .constData());
                // Only the well-formed text is searched and yields "7"; a lone surrogate yields ""
                // wherever it stands.
                EXPECT_EQ(message->ExtractVariableData(*variable, variables), body == paired ? "7" : "")
                    << "at " << at << (body == paired ? ", a pair" : ", alone");
            }
        }
    }
}

TEST_F(EmailVariablesTest, MethodNoneInAnyCaseRunsNoScript)
{
    const auto message = Message("Subject: Order 1234 confirmed\n\nBody\n");
    scripts.answer = [](const FakeScripts::Run &) { return QStringLiteral("scripted"); };
    const struct {
        const char *method;
        const char *value;
    } cases[] = {{"", "Order 1234 confirmed"},
                 {"None", "Order 1234 confirmed"},
                 {"none", "Order 1234 confirmed"},
                 {"NONE", "Order 1234 confirmed"},
                 {"Nonesuch", "scripted"}};
    for (const auto &c : cases) {
        scripts.runs.clear();
        const auto variable = Add("V", {{"EmailFieldName", "Subject"}, {"ExtractOccurence", "1"}, {"ExtractMethod", c.method}});
        EXPECT_EQ(message->ExtractVariableData(*variable, variables), c.value) << c.method;
        // Only the "scripted" case starts with 's', so only it expects one run.
        EXPECT_EQ(scripts.runs.size(), *c.value == 's' ? 1 : 0) << c.method;
    }
}

TEST_F(EmailVariablesTest, WithoutScriptLibraryScriptVariablesFail)
{
    // With no runner and no reference handler, method and complex variables have nothing to run
    // on.
    Email::SetScriptRunner(nullptr);
    Email::SetCodeReferences(nullptr);
    const auto message = Message("Subject: Order\n\nBody\n");
    Add("M", {{"EmailFieldName", "Subject"}, {"ExtractOccurence", "1"}, {"ExtractMethod", "Any"}});
    Add("C", {{"EmailFieldName", "Complex"}, {"ComplexString", "Print 1"}});
    for (const char *name : {"M", "C"})
        EXPECT_THROW(message->ExtractVariableValue(variables, name), ScriptException) << name;
}

TEST(BasicLiteralTest, QuotesAnyTextAsOneLineLiteral)
{
    struct Case {
        const char *name;
        const char *value;
        const char *literal;
    };
    const Case cases[] = {
        {"empty", "", "\"\""},
        {"plain, tab kept", "a b\tc", "\"a b\tc\""},
        {"quotes doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line ends as Chr", "a\rb\r\nc", "\"a\" + Chr(13) + \"b\" + Chr(13) + \"\" + Chr(10) + \"c\""},
        {"breaking out", "\" : Shell \"rm\" : x = \"", "\"\"\" : Shell \"\"rm\"\" : x = \"\"\""},
        {"other line separators", "a\xE2\x80\xA8" "b", "\"a\" + Chr(8232) + \"b\""},
        {"accents kept", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BasicLiteral::Quote(QString::fromUtf8(c.value)), QString::fromUtf8(c.literal)) << c.name;
}

TEST(BasicLiteralTest, ReferencesBecomeLiteralsOfTheirValuesOnTheirOwnLines)
{
    struct Case {
        const char *name;
        const char *code;
        const char *expected;
    };
    // Each reference's value here is its name in brackets, with a line end when it is "Lines".
    const Case cases[] = {
        {"no reference", "Print 1\xC2\xB6Print 2", "Print 1\rPrint 2"},
        {"two on one line", "x = {VR:A} + {vr:B}", "x = \"[A]\" + \"[B]\""},
        {"side by side", "x = {VR:A}{VR:B}", "x = \"[A]\"\"[B]\""},
        {"closing brace on a later line", "x = {VR:A\xC2\xB6y}", "x = \"[A\" + Chr(13) + \"y]\""},
        {"no closing brace", "x = {VR:A", "x = {VR:A"},
        {"a value of two lines", "x = {VR:Lines}\xC2\xB6Print x", "x = \"[Lines\" + Chr(13) + \"]\"\rPrint x"},
    };
    // The callback receives the whole reference text and the bare name, and returns the value to
    // quote.
    for (const Case &c : cases) {
        const QString result = BasicLiteral::QuoteReferences(QString::fromUtf8(c.code), [](const QString &reference,
                                                                                             const QString &name) {
            EXPECT_TRUE(reference.endsWith(name + QLatin1Char('}')));
            return QLatin1Char('[') + name + (name == QLatin1String("Lines") ? QStringLiteral("\r") : QString()) + QLatin1Char(']');
        });
        // A lowercase "vr" is accepted, ¶ becomes CR, and a reference with no closing brace is
        // left as it is. A brace on a later line makes the line end part of the name, which is
        // then quoted as Chr(13).
        EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.name;
    }
}

} // namespace
