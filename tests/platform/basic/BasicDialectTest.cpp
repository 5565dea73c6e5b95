/*
 * Runs scripts that use the dialect's larger features, including EndOfLine, compound assignment,
 * Variant, sized integers and Currency, Date, RegEx, Dictionary and script classes, mostly as
 * tables of source and expected report passed to RunBasicTable. Compile errors count lines from 0,
 * but runtime errors, shown as "runtime <name>@<line>", count them from 1: "Dim d As Date\nPrint
 * d.SQLDate" fails on its second line and reports @2. Two further tests use BasicObject::live() to
 * check that objects which refer to each other are freed when a run ends. The last sets gCancelled
 * and expects a CancelException, after which the flag is false again.
 */
#include "BasicTestSupport.h"
#include "platform/CancelException.h"
#include "platform/basic/BasicValue.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

// What users of the dialect write in scripted and complex variables and the script library.

TEST(BasicDialectTest, EndOfLine)
{
    // EndOfLine alone is one character with Asc 13, so "131" is 13 and then 1. Windows has length
    // 2, Unix is 10 and Macintosh is 13, giving "21013". Windows.Right(1) is the line feed, which
    // Uppercase leaves as it is, hence "1\nx". A script's own Dim EndOfLine hides the built-in
    // one.
    const BasicCase cases[] = {
        {"Print Str(Asc(EndOfLine)) + Str(Len(EndOfLine))", "131"},
        {"Print Str(Len(EndOfLine.Windows)) + Str(Asc(EndOfLine.Unix)) + Str(Asc(EndOfLine.Macintosh))", "21013"},
        {"Dim s As String = \"a\" + EndOfLine + \"b\"\nPrint Str(CountFields(s, EndOfLine)) + NthField(s, EndOfLine(), 2)", "2b"},
        {"Print Str(EndOfLine.Len) + EndOfLine.Windows.Right(1).Uppercase + \"x\"", "1\nx"},
        {"Dim EndOfLine As String = \"own\"\nPrint EndOfLine", "own"},
        {"Print EndOfLine.Mac", "compile 11@0"},
        {"Dim i As Integer = EndOfLine", "compile 10@0"},
    };
    // std::size takes the row count from the array's type.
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

TEST(BasicDialectTest, Variant)
{
    const BasicCase cases[] = {
        {"Dim v As Variant = 3\nDim w As Variant = \"4\"\nPrint v.StringValue + w.StringValue + Str(v.IntegerValue + w.IntegerValue)", "347"},
        {"Dim v As Variant = 2.5\nDim i As Integer = v\nDim s As String = v\nPrint Str(i) + \"|\" + s", "2|2.5"},
        {"Dim v As Variant\nPrint Str(v.Type) + CStr(v.IsNull) + \"[\" + v + \"]\"", "0True[]"},
        {"Dim v As Variant = 7\nv = v + 1\nPrint Str(v.Type) + \" \" + v.StringValue", "2 8"},
        {"Dim v As Variant = 1.5\nv = v * 2\nPrint Str(v.Type) + \" \" + v.StringValue", "5 3"},
        {"Dim v As Variant = \"a\"\nv = v + 1\nPrint v.StringValue + CStr(v = \"A1\")", "a1True"},
        {"Dim v As Variant = True\nIf v Then Print \"yes\"\nIf Not v Then Print \"no\"", "yes"},
        {"Dim v As Variant = 3\nSelect Case v\nCase 2\nPrint \"two\"\nCase 3\nPrint \"three\"\nEnd Select", "three"},
        {"Dim a() As Variant\na.Append 1\na.Append \"x\"\na.Append 2.5\nDim s As String\nFor Each v As Variant In a\ns = s + v.StringValue + Str(v.Type) + \" \"\nNext\nPrint s", "12 x8 2.55 "},
        {"Function Echo(v As Variant) As Variant\nReturn v\nEnd Function\nPrint Echo(\"e\") + Str(Echo(4) * 2) + Left(Echo(\"abc\"), 2)", "e8ab"},
        {"Dim v As Variant = -3\nPrint Str(-v) + Str(Abs(v)) + Str(v \\ 2)", "33-1"},
        {"Dim v As Variant = \"12\"\nDim d As Double = v\nPrint Str(d / 8)", "1.5"},
        {"Dim v As Variant = \"x\"\nv = v - 1", "runtime Type Mismatch@2"},
        {"Dim v As Variant = 1\nDim e As RuntimeException = v", "runtime Type Mismatch@2"},
        {"Dim v As Variant\nv.Nothing = 1", "compile 11@1"},
        {"Dim v As Variant\nPrint Str(v.Nothing)", "compile 11@1"},
        {"Dim a() As Integer\nDim v As Variant = a", "compile 20@1"},
    };
    RunBasicTable(cases, std::size(cases));
}

TEST(BasicDialectTest, WholeAndCurrencyTypes)
{
    const BasicCase cases[] = {
        {"Dim i As Int32 = 2147483647\ni = i + 1\nPrint Str(i)", "-2147483648"},
        {"Dim n As Int64 = 2147483647\nn = n + 1\nn = n * 1000\nPrint Str(n)", "2147483648000"},
        {"Dim n As Int64 = 9223372036854775807.0\nPrint Str(n)", "0"},
        {"Dim n As Int64 = 3000000000\nDim i As Integer = n\nPrint Str(i) + \" \" + Str(n \\ 7) + \" \" + Str(n Mod 7)", "-1294967296 428571428 4"},
        {"Dim u As UInt32 = 4294967295\nu = u + 1\nPrint Str(u)", "0"},
        {"Dim u As UInt32 = 0\nu = u - 1\nPrint Str(u)", "4294967295"},
        {"Dim u As UInt32 = 5\nDim i As Integer = -7\nPrint Str(u + i) + \" \" + CStr(i < u)", "-2 True"},
        {"Dim s As String\nFor u As UInt32 = 2 To 0 Step -1\ns = s + Str(u)\nNext\nPrint s", "210"},
        {"Dim s As String\nFor n As Int64 = 4294967296 To 4294967298\ns = s + Str(n) + \" \"\nNext\nPrint s", "4294967296 4294967297 4294967298 "},
        {"Dim c As Currency = 1.1\nc = c * 3\nPrint Str(c) + \" \" + Str(c / 4)", "3.3 0.825"},
        {"Dim c As Currency = 0.1\nDim t As Currency\nFor k As Integer = 1 To 10\nt = t + c\nNext\nPrint CStr(t = 1) + \" \" + Str(t)", "True 1"},
        {"Dim c As Currency = 2.34567\nPrint Str(c) + \" \" + Str(-c) + \" \" + Str(c * 1.0)", "2.3457 -2.3457 2.3457"},
        {"Dim c As Currency = 7.5\nDim i As Integer = c\nPrint Str(i) + \" \" + Str(c \\ 2) + \" \" + Format(c, \"0.00\")", "7 3 7.50"},
        {"Dim f As Single = 1 / 3\nDim d As Double = f\nPrint Str(f) + CStr(d = 1 / 3)", "0.3333333False"},
        {"Dim n As Int64 = 1\nn += 2\nn *= 5\nPrint Str(n)", "15"},
        {"Dim n As Int64 = \"1\"", "compile 10@0"},
        {"Dim c As Currency\nc = True", "compile 10@1"},
        {"Dim u As Int16", "compile 63@0"},
    };
    RunBasicTable(cases, std::size(cases));
}

TEST(BasicDialectTest, Date)
{
    // TotalSeconds counts from 1904-01-01 00:00:00, so 1904-01-02 00:00:01 is 86400 + 1 = 86401.
    // Setting a part out of range rolls it over. Jan 31 moved to month 2 becomes Mar 2 in leap
    // 2024, and Day = 0 on 2024-03-01 gives Feb 29, which Month -= 12 turns into 2023-03-01. Date
    // is a reference: c = a shares the object, but New Date(a) copies it. Out-of-calendar seconds
    // are raised on reading, so the error is at the Print line, @4, rather than at the division.
    const BasicCase cases[] = {
        {"Dim d As New Date(2001, 1, 1)\nPrint Format(d.TotalSeconds, \"0\")", "3061152000"},
        {"Dim d As New Date(1904, 1, 2, 0, 0, 1)\nPrint Format(d.TotalSeconds, \"0\")", "86401"},
        {"Dim d As New Date(2024, 2, 29, 13, 5, 9)\nPrint d.SQLDate + \"|\" + d.SQLDateTime", "2024-02-29|2024-02-29 13:05:09"},
        {"Dim d As New Date(2024, 2, 29, 13, 5, 9)\nPrint Str(d.Year) + \" \" + Str(d.Month) + \" \" + Str(d.Day) + \" \" + Str(d.Hour) + \" \" + Str(d.Minute) + \" \" + Str(d.Second)",
         "2024 2 29 13 5 9"},
        {"Dim d As New Date(2024, 1, 31)\nd.Month = d.Month + 1\nPrint d.SQLDate", "2024-03-02"},
        {"Dim d As New Date(2024, 12, 31, 23, 59, 59)\nd.Second = d.Second + 1\nPrint d.SQLDateTime", "2025-01-01 00:00:00"},
        {"Dim d As New Date(2024, 3, 1)\nd.Day = 0\nd.Month -= 12\nPrint d.SQLDate", "2023-03-01"},
        {"Dim d As New Date\nd.SQLDateTime = \"2021-07-04 08:30:00\"\nd.TotalSeconds = d.TotalSeconds + 3600 * 24 * 2\nPrint d.SQLDateTime", "2021-07-06 08:30:00"},
        {"Dim d As New Date\nd.SQLDateTime = \"2021-07-04 08:30:00\"\nd.SQLDate = \"1999-12-31\"\nPrint d.SQLDateTime + \" \" + Str(d.DayOfWeek) + \" \" + Str(d.DayOfYear)", "1999-12-31 08:30:00 6 365"},
        {"Dim a As New Date(2020, 5, 6)\nDim b As New Date(a)\nDim c As Date = a\nc.Day = 9\nPrint a.SQLDate + \" \" + b.SQLDate + \" \" + CStr(a = c) + CStr(a Is b) + CStr(b <> Nil)", "2020-05-09 2020-05-06 TrueFalseTrue"},
        {"Dim now As New Date\nDim later As New Date\nPrint CStr(later.TotalSeconds - now.TotalSeconds < 5) + CStr(now.Year >= 2024)", "TrueTrue"},
        {"Function Tomorrow(d As Date) As Date\nDim t As New Date(d)\nt.Day += 1\nReturn t\nEnd Function\nDim d As New Date(2019, 2, 28)\nPrint Tomorrow(d).SQLDate + \" \" + d.SQLDate", "2019-03-01 2019-02-28"},
        {"Dim v As Variant = New Date(2000, 1, 1)\nDim d As Date = v\nPrint d.SQLDate", "2000-01-01"},
        {"Dim d As Date\nPrint d.SQLDate", "runtime Nil Object@2"},
        // Seconds beyond any calendar: no date to read.
        {"Dim d As New Date\nd.TotalSeconds = 3600 * 2.5E+110\nPrint d.SQLDateTime", "runtime Out of Bounds@3"},
        {"Dim d As New Date\nd.TotalSeconds = -1E+300\nPrint Str(d.Year)", "runtime Out of Bounds@3"},
        {"Dim d As New Date\nd.TotalSeconds = 0\nd.TotalSeconds = d.TotalSeconds / 0\nPrint d.SQLDate", "runtime Out of Bounds@4"},
        {"Dim d As New Date\nd.SQLDate = \"31.12.1999\"", "runtime Unsupported Format@2"},
        {"Dim d As New Date\n\nd.ShortDate = \"x\"", "compile 115@2"},
        {"Dim d As New Date\nd.Year = \"x\"", "compile 10@1"},
        {"Dim d As New Date(2000, 1)", "compile 8@0"},
        {"Dim d As New Date(\"2000\")", "compile 9@0"},
        {"Dim d As New Date\nPrint d.Weekday", "compile 11@1"},
        {"Dim d As New Date\nd.SQLDate", "compile 1@1"},
        {"Dim d As New Date\nDim s As String = d", "compile 10@1"},
    };
    RunBasicTable(cases, std::size(cases));

    // ShortDate follows the system's own short date form.
    EXPECT_EQ(RunBasic(QStringLiteral("Dim d As New Date(2026, 3, 4)\nPrint d.ShortDate")),
              QLocale::system().toString(QDate(2026, 3, 4), QLocale::ShortFormat));
}

TEST(BasicDialectTest, RegEx)
{
    const BasicCase cases[] = {
        {"Dim re As New RegEx\nre.SearchPattern = \"(\\d+)-(\\d+)\"\nDim m As RegExMatch = re.Search(\"call 555-1234 now\")\n"
         "Print m.SubExpressionString(0) + \"|\" + m.SubExpressionString(2) + \"|\" + Str(m.SubExpressionCount) + \"|\" + Str(m.SubExpressionStartB(1))",
         "555-1234|1234|3|5"},
        {"Dim re As New RegEx\nre.SearchPattern = \"ORDER\"\nPrint CStr(re.Search(\"order 1\") <> Nil)\nre.Options.CaseSensitive = True\nPrint CStr(re.Search(\"order 1\") = Nil)", "True|True"},
        {"Dim re As New RegEx\nre.SearchPattern = \"<.+>\"\nPrint re.Search(\"<a><b>\").SubExpressionString(0)\nre.Options.Greedy = False\nPrint re.Search(\"<a><b>\").SubExpressionString(0)", "<a><b>|<a>"},
        {"Dim re As New RegEx\nre.SearchPattern = \"\\d\"\nDim m As RegExMatch = re.Search(\"a1b2c3\")\nDim s As String\nWhile m <> Nil\ns = s + m.SubExpressionString(0)\nm = re.Search\nWend\nPrint s", "123"},
        {"Dim re As New RegEx\nre.SearchPattern = \"a\"\nre.ReplacementPattern = \"o\"\nPrint re.Replace(\"banana\")\nre.Options.ReplaceAllMatches = True\nPrint re.Replace(\"banana\")", "bonana|bonono"},
        {"Dim re As New RegEx\nre.SearchPattern = \"(\\w+)@(\\w+)\"\nre.ReplacementPattern = \"\\2 at $1\"\nPrint re.Replace(\"mail: bob@home\")", "mail: home at bob"},
        {"Dim re As New RegEx\nre.SearchPattern = \"x*\"\nre.ReplacementPattern = \"-\"\nre.Options.ReplaceAllMatches = True\nPrint re.Replace(\"ab\")\nre.Options.MatchEmpty = False\nPrint \"[\" + re.Replace(\"ab\") + \"]\" + CStr(re.Search(\"ab\") = Nil)", "-a-b-|[ab]True"},
        {"Dim re As New RegEx\nre.SearchPattern = \"^b\"\nPrint CStr(re.Search(\"a\" + EndOfLine + \"b\") <> Nil)\nre.Options.TreatTargetAsOneLine = True\nPrint CStr(re.Search(\"a\" + EndOfLine + \"b\") <> Nil)", "True|False"},
        {"Dim re As New RegEx\nre.SearchPattern = \"a.b\"\nPrint CStr(re.Search(\"a\" + EndOfLine + \"b\") = Nil)\nre.Options.DotMatchAll = True\nPrint CStr(re.Search(\"a\" + EndOfLine + \"b\") = Nil)", "True|False"},
        {"Dim re As New RegEx\nre.SearchPattern = \"\xC3\xA9(.)\"\nDim m As RegExMatch = re.Search(\"a\xC3\xA9z\xC3\xA9y\", 3)\nPrint m.SubExpressionString(1) + Str(m.SubExpressionStartB(0))", "y4"},
        {"Print CStr(New RegEx().Options.Greedy)", "True"},
        {"Dim re As New RegEx\nDim o As RegExOptions = re.Options\no.Greedy = False\nPrint CStr(re.Options.Greedy) + CStr(o.MatchEmpty) + CStr(o.CaseSensitive) + CStr(o.ReplaceAllMatches)", "FalseTrueFalseFalse"},
        {"Dim re As New RegEx\nre.SearchPattern = \"(a\"\nDim m As RegExMatch = re.Search(\"a\")", "runtime Regular Expression@3"},
        {"Dim re As New RegEx\nre.SearchPattern = \"(a\"\nTry\nDim m As RegExMatch = re.Search(\"a\")\nCatch e As RegExException\nPrint \"bad pattern\"\nEnd Try", "bad pattern"},
        {"Dim re As New RegEx\nre.SearchPattern = \"a\"\nDim m As RegExMatch = re.Search(\"a\")\nPrint m.SubExpressionString(1)", "runtime Out of Bounds@4"},
        {"Dim re As New RegEx\nDim m As RegExMatch = re.Search(\"a\", \"b\")", "compile 9@1"},
        {"Dim re As New RegEx\nre.Search(\"a\")", "compile 31@1"},
        {"Dim m As New RegExMatch", "compile 66@0"},
        {"Dim re As New RegEx\nre.Options = Nil", "compile 115@1"},
    };
    RunBasicTable(cases, std::size(cases));
}

TEST(BasicDialectTest, Dictionary)
{
    // String keys ignore case and keep the first spelling: after "a" then "A", Count is 1 and
    // Key(0) is "a". The number 1 and 1.0 are one key, while the string "1" is another, so Count
    // is 2. Keys keep insertion order, including after Remove. Values taken before Clear survive
    // it: v.Ubound is 1, while the keys of the cleared dictionary give Ubound -1. A missing key
    // fails both Value and Remove.
    const BasicCase cases[] = {
        {"Dim d As New Dictionary\nd.Value(\"Name\") = \"Ann\"\nd.Value(\"age\") = 41\nPrint d.Value(\"NAME\") + Str(d.Value(\"Age\") + 1) + Str(d.Count)", "Ann422"},
        {"Dim d As New Dictionary\nd.Value(\"a\") = 1\nd.Value(\"A\") = 2\nPrint Str(d.Count) + d.Value(\"a\").StringValue + d.Key(0)", "12a"},
        {"Dim d As New Dictionary\nd.Value(1) = \"one\"\nd.Value(\"1\") = \"text\"\nd.Value(1.0) = \"uno\"\nPrint Str(d.Count) + d.Value(1) + d.Value(\"1\")", "2unotext"},
        {"Dim d As New Dictionary\nd.Value(\"x\") = 1\nPrint CStr(d.HasKey(\"X\")) + CStr(d.HasKey(\"y\")) + Str(d.Lookup(\"y\", 7))", "TrueFalse7"},
        {"Dim d As New Dictionary\nd.Value(\"a\") = 1\nd.Value(\"b\") = 2\nd.Value(\"c\") = 3\nd.Remove \"b\"\nDim s As String\nFor k As Integer = 0 To d.Count - 1\ns = s + d.Key(k) + d.Value(d.Key(k)).StringValue\nNext\nPrint s + \" \" + CStr(d.HasKey(\"c\"))", "a1c3 True"},
        {"Dim d As New Dictionary\nd.Value(\"n\") = 1\nd.Value(\"n\") += 4\nPrint Str(d.Value(\"n\"))", "5"},
        {"Dim d As New Dictionary\nd.Value(\"x\") = 1\nd.Value(2) = \"two\"\nDim s As String\nFor Each k As Variant In d.Keys\ns = s + k + \"=\" + d.Value(k) + \" \"\nNext\n"
         "Dim v() As Variant = d.Values\nd.Clear\nPrint s + Str(v.Ubound) + v(1) + Str(Ubound(d.Keys))", "x=1 2=two 1two-1"},
        {"Dim d As New Dictionary\nd.Value(\"k\") = 1\nd.Clear\nPrint Str(d.Count)", "0"},
        {"Dim d As New Dictionary\nDim when As New Date(2020, 1, 2)\nd.Value(\"when\") = when\nDim back As Date = d.Value(\"when\")\nPrint back.SQLDate", "2020-01-02"},
        {"Dim inner As New Dictionary\ninner.Value(\"x\") = \"deep\"\nDim outer As New Dictionary\nouter.Value(\"in\") = inner\nDim got As Dictionary = outer.Value(\"in\")\nPrint got.Value(\"x\")", "deep"},
        {"Dim d As New Dictionary\nPrint d.Value(\"none\")", "runtime Key not Found@2"},
        {"Dim d As New Dictionary\nd.Remove(\"none\")", "runtime Key not Found@2"},
        {"Dim d As New Dictionary\nPrint d.Key(0)", "runtime Out of Bounds@2"},
        {"Dim d As Dictionary\nd.Value(\"a\") = 1", "runtime Nil Object@2"},
        {"Dim d As New Dictionary\nd.Value(\"a\") = 1\nDim dt As Date = d.Value(\"a\")", "runtime Type Mismatch@3"},
        {"Dim d As New Dictionary\nd.Count = 3", "compile 115@1"},
        {"Dim d As New Dictionary\nPrint Str(d.HasKey())", "compile 7@1"},
        {"Dim d As New Dictionary\nDim n As Integer = d.Remove(\"a\")", "compile 67@1"},
        {"Dim d As New Dictionary\nd.Value(\"a\", \"b\") = 1", "compile 6@1"},
    };
    RunBasicTable(cases, std::size(cases));
}

TEST(BasicDialectTest, ObjectsThatReferToEachOtherAreFreedAtTheRunsEnd)
{
    RecordingScript script;
    script.setSource(QStringLiteral("Dim a As New Dictionary\nDim b As New Dictionary\na.Value(\"b\") = b\nb.Value(\"a\") = a\n"
                                    "Dim keep As New Dictionary\nkeep.Value(\"x\") = keep\nPrint Str(a.Count + b.Count + keep.Count)"));
    // The live count is read before the run, so objects still alive from elsewhere do not change
    // the comparison.
    const int before = BasicObject::live();
    // a and b hold each other and keep holds itself, so every object of the run is in a cycle.
    ASSERT_TRUE(script.run());
    EXPECT_EQ(script.prints, QStringList{QStringLiteral("3")});
    // Equal counts mean that every object made by the run was freed, cycles included.
    EXPECT_EQ(BasicObject::live(), before);
    // Instances of a script's class too.
    script.setSource(QStringLiteral("Class Ring\nDim Other As Ring\nEnd Class\nDim a As New Ring\na.Other = New Ring\na.Other.Other = a"));
    // The two Ring instances refer to each other through a class field instead of a Dictionary.
    EXPECT_TRUE(script.run());
    EXPECT_EQ(BasicObject::live(), before);
    // And when the run fails half way.
    script.setSource(QStringLiteral("Dim a As New Dictionary\na.Value(1) = a\nPrint a.Value(2)"));
    // The run fails on a.Value(2), a missing key, and the self-holding a must still be freed.
    EXPECT_FALSE(script.run());
    EXPECT_EQ(BasicObject::live(), before);
}

TEST(BasicDialectTest, UserClasses)
{
    const char *counter = "Class Counter\nDim Name As String = \"c\"\nDim Total As Integer\n"
                          "Sub Add(n As Integer)\nTotal += n\nEnd Sub\n"
                          "Function Describe() As String\nReturn Name + \"=\" + Str(Total)\nEnd Function\nEnd Class\n";
    // A std::string, so that rows can be built with + on the shared class text.
    const std::string c = counter;
    // Instances are references: same Is a is True, and b = a is False for two distinct objects.
    // New P(1) fills in the Optional y, giving 1 + 7 = 8. Me and Self both name the instance, so
    // Me.Value reaches the field that the parameter hides. Methods call global and sibling
    // routines without a prefix. Endless recursion is reported as Stack Overflow at the Return
    // line, @3. A class may hold only declarations and methods, so a Print in its body fails.
    const std::string rows[][2] = {
        {c + "Dim k As New Counter\nk.Add 2\nk.Add(3)\nPrint k.Describe + \" \" + Str(k.Total)", "c=5 5"},
        {c + "Dim a As New Counter\nDim b As New Counter\nb.Name = \"b\"\na.Add 1\nDim same As Counter = a\nsame.Add 1\nPrint a.Describe() + \" \" + b.Describe() + \" \" + CStr(same Is a) + CStr(b = a)",
         "c=2 b=0 TrueFalse"},
        {c + "Function Make(n As String) As Counter\nDim k As New Counter\nk.Name = n\nReturn k\nEnd Function\nPrint Make(\"m\").Describe", "m=0"},
        {c + "Dim k As New Counter\nk.Total = 10\nk.Total += 5\nPrint Str(k.Total)", "15"},
        {"Class P\nDim X As Integer\nSub Constructor(x0 As Integer, Optional y As Integer = 7)\nX = x0 + y\nEnd Sub\nEnd Class\n"
         "Dim a As New P(1)\nDim b As P = New P(1, 1)\nPrint Str(a.X) + \" \" + Str(b.X)", "8 2"},
        {"Class Node\nDim Value As String\nDim NextNode As Node\nFunction Chain() As String\nIf NextNode = Nil Then Return Value\nReturn Value + NextNode.Chain\nEnd Function\nEnd Class\n"
         "Dim a As New Node\na.Value = \"a\"\na.NextNode = New Node\na.NextNode.Value = \"b\"\nPrint a.Chain", "ab"},
        {"Class T\nDim Value As Integer\nSub SetTo(Value As Integer)\nMe.Value = Value\nEnd Sub\nFunction Twice() As Integer\nReturn Self.Value * 2\nEnd Function\nEnd Class\n"
         "Dim t As New T\nt.SetTo 4\nPrint Str(t.Twice)", "8"},
        {"Class D\nDim Stamp As Date\nDim Tags As Dictionary\nSub Constructor()\nStamp = New Date(2001, 2, 3)\nTags = New Dictionary\nTags.Value(\"k\") = 1\nEnd Sub\nEnd Class\n"
         "Dim d As New D\nPrint d.Stamp.SQLDate + Str(d.Tags.Count)", "2001-02-031"},
        {"Function Helper() As String\nReturn \"h\"\nEnd Function\nClass H\nFunction Call() As String\nReturn Helper + Inner\nEnd Function\nFunction Inner() As String\nReturn \"i\"\nEnd Function\nEnd Class\n"
         "Dim x As New H\nPrint x.Call", "hi"},
        {"Class Ring\nDim Other As Ring\nEnd Class\nDim a As New Ring\nDim b As New Ring\na.Other = b\nb.Other = a\nPrint \"ok\"", "ok"},
        {"Class R\nFunction Down(n As Integer) As Integer\nReturn Down(n + 1)\nEnd Function\nEnd Class\nDim r As New R\nPrint Str(r.Down(1))", "runtime Stack Overflow@3"},
        {c + "Dim k As Counter\nk.Add 1", "runtime Nil Object@12"},
        {c + "Dim k As Counter\nPrint k.Name", "runtime Nil Object@12"},
        {c + "Dim k As New Counter\nk.Missing = 1", "compile 11@11"},
        {c + "Dim k As New Counter\nk.Describe", "compile 31@11"},
        {c + "Dim k As New Counter\nPrint k.Add(1)", "compile 67@11"},
        {c + "Dim k As New Counter\nk.Name = 3", "compile 10@11"},
        {c + "Dim k As New Counter(1)", "compile 6@10"},
        {c + "Dim k As Counter = New Date", "compile 10@10"},
        {"Class A\nDim X As Integer\nSub F()\nY = 1\nEnd Sub\nEnd Class", "compile 11@3"},
        {"Class A\nDim X As Integer\nDim X As String\nEnd Class", "compile 22@2"},
        {"Class A\nSub F()\nEnd Sub\nSub F()\nEnd Sub\nEnd Class", "compile 93@3"},
        {"Class A\nDim X As Integer = Rnd\nEnd Class", "compile 88@1"},
        {"Class A\nPrint \"x\"\nEnd Class", "compile 1@1"},
        {"Class A\nDim X As Integer", "compile 1@0"},
        {"If True Then\nClass A\nEnd Class\nEnd If", "compile 1@1"},
    };
    // Each row is checked on its own, with its script in the failure message.
    for (const auto &row : rows)
        EXPECT_EQ(RunBasic(QString::fromStdString(row[0])).toStdString(), row[1]) << "script: " << row[0];
}

// A long search or replacement inside one statement still lets the user cancel.
TEST(BasicDialectTest, LongRegExWorkHonoursTheCancelFlag)
{
    RecordingScript script;
    // Fourteen doublings of "a" make 2^14 = 16384 characters, all of them replaced in one Replace
    // statement.
    script.setSource(QStringLiteral("Dim s As String = \"a\"\nFor k As Integer = 1 To 14\ns = s + s\nNext\n"
                                    "Dim re As New RegEx\nre.SearchPattern = \"a\"\nre.ReplacementPattern = \"b\"\n"
                                    "re.Options.ReplaceAllMatches = True\nPrint Str(Len(re.Replace(s)))"));
    // The first run, not cancelled, confirms the script and its output.
    EXPECT_TRUE(script.run());
    EXPECT_EQ(script.prints, QStringList{QStringLiteral("16384")});
    // Clears the first run's prints, so the emptiness checked below belongs to the cancelled run
    // alone.
    script.clear();
    // The flag is set before the run starts, and the run must end in a CancelException.
    gCancelled = true;
    EXPECT_THROW(script.run(), CancelException);
    // The cancelled run leaves the flag false again.
    EXPECT_FALSE(gCancelled);
    // No prints: the run stops before its only Print.
    EXPECT_TRUE(script.prints.isEmpty());
}
