// The values of a definition's variables for one message.
#include "email/Email.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "definitions/VariableParams.h"
#include "email/EM.h"
#include "email/EmailPatternException.h"
#include "email/ICodeReferences.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/Thread.h"
#include "scripts/IScriptRunner.h"
#include "services/StringHandler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

IScriptRunner *gScriptRunner = nullptr;
ICodeReferences *gCodeReferences = nullptr;

const QString kValue = QStringLiteral("Value");
// The one library entry every complex variable's code runs as.
const QString kComplexScriptName = QStringLiteral("ComplexVariable");

const QString kScriptError = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst executing "
    "the variable '*'. Please correct the associated (embedded) BASIC script and try again.");
const QString kReferenceCycle = QStringLiteral(
    "Variable reference loop;The variable '*' refers, directly or through other variables, to itself, so its value "
    "cannot be extracted. Please correct the variable references and try again.");
// What the engine's error would say of a search that it stopped before it could finish.
const QString kSearchNotCompleted =
    QStringLiteral("the search of this message's text needs more steps than the engine allows");
const QString kNoScriptLibrary =
    QStringLiteral("BASIC scripts unavailable;The variable '*' needs a BASIC script, but + has no script library.");

// Whether the text is well-formed UTF-16. Mail text nearly never holds a surrogate, so eight
// characters a step are looked at for one; only a text with one gets the engine's full check.
bool IsValidUtf16(QStringView text)
{
    qsizetype at = 0;
#if defined(__SSE2__)
    const auto *units = reinterpret_cast<const __m128i *>(text.utf16());
    // A surrogate is 0xD800-0xDFFF: the top five bits 11011.
    const __m128i mask = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    for (; at + 8 <= text.size(); at += 8) {
        const __m128i block = _mm_loadu_si128(units + at / 8);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, mask), surrogate)))
            return text.isValidUtf16();
    }
#endif
    for (; at < text.size(); ++at) {
        if (text.at(at).isSurrogate())
            return text.isValidUtf16();
    }
    return true;
}

QString Text(const DefnParams &group, const QString &key)
{
    return group.GetAttribute(key).ToString();
}

bool IsTrue(const DefnParams &group, const QString &key)
{
    return VariableParams::IsFlagSet(Text(group, key));
}

QString Message(const QString &messageTemplate, const QString &arguments)
{
    return gError ? gError->BuildMessage(messageTemplate, 2, arguments) : messageTemplate;
}

// Marks a variable as being computed for as long as the guard lives.
class InProgress {
public:
    InProgress(QList<const DefnParams *> &list, const DefnParams &variable) : pList(list)
    {
        // A fault of the definition's variables, like a script error: it ends that definition,
        // not the whole run.
        if (pList.contains(&variable))
            throw ScriptExecutionException(0,
                                           Message(kReferenceCycle, Text(variable, QStringLiteral("VariableName"))));
        pList.append(&variable);
    }
    ~InProgress() { pList.removeLast(); }
    InProgress(const InProgress &) = delete;
    InProgress &operator=(const InProgress &) = delete;

private:
    QList<const DefnParams *> &pList;
};

// The position two characters before at (a surrogate pair is one character), or 0.
qsizetype TwoCharactersBefore(QStringView text, qsizetype at)
{
    for (int step = 0; step < 2 && at > 0; ++step) {
        --at;
        if (at > 0 && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
            --at;
    }
    return at;
}

} // namespace

void Email::SetScriptRunner(IScriptRunner *runner)
{
    gScriptRunner = runner;
}

void Email::SetCodeReferences(ICodeReferences *references)
{
    gCodeReferences = references;
}

QString Email::VariableKey(const QString &name)
{
    const qsizetype open = name.indexOf(QLatin1Char('['));
    return open < 0 ? name : name.left(open) + QStringLiteral("[]");
}

QString Email::ExtractVariableValue(DefnParams &variables, const QString &name)
{
    qint64 index = 0;
    if (const qsizetype open = name.indexOf(QLatin1Char('[')); open >= 0) {
        const qsizetype close = name.indexOf(QLatin1Char(']'), open + 1);
        const QString indexText = name.mid(open + 1, close < 0 ? -1 : close - open - 1);
        index = DefnValue(indexText).ToNumber();
    }

    const std::shared_ptr<DefnParams> variable = variables.GetAttribute(VariableKey(name)).ToGroup();
    if (!variable)
        return QString();
    QString value;
    if (variable->HasKey(kValue)) {
        value = variable->GetAttribute(kValue).ToString();
    } else {
        value = ExtractVariableData(*variable, variables);
        variable->SetAttribute(kValue, value);
    }

    if (index <= 0)
        return value;
    if (gDEDelimiter.isEmpty())
        return index == 1 ? value : QString();
    return value.split(gDEDelimiter).value(index - 1);
}

