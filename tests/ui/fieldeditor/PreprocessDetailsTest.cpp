/*
 * Tests PreprocessDetails, which loads a named rule file into numbered regular expressions and a
 * token table looked up with a default value. FixtureFiles replaces the global gFileHandler with
 * one that reports a chosen resources folder and can be made to fail reads; it restores the
 * previous handler when destroyed. The first tests use fixture files to check the case and greedy
 * switches, line endings, table parsing, indexed patterns and the failure cases. The rest load the
 * shipped files from TB_RESOURCES. There, Tokens and FormatKind walk sample lines the way the
 * colouring and indenting do, and a final check goes through every shipped file.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "errors/FileIOException.h"
#include "platform/RuntimeException.h"
#include "services/FileHandler.h"
#include "ui/fieldeditor/PreprocessDetails.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Rule files from the fixtures folder, or from no resources folder at all; ReadFile can fail.
class FixtureFiles : public FileHandler {
public:
    explicit FixtureFiles(const QString &resources) : pResources(resources)
    {
        // Saves the current handler; objects must be destroyed in reverse order of creation for
        // each to restore the right one.
        pSaved = gFileHandler;
        gFileHandler = this;
    }
    ~FixtureFiles() override { gFileHandler = pSaved; }

    QString GetBundleResourceFolder() override { return pResources; }
    QString ReadFile(const QString &file, const QByteArray &encoding, QByteArray *chosen = nullptr) override
    {
        // When FailReading is set, the read throws before touching the file.
        if (FailReading)
            throw FileIOException(file, QStringLiteral("is locked"));
        return FileHandler::ReadFile(file, encoding, chosen);
    }

    bool FailReading = false;

private:
    QString pResources;
    FileHandler *pSaved = nullptr;
};

QString Fixtures()
{
    return TestSupport::FixturePath(QStringLiteral("ui/fieldeditor/preprocess"));
}

QString PatternOf(PreprocessDetails &details, int index)
{
    const QRegularExpression *regex = details.GetRegex(index);
    // "<nil>" stands for "no pattern at this index".
    return regex ? regex->pattern() : QStringLiteral("<nil>");
}

struct SwitchCase {
    const char *File;
    bool CaseSensitive;
    bool Greedy;
};

class RuleFileSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(RuleFileSwitches, ReadFromFirstTwoLines)
{
    FixtureFiles files(Fixtures());
    PreprocessDetails details(QString::fromUtf8(GetParam().File));
    const QRegularExpression *regex = details.GetRegex(0);
    ASSERT_NE(regex, nullptr);
    // CaseSensitive means the case-insensitive option is unset; Greedy means inverted greediness
    // is unset.
    EXPECT_EQ(!(regex->patternOptions() & QRegularExpression::CaseInsensitiveOption), GetParam().CaseSensitive);
    EXPECT_EQ(!(regex->patternOptions() & QRegularExpression::InvertedGreedinessOption), GetParam().Greedy);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuleFileSwitches,
                         ::testing::Values(SwitchCase{"LowerTrue.xml", true, false},
                                           SwitchCase{"TrueWithSpace.xml", false, true},
                                           SwitchCase{"LeadingSpaces.xml", true, false},
                                           SwitchCase{"ByteOrderMark.xml", true, true}));

TEST(PreprocessDetails, AnyLineEndReadsAlike)
{
    FixtureFiles files(Fixtures());
    for (const char *name : {"Lf.xml", "CrLf.xml", "Cr.xml"}) {
        SCOPED_TRACE(name);
        PreprocessDetails details(QString::fromUtf8(name));
        // Indexes 1 and 3 have no pattern and give null.
        EXPECT_EQ(PatternOf(details, 0), QStringLiteral("\\w+"));
        EXPECT_EQ(PatternOf(details, 1), QStringLiteral("<nil>"));
        EXPECT_EQ(PatternOf(details, 2), QStringLiteral("end"));
        EXPECT_EQ(PatternOf(details, 3), QStringLiteral("<nil>"));
        // A token in the table gives its value; any other token gives the default passed in.
        EXPECT_EQ(details.Lookup(QStringLiteral("rem"), QStringLiteral("1")), QStringLiteral("2"));
        EXPECT_EQ(details.Lookup(QStringLiteral("x"), QStringLiteral("1")), QStringLiteral("11"));
        const QRegularExpression *regex = details.GetRegex(0);
        ASSERT_NE(regex, nullptr);
        EXPECT_TRUE(regex->patternOptions() & QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(regex->patternOptions() & QRegularExpression::InvertedGreedinessOption);
    }
}

TEST(PreprocessDetails, TokenTable)
{
    FixtureFiles files(Fixtures());
    PreprocessDetails details(QStringLiteral("Table.xml"));
    const QString none = QStringLiteral("1");
    EXPECT_EQ(details.Lookup(QStringLiteral("//"), none), QStringLiteral("2"));
    // Text after a second comma is ignored.
    EXPECT_EQ(details.Lookup(QStringLiteral("'"), none), QStringLiteral("2"));
    // A later pair replaces an earlier one whose key differs only in case.
    EXPECT_EQ(details.Lookup(QStringLiteral("Rem"), none), QStringLiteral("5"));
    // Keys match without regard to case.
    EXPECT_EQ(details.Lookup(QStringLiteral("rEM"), none), QStringLiteral("5"));
    // A pair without a comma has an empty value; spaces belong to keys.
    EXPECT_EQ(details.Lookup(QStringLiteral("bare"), none), QString());
    EXPECT_EQ(details.Lookup(QStringLiteral(" sp "), none), QStringLiteral("3"));
    // The key is " sp " with its spaces, so plain "sp" falls back to the default.
    EXPECT_EQ(details.Lookup(QStringLiteral("sp"), none), none);
    EXPECT_EQ(details.Lookup(QStringLiteral("word"), QStringLiteral("0")), QStringLiteral("0"));
    // No pattern lines.
    EXPECT_EQ(details.GetRegex(0), nullptr);
}

TEST(PreprocessDetails, PatternsByIndexShareOneObject)
{
    FixtureFiles files(Fixtures());
    // The padded name is trimmed before the file is found.
    PreprocessDetails details(QStringLiteral("  Patterns.xml  "));
    const QRegularExpression *first = details.GetRegex(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pattern(), QStringLiteral("[a-z]+"));
    EXPECT_EQ(details.GetRegex(1), nullptr);
    const QRegularExpression *third = details.GetRegex(2);
    // Each call hands back the same object, now holding the pattern of the index last asked for,
    // so the earlier pointer sees pattern 2.
    EXPECT_EQ(third, first);
    EXPECT_EQ(first->pattern(), QStringLiteral("[0-9]+"));
    // Only "4" is captured, so this file's pattern is compiled with inverted greediness.
    EXPECT_EQ(first->match(QStringLiteral("ab 42")).captured(), QStringLiteral("4"));
    // An invalid pattern gives no regular expression rather than one that never matches.
    EXPECT_EQ(details.GetRegex(3), nullptr);
    EXPECT_EQ(details.GetRegex(4), nullptr);
    EXPECT_EQ(details.GetRegex(-1), nullptr);
}

TEST(PreprocessDetails, NoRulesWithoutAReadableFile)
{
    FixtureFiles files(Fixtures());
    // Empty, blank and missing names all give no patterns.
    for (const char *name : {"", "   ", "Missing.xml"}) {
        PreprocessDetails details(QString::fromUtf8(name));
        EXPECT_EQ(details.GetRegex(0), nullptr) << name;
    }
    files.FailReading = true;
    PreprocessDetails unreadable(QStringLiteral("Patterns.xml"));
    EXPECT_EQ(unreadable.GetRegex(0), nullptr);
    // When the read fails, Lookup returns the default.
    EXPECT_EQ(unreadable.Lookup(QStringLiteral("a"), QStringLiteral("1")), QStringLiteral("1"));
}

TEST(PreprocessDetails, MissingResourcesFolderIsReported)
{
    FixtureFiles files{QString()};
    // With no resources folder, a non-empty name throws NilObjectException, while an empty name
    // builds an empty object.
    EXPECT_THROW(PreprocessDetails(QStringLiteral("BASICKeywords.xml")), NilObjectException);
    PreprocessDetails empty{QString()};
    EXPECT_EQ(empty.GetRegex(0), nullptr);
}

// ---- the shipped rule files, read the way the colouring reads them ----

QString Resources()
{
    // TB_RESOURCES is a string macro set at build time.
    return QStringLiteral(TB_RESOURCES);
}

// Each token of pattern 0 (and of the blocks it opens) with its kind, up to a token that
// colours the rest of the line.
QStringList Tokens(PreprocessDetails &keywords, const QString &line, int &block)
{
    QStringList tokens;
    int position = 0;
    // Starts with the pattern of the block carried over from the previous line.
    const QRegularExpression *regex = keywords.GetRegex(block);
    while (regex) {
        const QRegularExpressionMatch match = regex->match(line, position);
        if (!match.hasMatch())
            break;
        const QString token = match.captured();
        // An empty match would not move position forward and the loop would never end, so it fails
        // the test and stops.
        EXPECT_FALSE(token.isEmpty()) << line.toStdString();
        if (token.isEmpty())
            break;
        // A token whose first character has a code of 5 or less is its own kind; any other token
        // takes its kind from the table, with 1 as the default.
        const int kind = token.at(0).unicode() <= 5 ? token.at(0).unicode()
                                                    : keywords.Lookup(token, QStringLiteral("1")).toInt();
        tokens << QStringLiteral("%1:%2").arg(token).arg(kind);
        // Kinds 2 to 5 take the rest of the line, so no further tokens are read.
        if (kind >= 2 && kind <= 5)
            break;
        if (kind == 10)
            block = 0;
        else if (kind > 10)
            block = kind - 10;
        position = match.capturedEnd();
        regex = keywords.GetRegex(block);
    }
    return tokens;
}

// The kind the code-format file gives a line.
int FormatKind(PreprocessDetails &format, const QString &line)
{
    const QRegularExpression *regex = format.GetRegex(0);
    // An empty line or a file without pattern 0 gives kind 0.
    if (!regex || line.isEmpty())
        return 0;
    const QRegularExpressionMatch match = regex->match(line);
    if (!match.hasMatch())
        return 0;
    // Only the first space-separated word of the trimmed match is looked up, with 0 as the
    // default.
    const QString word = match.captured().trimmed().section(QLatin1Char(' '), 0, 0);
    return format.Lookup(word, QStringLiteral("0")).toInt();
}

struct LineCase {
    const char *Keywords;
    const char *Format;
    const char *Line;
    const char *Tokens;  // joined by "|"
    int FormatKind;
};

class ShippedRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(ShippedRules, ColourAndIndentLines)
{
    FixtureFiles files(Resources());
    const LineCase &c = GetParam();
    PreprocessDetails keywords(QString::fromUtf8(c.Keywords));
    PreprocessDetails format(QString::fromUtf8(c.Format));
    // The block is shared across the lines of one case, so a block opened on one line continues on
    // the next.
    int block = 0;
    QStringList tokens;
    for (const QString &line : QString::fromUtf8(c.Line).split(kEndOfLine))
        tokens += Tokens(keywords, line, block);
    EXPECT_EQ(tokens.join(QLatin1Char('|')), QString::fromUtf8(c.Tokens));
    // FormatKind is given the whole text, not the split lines.
    EXPECT_EQ(FormatKind(format, QString::fromUtf8(c.Line)), c.FormatKind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShippedRules,
    ::testing::Values(
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Dim total As Integer = 0", "Dim:1|As:1|Integer:1", 0},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "If x > 1 Then", "If:1|Then:1", 1},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "if x Then Print \"a\" ' done", "if:1|Then:1|Print:1|':2", 0},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "  ElseIf y Then", "ElseIf:1|Then:1", 3},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Else", "Else:1", 3},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "End If", "End:1|If:1", 2},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Private Function Cut(s As String) As String",
                 "Private:1|Function:1|As:1|String:1|As:1|String:1", 1},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "For i = 1 To 10 Step 2", "For:1|To:1|Step:1", 1},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Next", "Next:1", 2},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Exit For", "Exit:1|For:1", 0},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Select Case code", "Select:1|Case:1", 1},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Case Else", "Case:1|Else:1", 3},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "#If TargetLinux Then", "#If:1|Then:1", 1},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Rem note if", "Rem:2", 0},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "x = 1 // then end", "//:2", 0},
        // Keywords and comment marks inside a string are text.
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "s = \"Don't end\" + \"next\" ' it", "':2", 0},
        LineCase{"BASICKeywords.xml", "BASICCodeFormat.xml", "Endpoint = Lowercase(remark)", "", 0},
        LineCase{"SQLKeywords.xml", "SQLCodeFormat.xml", "SELECT name FROM t WHERE x = 'from -- no' -- note",
                 "SELECT:1|FROM:1|WHERE:1|--:2", 0},
        LineCase{"SQLKeywords.xml", "SQLCodeFormat.xml", "select a /* one\rtwo select */ from t",
                 "select:1|/*:11|*/:10|from:1", 0},
        // The words of a table's definition are coloured as a query's are.
        LineCase{"SQLKeywords.xml", "SQLCodeFormat.xml",
                 "CREATE TABLE IF NOT EXISTS orders (id INTEGER, price DECIMAL(10,2), name VARCHAR(40), at TIMESTAMP)",
                 "CREATE:1|TABLE:1|IF:1|NOT:1|EXISTS:1|INTEGER:1|DECIMAL:1|VARCHAR:1|TIMESTAMP:1", 0},
        LineCase{"SQLKeywords.xml", "SQLCodeFormat.xml", "BEGIN", "BEGIN:1", 1},
        LineCase{"SQLKeywords.xml", "SQLCodeFormat.xml", "end", "end:1", 2},
        LineCase{"ReportKeywords.xml", "ReportCodeFormat.xml", "\x03" "Definition one", "\x03:3", 0},
        LineCase{"ReportKeywords.xml", "ReportCodeFormat.xml", "  \x04No database", "\x04:4", 0},
        LineCase{"ReportKeywords.xml", "ReportCodeFormat.xml", "\x05Slow server", "\x05:5", 0},
        LineCase{"EmailKeywords.xml", "", "Content-Type: text/plain; x=y:", "Content-Type::1", 0},
        LineCase{"EmailKeywords.xml", "", "--boundary42--", "--boundary42--:1", 0},
        LineCase{"EmailKeywords.xml", "", " folded: value", "", 0}));

