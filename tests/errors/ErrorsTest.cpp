/*
 * Tests the error service's message builder, its message list and its display and quit paths, with
 * every dialog and quit intercepted. The fixture routes each dialog through DialogSeam to an
 * answerer that counts and accepts it. It also swaps the quit handler for one that records the
 * exit code, so Display can be watched without a window or an exit, and TearDown clears both
 * hooks. A built message has the form "level;title;body" plus any further fields. In it, "+" in
 * the template becomes the product name and each "*" takes an argument from the ";"-joined
 * argument text.
 */
#include "errors/ApplicationException.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"

#include <QDialog>
#include <gtest/gtest.h>

namespace {

class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any window shown here is a fault of the test: count it and close it at once.
        DialogSeam::SetAnswerer([this](QDialog *) {
            ++shown;
            return int(QDialog::Accepted);
        });
        // Records each quit code instead of ending the test process; a level-3 display is expected
        // to leave exactly one 0 here.
        Errors::SetQuitHandler([this](int code) { quitCodes.push_back(code); });
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
    }

    // gtest builds a new fixture per test, so no list carries over from one test to the next.
    Errors errors;
    int shown = 0;
    std::vector<int> quitCodes;
};

// One BuildMessage call: template, level and ";"-joined arguments in, the full built text out.
struct BuildCase {
    const char *name;
    const char *messageTemplate;
    int level;
    const char *arguments;
    const char *expected;
};

