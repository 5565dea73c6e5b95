/*
 * Checks the BASIC string, number and Format builtins by running one-line scripts through RunBasic
 * and comparing the printed text exactly; Format is also called directly as BasicBuiltins::format.
 * Most rows join several results with "|" or by plain concatenation, so one row checks several
 * edge cases at once.
 */
#include "BasicTestSupport.h"
#include "platform/basic/BasicBuiltins.h"

#include <gtest/gtest.h>

// Each row prints one expression of type String.
TEST(BasicBuiltinsTest, StringFunctions)
{
    // Plain string functions count characters and compare case-insensitively, while the B forms
    // count bytes and compare exactly: InStr("Hello World", "world") is 7, but InStrB("Hello",
    // "L") is 0. Positions start at 1, and 0 means not found, which also holds for an empty needle
    // and for a start beyond the text. Counts past the end clamp, so Left("ab", 5) is "ab", and a
    // negative count gives "".
    const struct {
        // The source is UTF-8, so é is one character but two bytes: Len gives 5 and LenB 6,
        // Asc("é") gives 233, while AscB gives the first byte, 195.
        const char *expression;
        // Concatenated Str results must be read digit by digit: "704" is 7, 0 and 4, and "10-1" is
        // StrComp results 1, 0 and -1, with mode 0 comparing case and mode 1 not.
        const char *expected;
    } cases[] = {
        {"Str(Len(\"héllo\"))", "5"},
        {"Str(LenB(\"héllo\"))", "6"},
        {"Left(\"abcdef\", 2) + \"|\" + Left(\"ab\", 5) + \"|\" + Left(\"ab\", -1)", "ab|ab|"},
        {"Right(\"abcdef\", 2) + \"|\" + Right(\"ab\", 9)", "ef|ab"},
        {"Mid(\"abcdef\", 2, 3) + \"|\" + Mid(\"abcdef\", 4) + \"|\" + Mid(\"abc\", 9)", "bcd|def|"},
        {"LeftB(\"abc\", 2) + RightB(\"abc\", 1) + MidB(\"abcd\", 2, 2)", "abcbc"},
        {"Str(InStr(\"Hello World\", \"world\")) + Str(InStr(\"abc\", \"z\")) + Str(InStr(3, \"abcabc\", \"A\"))", "704"},
        {"Str(InStrB(\"Hello\", \"l\")) + Str(InStrB(\"Hello\", \"L\"))", "30"},
        {"Str(InStr(\"abc\", \"\"))", "0"},
        {"Str(InStr(\"x\xC3\x84\xC3\x96y\", \"\xC3\xA4\xC3\xB6\")) + Str(InStr(\"a\" + Chr(66560) + \"b\", Chr(66600) + \"B\"))", "22"},
        {"Str(InStr(\"abcab\", \"bcaz\")) + Str(InStr(5, \"abcab\", \"B\")) + Str(InStr(9, \"abc\", \"c\"))", "050"},
        {"Replace(\"a-B-b\", \"b\", \"x\")", "a-x-b"},
        {"ReplaceAll(\"a-B-b\", \"b\", \"x\")", "a-x-x"},
        {"ReplaceB(\"a-B-b\", \"b\", \"x\") + \"|\" + ReplaceAllB(\"bBb\", \"b\", \"x\")", "a-B-x|xBx"},
        {"Str(StrComp(\"a\", \"A\", 0)) + Str(StrComp(\"a\", \"A\", 1)) + Str(StrComp(\"a\", \"b\", 0))", "10-1"},
        {"Str(StrComp(\"B\", \"a\", 0))", "-1"},
        {"NthField(\"a,b,c\", \",\", 2) + \"|\" + NthField(\"a,b,c\", \",\", 4) + \"|\" + NthField(\"a,b\", \",\", 0)", "b||"},
        {"NthField(\"oneANDtwoandthree\", \"and\", 3)", "three"},
        {"Str(CountFields(\"a,b,c\", \",\")) + Str(CountFields(\"abc\", \",\")) + Str(CountFields(\"\", \",\"))", "311"},
        {"Lowercase(\"AbC\") + Uppercase(\"dEf\") + Titlecase(\"hello wORLD\")", "abcDEFHello World"},
        {"\"[\" + Trim(\"  a b \") + \"][\" + LTrim(\" x \") + \"][\" + RTrim(\" y \") + \"]\"", "[a b][x ][ y]"},
        {"Chr(65) + Chr(233) + Str(Asc(\"A\")) + Str(Asc(\"é\")) + Str(Asc(\"\"))", "Aé652330"},
        {"Str(AscB(\"é\")) + ChrB(66)", "195B"},
        {"Hex(255) + \"|\" + Hex(-1) + \"|\" + Oct(8)", "FF|FFFFFFFF|10"},
        {"CStr(12) + \"|\" + CStr(True) + \"|\" + CStr(1.5)", "12|True|1.5"},
    };
    for (const auto &c : cases) {
        // Prefixing "Print " turns the expression into a one-statement script, whose printed text
        // RunBasic returns.
        const QString source = QStringLiteral("Print ") + QString::fromUtf8(c.expression);
        // Both sides become std::string so that gtest prints them on a mismatch, with the
        // expression as the message.
        EXPECT_EQ(RunBasic(source).toStdString(), c.expected) << c.expression;
    }
}

