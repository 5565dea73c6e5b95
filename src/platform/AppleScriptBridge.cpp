/*
 * Runs AppleScripts either through a test's handler or by starting osascript as a child process.
 * RunScriptFile and RunResource each build an AppleScriptCall and give it to dispatch, which
 * prefers the handler over runOsascript. runOsascript checks the program and the script file,
 * waits for the process to end, and turns its output, error text and exit status into an
 * AppleScriptResult. RunResource also turns its parameters into text and raises on any failure.
 * The handler and the program path are process-wide statics, changed only by SetHandler and
 * SetOsascriptProgram.
 */
#include "platform/AppleScriptBridge.h"

#include "platform/AppleScriptException.h"
#include "platform/ResourceFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {
// Default program; SetOsascriptProgram falls back to it when given an empty path.
const QString kOsascript = QStringLiteral("/usr/bin/osascript");

AppleScriptBridge::Handler &handlerSlot()
{
    static AppleScriptBridge::Handler handler;
    return handler;
}

QString &programSlot()
{
    static QString program = kOsascript;
    return program;
}

// Needs a regular file that this process may execute; a missing path gives false.
bool osascriptExists()
{
    const QFileInfo info(programSlot());
    return info.isFile() && info.isExecutable();
}

AppleScriptResult runOsascript(const AppleScriptCall &call)
{
    AppleScriptResult result;
    if (!osascriptExists()) {
        result.ErrorText = AppleScriptBridge::NotAvailableMessage();
        return result;
    }
    // A resource number above zero means the path came from ResourceScriptPath, so an empty or
    // absent path is reported as an uninstalled resource rather than a missing user file.
    if (call.scriptPath.isEmpty() || !QFileInfo(call.scriptPath).isFile()) {
        result.ErrorText = call.resource > 0
            ? QStringLiteral("the script resource %1 is not installed").arg(call.resource)
            : QStringLiteral("the script file does not exist");
        return result;
    }
    QProcess process;
    // The script path comes first so that no parameter can be taken for an option of osascript.
    process.start(programSlot(), QStringList{call.scriptPath} + call.arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.ErrorText = process.errorString();
        return result;
    }
    process.closeWriteChannel();
    // Scripts set no time limit of their own; the caller waits until the script has ended.
    process.waitForFinished(-1);
    result.Output = QString::fromUtf8(process.readAllStandardOutput());
    result.ErrorText = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // Only one final line end is removed, so output that ends in blank lines keeps the others.
    if (result.Output.endsWith(QLatin1Char('\n')))
        result.Output.chop(1);
    // A crash fails even when the exit code is 0. A failure with no error output gets a status
    // text, for example "osascript ended with status 1".
    result.Succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.Succeeded && result.ErrorText.isEmpty())
        result.ErrorText = QStringLiteral("osascript ended with status %1").arg(process.exitCode());
    return result;
}

AppleScriptResult dispatch(const AppleScriptCall &call)
{
    if (handlerSlot())
        return handlerSlot()(call);
    return runOsascript(call);
}

// Every integer type becomes decimal text through toLongLong. Other values use QVariant::toString,
// so the double 2.5 gives "2.5" and a bool gives "true".
QString parameterText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}
}

QString AppleScriptBridge::NotAvailableMessage()
{
    return QStringLiteral("AppleScript is not available on this system");
}

bool AppleScriptBridge::IsAvailable()
{
    // A handler alone is enough, so tests can run on systems without osascript.
    return static_cast<bool>(handlerSlot()) || osascriptExists();
}

AppleScriptResult AppleScriptBridge::RunScriptFile(const QString &path, const QStringList &arguments)
{
    AppleScriptCall call;
    // An empty path stays empty, and runOsascript then reports the script file as missing.
    call.scriptPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    call.arguments = arguments;
    return dispatch(call);
}

QString AppleScriptBridge::RunResource(int number, const QVariantList &parameters)
{
    if (!IsAvailable())
        throw AppleScriptException(NotAvailableMessage());
    AppleScriptCall call;
    call.resource = number;
    call.scriptPath = ResourceScriptPath(number);
    for (const QVariant &parameter : parameters)
        call.arguments.append(parameterText(parameter));
    const AppleScriptResult result = dispatch(call);
    // The fallback message covers a handler that fails without error text; runOsascript always
    // sets ErrorText when it fails.
    if (!result.Succeeded)
        throw AppleScriptException(result.ErrorText.isEmpty()
                                       ? QStringLiteral("the script resource %1 failed").arg(number)
                                       : result.ErrorText);
    return result.Output;
}

QString AppleScriptBridge::ResourceScriptPath(int number)
{
    const QString folder = ResourceFolder::FilePath(QStringLiteral("applescripts"));
    // Numbers of zero or below never name a resource; zero marks a user's script file.
    if (folder.isEmpty() || number <= 0)
        return {};
    // For number 5 this matches "5.scpt", "5 Send.applescript" and "5.SCPT", but not "50.scpt" or
    // "5-x.scpt".
    const QRegularExpression pattern(QStringLiteral("^%1( [^/]*)?\\.(scpt|applescript)$").arg(number),
                                     QRegularExpression::CaseInsensitiveOption);
    // Entries are sorted by name, so when several files match the same number, the first in that
    // order wins.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (pattern.match(entry.fileName()).hasMatch())
            return QDir::cleanPath(entry.absoluteFilePath());
    }
    return {};
}

void AppleScriptBridge::SetHandler(Handler handler)
{
    handlerSlot() = std::move(handler);
}

void AppleScriptBridge::SetOsascriptProgram(const QString &program)
{
    programSlot() = program.isEmpty() ? kOsascript : program;
}