TEST_F(ErrorsTest, BuildMessageSubstitutesProductNameAndArguments)
{
    // The rows show the filling rules. The n-th "*" takes the n-th argument, and a single argument
    // fills every "*". With no arguments every "*" goes, surplus arguments are dropped, and a "*"
    // past the last of two or more arguments stays ("* * *" with "1;2" gives "1 2 *").
    const BuildCase cases[] = {
        {"extra argument dropped", "A;x * y *", 2, "1;2;3", "2;A;x 1 y 2"},
        {"one argument fills every place", "A;x * y *", 2, "1", "2;A;x 1 y 1"},
        {"no arguments remove every place", "A;x * y *", 2, "", "2;A;x  y "},
        // A "*" in a name is the name's own: the template's places are filled in one pass.
        {"argument's star stays in the argument", "A;* and *", 2, "a*b;c", "2;A;a*b and c"},
        {"script named with a star", "Unable to read BASIC script file;+ has been unable to retrieve the script (*) because *.",
         2, "Sum*;there is no BASIC script library",
         "2;Unable to read BASIC script file;Tillerby has been unable to retrieve the script (Sum*) because there is no "
         "BASIC script library."},
        {"argument of stars only", "A;[*][*][*]", 2, "*;**", "2;A;[*][**][*]"},
        {"more places than arguments", "A;* * *", 2, "1;2", "2;A;1 2 *"},
        {"empty second argument", "A;[*][*]", 2, "a;", "2;A;[a][]"},
        {"no semicolon: all title", "Lost * here", 2, "it", "2;Lost it here"},
        {"title gets arguments too", "Read *;file * failed", 2, "f;g", "2;Read f;file g failed"},
        {"plus in template, not in argument", "+ stopped;+ says *", 3, "a+b", "3;Tillerby stopped;Tillerby says a+b"},
        {"single argument with a star", "A;* *", 2, "x*", "2;A;x* x*"},
        {"extra fields copied", "Help;see *;;HELP4", 2, "it", "2;Help;see it;;HELP4"},
        {"level 1 built without preferences", "W;careful *", 1, "now", "1;W;careful now"},
        {"level 0 built without preferences", "W;b", 0, "", "0;W;b"},
        {"file reader template", "Unable to read file;+ is unable to read file '*' because *.", 2,
         "notes.txt;the file cannot be located on permanent store",
         "2;Unable to read file;Tillerby is unable to read file 'notes.txt' because the file cannot be located on permanent store."},
    };
    // The result is compared whole, level prefix included, and the row's name is printed on a
    // mismatch.
    for (const BuildCase &c : cases) {
        EXPECT_EQ(errors.BuildMessage(QString::fromUtf8(c.messageTemplate), c.level, QString::fromUtf8(c.arguments)),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST_F(ErrorsTest, BuildMessageTextIsTheSubstitutedBodyAlone)
{
    // BuildMessageText returns the body only, without the level and the title.
    EXPECT_EQ(errors.BuildMessageText(QStringLiteral("SQL error;+ got code *"), QStringLiteral("42")),
              QStringLiteral("Tillerby got code 42"));
    // The body is all after the title, a ";" of its own included.
    EXPECT_EQ(errors.BuildMessageText(QStringLiteral("T;a * b *; c *"), QStringLiteral("1;2;3")),
              QStringLiteral("a 1 b 2; c 3"));
    // A template without ";" is all title, so its body is empty.
    EXPECT_EQ(errors.BuildMessageText(QStringLiteral("No body *"), QStringLiteral("x")), QString());
}

TEST(ErrorListTest, LevelIsTheLeadingNumberOfTheFirstField)
{
    // LevelOf reads the leading integer of the first field, a leading blank or sign allowed. A
    // first field without one gives 0, and a number too large for int is clamped to INT_MAX.
    const std::pair<const char *, int> cases[] = {
        {"2;T;B", 2}, {"3", 3}, {"12abc;T", 12}, {" 1;T", 1}, {"-1;T", -1},
        {"x;T;B", 0}, {"", 0}, {";2;3", 0}, {"99999999999;T", 2147483647},
    };
    for (const auto &[message, level] : cases)
        EXPECT_EQ(ErrorList::LevelOf(QString::fromUtf8(message)), level) << message;
}

TEST(ErrorListTest, KeepsOrderHighestLevelAndLastIndex)
{
    // The constructor's message is index 0, and GetMessageCount returns the index of the last
    // message, not how many are held.
    ErrorList list(QStringLiteral("1;W;first"));
    EXPECT_EQ(list.GetMaxLevel(), 1);
    EXPECT_EQ(list.GetMessageCount(), 0);
    list.AddMessage(QStringLiteral("3;F;second"));
    list.AddMessage(QStringLiteral("2;E;third; with more"));
    // A text without a numeric level is still stored; having no ";" it has no body.
    list.AddMessage(QStringLiteral("not a message"));
    EXPECT_EQ(list.GetMaxLevel(), 3);
    EXPECT_EQ(list.GetMessageCount(), 3);
    EXPECT_EQ(list.GetMessage(1), QStringLiteral("3;F;second"));
    EXPECT_EQ(list.GetMessageBody(2), QStringLiteral("third; with more"));
    EXPECT_EQ(list.GetMessageBody(3), QString());
    EXPECT_EQ(list.GetMessages().size(), 4);
    // Indexes outside 0 to the last index throw OutOfBoundsException.
    EXPECT_THROW(list.GetMessage(4), OutOfBoundsException);
    EXPECT_THROW(list.GetMessage(-1), OutOfBoundsException);

    ErrorList levelZero(QStringLiteral("0;Z;z"));
    // A negative level added later leaves the maximum at the first message's 0.
    levelZero.AddMessage(QStringLiteral("-4;N;n"));
    EXPECT_EQ(levelZero.GetMaxLevel(), 0);
}

TEST_F(ErrorsTest, ErrorCountIsTheIndexOfTheLastMessage)
{
    // Before any Append there is no list at all: count -1, maximum 0, null list pointer.
    EXPECT_EQ(errors.GetErrorCount(), -1);
    EXPECT_EQ(errors.GetMaxLevel(), 0);
    EXPECT_EQ(errors.GetErrorList(), nullptr);

    // Append builds the text as BuildMessage does, and the list exists from the first listed
    // message on.
    errors.Append(QStringLiteral("A;one"), 2, QString());
    EXPECT_EQ(errors.GetErrorCount(), 0);
    errors.Append(QString());  // a suppressed warning adds nothing
    EXPECT_EQ(errors.GetErrorCount(), 0);
    errors.Append(QStringLiteral("A;two"), 1, QString());
    EXPECT_EQ(errors.GetErrorCount(), 1);
    EXPECT_EQ(errors.GetMaxLevel(), 2);
    ASSERT_NE(errors.GetErrorList(), nullptr);
    EXPECT_EQ(errors.GetErrorList()->GetMessage(1), QStringLiteral("1;A;two"));

    // Clear drops the list itself, not only its messages.
    errors.Clear();
    EXPECT_EQ(errors.GetErrorCount(), -1);
    EXPECT_EQ(errors.GetErrorList(), nullptr);
    errors.Clear();  // clearing twice is harmless
    EXPECT_EQ(errors.GetErrorCount(), -1);
}

TEST_F(ErrorsTest, ExceptionMessagesAreTakenUnchanged)
{
    // An exception's message is taken as its text without building; the plain sentence below is
    // listed as it is.
    errors.Append(RuntimeException());  // empty: ignored
    EXPECT_EQ(errors.GetErrorCount(), -1);

    errors.Append(NilObjectException(QStringLiteral("plain sentence")));
    EXPECT_EQ(errors.GetErrorCount(), 0);
    EXPECT_EQ(errors.GetMaxLevel(), 0);

    // Only together with a real message is the plain one shown.
    EXPECT_EQ(errors.Display(), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(errors.GetErrorCount(), 0);

    // Display of an exception lists its level-2 message, shows one window, then clears the list;
    // below level 3 nothing quits.
    errors.Display(ScriptException(0, errors.BuildMessage(QStringLiteral("Script;bad *"), 2, QStringLiteral("x"))));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(errors.GetErrorCount(), -1);
    EXPECT_TRUE(quitCodes.empty());
}

TEST_F(ErrorsTest, DisplayWithNothingOrOnlyLevelZeroShowsNothingAndKeepsTheList)
{
    // With nothing listed, Display returns 0 and shows no window.
    EXPECT_EQ(errors.Display(), 0);
    EXPECT_EQ(shown, 0);

    errors.Append(QStringLiteral("Z;quiet"), 0, QString());
    // A list whose highest level is 0 is not shown and is kept for a later Display.
    EXPECT_EQ(errors.Display(), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(errors.GetErrorCount(), 0);
    EXPECT_TRUE(quitCodes.empty());
}

TEST_F(ErrorsTest, DisplayClearsTheListAndQuitsOnlyAfterAFatalMessage)
{
    errors.Append(QStringLiteral("W;w"), 1, QString());
    // Display with a message lists it first, then shows the whole list and returns its highest
    // level, here 2.
    EXPECT_EQ(errors.Display(QStringLiteral("E;e"), 2, QString(), nullptr), 2);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(errors.GetErrorCount(), -1);
    EXPECT_TRUE(quitCodes.empty());

    errors.Append(QStringLiteral("W;w"), 1, QString());
    // A level-3 message makes the display end in a quit with code 0, after the window and the
    // clearing of the list.
    errors.Display(QStringLiteral("F;f"), 3, QString());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(errors.GetErrorCount(), -1);
    EXPECT_EQ(quitCodes, std::vector<int>{0});
}

}

// Outside texts may hold ";": joined as arguments they must neither shift the "*"s nor end the
// body field of the built message.
TEST(ErrorsArgumentsTest, SemicolonsInOutsideTextsStayInTheirPlace)
{
    Errors errors;
    // Arguments joins the texts with ";" after turning each ";" inside them into the fullwidth
    // U+FF1B. Because of that, "a;b.txt" stays one argument and the built message splits into
    // exactly three fields.
    const QString message = errors.BuildMessage(QStringLiteral("Unable to read file;+ is unable to read file '*' because *."), 2,
                                                Errors::Arguments({QStringLiteral("a;b.txt"), QStringLiteral("it; went")}));
    const QStringList fields = message.split(QLatin1Char(';'));
    ASSERT_EQ(fields.size(), 3) << message.toStdString();
    EXPECT_EQ(fields.at(2), QStringLiteral("Tillerby is unable to read file 'a\uFF1Bb.txt' because it\uFF1B went."));
    // A single text without ";" comes back unchanged.
    EXPECT_EQ(Errors::Arguments({QStringLiteral("plain")}), QStringLiteral("plain"));
}
