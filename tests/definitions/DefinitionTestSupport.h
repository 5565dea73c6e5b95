#pragma once

#include "BuildInfo.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A scratch definitions folder, the error collector, and a fixed date and locale for the
// envelope, so written files can be compared with golden files.
class DefinitionTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pFolder.isValid());
        pSavedError = gError;
        gError = &pErrors;
        pErrors.Clear();
        QLocale::setDefault(QLocale::c());
        XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
    }
    void TearDown() override
    {
        pErrors.Clear();
        gError = pSavedError;
        XMLFileEnvelope::SetClock({});
        QLocale::setDefault(QLocale::system());
    }

    QString Path(const QString &name) const { return pFolder.filePath(name); }

    static QByteArray ReadBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void WriteBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A fixture copied into the scratch folder under the given name.
    QString CopyFixture(const QString &fixture, const QString &name)
    {
        const QString path = Path(name);
        WriteBytes(path, TestSupport::ReadFixture(QStringLiteral("definitions/") + fixture));
        return path;
    }
    static QByteArray Golden(const QString &fixture)
    {
        return TestSupport::ReadFixture(QStringLiteral("definitions/") + fixture)
            .replace("@VERSION@", BuildInfo::kShortVersion);
    }
    static QStringList Entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The thread's messages, each as "level;Title;Body".
    QStringList Messages() const
    {
        const auto list = pErrors.GetErrorList();
        return list ? list->GetMessages() : QStringList();
    }
    // Only the level and title of each message.
    QStringList Titles() const
    {
        QStringList titles;
        for (const QString &message : Messages())
            titles.append(message.section(QLatin1Char(';'), 0, 1));
        return titles;
    }

    QTemporaryDir pFolder;
    Errors pErrors;
    Errors *pSavedError = nullptr;
};
