/*
 * Tells whether an installed font family matches the name, ignoring case, by scanning
 * QFontDatabase's family list.
 */
#include "common/Globals.h"

#include <QFontDatabase>

namespace UP {

bool FontNameAvailable(const QString &name)
{
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        if (family.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}
