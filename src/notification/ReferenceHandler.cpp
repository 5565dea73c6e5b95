/*
 * Expands the tokens of notification templates: {VR:} and {DB:} become variable and record-field
 * values, {BS:name(args)} runs a script, and {IM:} and {AT:} turn files into inline images or
 * attachments. Each resolved value is stored in a Resolved list and leaves only a marker in the
 * text. Later passes therefore never read a value's own text as a token. Only the final Expand
 * writes the values in: HTML-escaped in a body, with line ends stripped in a header, or checked as
 * mailboxes in an address line. Other methods list the references a text makes, or the variables
 * it names that the run does not know.
 */
#include "notification/ReferenceHandler.h"

#include "common/AddressList.h"
#include "common/FileTypes.h"
#include "common/Globals.h"
#include "definitions/DefnValue.h"
#include "definitions/VariableParams.h"
#include "email/BasicLiteral.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "notification/NotificationAttachment.h"
#include "notification/NotificationEmail.h"
#include "notification/Ticks.h"
#include "platform/Dictionary.h"
#include "platform/Thread.h"
#include "scripts/IScriptRunner.h"
#include "scripts/UDRFolder.h"
#include "services/StringHandler.h"
#include "services/TextReplace.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Resolved values stand in the text as a marker until the end, so no later pass reads a value
// as a token. The two noncharacters never belong in a template; they are dropped from it first.
const QChar kMarkOpen(0xFDD0);
const QChar kMarkClose(0xFDD1);

// With the lazy option set in Pattern, ".+" stops at the first closing brace. So "{VR:a}{DB:b}"
// yields two tokens, each with its opener in group 1 and its name in group 2.
const QString kFieldsPattern = QStringLiteral("(\\{VR\\:|\\{DB\\:)(.+)(\\})");
// Group 2 is the script name and group 4 its arguments. "{BS:Fmt(x)}" gives the name "Fmt" and the
// arguments "x". The lazy ".*" runs up to the first ")}", so "(a)b)}" gives "a)b".
const QString kScriptPattern = QStringLiteral("(\\{BS\\:)(.+)(\\()(.*)(\\)\\})");
const QString kFilesPattern = QStringLiteral("(\\{IM\\:|\\{AT\\:)(.+)(\\})");

const QString kBodyScriptError = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst processing "
    "one of the references contained in the body of the notification email. Please correct the associated "
    "(embedded) BASIC script and try again.");
const QString kHeaderScriptError = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst processing "
    "one of the references contained in one of the notification email headers. Please correct the associated "
    "(embedded) BASIC script and try again.");
// The two * are filled with the script name and the reason where no runner exists.
const QString kNoScriptLibrary = QStringLiteral(
    "Unable to read BASIC script file;+ has been unable to retrieve the script (*) because *. Please check the '+ "
    "BASIC scripts' folder in your document folder.");

// Each pass has its own matcher, so a nested call (a complex variable resolved inside a letter)
// never disturbs the search of the pass around it.
QRegularExpression Pattern(const QString &pattern)
{
    // The options make quantifiers lazy, let "." cross line ends so a token may span lines, and
    // make the openers match in any case.
    return QRegularExpression(pattern, QRegularExpression::InvertedGreedinessOption
                                           | QRegularExpression::DotMatchesEverythingOption
                                           | QRegularExpression::CaseInsensitiveOption);
}

// Compares group 1 ignoring case, so "{db:" counts as a record field just as "{DB:" does.
bool IsKind(const QRegularExpressionMatch &match, const char *opener)
{
    return match.captured(1).compare(QLatin1String(opener), Qt::CaseInsensitive) == 0;
}

// One scanning pass: everything between tokens is kept, each token becomes what resolve gives.
template <typename Resolve>
QString Scan(const QString &text, const QString &pattern, Resolve resolve)
{
    const QRegularExpression matcher = Pattern(pattern);
    QString output;
    qsizetype position = 0;
    for (;;) {
        // Each search starts where the last token ended; the text between tokens is copied
        // unchanged.
        const QRegularExpressionMatch match = matcher.match(text, position);
        if (!match.hasMatch()) {
            output += QStringView(text).mid(position);
            return output;
        }
        output += QStringView(text).mid(position, match.capturedStart() - position);
        // resolve receives the position this search started from, not the token's start; that
        // position strictly grows from token to token within one pass.
        output += resolve(match, position);
        position = match.capturedEnd();
        Thread::Yield();
    }
}

