#pragma once

#include <QString>

// The words of a variable row that the variables page and its editor both read: the kinds a
// field names, the booleans of the flags, the list-name ending and the keys of the eleven cells.
namespace VariableRow {
inline const QString kNone = QStringLiteral("None");
inline const QString kConstant = QStringLiteral("Constant");
inline const QString kComplex = QStringLiteral("Complex");
inline const QString kTrue = QStringLiteral("true");
inline const QString kFalse = QStringLiteral("false");
inline const QString kListSuffix = QStringLiteral("[]");
// The key of each column, 0 to 10, as the stored group and the test's one-variable group name it.
inline const char *const kKeys[] = {"VariableName",     "EmailFieldName",   "ExtractData",     "StartExtractString",
                                    "EndExtractString", "ExtractMethod",    "ExtractOccurence", "AddressFlag",
                                    "NoiseFlag",        "ConstantString",   "ComplexString"};
constexpr int kColumns = 11;

// Words of a row compare without regard to case.
inline bool Is(const QString &text, const QString &word)
{
    return text.compare(word, Qt::CaseInsensitive) == 0;
}
inline QString Flag(bool on)
{
    return on ? kTrue : kFalse;
}
}
