#pragma once

#include "definitions/DefinitionsFolderTestSupport.h"

#include "processing/ProcessingControlWindow.h"
#include "services/Preferences.h"
#include "ui/base/ScaledTimer.h"

#include <QDateTime>
#include <memory>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *stream)
{
    *stream << '"' << text.toStdString() << '"';
}

// A scratch documents folder with its definitions store, the preferences, the collector and
// the dialog answerer of the definitions tests, and a fixed schedule clock.
class ProcessingTestBase : public DefinitionsFolderTestBase {
protected:
    void SetUp() override
    {
        DefinitionsFolderTestBase::SetUp();
        pSavedPreferences = gPreferences;
        pPreferences = std::make_unique<Preferences>();
        // Each test starts from the defaults, whatever an earlier test saved.
        QFile::remove(pPreferences->GetPreferencesFile());
        pPreferences->SetPreferenceDefaults();
        gPreferences = pPreferences.get();
        gAllowChange = true;
        SetNow(QDateTime(QDate(2026, 12, 14), QTime(14, 10, 15)));
        ProcessingControlWindow::SetQuitHandler([this] { ++pProgramQuits; });
    }
    void TearDown() override
    {
        ProcessingControlWindow::SetClock({});
        ProcessingControlWindow::SetQuitHandler({});
        ScaledTimer::SetTimeScale(1);
        gProcessingController = nullptr;
        gAutoStartProcessing = false;
        gCancelled = false;
        gPreferences = pSavedPreferences;
        QFile::remove(pPreferences->GetPreferencesFile());
        pPreferences.reset();
        DefinitionsFolderTestBase::TearDown();
    }

    void SetNow(const QDateTime &now)
    {
        pNow = now;
        ProcessingControlWindow::SetClock([this] { return pNow; });
    }
    void SetPreference(const char *key, const QString &value)
    {
        gPreferences->SetPreference(QString::fromLatin1(key), value);
    }
    QString Preference(const char *key) const { return gPreferences->GetPreference(QString::fromLatin1(key)); }

    std::unique_ptr<Preferences> pPreferences;
    QDateTime pNow;
    int pProgramQuits = 0;

private:
    Preferences *pSavedPreferences = nullptr;
};
