#include "services/FileHandler.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/AppleScriptBridge.h"
#include "platform/AppleScriptException.h"
#include "platform/MacFile.h"
#include "platform/ResourceFolder.h"
#include "platform/SystemFolders.h"
#include "services/FileImportTargets.h"
#include "services/StringHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QUrl>
#include <QVariantList>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const QString kNotLocated = QStringLiteral("the file cannot be located on permanent store");
const QString kImportFailed = QStringLiteral(
    "Unable to import definition file;+ has been unable to import the definition file (*) to the "
    "definitions folder because *. ");
constexpr int kFinderCreateAliasScript = 200;

// The platform's file error codes: 100 to 105 where the meaning is one of those, otherwise the
// system's error number, negated so that it can never read as one of them.
qint32 ErrorCodeOf(int error, bool destinationSide)
{
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
    case ENOTDIR:
        return destinationSide ? 100 : 101;
    case EACCES:
    case EPERM:
    case EROFS:
        return 102;
    case ENOMEM:
        return 103;
    case EBUSY:
    case ETXTBSY:
        return 104;
    case ENAMETOOLONG:
    case EILSEQ:
        return 105;
    default:
        return -error;
    }
}

fs::path NativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

bool ItemExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString DisplayName(const QString &file)
{
    return QFileInfo(file).fileName();
}

// The decoder names of the two Unicode forms whose byte order the name leaves open.
QByteArray MachineOrder(const QByteArray &form)
{
    return form + (gIsBigEndian ? QByteArrayLiteral("BE") : QByteArrayLiteral("LE"));
}

QByteArray EncodingOfMark(const QByteArray &data)
{
    if (data.startsWith(QByteArrayLiteral("\x00\x00\xFE\xFF")))
        return QByteArrayLiteral("UTF-32BE");
    if (data.startsWith(QByteArrayLiteral("\xFF\xFE\x00\x00")))
        return QByteArrayLiteral("UTF-32LE");
    if (data.startsWith(QByteArrayLiteral("\xFE\xFF")))
        return QByteArrayLiteral("UTF-16BE");
    if (data.startsWith(QByteArrayLiteral("\xFF\xFE")))
        return QByteArrayLiteral("UTF-16LE");
    if (data.startsWith(QByteArrayLiteral("\xEF\xBB\xBF")))
        return QByteArrayLiteral("UTF-8");
    return {};
}

// A caller's encoding, with "UTF-16" and "UTF-32" in this machine's order; empty when the
// decoder does not know the name.
QByteArray UsableEncoding(const QByteArray &encoding)
{
    if (encoding.isEmpty())
        return {};
    const QByteArray upper = encoding.toUpper();
    if (upper == "UTF-16" || upper == "UTF-32")
        return MachineOrder(upper);
    return QStringDecoder(encoding.constData()).isValid() ? encoding : QByteArray();
}

QByteArray GuessedEncoding(const QByteArray &data)
{
    if (!gStringHandler)
        return {};
    bool otherByteOrder = false;
    const QByteArray guess = gStringHandler->GuessEncoding(data, otherByteOrder);
    if (guess.toUpper() != "UTF-16")
        return guess;
    // Text in the other byte order is decoded in that order rather than refused.
    const bool bigEndian = gIsBigEndian != otherByteOrder;
    return bigEndian ? QByteArrayLiteral("UTF-16BE") : QByteArrayLiteral("UTF-16LE");
}

// Where the copy or move of file to destination lands: inside destination when that is a
// folder, else destination itself.
QString TargetOf(const QString &file, const QString &destination)
{
    if (QFileInfo(destination).isDir())
        return QDir(destination).filePath(QFileInfo(file).fileName());
    return QFileInfo(destination).absoluteFilePath();
}