TEST(BasicBuiltinsTest, NumberFunctions)
{
    const struct {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"Str(Val(\"12abc\")) + \"|\" + Str(Val(\" -3.5e2x\")) + \"|\" + Str(Val(\"abc\")) + \"|\" + Str(Val(\"&hFF\"))", "12|-350|0|255"},
        {"Str(CDbl(\"2.25\") * 2)", "4.5"},
        {"Str(1 / 3) + \"|\" + Str(12345678.0) + \"|\" + Str(0.000001)", "0.3333333|1.234568e+7|1e-6"},
        {"Str(Abs(-2)) + Str(Ceil(1.2)) + Str(Floor(-1.2)) + Str(Round(2.5)) + Str(Round(-2.5))", "22-23-3"},
        {"Str(Max(3, 8)) + Str(Min(3, 8)) + Str(Pow(2, 10)) + Str(Sqrt(81))", "8310249"},
        {"Str(Round(Exp(Log(5)))) + Str(Sin(0)) + Str(Cos(0)) + Str(Tan(0)) + Str(Atan2(0, 1))", "50100"},
        {"Str(Round(Acos(1) + Asin(0) + Atan(0)))", "0"},
        {"CStr(Rnd >= 0 And Rnd < 1) + CStr(Ticks >= 0) + CStr(Microseconds > 0)", "TrueTrueTrue"},
        {"CStr(RGB(1, 2, 3) = &c010203) + CStr(CMY(0, 1, 1) = &cFF0000) + CStr(HSV(0, 1, 1) = &cFF0000)", "TrueTrueTrue"},
    };
    // Rows built on Rnd, Ticks and Microseconds test only ranges, because their values differ
    // between runs.
    for (const auto &c : cases) {
        const QString source = QStringLiteral("Print ") + QString::fromUtf8(c.expression);
        EXPECT_EQ(RunBasic(source).toStdString(), c.expected) << c.expression;
    }
}

// Masks follow the sections "positive;negative;zero", and a backslash makes the next character
// literal: "\\z\\e\\r\\o" prints "zero" for 0. "#" drops leading zeros while "0" keeps them, so 7
// with "000" gives "007", and "#.##" on 5 keeps the point, giving "5.". "%" multiplies by 100, so
// 0.5 gives "50%".
TEST(BasicBuiltinsTest, Format)
{
    const struct {
        double number;
        // A mask is UTF-8 text like the scripts, and it is converted with fromUtf8 before the
        // call.
        const char *mask;
        const char *expected;
    } cases[] = {
        {1234.5, "#,###.00", "1,234.50"},
        {3.14159, "0.00", "3.14"},
        {5, "#.##", "5."},
        {0.5, "0%", "50%"},
        {7, "000", "007"},
        {-7, "#;(#)", "(7)"},
        {-7, "#", "-7"},
        {0, "#;-#;\\z\\e\\r\\o", "zero"},
        {42, "\\$#", "$42"},
        {3, "+#", "+3"},
        {1234.5, "0.00e+00", "1.23e+03"},
        // "-" and "+" are where the sign goes: "-" shows it only for a negative number.
        {3, "-#", "3"},
        {-3, "-#", "-3"},
        {-3, "#-", "3-"},
        {3, "#-", "3"},
        {-1234.5, "-#,##0.00", "-1,234.50"},
        {0, "-0", "0"},
        {-3, "+#", "-3"},
        {3, "#+", "3+"},
        {-3, "#+", "3-"},
        {-3, "\\-#", "--3"},
        {3, "\\-#", "-3"},
        // In the negative section a sign place shows the number's own sign.
        {-7, "#;-#", "-7"},
        {-7, "#;+#", "-7"},
        {-7, "#;#", "7"},
    };
    // Calls the C++ function directly, so no script parsing stands between the mask and its
    // result.
    for (const auto &c : cases)
        EXPECT_EQ(BasicBuiltins::format(c.number, QString::fromUtf8(c.mask)).toStdString(), c.expected) << c.mask;
    // The same builtin is reached from a script, with the mask given as a string literal.
    EXPECT_EQ(RunBasic(QStringLiteral("Print Format(2.5, \"0.0\")")).toStdString(), "2.5");
}