QString Email::ExtractVariableData(DefnParams &variable, DefnParams &variables)
{
    const VariableParams::Kind kind = VariableParams::KindOf(Text(variable, VariableParams::kEmailFieldName));
    if (kind == VariableParams::Kind::Constant)
        return Text(variable, QStringLiteral("ConstantString"));

    const InProgress guard(pVariablesInProgress, variable);
    if (kind == VariableParams::Kind::Complex) {
        if (!gCodeReferences)
            throw ScriptException(0, Message(kNoScriptLibrary, Text(variable, QStringLiteral("VariableName"))));
        const QString code =
            gCodeReferences->ProcessCodeReferences(Text(variable, QStringLiteral("ComplexString")), variables, *this);
        return UTRunScript(variable, kComplexScriptName, code, QString());
    }
    return UTScan(variable);
}

QString Email::UTRunScript(DefnParams &variable, const QString &name, const std::optional<QString> &source,
                           const QString &input)
{
    if (!gScriptRunner)
        throw ScriptException(0, Message(kNoScriptLibrary, Text(variable, QStringLiteral("VariableName"))));
    try {
        return gScriptRunner->RunScript(name, source, input);
    } catch (ScriptExecutionException &error) {
        error.SetErrorMessage(Message(kScriptError, Text(variable, QStringLiteral("VariableName"))));
        throw;
    }
}

QString Email::UTScan(DefnParams &variable)
{
    const qint64 occurrence = variable.GetAttribute(QStringLiteral("ExtractOccurence")).ToNumber();
    const QString startPattern = Text(variable, QStringLiteral("StartExtractString"));
    const QString endPattern = Text(variable, QStringLiteral("EndExtractString"));
    const DefnValue methodName = variable.GetAttribute(QStringLiteral("ExtractMethod"));
    const QString method = methodName.ToString();
    const bool useMethod = !methodName.IsNone();
    const bool address = IsTrue(variable, QStringLiteral("AddressFlag"));
    const bool noise = IsTrue(variable, QStringLiteral("NoiseFlag"));
    // Checked before the scan, so that a pattern that does not compile fails every message
    // alike, whatever its text.
    for (const QString *pattern : {&startPattern, &endPattern}) {
        if (const QString fault = pattern->isEmpty() ? QString() : UTPreparePattern(*pattern); !fault.isEmpty())
            throw EmailPatternException(0, fault);
    }

    const QString field = ExtractField(Text(variable, QStringLiteral("EmailFieldName")));
    // The engine would check the whole subject at every search; a field is checked once (the
    // body is asked for by several variables, so the last checked one is remembered). A field
    // that fails keeps the engine's own check, which then finds nothing.
    const auto checked = [&] {
        return !field.isEmpty() && field.isSharedWith(pCheckedField) && field.constData() == pCheckedField.constData()
            && field.size() == pCheckedField.size();
    };
    if (!checked())
        pCheckedField = IsValidUtf16(field) ? field : QString();
    const bool subjectChecked = checked();
    const QRegularExpression::MatchOptions options =
        subjectChecked ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption;
    const auto search = [&](const QString &pattern, QStringView text) {
        UTSetPattern(pattern);
        QRegularExpressionMatch match = pRegEx.match(text, 0, QRegularExpression::NormalMatch, options);
        // A search the engine gave up on (too many steps for this text) found nothing that can be
        // trusted, so no value is made up from it.
        if (!match.isValid() && subjectChecked)
            throw EmailPatternException(0, Message(StringHandler::kInvalidSearchExpression,
                                                   Errors::Arguments({kSearchNotCompleted, pattern})));
        return match;
    };
    // Views into the field: a pass takes a tail without copying it (bodies run to megabytes).
    QStringView toScan(field);
    qsizetype valueSize = 0;
    QString result;
    qint64 passes = 0;
    // Positions count characters: each pass's text is a tail of the one before.
    while (valueSize != toScan.size()) {
        const qsizetype scanSizeBefore = toScan.size();
        QStringView found = toScan;
        if (!startPattern.isEmpty()) {
            const QRegularExpressionMatch match = search(startPattern, found);
            if (!match.hasMatch())
                break;
            found = found.mid(match.capturedEnd());
            toScan = found;
        }
        if (!endPattern.isEmpty() && !found.isEmpty()) {
            const QRegularExpressionMatch match = search(endPattern, found);
            if (match.hasMatch()) {
                const qsizetype at = match.capturedStart();
                // The next pass starts just before the end match, which may serve as its start.
                toScan = found.mid(TwoCharactersBefore(found, at));
                found = found.left(at);
            }
        }
        QString value = found.toString();
        if (!value.isEmpty() && useMethod)
            value = UTRunScript(variable, method, std::nullopt, value);
        if (!value.isEmpty()) {
            if (address)
                value = EM::ExtractAddress(value);
            if (noise)
                value = value.trimmed();
        }
        valueSize = value.size();

        ++passes;
        if (occurrence > 99) {
            if (!result.isEmpty())
                result += gDEDelimiter;
            result += value;
        } else if (passes == occurrence) {
            return value;
        }
        // A pass that left the text to scan as it was would find the same value for ever.
        if (toScan.size() >= scanSizeBefore)
            break;
        Thread::Yield();
    }
    return occurrence > 99 ? result : QString();
}
