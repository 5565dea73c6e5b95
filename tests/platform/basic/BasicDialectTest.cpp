#include "BasicTestSupport.h"

#include <gtest/gtest.h>

// What users of the dialect write in scripted and complex variables and the script library.

TEST(BasicDialectTest, EndOfLine)
{
    const BasicCase cases[] = {
        {"Print Str(Asc(EndOfLine)) + Str(Len(EndOfLine))", "131"},
        {"Print Str(Len(EndOfLine.Windows)) + Str(Asc(EndOfLine.Unix)) + Str(Asc(EndOfLine.Macintosh))", "21013"},
        {"Dim s As String = \"a\" + EndOfLine + \"b\"\nPrint Str(CountFields(s, EndOfLine)) + NthField(s, EndOfLine(), 2)", "2b"},
        {"Print Str(EndOfLine.Len) + EndOfLine.Windows.Right(1).Uppercase + \"x\"", "1\nx"},
        {"Dim EndOfLine As String = \"own\"\nPrint EndOfLine", "own"},
        {"Print EndOfLine.Mac", "compile 11@0"},
        {"Dim i As Integer = EndOfLine", "compile 10@0"},
    };
    RunBasicTable(cases, std::size(cases));
}

TEST(BasicDialectTest, CompoundAssignments)
{
    const BasicCase cases[] = {
        {"Dim i As Integer = 5\ni += 3\ni -= 1\ni *= 4\nPrint Str(i)", "28"},
        {"Dim i As Integer = 17\ni \\= 5\nPrint Str(i)", "3"},
        {"Dim d As Double = 3\nd /= 2\nd ^= 2\nPrint Str(d)", "2.25"},
        {"Dim i As Integer = 7\ni /= 2\nPrint Str(i)", "3"},
        {"Dim s As String = \"a\"\ns += \"b\"\ns += Str(1 + 1)\nPrint s", "ab2"},
        {"Dim a(2) As Integer\nFor k As Integer = 0 To 2\na(k) += k * 10\na(k) += 1\nNext\nPrint Str(a(0) + a(1) + a(2))", "33"},
        {"Dim n As Integer\nFor k As Integer = 1 To 4\nIf k Mod 2 = 0 Then n += k\nNext\nPrint Str(n)", "6"},
        {"Sub Add(ByRef t As Integer, x As Integer)\nt += x\nEnd Sub\nDim n As Integer = 1\nAdd n, 2\nPrint Str(n)", "3"},
        {"Dim i As Integer = 2147483647\ni += 1\nPrint Str(i)", "-2147483648"},
        {"Dim s As String\n\ns += 1", "compile 2@2"},
        {"Dim i As Integer\ni += \"x\"", "compile 2@1"},
        {"Dim b As Boolean\nb += True", "compile 12@1"},
        {"Const k = 1\nk += 1", "compile 115@1"},
        {"Dim a() As Integer\na += 1", "compile 20@1"},
        {"x += 1", "compile 11@0"},
        {"Dim i As Integer\ni +=", "compile 1@1"},
    };
    RunBasicTable(cases, std::size(cases));
}
