#include "TestSupport.h"

#include <QFile>

namespace {
QString gHome;
}

namespace TestSupport {

void SetHomeFolder(const QString &path)
{
    gHome = path;
}

QString HomeFolder()
{
    return gHome;
}

QString FixturePath(const QString &relative)
{
    return QStringLiteral(TB_FIXTURES "/") + relative;
}

QByteArray ReadFixture(const QString &relative)
{
    QFile file(FixturePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}