// Every shipped file: valid patterns, none matching empty text, every block it opens has a pattern.
TEST(PreprocessDetails, ShippedFilesAreSound)
{
    FixtureFiles files(Resources());
    // Exactly seven rule files are expected in the folder.
    const QStringList names = QDir(Resources() + QStringLiteral("/ScriptEditorDefns")).entryList(QDir::Files);
    EXPECT_EQ(names.size(), 7);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        PreprocessDetails details(name);
        // Only indexes 0 to 19 are checked, and missing ones are skipped.
        for (int i = 0; i < 20; ++i) {
            const QRegularExpression *regex = details.GetRegex(i);
            if (!regex)
                continue;
            EXPECT_TRUE(regex->isValid()) << i;
            // A pattern that matched empty text would make Tokens stop on an empty token.
            EXPECT_FALSE(regex->match(QString()).hasMatch()) << i;
            // A zero-length match on ordinary text fails for the same reason.
            EXPECT_FALSE(regex->match(QStringLiteral("plain words here 123")).hasMatch() &&
                         regex->match(QStringLiteral("plain words here 123")).capturedLength() == 0)
                << i;
        }
        for (int block = 1; block < 10; ++block) {
            if (details.Lookup(QStringLiteral("/*"), QString()) == QString::number(10 + block)) {
                EXPECT_NE(details.GetRegex(block), nullptr);
            }
        }
    }
}

}
