/*
 * Reads one syntax rule file from the resources' "ScriptEditorDefns" folder into two switches, a
 * token table and a list of regular expressions, and compiles each pattern once with options set
 * by the switches. The constructor finds and reads the file, Read parses it, and GetRegex and
 * Lookup serve the results afterwards.
 */
#include "ui/fieldeditor/PreprocessDetails.h"

#include "common/Globals.h"
#include "errors/FileIOException.h"
#include "platform/RuntimeException.h"
#include "services/FileHandler.h"

#include <QDir>
#include <QFileInfo>

namespace {
bool IsTrue(const QStringList &lines, int index)
{
    // A missing line counts as false; only "TRUE", in any case, is true.
    return index < lines.size() && lines.at(index).compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
}
}

PreprocessDetails::PreprocessDetails(const QString &name)
{
    const QString fileName = name.trimmed();
    if (fileName.isEmpty())
        return;
    FileHandler plainFiles;
    // Without the global handler, a local one serves just for this read.
    FileHandler *files = gFileHandler ? gFileHandler : &plainFiles;
    const QString resources = files->GetBundleResourceFolder();
    // A missing resources folder throws, unlike a missing rule file, which only gives no rules.
    if (resources.isEmpty())
        throw NilObjectException(QStringLiteral("The application's resources folder cannot be found."));
    const QString file = QDir(resources).filePath(QStringLiteral("ScriptEditorDefns/") + fileName);
    if (!QFileInfo(file).isFile())
        return;
    QString text;
    try {
        text = files->ReadFile(file, QByteArrayLiteral("UTF-8"));
    } catch (const FileIOException &) {
        // An unreadable rule file only means no colouring.
        return;
    }
    Read(text);
}

void PreprocessDetails::Read(const QString &text)
{
    QString normalised = text;
    if (normalised.startsWith(QChar(0xFEFF)))
        normalised.remove(0, 1);
    // Trimming drops blank lines at either end, so they never become patterns.
    normalised = normalised.trimmed();
    normalised.replace(QStringLiteral("\r\n"), kEndOfLine);
    normalised.replace(QChar(u'\n'), kEndOfLine);
    const QStringList lines = normalised.split(kEndOfLine);

    pRegexCaseSensitive = IsTrue(lines, 0);
    pRegexGreedy = IsTrue(lines, 1);
    if (lines.size() > 2 && !lines.at(2).isEmpty()) {
        for (const QString &pair : lines.at(2).split(kSemiColon)) {
            const QStringList parts = pair.split(kComma);
            // A pair without a comma gets an empty value: "if,1;then" gives if as 1 and then as
            // empty.
            pKeywords.Value(parts.at(0), parts.size() > 1 ? parts.at(1) : QString());
        }
    }
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (!pRegexCaseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    if (!pRegexGreedy)
        options |= QRegularExpression::InvertedGreedinessOption;
    // The file's fourth line is index 0 in both lists, so pRegexPattern and pCompiled share
    // indices.
    for (int i = 3; i < lines.size(); ++i) {
        pRegexPattern << lines.at(i);
        pCompiled.emplace_back(lines.at(i), options);
    }
}

const QRegularExpression *PreprocessDetails::GetRegex(int index)
{
    // An invalid pattern gives none, like an empty one: it could never match.
    if (index < 0 || index >= pRegexPattern.size() || pRegexPattern.at(index).isEmpty() ||
        !pCompiled[size_t(index)].isValid())
        return nullptr;
    // Copies the already compiled pattern into the shared member; nothing is compiled here.
    pRegex = pCompiled[size_t(index)];
    return &pRegex;
}

QString PreprocessDetails::Lookup(const QString &key, const QString &defaultValue) const
{
    return pKeywords.Lookup(key, defaultValue);
}
