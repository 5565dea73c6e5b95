#include "errors/ApplicationException.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRScript.h"

#include <gtest/gtest.h>

namespace {

// Compiles and runs a script as the script windows do; the result or the error texts.
QString CompileAndRun(const QString &source, const QString &input)
{
    UDRScript script(QStringLiteral("Template"), source);
    auto errors = std::make_shared<CompileErrors>();
    script.SetCompileErrors(errors);
    try {
        script.Compile();
        return script.Execute(input);
    } catch (const ScriptExecutionException &) {
        return errors->GetErrors().join(QStringLiteral(" | "));
    }
}

}

// The scripts the program writes for the user: the new script of the script window, the default
// script of a complex variable (with a reference turned into a text constant, as the complex
// variable window compiles it), and the editor's statement templates once their gaps are filled.
TEST(ScriptTemplatesTest, TheProgramsOwnScriptsCompileAndRun)
{
    const QString newScript = QStringLiteral(
        "//\r// Method description goes here\r//\r\rDim inputData, resultData as String\r\rinputData = Input(\"\")\r\r"
        "// Your code goes here ...\r\rPrint resultData");
    const QString complexDefault = QStringLiteral(
        "//\r// Complex variable description goes here\r//\r\rDim resultData as String\r\r// Your code goes here ...\r\r\r"
        "// Return result of complex variable\r\rPrint resultData");
    ASSERT_EQ(newScript.split(u'\r').size(), 11);
    ASSERT_EQ(complexDefault.size(), 158);
    const struct {
        const char *name;
        QString source;
        const char *input;
        const char *expected;
    } cases[] = {
        {"new script", newScript, "anything", ""},
        {"new script, filled in", QString(newScript).replace("// Your code goes here ...", "resultData = Titlecase(inputData)"),
         " mary smith ", "Mary Smith"},
        {"complex variable default", complexDefault, "", ""},
        {"complex variable with a reference",
         QString(complexDefault).replace("// Your code goes here ...", "resultData = NthField(\"{VR:Order}\", \":\", 2)"),
         "", "Order}"},
        {"If", "Dim n As Integer = 2\rIf n > 1 then\rPrint \"big\"\rEnd\r", "", "big"},
        {"For", "Dim s As String\rFor i As Integer = 1 To 3\rs = s + Str(i)\rNext\rPrint s", "", "123"},
        {"While", "Dim i As Integer\rWhile i < 4\ri = i + 1\rWend\rPrint Str(i)", "", "4"},
        {"Do Until", "Dim i As Integer\rDo Until i = 2\ri = i + 1\r Loop\rPrint Str(i)", "", "2"},
        {"Do/Loop Until", "Dim i As Integer\rDo\ri = i + 5\r Loop Until i > 12\rPrint Str(i)", "", "15"},
        {"Select", "Select Case Input(\"\")\rCase \"a\"\rPrint \"A\"\r End Select\r", "a", "A"},
        {"If template as inserted", "If  then\r\rEnd\r", "", "Compile Error - The If statement is missing its condition at line 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompileAndRun(c.source, QString::fromUtf8(c.input)), c.expected) << c.name;
}
