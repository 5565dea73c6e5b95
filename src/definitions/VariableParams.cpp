/*
 * Maps a variable between the variables page's row of text cells and its attribute group.
 * ColumnKeys fixes the cell order, KindOf reads the kind from the field cell, and StoredKeys picks
 * the keys that kind keeps, which FromRow copies from their cells. The other helpers give the
 * one-line, switch and name forms stored in cells.
 */
#include "definitions/VariableParams.h"

#include "common/Globals.h"

#include <QRegularExpression>

namespace VariableParamsText {
const QChar kPilcrow(0x00B6);
}

const QStringList &VariableParams::ColumnKeys()
{
    // Built once, on first call, and returned by reference; its order is a row's cell order, so
    // FromRow finds a key's cell at the key's index here.
    static const QStringList keys = {
        kVariableName,     kEmailFieldName, kExtractData, kStartExtractString, kEndExtractString, kExtractMethod,
        kExtractOccurence, kAddressFlag,    kNoiseFlag,   kConstantString,     kComplexString,
    };
    return keys;
}

VariableParams::VariableParams(const QString &name) : DefnParams(name) {}

VariableParams::Kind VariableParams::KindOf(const QString &fieldName)
{
    if (fieldName.compare(QLatin1String("Constant"), Qt::CaseInsensitive) == 0)
        return Kind::Constant;
    if (fieldName.compare(QLatin1String("Complex"), Qt::CaseInsensitive) == 0)
        return Kind::Complex;
    return Kind::Extracted;
}

VariableParams::Kind VariableParams::GetKind() const
{
    return KindOf(GetAttribute(kEmailFieldName).ToString());
}

QStringList VariableParams::StoredKeys(Kind kind)
{
    switch (kind) {
    case Kind::Constant:
        return {kVariableName, kEmailFieldName, kConstantString};
    case Kind::Complex:
        return {kVariableName, kEmailFieldName, kComplexString};
    case Kind::Extracted:
        break;
    }
    // The first nine columns, VariableName to NoiseFlag: an extracted variable keeps neither a
    // constant nor a script.
    return ColumnKeys().mid(0, 9);
}

std::shared_ptr<VariableParams> VariableParams::FromRow(const QStringList &row, const QString &name, bool allKeys)
{
    auto group = std::make_shared<VariableParams>(name);
    // Cell 1 is the EmailFieldName column, so a row whose field is "complex" stores only the name,
    // the field and ComplexString.
    const QStringList keys = allKeys ? ColumnKeys() : StoredKeys(KindOf(row.value(1)));
    for (const QString &key : keys)
        group->SetAttribute(key, row.value(ColumnKeys().indexOf(key)));
    return group;
}

QString VariableParams::OneLine(const QString &text)
{
    // CR LF is tried first so that it becomes one pilcrow: "a\r\nb" gives "a¶b", and Lines turns
    // that into "a", kEndOfLine, "b".
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r|\n"));
    return QString(text).replace(lineEnds, QString(VariableParamsText::kPilcrow));
}

QString VariableParams::Lines(const QString &oneLine)
{
    return QString(oneLine).replace(VariableParamsText::kPilcrow, kEndOfLine);
}

QString VariableParams::FlagText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

bool VariableParams::IsFlagSet(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString VariableParams::CleanName(const QString &name)
{
    return name.trimmed().replace(QStringLiteral("()"), QStringLiteral("[]"));
}

void VariableParams::Normalise()
{
    SetAttribute(QStringLiteral("variableName"), CleanName(GetAttribute(kVariableName).ToString()));
}