QString SiblingTemporary(const QString &target)
{
    const QFileInfo info(target);
    return info.dir().filePath(QStringLiteral(".%1.%2.partial")
                                   .arg(info.fileName())
                                   .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
}

// Copies source (a file, a folder with everything in it, or a link as a link) to target in
// one step: into a hidden sibling first, renamed onto target only when complete.
std::error_code CopyWhole(const QString &source, const QString &target)
{
    const QString partial = SiblingTemporary(target);
    std::error_code error;
    fs::copy(NativePath(source), NativePath(partial),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error)
        fs::rename(NativePath(partial), NativePath(target), error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(NativePath(partial), ignored);
    }
    return error;
}

// The mounted volumes in the order of their numbers: the start-up volume first, then the
// ones mounted under /Volumes (macOS). Each is its name and its folder.
QList<QPair<QString, QString>> MountedVolumes()
{
    QList<QPair<QString, QString>> volumes;
    volumes.append({QStorageInfo::root().name(), QStringLiteral("/")});
    const QDir mounted(QStringLiteral("/Volumes"));
    if (mounted.exists()) {
        const QStringList names = mounted.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QString &name : names)
            volumes.append({name, mounted.filePath(name)});
    }
    return volumes;
}

// The folder the application bundle sits in; off the Mac, where there is no bundle, the
// folder of the program itself.
QString BundleHolder()
{
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents")
        && dir.cdUp() && dir.dirName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && dir.cdUp())
        return dir.absolutePath();
    return QCoreApplication::applicationDirPath();
}

QStringList FolderItems(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    QStringList items;
    for (const QString &name : names)
        items.append(dir.filePath(name));
    return items;
}

QString ComparablePath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Runs the script that makes a Finder alias; off the Mac an alias is a symbolic link.
void FinderCreateAlias(const QVariantList &parameters)
{
    if (AppleScriptBridge::IsAvailable()) {
        try {
            AppleScriptBridge::RunResource(kFinderCreateAliasScript, parameters);
        } catch (const AppleScriptException &) {
            // Not checked: the caller looks for the alias afterwards.
        }
        return;
    }
    if (parameters.size() == 2)
        MacFile::CreateAlias(parameters.at(0).toString(), parameters.at(1).toString());
}

}

