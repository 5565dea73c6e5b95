#include "BasicTestSupport.h"

#include <gtest/gtest.h>

// Every compile error is reported with its code and its line counted from 0.
TEST(BasicCompileErrorTest, ReportsCodeAndLine)
{
    const struct {
        const char *source;
        const char *expected;
    } cases[] = {
        {"Print \"a\"\nx = 1", "compile 11@1"},
        {"Dim s As String = 5", "compile 10@0"},
        {"Dim i As Integer\ni = \"a\"", "compile 10@1"},
        {"Print \"a\" + 1", "compile 2@0"},
        {"Dim b As Boolean = 1 And True", "compile 13@0"},
        {"If 1 Then\nEnd If", "compile 2@0"},
        {"If Then\nEnd If", "compile 72@0"},
        {"If True\nPrint \"a\"\nEnd If", "compile 86@0"},
        {"If True Then\nPrint \"a\"", "compile 95@0"},
        {"\nFor i As Integer = 1 To 2\nPrint \"a\"", "compile 97@1"},
        {"For i As Integer = 1 To 2\nNext j", "compile 47@1"},
        {"While True\nPrint \"a\"", "compile 98@0"},
        {"Do\nPrint \"a\"", "compile 100@0"},
        {"Select Case 1\nCase 1\nPrint \"a\"", "compile 96@0"},
        {"Select Case 1\nCase Else\nCase 2\nEnd Select", "compile 90@2"},
        {"Try\nPrint \"a\"", "compile 99@0"},
        {"Continue", "compile 103@0"},
        {"While True\nExit For\nWend", "compile 104@1"},
        {"Print \"a", "compile 68@0"},
        {"Print (\"a\"", "compile 101@0"},
        {"Print \"a\")", "compile 102@0"},
        {"Declare Function system Lib \"libc\" (cmd As CString) As Integer", "compile 132@0"},
        {"Dim f As FolderItem", "compile 63@0"},
        {"Dim x As Integer\nDim x As String", "compile 22@1"},
        {"Const k = 1\nk = 2", "compile 115@1"},
        {"Dim n As Integer = 3\nConst k = n", "compile 88@1"},
        {"Len(\"abc\")", "compile 31@0"},
        {"Function F() As Integer\nReturn\nEnd Function", "compile 73@1"},
        {"Sub S()\nReturn 1\nEnd Sub", "compile 34@1"},
        {"Sub S()\nEnd Sub\nDim i As Integer = S", "compile 67@2"},
        {"Sub S(ByRef n As Integer)\nEnd Sub\nS 1 + 2", "compile 21@2"},
        {"Print Left(\"a\")", "compile 7@0"},
        {"Print Left(\"a\", 1, 2)", "compile 6@0"},
        {"Print Left(1, 1)", "compile 9@0"},
        {"Print 5", "compile 9@0"},
        {"Dim a(2) As Integer\nDim b(2) As Integer\na = b", "compile 19@2"},
        {"Dim a(2) As Integer\nPrint Str(a + 1)", "compile 20@1"},
        {"Dim i As Integer\nPrint Str(i(0))", "compile 16@1"},
        {"Dim a(2, 2) As Integer\nPrint Str(a(1))", "compile 17@1"},
        {"Dim a(2) As Integer\nPrint Str(a(1, 1))", "compile 18@1"},
        {"Dim n As Integer = 2\nDim a(n) As Integer", "compile 48@1"},
        {"Dim a(\"x\") As Integer", "compile 14@0"},
        {"Raise 5", "compile 35@0"},
        {"Select Case True = True\nEnd Select\nDim a() As Integer\nSelect Case a\nEnd Select", "compile 3@3"},
        {"#Else", "compile 43@0"},
        {"#EndIf", "compile 44@0"},
        {"#If 1\n#EndIf", "compile 45@0"},
        {"#If True\nPrint \"a\"", "compile 139@0"},
        {"Sub A()\nEnd Sub\nSub A()\nEnd Sub", "compile 93@2"},
        {"Dim s As String = \"a\" - \"b\"", "compile 12@0"},
        {"Sub A(ByRef n As Integer = 1)\nEnd Sub", "compile 76@0"},
        {"Dim if As Integer", "compile 62@0"},
        {"For\nNext", "compile 157@0"},
        {"While\nWend", "compile 158@0"},
        {"If False Then\nElseIf Then\nEnd If", "compile 147@1"},
        {"Print CStr(Not 1 = 2)", "compile 13@0"},
        {"Dim s As String = Foo(1)\nPrint Bar", "compile 11@0|compile 11@1"},
    };
    for (const auto &c : cases) {
        // A new script for each row, so nothing compiled for one row carries over to the next.
        RecordingScript script;
        script.setSource(QString::fromUtf8(c.source));
        // compile() must fail on its own, before RunBasic reports the code and line.
        EXPECT_FALSE(script.compile()) << c.source;
        EXPECT_EQ(RunBasic(QString::fromUtf8(c.source)).toStdString(), c.expected) << "script: " << c.source;
    }
}

TEST(BasicCompileErrorTest, DeepNestingIsReportedNotCrashed)
{
    const QString deep = QStringLiteral("Dim i As Integer = ") + QString(5000, u'(') + QStringLiteral("1") + QString(5000, u')');
    EXPECT_EQ(RunBasic(deep).toStdString(), "compile 5@0");
}

TEST(BasicCompileErrorTest, DeeplyNestedBlocksAreReportedNotCrashed)
{
    QString source;
    // 3000 nested If blocks, none of them closed.
    for (int k = 0; k < 3000; ++k)
        source += QStringLiteral("If True Then\n");
    // Only the code is fixed here: any line after the "@", and any other report around it, is
    // accepted.
    EXPECT_TRUE(RunBasic(source).contains(QStringLiteral("compile 5@")));
}
