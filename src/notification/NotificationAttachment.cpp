/*
 * Reads a whole file and keeps its bytes as Base64 in lines of 76 characters, with the file's name
 * and the Mac type and creator that MacFile reports for it.
 */
#include "notification/NotificationAttachment.h"

#include "common/Globals.h"
#include "platform/MacFile.h"

#include <QFile>
#include <QFileInfo>

bool NotificationAttachment::Load(const QString &file)
{
    QFile input(file);
    if (!QFileInfo(file).isFile() || !input.open(QIODevice::ReadOnly))
        return false;
    const QByteArray base64 = input.readAll().toBase64();
    QString lines;
    lines.reserve(base64.size() + base64.size() / 76 + 1);
    // With 200 Base64 characters, lines start at 0, 76 and 152, and kEndOfLine goes before the
    // second and third.
    for (qsizetype at = 0; at < base64.size(); at += 76) {
        if (at > 0)
            lines += kEndOfLine;
        lines += QString::fromLatin1(base64.mid(at, 76));
    }
    Data = lines;
    ContentEncoding = QStringLiteral("Base64");
    MIMEType = QStringLiteral("application/base64");
    Name = QFileInfo(file).fileName();
    MacType = MacFile::MacType(file);
    MacCreator = MacFile::MacCreator(file);
    return true;
}
