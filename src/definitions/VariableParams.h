#pragma once

#include "definitions/DefnParams.h"

#include <QStringList>

// One variable of a definition: its name, how its value is found, and while a message is
// processed the value found ("Value"). The variables page holds each variable as a row of
// eleven text cells, one per key of ColumnKeys() in that order; the definition stores only the
// keys its kind uses.
class VariableParams : public DefnParams {
public:
    // The group's names: made by the definition file, and by the single-variable editor.
    inline static const QString kGroupName = QStringLiteral("VariableDetails");
    inline static const QString kEditorGroupName = QStringLiteral("Variable");

    inline static const QString kVariableName = QStringLiteral("VariableName");
    inline static const QString kEmailFieldName = QStringLiteral("EmailFieldName");
    // Written for the record only: loading derives the refinement from the patterns and method.
    inline static const QString kExtractData = QStringLiteral("ExtractData");
    inline static const QString kStartExtractString = QStringLiteral("StartExtractString");
    inline static const QString kEndExtractString = QStringLiteral("EndExtractString");
    inline static const QString kExtractMethod = QStringLiteral("ExtractMethod");
    // "1" to "100"; "100" takes every occurrence.
    inline static const QString kExtractOccurence = QStringLiteral("ExtractOccurence");
    inline static const QString kAddressFlag = QStringLiteral("AddressFlag");
    inline static const QString kNoiseFlag = QStringLiteral("NoiseFlag");
    inline static const QString kConstantString = QStringLiteral("ConstantString");
    // A BASIC script kept on one line (see OneLine).
    inline static const QString kComplexString = QStringLiteral("ComplexString");
    static const QStringList &ColumnKeys();

    // The field decides the kind: "Constant" and "Complex", in any case, name their own; any
    // other field gives a variable extracted from the message.
    enum class Kind { Extracted, Constant, Complex };
    static Kind KindOf(const QString &fieldName);
    Kind GetKind() const;
    // The keys a definition stores for a variable of that kind, in their order.
    static QStringList StoredKeys(Kind kind);

    // A group of the given name from a row of ColumnKeys().size() cells (missing cells read as
    // empty): every key when allKeys is set (the copies test windows get), otherwise only the
    // stored keys of the row's kind.
    static std::shared_ptr<VariableParams> FromRow(const QStringList &row, const QString &name, bool allKeys);

    // A text of several lines held in a one-line place (a list cell, kComplexString): each line
    // end becomes a pilcrow, and back to kEndOfLine.
    static QString OneLine(const QString &text);
    static QString Lines(const QString &oneLine);
    // Switches are stored as "true" and "false" and read as "true" in any case.
    static QString FlagText(bool on);
    static bool IsFlagSet(const QString &text);

    explicit VariableParams(const QString &name);
    using DefnParams::Validate;

    // Trims the variable's name and writes each "()" in it as "[]".
    void Normalise() override;
    // The one form of a variable's name, wherever a name is stored or looked up: without
    // surrounding blanks, and a list's old "()" ending written "[]".
    static QString CleanName(const QString &name);
};
