/*
 * Keeps loaded pictures in a static hash keyed by file name, and each named accessor below asks
 * Picture for one fixed file. The first successful load fills the entry, and later calls return it
 * without reading the file again.
 */
#include "common/Pictures.h"

#include "platform/ResourceFolder.h"

#include <QBitmap>
#include <QFileInfo>
#include <QHash>

namespace {
QHash<QString, QPixmap> &Cache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}
}

QPixmap Pictures::Picture(const QString &fileName, bool transparent)
{
    // operator[] inserts a null pixmap for a new name, so a failed load leaves a null entry that
    // the next call finds and retries. The key is the file name alone: the transparent flag only
    // counts on the call that loads.
    QPixmap &picture = Cache()[fileName];
    if (picture.isNull()) {
        const QString path = ResourceFolder::FilePath(QStringLiteral("pictures/") + fileName);
        // The mask is built only after a successful load; it makes the pixels that are exactly
        // white see-through.
        if (!path.isEmpty() && QFileInfo(path).isFile() && picture.load(path) && transparent)
            picture.setMask(picture.createMaskFromColor(Qt::white, Qt::MaskInColor));
    }
    return picture;
}

void Pictures::Release()
{
    Cache().clear();
}

QPixmap BoldA() { return Pictures::Picture(QStringLiteral("BoldA.gif"), true); }
QPixmap BoldB() { return Pictures::Picture(QStringLiteral("BoldB.gif"), true); }
QPixmap UnderlineA() { return Pictures::Picture(QStringLiteral("UnderlineA.gif"), true); }
QPixmap UnderlineB() { return Pictures::Picture(QStringLiteral("UnderlineB.gif"), true); }
QPixmap ItalicA() { return Pictures::Picture(QStringLiteral("ItalicA.gif"), true); }
QPixmap ItalicB() { return Pictures::Picture(QStringLiteral("ItalicB.gif"), true); }
QPixmap Colour() { return Pictures::Picture(QStringLiteral("Colour.gif"), true); }
QPixmap Printer() { return Pictures::Picture(QStringLiteral("Printer.gif"), true); }
QPixmap AlignRightA() { return Pictures::Picture(QStringLiteral("AlignRightA.gif"), true); }
QPixmap AlignRightB() { return Pictures::Picture(QStringLiteral("AlignRightB.gif"), true); }
QPixmap AlignLeftA() { return Pictures::Picture(QStringLiteral("AlignLeftA.gif"), true); }
QPixmap AlignLeftB() { return Pictures::Picture(QStringLiteral("AlignLeftB.gif"), true); }
QPixmap AlignCentreA() { return Pictures::Picture(QStringLiteral("AlignCentreA.gif"), true); }
QPixmap AlignCentreB() { return Pictures::Picture(QStringLiteral("AlignCentreB.gif"), true); }
QPixmap AppNameKVW_SM() { return Pictures::Picture(QStringLiteral("AppNameKVW_SM.jpg"), true); }
QPixmap AppLogo() { return Pictures::Picture(QStringLiteral("AppLogo.jpg"), true); }
// These last four pictures keep their white.
QPixmap erroricon() { return Pictures::Picture(QStringLiteral("erroricon.gif"), false); }
QPixmap AppNameKVW_HZ() { return Pictures::Picture(QStringLiteral("AppNameKVW_HZ.jpg"), false); }
QPixmap next_16() { return Pictures::Picture(QStringLiteral("next_16.gif"), false); }
QPixmap back_16() { return Pictures::Picture(QStringLiteral("back_16.gif"), false); }
