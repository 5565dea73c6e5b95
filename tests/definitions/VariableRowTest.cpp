/*
 * Checks how VariableParams turns an eleven-cell row of the variables page into a stored parameter
 * group, how script text is folded onto one line for the definition file and unfolded again, and
 * how flag text is written and read. KindOf chooses a row's kind from its field cell, and the
 * stored group keeps only the keys of that kind. An editor copy keeps all eleven cells, keyed in
 * ColumnKeys() order. GroupEntries lets a test compare a group's keys and values, order included,
 * as one string list.
 */
#include "DefinitionTestSupport.h"

#include "definitions/Definition.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"

namespace {

using VariableRowTest = DefinitionTestBase;

// Every key and value of a group, in order, as "key=value".
QStringList GroupEntries(const DefnParams &group)
{
    QStringList entries;
    // Walks the keys by index, so the list keeps the group's own order and a reordered group fails
    // the comparison.
    for (int i = 0; i < group.Count(); ++i)
        entries << group.Key(i) + "=" + group.GetAttribute(group.Key(i)).ToString();
    return entries;
}

// A row as the variables page holds it: name, field, then the nine other cells.
QStringList Row(const QString &name, const QString &field, const QString &constant = "", const QString &complex = "")
{
    // The fixed cells map, in order, to ExtractData, StartExtractString, EndExtractString,
    // ExtractMethod, ExtractOccurence, AddressFlag and NoiseFlag. "\\r" is a backslash and an r,
    // two characters, not a carriage return.
    return {name, field, "true", "Order: ", "\\r", "Split Lines", "100", "false", "true", constant, complex};
}

}

TEST_F(VariableRowTest, EachKindStoresOnlyItsOwnKeysInOrder)
{
    // The ¶ characters stand where the line ends were, as in a script already folded onto one
    // line.
    const QString script = QString::fromUtf8("Dim s As String¶s = \"{VR:OrderNo}\"¶Print s");
    struct Case {
        const char *field;
        VariableParams::Kind kind;
        QStringList stored;
    };
    // A field of "Constant" in any case keeps only ConstantString, and "complex" keeps only
    // ComplexString. Any other field, such as "Attachments" or "None", is Extracted and keeps the
    // seven extraction cells. EmailFieldName keeps the casing it was given.
    const Case cases[] = {
        {"Constant", VariableParams::Kind::Constant, {"VariableName=V", "EmailFieldName=Constant", "ConstantString=Shop"}},
        {"CONSTANT", VariableParams::Kind::Constant, {"VariableName=V", "EmailFieldName=CONSTANT", "ConstantString=Shop"}},
        {"complex", VariableParams::Kind::Complex, {"VariableName=V", "EmailFieldName=complex", "ComplexString=" + script}},
        {"Attachments", VariableParams::Kind::Extracted,
         {"VariableName=V", "EmailFieldName=Attachments", "ExtractData=true", "StartExtractString=Order: ",
          "EndExtractString=\\r", "ExtractMethod=Split Lines", "ExtractOccurence=100", "AddressFlag=false", "NoiseFlag=true"}},
        {"None", VariableParams::Kind::Extracted,
         {"VariableName=V", "EmailFieldName=None", "ExtractData=true", "StartExtractString=Order: ",
          "EndExtractString=\\r", "ExtractMethod=Split Lines", "ExtractOccurence=100", "AddressFlag=false", "NoiseFlag=true"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        const QStringList row = Row("V", c.field, "Shop", script);
        EXPECT_EQ(VariableParams::KindOf(c.field), c.kind);
        // With kGroupName and false, the stored form is made, and its parameter name is
        // "VariableDetails" whatever the kind.
        const auto stored = VariableParams::FromRow(row, VariableParams::kGroupName, false);
        EXPECT_EQ(stored->GetParamName(), "VariableDetails");
        EXPECT_EQ(stored->GetKind(), c.kind);
        EXPECT_EQ(GroupEntries(*stored), c.stored);
        // A test window's copy carries every cell whatever the kind.
        const auto copy = VariableParams::FromRow(row, VariableParams::kEditorGroupName, true);
        EXPECT_EQ(copy->Count(), 11);
        // Each cell must be found under the key at the same column of ColumnKeys().
        for (int column = 0; column < 11; ++column)
            EXPECT_EQ(copy->GetAttribute(VariableParams::ColumnKeys().at(column)).ToString(), row.at(column));
    }
}

TEST_F(VariableRowTest, ScriptLinesAreKeptOnOneLineThroughTheDefinitionFile)
{
    const QString script = QStringLiteral("Dim n As Integer\rn = 2\r\nPrint Str(n)");
    // "\r" and "\r\n" each become one ¶, so the three-line script holds two. Lines turns every ¶
    // back into a lone CR, so the "\r\n" returns as "\r".
    const QString oneLine = VariableParams::OneLine(script);
    EXPECT_EQ(oneLine.count(QChar(0x00B6)), 2);
    EXPECT_FALSE(oneLine.contains('\r') || oneLine.contains('\n'));
    EXPECT_EQ(VariableParams::Lines(oneLine), QStringLiteral("Dim n As Integer\rn = 2\rPrint Str(n)"));

    // The stored groups of the three kinds, written and read back through a definition file.
    const QString file = Path("Row Kinds.tyDs");
    auto variables = std::make_shared<VariablesParams>("VariablesDetails");
    const QList<QStringList> rows = {Row("Shop", "Constant", "Main Street"), Row("Total", "Complex", "", oneLine),
                                     Row("Items[]", "Attachments")};
    for (const QStringList &row : rows)
        variables->SetAttribute(row.at(0), VariableParams::FromRow(row, VariableParams::kGroupName, false));
    {
        Definition definition(file);
        definition.SetAttribute("VariablesDetails", variables);
        definition.Save(file);
    }
    // ¶ is written in UTF-8 as C2 B6, so the script stays on one line of the file.
    EXPECT_TRUE(ReadBytes(file).contains("Dim n As Integer\xC2\xB6n = 2\xC2\xB6Print Str(n)"));
    Definition reread(file);
    const auto back = reread.GetAttribute("VariablesDetails").ToGroup();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Count(), 3);
    for (const QStringList &row : rows) {
        SCOPED_TRACE(row.at(0).toStdString());
        // The group must come back as a VariableParams, and its entries must match what was stored
        // for the same row.
        const auto variable = back->GetAttribute(row.at(0)).ToGroup<VariableParams>();
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(GroupEntries(*variable), GroupEntries(*variables->GetAttribute(row.at(0)).ToGroup()));
    }
}

TEST_F(VariableRowTest, FlagsAreStoredLowerCaseAndReadInAnyCase)
{
    EXPECT_EQ(VariableParams::FlagText(true), "true");
    EXPECT_EQ(VariableParams::FlagText(false), "false");
    // Only the word "true" counts as set, in any case; a leading blank, "yes" or "1" do not.
    for (const char *text : {"true", "TRUE", "True"})
        EXPECT_TRUE(VariableParams::IsFlagSet(text)) << text;
    for (const char *text : {"false", "", "yes", "1", " true"})
        EXPECT_FALSE(VariableParams::IsFlagSet(text)) << text;
}
