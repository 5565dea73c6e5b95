/*
 * Checks the script object on its own: running source on input, compiling apart from running, how
 * the attached error list is refilled, the table of compile error texts, and reading line numbers
 * back out of error texts. Outcome builds a fresh object for each call, so every case compiles
 * from scratch. It joins the failure message and the error texts with ' | ' into one string that
 * each table row compares in full.
 */
#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRScript.h"

#include <gtest/gtest.h>

namespace {

// Runs source on input through a fresh script object; the result, or the failure's message
// followed by the error texts.
QString Outcome(const QString &source, const QString &input = QString())
{
    UDRScript script(QStringLiteral("Probe"), source);
    auto errors = std::make_shared<CompileErrors>();
    script.SetCompileErrors(errors);
    try {
        return script.Execute(input);
    } catch (const ScriptExecutionException &failure) {
        // The exception carries error code 0, even though its message text begins with 2.
        EXPECT_EQ(failure.GetErrorCode(), 0);
        return failure.GetErrorMessage() + " | " + errors->GetErrors().join(" | ");
    }
}

const char *const kRuntimeFailure = "2;BASIC script execution error encountered;A runtime script error has been "
                                    "detected for script 'Probe'. Script execution cannot continue.";

}

// Input returns the same trimmed input on every call whatever its prompt, so '  hello \r\n' gives
// 'hello|hello'. Each Print replaces the result. A runtime error discards the earlier Print and
// adds one text naming the failing line. Compile errors prevent any Print and are listed in line
// order.
TEST(UDRScriptTest, ExecuteGivesTheLastPrintOrTheErrors)
{
    const struct {
        const char *source;
        const char *input;
        QString expected;
    } cases[] = {
        {"Dim s As String = Input(\"\")", "x", ""},
        {"Print \"first\"\nPrint \"second\"", "", "second"},
        {"Dim a As String = Input(\"one\")\nDim b As String = Input(\"two\")\nPrint a + \"|\" + b", "  hello \r\n",
         "hello|hello"},
        {"Dim inputData, resultData as String\ninputData = Input(\"\")\nresultData = Uppercase(inputData)\nPrint resultData",
         "abc", "ABC"},
        {"Print \"x\"\nDim a(1) As Integer\na(2) = 1", "",
         QString(kRuntimeFailure) + " | Runtime Error - Exception of type Out of Bounds at line 3"},
        {"Print \"x\"\nRaise New RuntimeException", "",
         QString(kRuntimeFailure) + " | Runtime Error - Exception of type Unknown at line 2"},
        {"y = 1\nPrint \"never\"\nIf True Then", "",
         QString(kRuntimeFailure) + " | Compile Error - Undefined identifier at line 1"
             + " | Compile Error - This If statement is missing an End If statement at line 3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Outcome(QString::fromUtf8(c.source), QString::fromUtf8(c.input)), c.expected) << c.source;
}

TEST(UDRScriptTest, CompileReportsErrorsWithoutRunning)
{
    UDRScript script(QStringLiteral("Probe"), QStringLiteral("Print \"ok\"\nx = 1"));
    auto errors = std::make_shared<CompileErrors>();
    // The stale entry is cleared by the compile, so only the new error is left afterwards.
    errors->AddError(QStringLiteral("left over"));
    script.SetCompileErrors(errors);
    try {
        script.Compile();
        FAIL() << "no failure";
    } catch (const ScriptExecutionException &failure) {
        EXPECT_EQ(failure.GetErrorMessage(),
                  "2;BASIC script compilation error encountered;At least one compilation error has occured in script "
                  "'Probe'. Script execution cannot proceed.");
    }
    EXPECT_EQ(errors->GetErrors(), QStringList{"Compile Error - Undefined identifier at line 2"});
    EXPECT_EQ(script.GetCompileErrors(), errors);

    // Fixed: compiles, prints nothing, and the same list starts empty again.
    script.SetSource(QStringLiteral("Print \"ok\""));
    EXPECT_EQ(script.GetSource(), "Print \"ok\"");
    script.Compile();
    // A successful compile empties the same list that still holds the earlier error.
    EXPECT_FALSE(errors->HasErrors());
    EXPECT_EQ(script.Execute(QString()), "ok");
    EXPECT_EQ(script.GetScriptName(), "Probe");
}

TEST(UDRScriptTest, ARunAfterAFailedRunStartsAfresh)
{
    UDRScript script(QStringLiteral("Probe"), QStringLiteral("Print Input(\"\")\nIf Input(\"\") = \"bad\" Then Raise New NilObjectException"));
    auto errors = std::make_shared<CompileErrors>();
    script.SetCompileErrors(errors);
    EXPECT_THROW(script.Execute(QStringLiteral("bad")), ScriptExecutionException);
    EXPECT_EQ(errors->GetErrors(), QStringList{"Runtime Error - Exception of type Nil Object at line 2"});
    EXPECT_EQ(script.Execute(QStringLiteral("good")), "good");
    EXPECT_FALSE(errors->HasErrors());

    // A list attached later receives the errors from then on.
    auto later = std::make_shared<CompileErrors>();
    // After the lists are swapped, the next failure goes only to the new list, and the old one
    // stays empty.
    script.SetCompileErrors(later);
    EXPECT_THROW(script.Execute(QStringLiteral("bad")), ScriptExecutionException);
    EXPECT_FALSE(errors->HasErrors());
    EXPECT_TRUE(later->HasErrors());
}

TEST(UDRScriptTest, CompileErrorTable)
{
    // Codes 45 and 46 share one text. Gaps in the table such as 4, 36, 39 and 87, and values
    // outside it such as 0, -3 and 160, give 'Unknown error'.
    const QString ifText = QStringLiteral("Only Boolean constants can be used with #if");
    const struct {
        qint32 code;
        QString text;
    } cases[] = {
        {1, "Syntax does not make sense"},
        {45, ifText},
        {46, ifText},
        {47, "The Next variable (%1) does not match the loop's counter variable (%2)"},
        {132, "The Declare statement is illegal in Orvet"},
        {159, "Unsigned integer used in negative step loops can cause an infinite loop"},
        {4, "Unknown error"},
        {36, "Unknown error"},
        {39, "Unknown error"},
        {87, "Unknown error"},
        {0, "Unknown error"},
        {-3, "Unknown error"},
        {160, "Unknown error"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UDRScript::CompileErrorMessage(c.code), c.text) << c.code;
}

// ErrorLine reads the number after the first 'at line ' and ignores any later one. Trailing
// letters end the number and a minus sign is kept. A text with no number after that phrase gives
// 0.
TEST(UDRScriptTest, ErrorTextsNameTheirLine)
{
    const struct {
        const char *text;
        qint32 line;
    } cases[] = {
        {"Compile Error - Type mismatch at line 1", 1},
        {"Runtime Error - Exception of type Unknown at line 12", 12},
        {"Runtime Error - Exception of type Unknown at line 0", 0},
        {"Compile Error - Unknown error at line -4", -4},
        {"Compile Error - x at line 3 at line 7", 3},
        {"Compile Error - x at line 5b", 5},
        {"No Errors Detected", 0},
        {"at line x", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompileErrors::ErrorLine(QString::fromUtf8(c.text)), c.line) << c.text;
}
