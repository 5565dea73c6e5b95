#include "notification/NotificationEmail.h"

#include "common/AddressList.h"
#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/Thread.h"
#include "services/FileHandler.h"
#include "services/StringHandler.h"
#include "services/TextReplace.h"

#include <QFileInfo>

namespace {

const QString kErrorPrefix = QStringLiteral("X-Tillerby-");
const QString kTwoLineEnds = kEndOfLine + kEndOfLine;

NotificationEmail::Clock &errorClock()
{
    static NotificationEmail::Clock clock;
    return clock;
}

QString SQLDateTime()
{
    return NotificationEmail::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Blanks, tabs and line ends off both ends.
QString Trimmed(const QString &text)
{
    return text.trimmed();
}

// A comma inside a quoted name, a comment or an angle address separates nothing.
QStringList SplitRecipients(const QString &value)
{
    const QStringList recipients = AddressList::Mailboxes(value);
    for (qsizetype at = 0; at < recipients.size(); ++at)
        Thread::Yield();
    return recipients;
}

// The lines of a header block; the stored form ends its lines with CR, a file edited elsewhere
// may not.
QStringList Lines(const QString &block)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return block.split(lineEnd);
}

bool IsErrorHeader(const QString &line)
{
    const QString start = line.trimmed();
    return start.startsWith(QLatin1String("X-Tillerby"), Qt::CaseInsensitive) && start.contains(QLatin1Char(':'));
}

void AddMessage(const QString &messageTemplate, const QString &argument = QString())
{
    if (gError)
        gError->Append(messageTemplate, 2, argument);
}

} // namespace

void NotificationEmail::SetClock(Clock clock)
{
    errorClock() = std::move(clock);
}

QDateTime NotificationEmail::Now()
{
    return errorClock() ? errorClock()() : QDateTime::currentDateTime();
}

NotificationEmail::NotificationEmail(const QString &text)
{
    UTBuildEmail(QString(), text);
}

std::shared_ptr<NotificationEmail> NotificationEmail::FromFile(const QString &file)
{
    const QString text = gFileHandler->ReadFile(file, QByteArray());
    auto email = std::make_shared<NotificationEmail>(QString());
    email->UTBuildEmail(file, text);
    return email;
}

void NotificationEmail::UTBuildEmail(const QString &file, const QString &text)
{
    File = file;
    static const QRegularExpression emptyLine(QStringLiteral("(\r\n|\r|\n)(\r\n|\r|\n)"));
    const QRegularExpressionMatch split = emptyLine.match(text);
    if (split.hasMatch()) {
        MimeHeaders = Trimmed(text.left(split.capturedStart()));
        MimeBody = Trimmed(text.mid(split.capturedStart(2)));
    } else {
        MimeHeaders = Trimmed(text);
        MimeBody.clear();
    }
    ToRecipients = SplitRecipients(UTExtractHeaderFromMime(QStringLiteral("To")));
    CcRecipients = SplitRecipients(UTExtractHeaderFromMime(QStringLiteral("Cc")));
    FromAddress = UTExtractHeaderFromMime(QStringLiteral("From"));
    Subject = UTExtractHeaderFromMime(QStringLiteral("Subject"));
}

QString NotificationEmail::UTExtractHeaderFromMime(const QString &name) const
{
    // The rest of the first line that starts, after white space, with the name and a colon,
    // and the lines that continue it (folded: they start with white space and are no header).
    static const QRegularExpression headerLine(QStringLiteral("^\\s*[!-9;-~]+:"));
    const QString opener = name + QLatin1Char(':');
    const QStringList lines = Lines(MimeHeaders);
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QString start = lines.at(at).trimmed();
        if (!start.startsWith(opener, Qt::CaseInsensitive))
            continue;
        QString value = start.mid(opener.size());
        for (++at; at < lines.size(); ++at) {
            const QString &next = lines.at(at);
            if (next.isEmpty() || !(next.front() == QLatin1Char(' ') || next.front() == QLatin1Char('\t'))
                || headerLine.match(next).hasMatch())
                break;
            value += next;
        }
        return Trimmed(value);
    }
    return QString();
}

bool NotificationEmail::IsMailbox(const QString &entry)
{
    // The address as SMTP takes it: a dot-atom local part and a host name of two labels or more.
    static const QString address = QStringLiteral(
        "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+");
    // A display name has no brackets, quotes, separators or control characters, unless quoted;
    // inside quotes a backslash takes the character after it (a quoted-pair).
    static const QString name = QStringLiteral(
        "([^<>\"\\\\,;:@\\x{0}-\\x{1F}\\x{7F}]*|\"([^\"\\\\\\x{0}-\\x{1F}\\x{7F}]|\\\\[^\\x{0}-\\x{1F}\\x{7F}])*\")");
    static const QRegularExpression mailbox(QRegularExpression::anchoredPattern(
        address + QStringLiteral("|") + name + QStringLiteral("[ \\t]*<") + address + QStringLiteral(">")));
    return mailbox.match(entry).hasMatch();
}