// The key ("Qty[]" for "Qty[2]") and the index: none (-1 standing for "no brackets"), or the
// number the bracketed text starts with (0 when it is empty or starts otherwise).
std::pair<QString, qint64> KeyAndIndex(const QString &name, bool &hasIndex)
{
    // "Qty[2]" gives ("Qty[]", 2) with hasIndex true; "Qty" gives ("Qty", 0) with hasIndex false.
    const qsizetype open = name.indexOf(QLatin1Char('['));
    hasIndex = open >= 0;
    if (!hasIndex)
        return {name, 0};
    const qsizetype close = name.indexOf(QLatin1Char(']'), open + 1);
    // With no closing bracket the index text runs to the end of the name, so "Qty[3" still reads
    // 3.
    const QString indexText = name.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    return {name.left(open) + QStringLiteral("[]"), DefnValue(indexText).ToNumber()};
}

QString WithoutLineEnds(QString text)
{
    // "a\r\nb" becomes "ab"; no space is put in place of the removed characters.
    return text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

} // namespace

struct ReferenceHandler::Resolved {
    struct Value {
        QString Text;
        // A script's output: the user's own code, which may build HTML on purpose.
        bool FromScript = false;
    };
    QList<Value> Values;

    // The nth value added (counting from 0) is marked as kMarkOpen, the decimal n, then
    // kMarkClose; Expand reads n back.
    QString Add(const QString &text, bool fromScript = false)
    {
        Values.append({text, fromScript});
        return kMarkOpen + QString::number(Values.size() - 1) + kMarkClose;
    }
    // Only the opener is checked, which is enough because every opener left in the text came from
    // Add.
    static bool HasMarker(const QString &text) { return text.contains(kMarkOpen); }
    // The text with each marker replaced by its value as the transform gives it.
    template <typename Transform>
    QString Expand(const QString &text, Transform transform) const
    {
        QString output;
        qsizetype position = 0;
        for (;;) {
            const qsizetype open = text.indexOf(kMarkOpen, position);
            const qsizetype close = open < 0 ? -1 : text.indexOf(kMarkClose, open);
            // An opener with no closer after it ends the expansion, and the rest of the text is
            // kept as it stands.
            if (close < 0) {
                output += QStringView(text).mid(position);
                return output;
            }
            output += QStringView(text).mid(position, open - position);
            // value() gives an empty Value for an index out of range, so a bad marker expands to
            // nothing.
            output += transform(Values.value(text.mid(open + 1, close - open - 1).toInt()));
            position = close + 1;
        }
    }
};

QString ReferenceHandler::UTExtractName(const QString &name)
{
    return gStringHandler->ConvertEscapesToSpecials(name);
}

QString ReferenceHandler::UTResolveValues(const QString &text, const RecordDictionary *record, DefnParams &variables,
                                          Email &email, Resolved &values)
{
    QString template_ = text;
    // Removing the noncharacters first means no template can spell a marker that Expand would read
    // as a value.
    template_.remove(kMarkOpen).remove(kMarkClose);

    // Fields are resolved before scripts, so a value holding "{BS:...}" is only a marker when the
    // script pass runs.
    const QString withValues = Scan(template_, kFieldsPattern, [&](const QRegularExpressionMatch &match, qsizetype) {
        const QString name = UTExtractName(match.captured(2));
        return values.Add(IsKind(match, "{DB:") ? UTExtractRecordString(record, name)
                                                : email.ExtractVariableValue(variables, name));
    });

    // Argument markers are expanded to plain text before the run, so resolved values can reach a
    // script as arguments but never as its name.
    return Scan(withValues, kScriptPattern, [&](const QRegularExpressionMatch &match, qsizetype) -> QString {
        const QString name = UTExtractName(match.captured(2));
        // A name made from a value would let a message choose which script runs.
        if (Resolved::HasMarker(name))
            return match.captured(0);
        const QString arguments = values.Expand(match.captured(4), [](const Resolved::Value &value) { return value.Text; });
        // The script library of the program unless a caller set another.
        IScriptRunner *runner = pScriptRunner ? pScriptRunner : static_cast<IScriptRunner *>(gBasicScriptFolder);
        if (!runner)
            throw ScriptException(0, gError->BuildMessage(kNoScriptLibrary, 2,
                                                          Errors::Arguments({name, QStringLiteral("there is no BASIC script library")})));
        // The output is flagged as coming from a script, so the body's final Expand leaves it
        // unescaped.
        return values.Add(runner->RunScript(name, std::nullopt, arguments), true);
    });
}

