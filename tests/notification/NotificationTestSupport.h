#pragma once

#include "email/EmailTestSupport.h"

#include "notification/NotificationAttachment.h"
#include "notification/NotificationEmail.h"
#include "notification/Ticks.h"
#include "platform/DialogSeam.h"
#include "services/Preferences.h"

#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <memory>

// The services of a message test, the preferences, a fixed tick counter (1234567) and a fixed
// clock for error headers; any window shown is counted and closed at once.
class NotificationTest : public EmailTest {
protected:
    void SetUp() override
    {
        EmailTest::SetUp();
        pSavedPreferences = gPreferences;
        pPreferences = std::make_unique<Preferences>();
        gPreferences = pPreferences.get();
        // The preferences set the separators from their own values; the tests use CR.
        gDEDelimiter = QStringLiteral("\r");
        Ticks::SetSource([] { return qint64(1234567); });
        // An offset of its own: a letter's Date does not depend on the machine's time zone.
        NotificationEmail::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7), QTimeZone(3600)); });
        DialogSeam::SetAnswerer([this](QDialog *) {
            ++windowsShown;
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        NotificationEmail::SetClock({});
        Ticks::SetSource({});
        gPreferences = pSavedPreferences;
        pPreferences.reset();
        gCancelled = false;
        EmailTest::TearDown();
    }

    // A scratch file under the documents folder with the given bytes.
    QString WriteScratch(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(gAppFolder->GetFolder()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Lines given with "\n" in the test, as the program keeps them (kEndOfLine).
    static QString Lines(const char *text)
    {
        return QString::fromUtf8(text).replace(QLatin1Char('\n'), kEndOfLine);
    }

    // How a strict receiver reads the letter (CR LF line ends, as on the wire): "key=value"
    // lines (date, message-id, to, cc, file), or one "error=" line.
    QStringList StrictReading(const QByteArray &wire)
    {
        const QString letter = WriteScratch(QStringLiteral("strict/letter.eml"), wire);
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {TestSupport::FixturePath(QStringLiteral("notification/strict-letter.py")), letter});
        if (!python.waitForFinished(60000)) {
            python.kill();
            return {QStringLiteral("error=the strict reader did not finish")};
        }
        return QString::fromUtf8(python.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<Preferences> pPreferences;
    int windowsShown = 0;

private:
    Preferences *pSavedPreferences = nullptr;
};