QString FileHandler::ReadFile(const QString &file, const QByteArray &encoding, QByteArray *chosenEncoding)
{
    if (file.isEmpty())
        throw FileIOException(QString(), kNotLocated);
    const QFileInfo info(file);
    const QString name = info.fileName();
    if (!info.exists())
        throw FileIOException(name, kNotLocated);
    if (!info.isReadable())
        throw FileIOException(name, QStringLiteral("the file is not defined as being readable"));

    QFile input(file);
    errno = 0;
    if (!input.open(QIODevice::ReadOnly)) {
        const int error = errno == 0 && info.isDir() ? EISDIR : errno;
        throw FileIOException(name, QStringLiteral("the file cannot be opened for reading [Error code = %1]")
                                        .arg(ErrorCodeOf(error, false)));
    }
    errno = 0;
    const QByteArray data = input.readAll();
    if (input.error() != QFileDevice::NoError) {
        const int error = errno == 0 ? EIO : errno;
        throw FileIOException(name, QStringLiteral("data cannot be read from the opened file [Error code = %1]")
                                        .arg(ErrorCodeOf(error, false)));
    }
    input.close();

    QByteArray chosen = EncodingOfMark(data);
    if (chosen.isEmpty())
        chosen = UsableEncoding(encoding);
    if (chosen.isEmpty())
        chosen = GuessedEncoding(data);
    if (chosen.isEmpty())
        chosen = QByteArrayLiteral("UTF-8"); // the system default: Qt 6 reads every Unix locale as UTF-8
    if (chosenEncoding)
        *chosenEncoding = chosen;
    // The mark stays in the text, where the callers expect it; stateless, so that a sequence
    // cut short at the end of the file still shows as a replacement character.
    QStringDecoder decoder(chosen.constData(), QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(data);
}

void FileHandler::WriteFile(const QString &file, const QString &text)
{
    WriteFile(file, text.toUtf8());
}

void FileHandler::WriteFile(const QString &file, const QByteArray &data)
{
    WriteBytes(file, [&data](QIODevice &output) { return output.write(data) == data.size(); });
}

void FileHandler::WriteTextPieces(const QString &file, const TextPieces &produce)
{
    WriteBytes(file, [&produce](QIODevice &output) {
        bool written = true;
        produce([&](const QString &piece) {
            if (!written)
                return;
            const QByteArray bytes = piece.toUtf8();
            written = output.write(bytes) == bytes.size();
        });
        return written;
    });
}

void FileHandler::WriteBytes(const QString &file, const std::function<bool(QIODevice &output)> &write)
{
    if (file.isEmpty())
        throw FileIOException(QString(), kNotLocated);
    const QFileInfo info(file);
    const QString name = info.fileName();
    if (info.exists() && !info.isWritable())
        throw FileIOException(name, QStringLiteral("the file is not defined as being writeable"));

    // Written beside the file and renamed over it, so a failure never leaves it torn or empty.
    QSaveFile output(file);
    errno = 0;
    if (!output.open(QIODevice::WriteOnly)) {
        const int error = errno == 0 && info.isDir() ? EISDIR : errno;
        throw FileIOException(name, QStringLiteral("the file cannot be opened for writing [Error code = %1]")
                                        .arg(ErrorCodeOf(error, true)));
    }
    // Flushed and checked before the commit: QSaveFile commits even after its own flush failed.
    errno = 0;
    bool written = write(output);
    if (written) {
        errno = 0;
        written = output.flush() && output.error() == QFileDevice::NoError;
    }
    if (written) {
        errno = 0;
        written = output.commit();
    }
    if (!written) {
        const int error = errno == 0 ? EIO : errno;
        output.cancelWriting();
        throw FileIOException(name, QStringLiteral("data cannot be written to the opened file [Error code = %1]")
                                        .arg(ErrorCodeOf(error, true)));
    }
}

void FileHandler::MoveFile(const QString &file, const QString &destination)
{
    const QString name = DisplayName(file);
    if (file.isEmpty() || !ItemExists(file))
        throw FileIOException(name, HandleFileError(101));
    const QString target = TargetOf(file, destination);
    if (destination.isEmpty() || !QFileInfo(QFileInfo(target).absolutePath()).isDir())
        throw FileIOException(name, HandleFileError(100));

    std::error_code error;
    fs::rename(NativePath(file), NativePath(target), error);
    if (error.value() == EXDEV) {
        // Another volume: copy, then remove the original once the copy is complete.
        error = CopyWhole(file, target);
        if (!error)
            fs::remove_all(NativePath(file), error);
    }
    if (error)
        throw FileIOException(name, HandleFileError(ErrorCodeOf(error.value(), true)));
}

void FileHandler::CopyFile(const QString &file, const QString &destination)
{
    const QString name = DisplayName(file);
    if (file.isEmpty() || !QFileInfo::exists(file))
        throw FileIOException(name, HandleFileError(101));
    const QString target = TargetOf(file, destination);
    if (destination.isEmpty() || !QFileInfo(QFileInfo(target).absolutePath()).isDir())
        throw FileIOException(name, HandleFileError(100));
    // A link is copied as what it points to; links inside a copied folder stay links.
    const QString source = QFileInfo(file).isSymLink() ? QFileInfo(file).canonicalFilePath() : file;
    if (QFileInfo(source).isDir() && Inside(target, source))
        throw FileIOException(name, HandleFileError(ErrorCodeOf(EINVAL, true)));

    const std::error_code error = CopyWhole(source, target);
    if (error)
        throw FileIOException(name, HandleFileError(ErrorCodeOf(error.value(), true)));
}

bool FileHandler::Inside(const QString &path, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalParent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (path.isEmpty() || canonicalFolder.isEmpty() || canonicalParent.isEmpty())
        return false;
    return canonicalParent == canonicalFolder || canonicalParent.startsWith(canonicalFolder + QLatin1Char('/'));
}

void FileHandler::SplitFileName(const QString &fileName, QString &namePart, QString &extension)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        namePart = fileName;
        extension.clear();
        return;
    }
    namePart = fileName.left(dot).trimmed();
    extension = fileName.mid(dot + 1).trimmed();
}