QString ReferenceHandler::ProcessBodyReferences(const QString &text, const RecordDictionary *record,
                                                DefnParams &variables, Email &email, bool embedImages,
                                                NotificationAttachments &attachments,
                                                NotificationAttachments &inlineGraphics, AttachmentCache &cache)
{
    // Both lists are cleared first, so they hold only the files of this text.
    attachments.clear();
    inlineGraphics.clear();
    Resolved values;
    QString resolved;
    try {
        resolved = UTResolveValues(text, record, variables, email, values);
    } catch (ScriptExecutionException &error) {
        error.SetErrorMessage(gError->BuildMessage(kBodyScriptError, 2, QString()));
        throw;
    }

    // The file pass runs after values are markers; a URL built from a value is left as its token
    // and never loaded.
    const QString withFiles = Scan(resolved, kFilesPattern, [&](const QRegularExpressionMatch &match, qsizetype from) {
        const QString url = UTExtractName(match.captured(2));
        if (Resolved::HasMarker(url))
            return match.captured(0);
        if (IsKind(match, "{AT:")) {
            // The token is always removed from the text; a file that cannot be loaded is simply
            // not attached.
            if (auto attachment = UTCreateAttachment(url, QString(), cache))
                attachments.append(attachment);
            return QString();
        }
        // The content ID joins the current tick count with the search position, so two images in
        // one body get distinct IDs even within one tick.
        const QString contentId = QString::number(Ticks::Now()) + QLatin1Char('-') + QString::number(from);
        const auto image = UTCreateAttachment(url, contentId, cache);
        if (!image)
            return QString();
        inlineGraphics.append(image);
        // Embedded images point at their MIME part by cid; otherwise the tag points at the escaped
        // URL itself.
        if (embedImages)
            return QStringLiteral("<IMG SRC=\"cid:") + image->ContentId + QStringLiteral("\">");
        return QStringLiteral("<IMG src=\"") + url.toHtmlEscaped() + QStringLiteral("\" />");
    });
    // Field and variable values are HTML-escaped here; script output is inserted as it is.
    return values.Expand(withFiles, [](const Resolved::Value &value) {
        return value.FromScript ? value.Text : value.Text.toHtmlEscaped();
    });
}

QString ReferenceHandler::UTResolveHeader(const QString &text, const RecordDictionary *record, DefnParams &variables,
                                          Email &email, Resolved &values)
{
    try {
        // Shared by header and address lines, so both report a failing script with the header
        // message.
        return UTResolveValues(text, record, variables, email, values);
    } catch (ScriptExecutionException &error) {
        error.SetErrorMessage(gError->BuildMessage(kHeaderScriptError, 2, QString()));
        throw;
    }
}

QString ReferenceHandler::ProcessHeaderReferences(const QString &text, const RecordDictionary *record,
                                                  DefnParams &variables, Email &email)
{
    Resolved values;
    const QString resolved = UTResolveHeader(text, record, variables, email, values);
    // A line end inside a value would start a header of the message's own choosing.
    return values.Expand(resolved, [](const Resolved::Value &value) { return WithoutLineEnds(value.Text); });
}

QString ReferenceHandler::ProcessAddressReferences(const QString &text, const RecordDictionary *record,
                                                   DefnParams &variables, Email &email, const QString &field)
{
    Resolved values;
    const QString resolved = UTResolveHeader(text, record, variables, email, values);
    // Values are expanded raw here because the check below works on the final line, not on each
    // value.
    const QString addresses = values.Expand(resolved, [](const Resolved::Value &value) { return value.Text; });
    // A value is written by the sender of the processed message: unless the line is addresses
    // and nothing else, the sender could choose who gets the notification.
    if (!values.Values.isEmpty() && !addresses.trimmed().isEmpty()) {
        // Every entry must be one mailbox when any reference was resolved; a line with no
        // references is taken as written. A bad entry is shown with line ends turned into spaces.
        for (const QString &entry : AddressList::Mailboxes(addresses)) {
            if (!NotificationEmail::IsMailbox(entry.trimmed())) {
                QString shown = entry.trimmed();
                shown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
                throw NotificationEmailException(0, gError->BuildMessage(NotificationEmail::InvalidAddressMessage(field),
                                                                         2, Errors::Arguments({shown})));
            }
            Thread::Yield();
        }
    }
    // Line ends are removed only after the check, so they cannot join two entries into one that
    // passes.
    return WithoutLineEnds(addresses);
}

QString ReferenceHandler::ProcessCodeReferences(const QString &code, DefnParams &variables, Email &message)
{
    // Each reference QuoteReferences finds is replaced with the variable's value, its name first
    // passed through UTExtractName.
    return BasicLiteral::QuoteReferences(code, [&](const QString &, const QString &name) {
        return message.ExtractVariableValue(variables, UTExtractName(name));
    });
}

