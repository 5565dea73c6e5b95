/*
 * Checks the picture accessors against copies of the shipped picture files placed in a temporary
 * resources folder. SetUp saves TILLERBY_RESOURCES, points it at the scratch folder and calls
 * Pictures::Release, so no picture cached by an earlier test is reused. TearDown releases again
 * and restores the variable. One table pairs each accessor with its file and its expected corner.
 * The tests check that a loaded picture is kept, that the white background is cleared or kept as
 * the table says, and that a missing or broken file gives a null pixmap that is not remembered.
 */
#include "TestSupport.h"
#include "common/Pictures.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One accessor under test, the file it loads from the pictures folder, and whether its white
// corner must come out fully transparent (true) or stay opaque white (false).
struct PictureCase {
    QPixmap (*accessor)();
    const char *file;
    bool transparent;
};

const std::vector<PictureCase> &AllPictures()
{
    static const std::vector<PictureCase> pictures = {
        {BoldA, "BoldA.gif", true},
        {BoldB, "BoldB.gif", true},
        {UnderlineA, "UnderlineA.gif", true},
        {UnderlineB, "UnderlineB.gif", true},
        {ItalicA, "ItalicA.gif", true},
        {ItalicB, "ItalicB.gif", true},
        {Colour, "Colour.gif", true},
        {Printer, "Printer.gif", true},
        {AlignRightA, "AlignRightA.gif", true},
        {AlignRightB, "AlignRightB.gif", true},
        {AlignLeftA, "AlignLeftA.gif", true},
        {AlignLeftB, "AlignLeftB.gif", true},
        {AlignCentreA, "AlignCentreA.gif", true},
        {AlignCentreB, "AlignCentreB.gif", true},
        {AppNameKVW_SM, "AppNameKVW_SM.jpg", true},
        {AppLogo, "AppLogo.jpg", true},
        {erroricon, "erroricon.gif", false},
        {AppNameKVW_HZ, "AppNameKVW_HZ.jpg", false},
        {next_16, "next_16.gif", false},
        {back_16, "back_16.gif", false},
    };
    return pictures;
}

// Points the resources folder at a scratch copy holding the given picture files.
class PicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = qgetenv("TILLERBY_RESOURCES");
        // The pictures subfolder must exist before Install runs, because QFile::copy does not
        // create folders.
        QDir().mkpath(scratch.filePath(QStringLiteral("pictures")));
        qputenv("TILLERBY_RESOURCES", QFile::encodeName(scratch.path()));
        Pictures::Release();
    }
    void TearDown() override
    {
        Pictures::Release();
        // A null QByteArray means the variable was unset before the test, so it is unset again
        // rather than restored as an empty value.
        if (saved.isNull())
            qunsetenv("TILLERBY_RESOURCES");
        else
            qputenv("TILLERBY_RESOURCES", saved);
    }

    static QString Shipped(const QString &file)
    {
        return QDir(TestSupport::FixturePath(QStringLiteral("../../resources/pictures"))).filePath(file);
    }
    QString Scratch(const QString &file) const { return scratch.filePath(QStringLiteral("pictures/") + file); }
    // ASSERT_TRUE inside a void helper ends only the helper, not the test; the streamed file name
    // shows which copy failed.
    void Install(const QString &file) const { ASSERT_TRUE(QFile::copy(Shipped(file), Scratch(file))) << file.toStdString(); }

    QTemporaryDir scratch;
    QByteArray saved;
};

TEST_F(PicturesTest, EveryPictureLoadsOnceFromItsFile)
{
    for (const PictureCase &c : AllPictures())
        Install(QLatin1String(c.file));
    for (const PictureCase &c : AllPictures()) {
        const QPixmap first = c.accessor();
        ASSERT_FALSE(first.isNull()) << c.file;
        // The file is not read again: the second call returns the same picture although
        // the file is gone.
        ASSERT_TRUE(QFile::remove(Scratch(QLatin1String(c.file))));
        const QPixmap second = c.accessor();
        EXPECT_FALSE(second.isNull()) << c.file;
        // Equal cache keys show that the second call handed back the same cached pixmap, not a
        // fresh load with equal pixels.
        EXPECT_EQ(second.cacheKey(), first.cacheKey()) << c.file;
    }
}

TEST_F(PicturesTest, TransparentPicturesLetTheirWhiteBackgroundThrough)
{
    for (const PictureCase &c : AllPictures())
        Install(QLatin1String(c.file));
    for (const PictureCase &c : AllPictures()) {
        // Converting to ARGB32 makes pixelColor report an alpha even for pictures stored without
        // one.
        const QImage image = c.accessor().toImage().convertToFormat(QImage::Format_ARGB32);
        // Every drawn picture has white in its top right corner.
        const QColor corner = image.pixelColor(image.width() - 1, 0);
        // The QColor comparison includes alpha, so a non-transparent picture must keep its corner
        // as opaque white.
        if (c.transparent)
            EXPECT_EQ(corner.alpha(), 0) << c.file;
        else
            EXPECT_EQ(corner, QColor(Qt::white)) << c.file;
    }
}

TEST_F(PicturesTest, MissingOrUnreadablePictureIsEmptyAndTriedAgain)
{
    // Nothing is installed yet; the non-null result after installing shows the earlier failure was
    // not cached.
    EXPECT_TRUE(next_16().isNull());
    Install(QStringLiteral("next_16.gif"));
    EXPECT_FALSE(next_16().isNull());

    // A file of the expected name whose contents no image reader accepts.
    QFile broken(Scratch(QStringLiteral("back_16.gif")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    EXPECT_TRUE(back_16().isNull());

    // No resources folder at all.
    qputenv("TILLERBY_RESOURCES", QFile::encodeName(scratch.filePath(QStringLiteral("missing"))));
    // BoldA has not been loaded in this test, so this call looks in the missing folder and finds
    // nothing.
    EXPECT_TRUE(BoldA().isNull());
}

}
