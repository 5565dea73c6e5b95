/*
 * Keeps a process-wide list of FileType objects and answers questions about files against it.
 * _Initialize builds each entry with makeType, which registers it, and stores it in its FileTypes
 * pointer. A FileType's destructor takes it off the list, so _Finalize empties the list by
 * deleting the entries. The lookups walk the list in registration order, so the table order in
 * _Initialize decides which of two types sharing an extension wins.
 */
#include "common/FileTypes.h"

#include <QFileInfo>

namespace {

// A function-local static, so the list exists on first use whatever the start-up order; the list
// itself never deletes what it points to.
QList<FileType *> &registry()
{
    static QList<FileType *> types;
    return types;
}

const QString kSpecialFolder = QStringLiteral("special/folder");
const QString kSpecialAny = QStringLiteral("special/any");

FileType *makeType(const char *name, const char *extensions, const char *macType, const char *macCreator)
{
    auto *type = new FileType;
    type->Name = QString::fromLatin1(name);
    type->Extensions = QString::fromLatin1(extensions);
    type->MacType = QString::fromLatin1(macType);
    type->MacCreator = QString::fromLatin1(macCreator);
    type->Register();
    return type;
}

// Compares the text after the last dot of the file name, ignoring case, with each listed
// extension; a name without a suffix never matches, nor does a type with no extensions.
bool matchesByExtension(const FileType *type, const QFileInfo &info)
{
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return false;
    for (const QString &extension : type->ExtensionList()) {
        if (extension.compare(suffix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}

FileType::~FileType()
{
    registry().removeAll(this);
}

void FileType::Register()
{
    // The check keeps a second Register call from listing the same object twice.
    if (!registry().contains(this))
        registry().append(this);
}

QStringList FileType::ExtensionList() const
{
    QStringList result;
    // Example: ".jfif;.jpe;.jpeg;.jpg" gives jfif, jpe, jpeg, jpg; an empty piece, as in "a;;b",
    // is skipped.
    for (QString extension : Extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        extension = extension.trimmed();
        if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (!extension.isEmpty())
            result.append(extension);
    }
    return result;
}

namespace FileTypes {

void _Initialize()
{
    // Deleting the previous entries first lets the table be rebuilt without leaving old objects on
    // the list; on the first call every pointer is still null, and deleting null does nothing.
    _Finalize();
    pFM7 = makeType("FM7", "fp7", "FMP7", "FMP7");
    pScanningDefinition = makeType("Scanning Definition", "tyDs", "tyDs", "tbTY");
    pUDRScript = makeType("UDR Script", "tySs", "tySs", "tbTY");
    pFM5 = makeType("FM5", "fp5", "FMP5", "FMP5");
    pReport = makeType("Report", "tyRs", "tyRs", "tbTY");
    pNotificationEmail = makeType("Notification Email", "tyEs", "tyEs", "tbTY");
    pAppleScripts = makeType("AppleScripts", "scpt", "", "");
    pApplications = makeType("Applications", "app", "", "");
    pSQLScript = makeType("SQL Script", "tySq", "tySq", "tbTY");
    pJpeg = makeType("image/jpeg", ".jfif;.jpe;.jpeg;.jpg", "JPEG", "prvw");
    pPng = makeType("image/png", ".png", "PNGf", "ogle");
    pXBmp = makeType("image/x-bmp", ".bmp;.dib", "BMPf", "ogle");
    pGif = makeType("image/gif", ".gif", "GIFf", "prvw");
    pPict = makeType("image/pict", ".pict;.pic;.pct", "PICT", "ttxt");
    pTiff = makeType("image/tiff", ".jfx;.tif;.tiff", "TIFF", "????");
    pIef = makeType("image/ief", ".ief", "IEF ", "GKON");
    // Also claims ".png", but pPng is registered earlier, so TypeOf reports "image/png" for a .png
    // file.
    pXPng = makeType("image/x-png", ".png", "PNGf", "ogle");
    pSpecialFolder = makeType("special/folder", "", "fold", "MACS");
    pAny = makeType("special/any", "", "????", "????");
}

void _Finalize()
{
    for (FileType **entry : {&pFM7, &pScanningDefinition, &pUDRScript, &pFM5, &pReport, &pNotificationEmail,
                             &pAppleScripts, &pApplications, &pSQLScript, &pJpeg, &pPng, &pXBmp, &pGif, &pPict,
                             &pTiff, &pIef, &pXPng, &pSpecialFolder, &pAny}) {
        delete *entry;
        *entry = nullptr;
    }
}

QList<const FileType *> Registered()
{
    QList<const FileType *> result;
    for (const FileType *type : registry())
        result.append(type);
    return result;
}

const FileType *Find(const QString &name)
{
    const QString wanted = name.trimmed();
    for (const FileType *type : registry()) {
        if (type->Name.compare(wanted, Qt::CaseInsensitive) == 0)
            return type;
    }
    return nullptr;
}

QList<const FileType *> TypesOfFilter(const QString &filter)
{
    QList<const FileType *> result;
    // Unknown names are dropped and a repeated name yields its type once: "image/gif;
    // IMAGE/GIF;nope" gives just the gif type, since Find trims and ignores case.
    for (const QString &name : filter.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const FileType *type = Find(name);
        if (type && !result.contains(type))
            result.append(type);
    }
    return result;
}

bool Accepts(const QString &filter, const QString &path)
{
    const QFileInfo info(path);
    // A path that does not exist is refused whatever the filter names.
    if (!info.exists())
        return false;
    for (const FileType *type : TypesOfFilter(filter)) {
        if (type->Name.compare(kSpecialFolder, Qt::CaseInsensitive) == 0) {
            if (info.isDir())
                return true;
        } else if (type->Name.compare(kSpecialAny, Qt::CaseInsensitive) == 0) {
            if (!info.isDir())
                return true;
        } else if (matchesByExtension(type, info)) {
            return true;
        }
    }
    return false;
}

QString TypeOf(const QString &path)
{
    const QFileInfo info(path);
    for (const FileType *type : registry()) {
        if (matchesByExtension(type, info))
            return type->Name;
    }
    // Reached only when no extension matched, so a folder whose name has a registered suffix gets
    // that type instead.
    if (info.isDir())
        return Find(kSpecialFolder) ? kSpecialFolder : QString();
    return QString();
}

}
