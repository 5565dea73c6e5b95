#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One kind of file the program accepts or offers, known to the rest of the program by its name.
class FileType {
public:
    FileType() = default;
    ~FileType();
    FileType(const FileType &) = delete;
    FileType &operator=(const FileType &) = delete;

    QString Name;
    // One or more file-name extensions separated by ";", with or without a leading dot.
    QString Extensions;
    // Mac OS type and creator codes; elsewhere files are recognised by extension only.
    QString MacType;
    QString MacCreator;

    // Makes the type known under its name; destroying it withdraws it.
    void Register();
    // The extensions without their dots, in the order given.
    QStringList ExtensionList() const;
};

// The table of the file types, built once before the application object exists.
namespace FileTypes {
inline FileType *pFM7 = nullptr;
inline FileType *pScanningDefinition = nullptr;
inline FileType *pUDRScript = nullptr;
inline FileType *pFM5 = nullptr;
inline FileType *pReport = nullptr;
inline FileType *pNotificationEmail = nullptr;
inline FileType *pAppleScripts = nullptr;
inline FileType *pApplications = nullptr;
inline FileType *pSQLScript = nullptr;
inline FileType *pJpeg = nullptr;
inline FileType *pPng = nullptr;
inline FileType *pXBmp = nullptr;
inline FileType *pGif = nullptr;
inline FileType *pPict = nullptr;
inline FileType *pTiff = nullptr;
inline FileType *pIef = nullptr;
inline FileType *pXPng = nullptr;
inline FileType *pSpecialFolder = nullptr;
inline FileType *pAny = nullptr;

void _Initialize();
// Releases the entries in table order, which withdraws their registration.
void _Finalize();

// The registered types, in registration order.
QList<const FileType *> Registered();
// The registered type of that name (letter case ignored), or nullptr.
const FileType *Find(const QString &name);
// The registered types a filter names: names joined by ";", letter case ignored.
QList<const FileType *> TypesOfFilter(const QString &filter);
// Whether the item at path is of a type the filter names: folders match "special/folder",
// any other file matches "special/any", and every item matches a named type by extension.
bool Accepts(const QString &filter, const QString &path);
// The name of the first registered type that an item matches by extension, "special/folder"
// for any other folder, or empty.
QString TypeOf(const QString &path);
}