QString FileHandler::ConvertURLToWinPath(const QString &file)
{
    return ConvertURLToPath(file, QLatin1Char('/'));
}

QString FileHandler::ConvertURLToMacPath(const QString &file)
{
    return ConvertURLToPath(file, QLatin1Char(':'));
}

QString FileHandler::ConvertURLToPath(const QString &file, QChar separator)
{
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    QString path = QDir::cleanPath(info.absoluteFilePath());
    if (info.isDir() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // The URL in the form the framework gave for local files.
    const QString url = QStringLiteral("file://localhost") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
    QString result = QString::fromUtf8(QByteArray::fromPercentEncoding(url.mid(7).toUtf8()));
    if (separator == QLatin1Char(':'))
        result.replace(QLatin1Char('/'), QLatin1Char(':'));
    if (result.left(9).compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        result = result.mid(10);
    // Only the folder "Volumes" itself, not a name that merely begins with the word.
    if (result.left(7).compare(QLatin1String("volumes"), Qt::CaseInsensitive) == 0 && result.size() > 7
        && result.at(7) == separator)
        return result.mid(8);
    return MountedVolumes().first().first + separator + result;
}

QString FileHandler::CreateFolderItemFromPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    QStringList fields = path.split(QLatin1Char(':'));
    // A folder's path ends with a separator.
    if (fields.size() > 1 && fields.last().isEmpty())
        fields.removeLast();

    QString item;
    for (const auto &volume : MountedVolumes()) {
        if (volume.first.compare(fields.first(), Qt::CaseInsensitive) == 0) {
            item = volume.second;
            break;
        }
    }
    if (item.isEmpty())
        return {};
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QString &field = fields.at(i);
        // Each field names a child: nothing may step out of the item reached so far.
        if (field.isEmpty() || field == QLatin1String(".") || field == QLatin1String("..")
            || field.contains(QLatin1Char('/')))
            return {};
        const QString child = QDir(item).filePath(field);
        if (!ItemExists(child))
            return {};
        item = child;
    }
    return item;
}

QString FileHandler::GetBundleContentsFolder()
{
    const QDir program(QCoreApplication::applicationDirPath());
    if (program.dirName() == QLatin1String("MacOS"))
        return QDir::cleanPath(program.filePath(QStringLiteral("..")));
    return program.absolutePath();
}

QString FileHandler::GetBundleResourceFolder()
{
    return ResourceFolder::Path();
}

QString FileHandler::GetExampleInstallerPath()
{
    const QString installer = QDir(BundleHolder()).filePath(QStringLiteral("Examples/Tillerby Example Installer.app"));
    return ItemExists(installer) ? installer : QString();
}

void FileHandler::ImportFile(const QString &item)
{
    QSet<QString> foldersWalked;
    ImportItem(item, foldersWalked);
}