void ReferenceHandler::ExtractReferences(const QString &text, QString &variables, QString &fields, QString &scripts)
{
    // Each list starts with kComma, and every name is followed by one; duplicates are kept.
    // "Qty[2]" adds "Qty" plus kComma.
    variables = kComma;
    fields = kComma;
    scripts = kComma;
    UTEachReference(text, [&](bool field, const QString &name) { (field ? fields : variables) += UTBaseName(name) + kComma; });
    // The scan's result is dropped: it serves only to visit each script token.
    Scan(text, kScriptPattern, [&](const QRegularExpressionMatch &match, qsizetype) {
        scripts += UTExtractName(match.captured(2)).trimmed() + kComma;
        return QString();
    });
}

void ReferenceHandler::UTEachReference(const QString &text, const std::function<void(bool, const QString &)> &take)
{
    Scan(text, kFieldsPattern, [&](const QRegularExpressionMatch &match, qsizetype) {
        take(IsKind(match, "{DB:"), UTExtractName(match.captured(2)));
        return QString();
    });
}

QString ReferenceHandler::UTBaseName(const QString &name)
{
    // Everything from the first '[' is dropped: "Qty[2]" gives "Qty".
    return name.section(QLatin1Char('['), 0, 0).trimmed();
}

QStringList ReferenceHandler::ReferencedVariables(const QStringList &texts)
{
    QStringList names;
    for (const QString &text : texts) {
        UTEachReference(text, [&names](bool field, const QString &name) {
            // Each name is kept once, compared ignoring case, in the order it first appears.
            if (!field && !names.contains(UTBaseName(name), Qt::CaseInsensitive))
                names.append(UTBaseName(name));
        });
    }
    return names;
}

QStringList ReferenceHandler::UnknownVariables(const QStringList &texts, const QStringList &variableNames)
{
    // The keys the run finds, compared as its variables group compares them.
    Dictionary<bool> keys;
    // Known names go through CleanName and references through VariableKey, so both are compared as
    // the run compares them. Each unknown name is reported once, as first written.
    for (const QString &name : variableNames)
        keys.Value(VariableParams::CleanName(name), true);
    QStringList unknown;
    for (const QString &text : texts) {
        UTEachReference(text, [&](bool field, const QString &name) {
            const QString key = Email::VariableKey(name);
            if (!field && !keys.HasKey(key)) {
                keys.Value(key, true);
                unknown.append(name);
            }
        });
    }
    return unknown;
}

QString ReferenceHandler::UTExtractRecordString(const RecordDictionary *record, const QString &name) const
{
    // Without a record, every field is empty.
    if (!record)
        return QString();
    bool hasIndex = false;
    const auto [key, index] = KeyAndIndex(name, hasIndex);
    const std::optional<QString> value = record->Lookup(key);
    if (!value)
        return QString();
    // No brackets or a negative index gives the whole value. With subfields a, b and c, index 2
    // gives b and index 4 gives an empty string. Index 0 joins all subfields with gSFDelimiter.
    if (!hasIndex || index < 0)
        return *value;
    if (index > 0)
        return value->split(kSubFieldSeparator).value(index - 1);
    return gTextReplace->ReplaceAll(*value, kSubFieldSeparator, gSFDelimiter);
}

std::shared_ptr<NotificationAttachment> ReferenceHandler::UTCreateAttachment(const QString &url,
                                                                             const QString &contentId,
                                                                             AttachmentCache &cache) const
{
    const QString decoded = gStringHandler->ConvertEscapesToSpecials(url);
    const QUrl asUrl(decoded);
    // A file URL, or a plain path; the size the letter editor appends ("?50%") is a query.
    QString file = asUrl.isLocalFile() ? asUrl.toLocalFile() : decoded;
    if (!asUrl.isLocalFile() && !QFileInfo(file).isFile())
        file = decoded.section(QLatin1Char('?'), 0, 0);
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile())
        return nullptr;
    // The cache is looked up by file name without the folder; a hit is returned as it is, with the
    // URL and content ID of its first use.
    if (auto cached = cache.Lookup(info.fileName()))
        return *cached;

    auto attachment = std::make_shared<NotificationAttachment>();
    attachment->Url = url;
    attachment->ContentId = contentId;
    // A file that fails to load gives no attachment, and its token has already been dropped from
    // the text.
    if (!attachment->Load(file))
        return nullptr;
    // Attachments take the type Load found; inline images take the type FileTypes derives from the
    // path.
    attachment->ContentType = contentId.isEmpty() ? attachment->MIMEType : FileTypes::TypeOf(file);
    cache.Value(attachment->Name, attachment);
    return attachment;
}
