/*
 * Drives the Basic interpreter through tables of small scripts, each paired with the text it
 * should print, covering syntax, types, operators, control flow, arrays, procedures, exceptions,
 * string methods and statics. Every table goes through RunTable to RunBasicTable. As the expected
 * strings show, separate printed lines are joined by '|', compile failures read 'compile N@L' with
 * L counted from 0, and uncaught runtime errors read 'runtime Class@L'. InputAndPrint and the end
 * of VarAndStatic drive a RecordingScript directly to check prompts and repeated runs.
 */
#include "BasicTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Case = BasicCase;

// Each test passes a local table with its length taken by std::size, so no count is written out by
// hand.
void RunTable(const Case *cases, size_t count)
{
    RunBasicTable(cases, count);
}

}

TEST(BasicLanguageTest, CommentsCaseAndLineEnds)
{
    // Comments start with //, ' or rem in any case; CR, LF and CRLF all end a line; a trailing _
    // joins the next line; a doubled quote stands for one quote; and an empty source prints
    // nothing.
    const Case cases[] = {
        {"// a comment\nPRINT \"a\" ' trailing\nrem another\nprint \"b\"", "a|b"},
        {"Dim S As String = \"x\"\rs = s + \"y\"\r\nPrint S", "xy"},
        {"Print \"a\" + _\n \"b\"", "ab"},
        {"Print \"say \"\"hi\"\"\"", "say \"hi\""},
        {"", ""},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, VariablesConstantsAndTypes)
{
    // Worked values: &hFF + &b11 + &o10 is 255 + 3 + 8 = 266; 2.9 stored in an Integer becomes 2,
    // so the fraction is dropped, not rounded; 2147483647 + 1 wraps to -2147483648; in 'Dim a, b
    // As Integer' both names get the type and a starts at 0, giving '02'.
    const Case cases[] = {
        {"Dim i As Integer = 7\nPrint Str(i)", "7"},
        {"Dim a, b As Integer\nb = 2\nPrint Str(a) + Str(b)", "02"},
        {"Dim a As Integer = 1, s As String = \"z\"\nPrint Str(a) + s", "1z"},
        {"Dim d As Double = 2.5\nPrint Str(d * 2)", "5"},
        {"Dim i As Integer = 2.9\nPrint Str(i)", "2"},
        {"Dim f As Single = 0.1\nPrint Str(f)", "0.1"},
        {"Dim b As Boolean\nPrint CStr(b) + CStr(Not b)", "FalseTrue"},
        {"Dim c As Color = &cFF0080\nPrint CStr(c = RGB(255, 0, 128))", "True"},
        {"Const kName = \"abc\"\nConst kTwice As Integer = 2 * 3\nPrint kName + Str(kTwice)", "abc6"},
        {"Dim i As Integer = &hFF + &b11 + &o10\nPrint Str(i)", "266"},
        {"Dim i As Integer = 2147483647\ni = i + 1\nPrint Str(i)", "-2147483648"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, OperatorsAndPrecedence)
{
    const Case cases[] = {
        {"Print Str(2 + 3 * 4)", "14"},
        {"Print Str(-2 ^ 2)", "-4"},
        {"Print Str(2 ^ 3 ^ 2)", "64"},
        {"Print Str(7 \\ 2) + Str(7 Mod 3) + Str(-7 \\ 2)", "31-3"},
        {"Print Str(7 / 2)", "3.5"},
        {"Print Str(10 - 4 - 3)", "3"},
        {"Print \"a\" & \"b\" + \"c\"", "abc"},
        {"Print CStr(\"abc\" = \"ABC\") + CStr(\"a\" < \"B\")", "TrueTrue"},
        {"Print CStr(1 < 2 And 3 > 4) + CStr(1 < 2 Or 3 > 4) + CStr(True Xor True)", "FalseTrueFalse"},
        {"Print CStr(Not (1 = 2))", "True"},
        {"Print CStr(1 = 1.0) + CStr(3 <> 4) + CStr(2 >= 2) + CStr(2 <= 1)", "TrueTrueTrueFalse"},
        {"Print Str(5 \\ 0) + Str(5 Mod 0)", "00"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, IfAndSelect)
{
    // ElseIf and 'Else If' both chain. A single-line If ends at its newline, so the next Print
    // still runs, and a bare End closes a block If. Select Case matches lists, To ranges, Is
    // comparisons, strings regardless of case and fractional values, and falls to Case Else when
    // nothing matches.
    const Case cases[] = {
        {"If 1 < 2 Then\nPrint \"yes\"\nElse\nPrint \"no\"\nEnd If", "yes"},
        {"Dim i As Integer = 3\nIf i = 1 Then\nPrint \"one\"\nElseIf i = 3 Then\nPrint \"three\"\nElse\nPrint \"x\"\nEnd If", "three"},
        {"If False Then\nPrint \"a\"\nElse If True Then\nPrint \"b\"\nEnd If", "b"},
        {"If 1 = 2 Then Print \"a\" Else Print \"b\"", "b"},
        {"If 1 = 1 Then Print \"a\"\nPrint \"c\"", "a|c"},
        {"If True Then\nPrint \"bare\"\nEnd\nPrint \"after\"", "bare|after"},
        {"Select Case 5\nCase 1, 2\nPrint \"low\"\nCase 3 To 6\nPrint \"mid\"\nCase Else\nPrint \"high\"\nEnd Select", "mid"},
        {"Select Case 50\nCase Is < 10\nPrint \"a\"\nCase Is >= 40\nPrint \"b\"\nEnd Select", "b"},
        {"Select Case \"Foo\"\nCase \"bar\"\nPrint \"a\"\nCase \"FOO\"\nPrint \"b\"\nEnd Select", "b"},
        {"Select Case 9\nCase 1\nPrint \"a\"\nCase Else\nPrint \"else\"\nEnd Select", "else"},
        {"Select Case 2.5\nCase 1 To 2\nPrint \"a\"\nCase 2.5\nPrint \"b\"\nEnd Select", "b"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, Loops)
{
    // For i = 10 To 1 Step -3 visits 10, 7, 4, 1 and leaves i at -2, one step past the limit. A
    // start already past the end runs zero times. Do ... Loop While tests after the body, so 5
    // still becomes 6. Exit For in a nested loop leaves only the inner For, giving '11 21 31 ',
    // yet inside a While it leaves the For before n is incremented.
    const Case cases[] = {
        {"Dim s As String\nFor i As Integer = 1 To 5\ns = s + Str(i)\nNext\nPrint s", "12345"},
        {"Dim s As String\nDim i As Integer\nFor i = 10 To 1 Step -3\ns = s + Str(i)\nNext i\nPrint s + \"/\" + Str(i)", "10741/-2"},
        {"Dim s As String\nFor d As Double = 0 To 1 Step 0.5\ns = s + Str(d) + \",\"\nNext\nPrint s", "0,0.5,1,"},
        {"Dim n As Integer\nFor i As Integer = 5 To 1\nn = n + 1\nNext\nPrint Str(n)", "0"},
        {"Dim i As Integer\nWhile i < 3\ni = i + 1\nWend\nPrint Str(i)", "3"},
        {"Dim i As Integer\nDo Until i = 4\ni = i + 1\nLoop\nPrint Str(i)", "4"},
        {"Dim i As Integer\nDo\ni = i + 1\nLoop Until i >= 10\nPrint Str(i)", "10"},
        {"Dim i As Integer\nDo While i < 2\ni = i + 1\nLoop\nPrint Str(i)", "2"},
        {"Dim i As Integer = 5\nDo\ni = i + 1\nLoop While i < 3\nPrint Str(i)", "6"},
        {"Dim s As String\nFor i As Integer = 1 To 10\nIf i = 4 Then Exit\nIf i Mod 2 = 0 Then Continue\ns = s + Str(i)\nNext\nPrint s", "13"},
        {"Dim s As String\nFor i As Integer = 1 To 3\nFor j As Integer = 1 To 3\nIf j = 2 Then Exit For\ns = s + Str(i) + Str(j) + \" \"\nNext\nNext\nPrint s", "11 21 31 "},
        {"Dim n As Integer\nFor i As Integer = 1 To 3\nDim j As Integer\nWhile True\nj = j + 1\nIf j > 2 Then Exit For\nWend\nn = n + 1\nNext\nPrint Str(n)", "0"},
        {"Dim n As Integer\nDo\nn = n + 1\nIf n < 5 Then Continue Do\nExit Do\nLoop\nPrint Str(n)", "5"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, Arrays)
{
    // Dim a(2) gives three elements, so the first case prints the sum 12 and then Ubound 2, while
    // an empty array reports -1. Insert 1 on p,q gives p,m,q, and Remove 0 leaves m,q. Redim grows
    // the array but keeps a(1) = 9. For Each walks in index order, so prepending yields 'yx'.
    const Case cases[] = {
        {"Dim a(2) As Integer\na(0) = 5\na(2) = 7\nPrint Str(a(0) + a(1) + a(2)) + Str(Ubound(a))", "122"},
        {"Dim a() As String\nPrint Str(Ubound(a))\na.Append \"x\"\na.Append(\"y\")\nPrint Str(a.Ubound) + a(1)", "-1|1y"},
        {"Dim a(1) As String\na(0) = \"p\"\na(1) = \"q\"\na.Insert 1, \"m\"\na.Remove 0\nPrint a(0) + a(1)", "mq"},
        {"Dim a(2) As Integer\na(1) = 9\nRedim a(4)\nPrint Str(Ubound(a)) + Str(a(1))", "49"},
        {"Dim g(1, 2) As Integer\ng(1, 2) = 6\nPrint Str(g(1, 2)) + Str(Ubound(g, 2))", "62"},
        {"Dim a(2) As Integer\na(0) = 1\na(1) = 2\na(2) = 3\nDim t As Integer\nFor Each v As Integer In a\nt = t + v\nNext\nPrint Str(t)", "6"},
        {"Dim a(1) As String\na(0) = \"x\"\na(1) = \"y\"\nDim s As String\nFor Each v As String In a\ns = v + s\nNext\nPrint s", "yx"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, SubsAndFunctions)
{
    // Calls work with or without parentheses and before their definition. ByRef changes the
    // caller's variable, ByVal does not. An omitted Optional takes its default, so Pad gives 'a..'
    // and 'b.'. A Function ending without Return yields an empty string. Appending to an array
    // argument is seen by the caller, and a top-level Dim is visible inside a Sub.
    const Case cases[] = {
        {"Print Str(Twice(4))\nFunction Twice(n As Integer) As Integer\nReturn n * 2\nEnd Function", "8"},
        {"Sub Greet(name As String)\nPrint \"hi \" + name\nEnd Sub\nGreet \"bo\"\nGreet(\"al\")", "hi bo|hi al"},
        {"Sub Bump(ByRef n As Integer)\nn = n + 1\nEnd Sub\nDim x As Integer = 1\nBump x\nPrint Str(x)", "2"},
        {"Sub Keep(ByVal n As Integer)\nn = n + 1\nEnd Sub\nDim x As Integer = 1\nKeep x\nPrint Str(x)", "1"},
        {"Function Pad(s As String, Optional n As Integer = 3) As String\nReturn Left(s + \"....\", n)\nEnd Function\nPrint Pad(\"a\") + Pad(\"b\", 2)", "a..b."},
        {"Function Fact(n As Integer) As Integer\nIf n <= 1 Then Return 1\nReturn n * Fact(n - 1)\nEnd Function\nPrint Str(Fact(10))", "3628800"},
        {"Function NoReturn() As String\nEnd Function\nPrint \"[\" + NoReturn + \"]\"", "[]"},
        {"Sub Early()\nPrint \"a\"\nExit Sub\nPrint \"b\"\nEnd Sub\nEarly", "a"},
        {"Sub Fill(a() As Integer)\na.Append 4\nEnd Sub\nDim v() As Integer\nFill v\nPrint Str(v(0))", "4"},
        {"Dim g As String = \"top\"\nSub Show()\nPrint g\nEnd Sub\nShow", "top"},
        {"Function Half(d As Double) As Double\nReturn d / 2\nEnd Function\nPrint Str(Half(3))", "1.5"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, ExceptionsAndDirectives)
{
    // A typed Catch takes only its class, and the first matching clause wins. An untyped Catch
    // takes any exception, including a bad index, whose Message is empty. Finally runs after a
    // Return inside Try and before the caller prints, hence 'fin|1'. An inner Finally runs before
    // the outer Catch. #If works with or without Then and accepts Not and And.
    const Case cases[] = {
        {"Try\nRaise New OutOfBoundsException\nCatch e As OutOfBoundsException\nPrint \"caught\"\nEnd Try", "caught"},
        {"Dim a(1) As Integer\nTry\na(5) = 1\nCatch err\nPrint \"any\"\nFinally\nPrint \"fin\"\nEnd Try", "any|fin"},
        {"Try\nRaise New NilObjectException\nCatch e As OutOfBoundsException\nPrint \"no\"\nCatch e As NilObjectException\nPrint \"nil\"\nEnd Try", "nil"},
        {"Try\nPrint \"body\"\nFinally\nPrint \"fin\"\nEnd Try", "body|fin"},
        {"Dim a() As Integer\nTry\na(0) = 1\nCatch e\nPrint \"[\" + e.Message + \"]\"\nEnd Try", "[]"},
        {"Function F() As Integer\nTry\nReturn 1\nFinally\nPrint \"fin\"\nEnd Try\nEnd Function\nPrint Str(F())", "fin|1"},
        {"Try\nTry\nRaise New TypeMismatchException\nFinally\nPrint \"inner\"\nEnd Try\nCatch e As RuntimeException\nPrint \"outer\"\nEnd Try", "inner|outer"},
        {"#If True Then\nPrint \"on\"\n#Else\nPrint \"off\"\n#EndIf", "on"},
        {"#If False\nPrint \"off\"\n#EndIf\nPrint \"x\"", "x"},
        {"#If Not False And True\nPrint \"yes\"\n#EndIf", "yes"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, InputAndPrint)
{
    // Every Input returns the same inputText, while prompts records each call's argument, with a
    // null QString for an Input given none.
    RecordingScript script;
    script.inputText = QStringLiteral("same");
    script.setSource(QStringLiteral("Dim a As String = Input(\"first\")\nDim b As String = Input\nPrint a + \"/\" + b\nPrint \"last\""));
    EXPECT_TRUE(script.run());
    EXPECT_EQ(script.prompts, (QStringList{QStringLiteral("first"), QString()}));
    EXPECT_EQ(script.prints, (QStringList{QStringLiteral("same/same"), QStringLiteral("last")}));
}

TEST(BasicLanguageTest, SplitJoinAndTextMethods)
{
    // Split ignores case in its delimiter, keeps empty fields (Ubound 3 for 'a,b,,c'), splits on a
    // space by default, splits into characters for an empty delimiter and gives Ubound -1 for an
    // empty string. InStr counts from 1 and ignores case: 'C' is at 3 and 'c' from 4 is at 6.
    // Assigning one array variable to another, or a Split result to a fixed array or a String,
    // fails to compile.
    const Case cases[] = {
        {"Dim p() As String = Split(\"a,b,,c\", \",\")\nPrint Str(Ubound(p)) + p(0) + p(3)", "3ac"},
        {"Dim p() As String\np = Split(\"oneANDtwo\", \"and\")\nPrint p(1)", "two"},
        {"Dim p() As String = Split(\"x y\")\nPrint Join(p, \"-\") + \"|\" + Join(p)", "x-y|x y"},
        {"Dim p() As String = Split(\"ab\", \"\")\nPrint Str(p.Ubound) + p(1)", "1b"},
        {"Dim p() As String = Split(\"\", \",\")\nPrint Str(Ubound(p)) + \"[\" + Join(p, \",\") + \"]\"", "-1[]"},
        {"Dim p() As String = Split(\"a,b\", \",\")\np.Append \"c\"\np = Split(Join(p, \"/\"), \"/\")\nPrint Join(p, \"\")", "abc"},
        {"Dim p() As String\nDim q() As String = p", "compile 19@1"},
        {"Dim p(), q() As String\np = q", "compile 19@1"},
        {"Dim s As String = \" Hello World \"\nPrint s.Trim.Uppercase + Str(s.Len)", "HELLO WORLD13"},
        {"Dim s As String = \"a-b-c\"\nPrint s.NthField(\"-\", 2) + Str(s.CountFields(\"-\")) + s.Mid(3, 1) + s.Left(1)", "b3ba"},
        {"Dim s As String = \"abcabc\"\nPrint Str(s.InStr(\"C\")) + Str(s.InStr(4, \"c\")) + s.ReplaceAll(\"b\", \"\")", "36acac"},
        {"Print \"x,y\".Split(\",\")(1)", "compile 20@0"},
        {"Print Str(\"42\".Val + 1) + Input(\"\").Uppercase", "43"},
        {"Dim s As String\ns.Uppercase", "compile 31@1"},
        {"Dim s As String\nPrint s.Nothing", "compile 11@1"},
        {"Dim i As Integer\nPrint i.Len", "compile 9@1"},
        {"Dim a(2) As Integer\na = Split(\"a\", \",\")", "compile 19@1"},
        {"Dim a(2) As String = Split(\"a\", \",\")", "compile 19@0"},
        {"Dim s As String = Split(\"a\", \",\")", "compile 20@0"},
        {"Print Join(Split(\"a b\"), 1)", "compile 9@0"},
    };
    RunTable(cases, std::size(cases));
}

TEST(BasicLanguageTest, VarAndStatic)
{
    // Var declares like Dim yet still works as a variable name. A Static is initialised once and
    // keeps its value across calls, so Count gives 11, 12, 13, and inside a For, k goes 6, 8, 11.
    // The Static in F is separate from the top-level n, so F() + n is 0 + 3. Declaring the same
    // name as both Static and Dim fails on the Dim's line.
    const Case cases[] = {
        {"Var n As Integer = 4\nVar s As String = \"x\"\nPrint s + Str(n)", "x4"},
        {"Dim var As Integer = 2\nvar = var + 1\nPrint Str(var)", "3"},
        {"Function Count() As Integer\nStatic n As Integer = 10\nn = n + 1\nReturn n\nEnd Function\n"
         "Print Str(Count()) + Str(Count()) + Str(Count())", "111213"},
        {"Sub Note(t As String)\nStatic seen As String\nseen = seen + t\nPrint seen\nEnd Sub\nNote \"a\"\nNote \"b\"", "a|ab"},
        {"Dim s As String\nFor i As Integer = 1 To 3\nStatic k As Integer = 5\nk = k + i\ns = s + Str(k)\nNext\nPrint s", "6811"},
        {"Function F() As Integer\nStatic n As Integer\nReturn n\nEnd Function\nDim n As Integer = 3\nPrint Str(F() + n)", "3"},
        {"Sub S()\nStatic n As Integer\nDim n As Integer\nEnd Sub", "compile 22@2"},
    };
    RunTable(cases, std::size(cases));

    // A second run starts the static variables afresh.
    RecordingScript script;
    script.setSource(QStringLiteral("Function C() As Integer\nStatic n As Integer\nn = n + 1\nReturn n\nEnd Function\nPrint Str(C())"));
    EXPECT_TRUE(script.run());
    EXPECT_TRUE(script.run());
    EXPECT_EQ(script.prints, (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
}

TEST(BasicLanguageTest, ExceptionObjectsAndTheirMessages)
{
    const Case cases[] = {
        {"Dim e As New NilObjectException\ne.Message = \"no customer\"\nTry\nRaise e\nCatch err As NilObjectException\n"
         "Print err.Message\nEnd Try", "no customer"},
        {"Dim e As RuntimeException\ne = New OutOfBoundsException\ne.Message = \"far\"\nTry\nRaise e\nCatch x\n"
         "Print x.Message\nEnd Try", "far"},
        {"Try\nRaise New TypeMismatchException\nCatch e As TypeMismatchException\ne.Message = \"again\"\nTry\nRaise e\n"
         "Catch f\nPrint f.Message\nEnd Try\nEnd Try", "again"},
        {"Dim e As RuntimeException\nRaise e", "runtime Nil Object@2"},
        {"Dim e As RuntimeException\ne.Message = \"x\"", "runtime Nil Object@2"},
        {"Dim e As New KeyNotFoundException\ne.Message = \"k\"\nRaise e", "runtime Key not Found@3"},
        {"Function Make(m As String) As RuntimeException\nDim e As New RuntimeException\ne.Message = m\nReturn e\n"
         "End Function\nTry\nRaise Make(\"built\")\nCatch e\nPrint e.Message\nEnd Try", "built"},
        {"Dim e As New FolderItem", "compile 63@0"},
        {"Dim e As New RuntimeException\ne.Message = 3", "compile 10@1"},
        {"Dim a, b As New RuntimeException", "compile 125@0"},
    };
    RunTable(cases, std::size(cases));
}
