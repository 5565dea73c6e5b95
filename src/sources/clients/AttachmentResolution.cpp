/*
 * Builds attachment headers from notes left in a message body. notes collects the text after each
 * marker up to a line end and splits it at tabs. Each note's name is percent-decoded and confined
 * to a folder by ItemInFolder. It joins the resolved list as a file URL when the file exists, or
 * the unresolved list otherwise. Both lists are strings joined by kURLSeparator. They go into the
 * dictionary and in front of the header text only when either list is non-empty.
 */
#include "sources/clients/AttachmentResolution.h"

#include "common/Globals.h"
#include "platform/Thread.h"
#include "services/StringHandler.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
QString extract(const QString &text, const QString &start, const QString &end, bool all)
{
    return gStringHandler->ExtractData(text, start, end, all);
}

QStringList notes(const QString &body, const QString &marker)
{
    // Every match is taken, and the result is split at kTab, so each tab-separated piece is one
    // note. Nothing found gives no notes rather than one empty note.
    const QString found = extract(body, marker, QStringLiteral("\\r"), true);
    return found.isEmpty() ? QStringList() : found.split(kTab);
}

QString fileURL(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void append(QString &list, const QString &item)
{
    // The separator goes only between items, so a single item has none.
    if (!list.isEmpty())
        list += kURLSeparator;
    list += item;
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}
}

QString AttachmentResolution::ItemInFolder(const QString &folder, const QString &name)
{
    // Rejected names give an empty result: empty, ".", "..", anything holding a slash or
    // backslash, and any character below 32 or equal to 127.
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return {};
    }
    // With separators and dot names excluded, the joined path lies directly inside the folder.
    return QDir(folder).filePath(name);
}

QString AttachmentResolution::CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                                      const QString &headerBlock)
{
    return CreateAttachmentHeaders(body, headers, headerBlock, gEudoraAttachmentsFolder, gEudoraPartsFolder);
}

QString AttachmentResolution::CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                                      const QString &headerBlock, const QString &attachmentsFolder,
                                                      const QString &partsFolder)
{
    QString resolved;
    QString unresolved;
    // With an empty body or attachments folder no notes are read, and the header text comes back
    // unchanged.
    if (!body.isEmpty() && !attachmentsFolder.isEmpty()) {
        for (const QString &note : notes(body, QStringLiteral("Attachment converted:"))) {
            const QString name =
                extract(note, QStringLiteral(":"), QStringLiteral("\\(\\S+/\\S+\\)|\\(|\\n"), false).trimmed();
            const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
            const QString file = ItemInFolder(attachmentsFolder, decoded);
            if (isFile(file))
                append(resolved, fileURL(file));
            // A name that would lead out of the folder is listed as written, never as a place.
            else
                append(unresolved, file.isEmpty() ? name : fileURL(file));
            // The yield after each note lets other threads run while a body with many notes is
            // processed.
            Thread::Yield();
        }
        if (!partsFolder.isEmpty()) {
            for (const QString &note : notes(body, QStringLiteral("Related: :"))) {
                const QString name = extract(note, QStringLiteral(":"), QStringLiteral(":"), false).trimmed();
                const QString file = ItemInFolder(partsFolder, QUrl::fromPercentEncoding(name.toUtf8()));
                if (isFile(file))
                    append(resolved, fileURL(file));
                else
                    append(unresolved, name);
                Thread::Yield();
            }
        }
    }
    if (resolved.isEmpty() && unresolved.isEmpty())
        return headerBlock;
    // Both headers are set even when one list is empty.
    headers.Value(QStringLiteral("X-Resolved-Attachments"), resolved);
    headers.Value(QStringLiteral("X-Unresolved-Attachments"), unresolved);
    // Resolved comes first, then unresolved, each ended by kEndOfLine, and then the original
    // header block.
    return QStringLiteral("X-Resolved-Attachments: ") + resolved + kEndOfLine
        + QStringLiteral("X-Unresolved-Attachments: ") + unresolved + kEndOfLine + headerBlock;
}
