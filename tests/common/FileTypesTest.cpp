/*
 * Tests the FileTypes registry, registered anew for each test by _Initialize and withdrawn by
 * _Finalize. The tests cover the order and fields of its nineteen entries and lookup by name
 * regardless of case. They also cover the type of a file or folder on disk and whether a
 * semicolon-separated filter accepts a path, using files made in a temporary directory.
 */
#include "common/FileTypes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FileTypesTest : public ::testing::Test {
protected:
    // Each test starts from a freshly registered table, and TearDown withdraws it again.
    void SetUp() override { FileTypes::_Initialize(); }
    void TearDown() override { FileTypes::_Finalize(); }

    QString touch(const QString &name)
    {
        // Creates an empty file and returns its path; the file closes when QFile goes out of
        // scope.
        const QString path = pDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir pDir;
};

}

TEST_F(FileTypesTest, TableInRegistrationOrder)
{
    // Each row joins name, extensions, type code and creator code with bars; entries that lack one
    // show an empty field. Both image/png and image/x-png list .png.
    const QStringList expected = {
        "FM7|fp7|FMP7|FMP7",
        "Scanning Definition|tyDs|tyDs|tbTY",
        "UDR Script|tySs|tySs|tbTY",
        "FM5|fp5|FMP5|FMP5",
        "Report|tyRs|tyRs|tbTY",
        "Notification Email|tyEs|tyEs|tbTY",
        "AppleScripts|scpt||",
        "Applications|app||",
        "SQL Script|tySq|tySq|tbTY",
        "image/jpeg|.jfif;.jpe;.jpeg;.jpg|JPEG|prvw",
        "image/png|.png|PNGf|ogle",
        "image/x-bmp|.bmp;.dib|BMPf|ogle",
        "image/gif|.gif|GIFf|prvw",
        "image/pict|.pict;.pic;.pct|PICT|ttxt",
        "image/tiff|.jfx;.tif;.tiff|TIFF|????",
        "image/ief|.ief|IEF |GKON",
        "image/x-png|.png|PNGf|ogle",
        "special/folder||fold|MACS",
        "special/any||????|????",
    };
    QStringList actual;
    for (const FileType *type : FileTypes::Registered())
        actual.append(type->Name + "|" + type->Extensions + "|" + type->MacType + "|" + type->MacCreator);
    EXPECT_EQ(actual, expected);
    // The IEF type code is written with a trailing space; this checks it stays four characters
    // long rather than being trimmed.
    EXPECT_EQ(FileTypes::pIef->MacType.size(), 4);
    EXPECT_EQ(FileTypes::Find("Scanning Definition"), FileTypes::pScanningDefinition);
}

TEST_F(FileTypesTest, FiltersNameTypesWithoutRegardToCase)
{
    EXPECT_EQ(FileTypes::Find("Special/Folder"), FileTypes::pSpecialFolder);
    EXPECT_EQ(FileTypes::Find("Image/Jpeg"), FileTypes::pJpeg);
    // A type that was never registered gives null.
    EXPECT_EQ(FileTypes::Find("image/webp"), nullptr);

    // The result follows the filter's order, not registration order: Pict comes last here although
    // it is registered before TIFF.
    const auto chooser = FileTypes::TypesOfFilter("Image/Jpeg;Image/Png;Image/Gif;Image/Tiff;Image/Ief;Image/Pict");
    const QList<const FileType *> expected = {FileTypes::pJpeg, FileTypes::pPng, FileTypes::pGif,
                                              FileTypes::pTiff, FileTypes::pIef, FileTypes::pPict};
    EXPECT_EQ(chooser, expected);
    // image/x-png shares .png with image/png but is not named in the filter, so it stays out.
    EXPECT_FALSE(chooser.contains(FileTypes::pXBmp));
    EXPECT_FALSE(chooser.contains(FileTypes::pXPng));
}

TEST_F(FileTypesTest, ItemsAreRecognisedByExtensionAndKind)
{
    const QString definition = touch("Orders.tyDs");
    const QString database = touch("Orders.fp7");
    const QString bitmap = touch("Logo.BMP");
    const QString png = touch("Logo.png");
    const QString plain = touch("notes.txt");
    ASSERT_TRUE(QDir(pDir.path()).mkdir("Folder"));
    ASSERT_TRUE(QDir(pDir.path()).mkdir("Helper.app"));
    const QString folder = pDir.filePath("Folder");
    // A directory ending in .app is typed Applications, not special/folder.
    const QString bundle = pDir.filePath("Helper.app");

    const struct {
        QString path;
        const char *type;
    } lookups[] = {
        {definition, "Scanning Definition"},
        {database, "FM7"},
        {bitmap, "image/x-bmp"},
        {png, "image/png"},
        {plain, ""},
        {folder, "special/folder"},
        {bundle, "Applications"},
    };
    for (const auto &row : lookups)
        EXPECT_EQ(FileTypes::TypeOf(row.path), QString::fromLatin1(row.type)) << qPrintable(row.path);

    // special/any accepts a plain file but not a folder, and a missing file is refused even when
    // its name matches the filter.
    const struct {
        const char *filter;
        QString path;
        bool accepted;
    } drops[] = {
        {"Scanning Definition;UDR Script", definition, true},
        {"Scanning Definition;UDR Script", database, false},
        {"special/folder", folder, true},
        {"special/folder", plain, false},
        {"special/any", plain, true},
        {"special/any", folder, false},
        {"AppleScripts;Applications", bundle, true},
        {"Image/Jpeg;Image/Png", png, true},
        {"Image/Jpeg;Image/Png", bitmap, false},
        {"Scanning Definition", pDir.filePath("Missing.tyDs"), false},
    };
    for (const auto &row : drops)
        EXPECT_EQ(FileTypes::Accepts(row.filter, row.path), row.accepted) << row.filter << " " << qPrintable(row.path);
}

TEST_F(FileTypesTest, FinalizeWithdrawsEveryRegistration)
{
    EXPECT_EQ(FileTypes::Registered().size(), 19);
    FileTypes::_Finalize();
    EXPECT_TRUE(FileTypes::Registered().isEmpty());
    // Withdrawing also clears the entry pointers, so pAny is null afterwards, not left dangling.
    EXPECT_EQ(FileTypes::pAny, nullptr);
    EXPECT_EQ(FileTypes::Find("FM7"), nullptr);
}