void FileHandler::ImportItem(const QString &item, QSet<QString> &foldersWalked)
{
    if (item.isEmpty() || !QFileInfo::exists(item))
        return;
    const QFileInfo info(item);
    QString namePart;
    QString extension;
    SplitFileName(info.fileName(), namePart, extension);
    const QString macType = MacFile::MacType(item);

    if (macType == QLatin1String("fold") && extension.compare(QLatin1String("app"), Qt::CaseInsensitive) != 0) {
        // A folder reached a second time came through a link back up the tree.
        const QString folder = ComparablePath(item);
        if (foldersWalked.contains(folder))
            return;
        foldersWalked.insert(folder);
        for (const QString &child : FolderItems(item)) {
            const QString resolved = MacFile::IsAlias(child) ? MacFile::ResolveAlias(child) : child;
            if (!resolved.isEmpty())
                ImportItem(resolved, foldersWalked);
        }
        return;
    }
    if (namePart.trimmed().isEmpty() || info.isHidden() || !pImportTargets)
        return;

    const auto is = [&extension](const char *suffix) {
        return extension.compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
    };
    try {
        if (is("tyDs"))
            pImportTargets->ImportDefinition(item);
        else if (is("fp5") || is("fp7"))
            pImportTargets->ImportDatabase(item);
        else if (is("scpt") || is("applescript") || is("app") || macType == QLatin1String("APPL"))
            pImportTargets->ImportAppleScript(item);
        else if (is("tySs"))
            pImportTargets->ImportBasicScript(item);
        else if (is("tySq"))
            pImportTargets->ImportSqlScript(item);
    } catch (const FileIOException &error) {
        if (gError)
            gError->Display(kImportFailed, 2, Errors::Arguments({error.GetFileName(), error.GetReason()}));
    }
}

QString FileHandler::CreateAlias(const QString &target, const QString &folder)
{
    if (target.isEmpty() || folder.isEmpty())
        return {};
    const QString targetPath = QFileInfo(target).absoluteFilePath();
    // Each path is a parameter of its own, never part of the script's text.
    FinderCreateAlias({targetPath, QFileInfo(folder).absoluteFilePath()});

    const QString wanted = ComparablePath(targetPath);
    for (const QString &item : FolderItems(folder)) {
        if (!MacFile::IsAlias(item))
            continue;
        const QString resolved = MacFile::ResolveAlias(item);
        if (!resolved.isEmpty() && ComparablePath(resolved).compare(wanted, Qt::CaseInsensitive) == 0)
            return item;
    }
    return {};
}

bool FileHandler::ODBCInstalled()
{
    // The Mac keeps driver bundles and settings in the Library folders' "ODBC"; iODBC elsewhere
    // keeps its settings in the files it is pointed at or in the usual ini files.
    const QStringList folders{QStringLiteral("/Library/ODBC"),
                              QDir(SystemFolders::UserHome()).filePath(QStringLiteral("Library/ODBC"))};
    for (const QString &folder : folders) {
        if (!QFileInfo(folder).isDir())
            continue;
        for (const QString &item : FolderItems(folder)) {
            QString namePart;
            QString extension;
            SplitFileName(QFileInfo(item).fileName(), namePart, extension);
            if (!QFileInfo(item).isDir()
                && (extension.compare(QLatin1String("bundle"), Qt::CaseInsensitive) == 0
                    || extension.compare(QLatin1String("so"), Qt::CaseInsensitive) == 0
                    || extension.compare(QLatin1String("ini"), Qt::CaseInsensitive) == 0))
                return true;
        }
    }
    const QStringList files{qEnvironmentVariable("ODBCINSTINI"), qEnvironmentVariable("ODBCINI"),
                            QStringLiteral("/etc/odbcinst.ini"), QStringLiteral("/etc/odbc.ini"),
                            QDir(SystemFolders::UserHome()).filePath(QStringLiteral(".odbc.ini"))};
    for (const QString &file : files) {
        if (!file.isEmpty() && QFileInfo(file).isFile())
            return true;
    }
    return false;
}

QString FileHandler::HandleFileError(qint32 code)
{
    switch (code) {
    case 100:
        return QStringLiteral("the file destination does not exist");
    case 101:
        return QStringLiteral("the file was not found");
    case 102:
        return QStringLiteral("access to the file was denied");
    case 103:
        return QStringLiteral("the operation ran out of memory");
    case 104:
        return QStringLiteral("the file is already in use");
    case 105:
        return QStringLiteral("the file has an invalid name");
    default:
        return QStringLiteral("of error code ") + QString::number(code);
    }
}
