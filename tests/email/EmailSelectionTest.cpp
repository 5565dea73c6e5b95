/*
 * Checks when a message counts as selected: IsSelected judges a selection group made of a type, a
 * field name and a pattern, and LocatePattern records its last match on the message. Probe and
 * Selection build the inputs for each case. The EmailTest fixture installs fresh global services
 * for every test, so the error counts checked here start from nothing.
 */
#include "EmailTestSupport.h"
#include "definitions/EmailSelectionParams.h"
#include "errors/ErrorList.h"

namespace {

using EmailSelectionTest = EmailTest;

// A message whose last match the test may read.
class MatchProbe : public EmailProbe {
public:
    using EmailProbe::EmailProbe;
    // Exposes pRegMatch. The tests expect LocatePattern to set it on a match and empty it when
    // there is no match or the pattern does not compile.
    const std::optional<QRegularExpressionMatch> &LastMatch() const { return pRegMatch; }
};

std::shared_ptr<MatchProbe> Probe(const char *text)
{
    QByteArray bytes(text);
    // Turns "\n" into CR LF, as on the wire. With no source, the message has all its text in these
    // bytes.
    bytes.replace("\n", "\r\n");
    return std::make_shared<MatchProbe>(nullptr, 1, bytes);
}

// The selection group with the given type (nullptr: no entry), field and pattern.
std::shared_ptr<EmailSelectionParams> Selection(const char *type, const char *field, const char *pattern)
{
    auto group = std::make_shared<EmailSelectionParams>("EmailSelectionDetails");
    // With nullptr the entry is removed rather than left empty, so the table can cover a group
    // with no SelectionType at all.
    if (type)
        group->SetAttribute("SelectionType", QString::fromUtf8(type));
    else
        group->Remove("SelectionType");
    group->SetAttribute("SelectEmailFieldName", QString::fromUtf8(field));
    group->SetAttribute("SelectEmailFieldValue", QString::fromUtf8(pattern));
    return group;
}

TEST_F(EmailSelectionTest, SelectsByPatternInAField)
{
    struct Case {
        const char *name;
        const char *type; // nullptr: no entry
        const char *field;
        const char *pattern;
        const char *subject;
        bool selected;
    };
    // Types "All", "1", "0" and a missing type select every message whatever the pattern; only "2"
    // applies the pattern to the named field.
    const Case cases[] = {
        {"All takes every message", "All", "Subject", "invoice", "Receipt", true},
        {"1 takes every message", "1", "Subject", "invoice", "Receipt", true},
        {"0 takes every message", "0", "Subject", "invoice", "Receipt", true},
        {"no type takes every message", nullptr, "Subject", "invoice", "Receipt", true},
        {"pattern, case ignored", "2", "Subject", "invoice", "Your Invoice 42", true},
        {"pattern does not match", "2", "Subject", "invoice", "Receipt", false},
        {"pattern with anchors at a line", "2", "Body of Email", "^total: \\d+$", "x", true},
        {"dot crosses line ends", "2", "Body of Email", "dear.*total", "x", true},
        {"empty pattern matches", "2", "Subject", "", "Receipt", true},
        {"header by name", "2", "X-Priority", "^1", "x", true},
        {"empty field name: no such line", "2", "", "Receipt", "Receipt", false},
    };
    for (const Case &c : cases) {
        // The "Body of Email" cases search "Dear you,\r\nTotal: 12\r\n". For example, "^total:
        // \d+$" matches only with case ignored and with anchors at each line, and "dear.*total"
        // needs a dot that crosses the line end.
        const std::string text = std::string("Subject: ") + c.subject + "\nX-Priority: 1 (Highest)\n\nDear you,\nTotal: 12\n";
        const auto message = Probe(text.c_str());
        const auto group = Selection(c.type, c.field, c.pattern);
        EXPECT_EQ(message->IsSelected(group.get()), c.selected) << c.name;
    }
    // A null group selects the message.
    EXPECT_TRUE(Probe("Subject: x\n\nBody")->IsSelected(nullptr));
    // The test expects -1 when no case reported anything.
    EXPECT_EQ(gError->GetErrorCount(), -1);
}

TEST_F(EmailSelectionTest, SelectionOnAHeaderLeavesTheBodyAtTheSource)
{
    const auto source = std::make_shared<FakeSource>();
    source->body = "Body text";
    const auto message = Message("Subject: Your Invoice\n", source);
    // A header match is judged from the text already held, with no call to the source.
    EXPECT_TRUE(message->IsSelected(Selection("2", "Subject", "invoice").get()));
    // Type "All" selects without reading the field, so naming the body still fetches nothing.
    EXPECT_TRUE(message->IsSelected(Selection("All", "Body of Email", "nothing").get()));
    EXPECT_EQ(source->bodyCalls, 0);
    // Only a type-2 match on the body fetches it, and it is fetched once.
    EXPECT_TRUE(message->IsSelected(Selection("2", "Body of Email", "body").get()));
    EXPECT_EQ(source->bodyCalls, 1);
}

TEST_F(EmailSelectionTest, InvalidPatternIsADefinitionErrorAndSelectsNothing)
{
    const auto message = Probe("Subject: Your Invoice 42\n\nText");
    // The same message and field match with a valid pattern, so the failure below comes from the
    // pattern alone.
    EXPECT_TRUE(message->LocatePattern("Your Invoice", "invoice"));
    // "(invoice" has an unbalanced parenthesis and does not compile.
    EXPECT_FALSE(message->IsSelected(Selection("2", "Subject", "(invoice").get()));
    // The failed compile also empties the kept match.
    EXPECT_FALSE(message->LastMatch().has_value());
    // One message, at the definition's level: the run goes on.
    EXPECT_EQ(gError->GetErrorCount(), 0);
    EXPECT_EQ(gError->GetMaxLevel(), 2);
    // The stored message is separated by ';'. Its second field is the title and its third is the
    // text naming the pattern.
    const QStringList fields = gError->GetErrorList()->GetMessages().value(0).split(';');
    ASSERT_GE(fields.size(), 3);
    EXPECT_EQ(fields.at(1), "Invalid search expression");
    EXPECT_TRUE(fields.at(2).endsWith("has been detected with the regular expression ((invoice) used. "))
        << fields.at(2).toStdString();
}

TEST_F(EmailSelectionTest, LocatePatternKeepsTheLastMatch)
{
    const auto message = Probe("Subject: x\n\nText");
    EXPECT_TRUE(message->LocatePattern("Order 1234 confirmed", "\\d+"));
    ASSERT_TRUE(message->LastMatch().has_value());
    // Lazy: as few digits as will do.
    EXPECT_EQ(message->LastMatch()->captured(0), "1");
    // "Order " is six characters, so the lazy match "1" starts at index 6.
    EXPECT_EQ(message->LastMatch()->capturedStart(0), 6);
    EXPECT_FALSE(message->LocatePattern("Order confirmed", "\\d+"));
    EXPECT_FALSE(message->LastMatch().has_value());
    // "^" at the start of a line after a CR line end.
    EXPECT_TRUE(message->LocatePattern("one\rtwo", "^TWO"));
    // "one\r" is four characters, so "TWO" with case ignored starts at index 4.
    EXPECT_EQ(message->LastMatch()->capturedStart(0), 4);
}

} // namespace