QString NotificationEmail::InvalidAddressMessage(const QString &field)
{
    return QStringLiteral("A notification email specified but invalid '%1' address;A notification email has been "
                          "specified however the '%1' email address (*) is not of the correct format. ")
        .arg(field);
}

bool NotificationEmail::Validate()
{
    if (!gError)
        return false;
    gError->Clear();
    if (ToRecipients.isEmpty()) {
        AddMessage(QStringLiteral("No 'to' address defined for notification email;A notification email has been "
                                  "specified however a recipient email address has not been defined. "));
    }
    for (const QString &recipient : std::as_const(ToRecipients)) {
        const QString address = Trimmed(recipient);
        if (!gStringHandler->CheckValidEmailAddress(address))
            AddMessage(InvalidAddressMessage(QStringLiteral("to")), Errors::Arguments({address}));
        Thread::Yield();
    }
    for (const QString &recipient : std::as_const(CcRecipients)) {
        const QString address = Trimmed(recipient);
        if (!gStringHandler->CheckValidEmailAddress(address))
            AddMessage(InvalidAddressMessage(QStringLiteral("cc")), Errors::Arguments({address}));
        Thread::Yield();
    }
    if (Trimmed(Subject).isEmpty())
        AddMessage(QStringLiteral("A notification email specified but no subject defined;A notification email has "
                                  "been specified however a subject line has not been defined. "));
    if (Trimmed(FromAddress).isEmpty())
        AddMessage(QStringLiteral("No 'from' address defined for notification email;A notification email has been "
                                  "specified however a 'from' address has not been defined. "));
    else if (!gStringHandler->CheckValidEmailAddress(Trimmed(FromAddress)))
        AddMessage(QStringLiteral("A notification email specified but invalid 'from' address;A notification email "
                                  "has been specified however the 'from' email address is not of the correct "
                                  "format. "));
    return gError->GetErrorCount() == -1;
}

void NotificationEmail::Save()
{
    if (File.isEmpty())
        return;
    try {
        gFileHandler->WriteFile(File, GetMime());
    } catch (const FileIOException &) {
        const QString folder = QFileInfo(QFileInfo(File).absolutePath()).fileName();
        throw NotificationEmailException(
            0, gError->BuildMessage(QStringLiteral("Unable to write notification email;+ is unable to write the "
                                                   "notification email to the dedicated application folder '*' "
                                                   "contained within your documents folder, within your account "
                                                   "area."),
                                    2, Errors::Arguments({folder})));
    }
}

QString NotificationEmail::UTErrorHeader(const QString &name, const QString &when, const QString &text)
{
    // A header is one line: a line end inside the failure's text would start another header.
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return kErrorPrefix + name + QStringLiteral(": ") + when + QStringLiteral(" -- ") + flat;
}

void NotificationEmail::AddErrorHeader(const QString &name, const QString &text)
{
    MimeHeaders = UTErrorHeader(name, SQLDateTime(), text) + kEndOfLine + MimeHeaders;
}

void NotificationEmail::AddErrorHeader(const QString &name, const std::shared_ptr<ErrorList> &errors)
{
    const QString when = SQLDateTime();
    if (!errors)
        return;
    for (qint32 index = 0; index <= errors->GetMessageCount(); ++index) {
        MimeHeaders = UTErrorHeader(name, when, errors->GetMessageBody(index)) + kEndOfLine + MimeHeaders;
        Thread::Yield();
    }
}

QString NotificationEmail::GetMime() const
{
    return MimeHeaders + kTwoLineEnds + MimeBody;
}

QString NotificationEmail::GetRawSource() const
{
    // Each error header goes with its line end; it stays within its line, so a line that only
    // begins like one never takes the next header along. The last line gets a line end to lose.
    QString headers = gTextReplace->ReplaceAll(MimeHeaders + kEndOfLine,
                                               QStringLiteral("^[ \\t]*X-Tillerby[^\\r\\n]*:[^\\r\\n]*\\r"), QString());
    if (headers.endsWith(kEndOfLine))
        headers.chop(kEndOfLine.size());
    return headers + kTwoLineEnds + MimeBody;
}

QString NotificationEmail::ExtractErrorsFromMime() const
{
    QString result;
    for (const QString &line : Lines(MimeHeaders)) {
        if (!IsErrorHeader(line))
            continue;
        // After the colon that ends the failure's name: the date, time and text.
        const QString start = line.trimmed();
        result += Trimmed(start.mid(start.indexOf(QLatin1Char(':')) + 1)) + kEndOfLine;
        Thread::Yield();
    }
    return result;
}
