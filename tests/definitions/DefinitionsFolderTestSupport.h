/*
 * Fixture pieces for DefinitionsFolder tests. SetUp saves gError, gAppFolder and gNotifyListener
 * and points them at test-owned objects: a documents folder under a temporary directory, the error
 * collector and the update hub. TearDown restores them after releasing the store. Dialogs go
 * through DialogSeam: question windows are recorded and answered with pAnswer, and any other
 * dialog adds the current error list's messages to pShown. The quit handler only counts, so a
 * fatal error lets the test continue.
 */
#pragma once

#include "BuildInfo.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "definitions/DefinitionsFolder.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "services/ApplicationFolder.h"
#include "ui/base/UpdateListener.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/QueryOptionWindow.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A documents folder of the test's own.
class ScratchApplicationFolder : public ApplicationFolder {
public:
    explicit ScratchApplicationFolder(const QString &folder) : pPath(folder) {}
    QString GetFolder() override { return pPath; }

private:
    QString pPath;
};

// Records every list the hub publishes under its name.
class RecordingListener : public UpdateListener {
public:
    void Refresh(const QString &data, const QString &name) override { Published.append(name + ":" + data); }
    void Load(const QString &, const QString &, const QString &) override {}
    QString GetDependantNotifyName() const override { return QString(); }
    // Returns Name, which Listen sets before it adds the listener to the hub.
    QString GetParentNotifyName() const override { return Name; }
    void SelectItem(const QString &) override {}

    QString Name;
    QStringList Published;
};

// A scratch documents folder with the collector, the hub and a fixed envelope date; shown
// messages are recorded, questions answered with pAnswer, and a fatal message does not quit.
class DefinitionsFolderTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pDocuments.isValid());
        // Saved before anything is replaced, so TearDown can put every global back.
        pSaved = {gError, gAppFolder, gNotifyListener};
        pAppFolder = std::make_unique<ScratchApplicationFolder>(pDocuments.path());
        gAppFolder = pAppFolder.get();
        gError = &pErrors;
        gNotifyListener = &pNotifier;
        QLocale::setDefault(QLocale::c());
        XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
        // Counts the quits instead of quitting, so a test can check that a fatal message would end
        // the application.
        Errors::SetQuitHandler([this](int) { ++pQuits; });
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            if (auto *question = qobject_cast<QueryOptionWindow *>(dialog)) {
                // The question text is read from the window's QueryDesc_ST child.
                pQuestions.append(question->findChild<QWidget *>(QStringLiteral("QueryDesc_ST"))->property("text").toString());
                // With a pAnswer of 0 no button is clicked. With N it clicks "ButtonN_PB", so 2
                // clicks "Button2_PB".
                if (pAnswer > 0)
                    question->findChild<QPushButton *>(QStringLiteral("Button%1_PB").arg(pAnswer))->click();
                return 0;
            }
            // Any other dialog is one that shows errors, so the messages collected at that moment
            // are recorded.
            if (auto list = gError->GetErrorList())
                pShown += list->GetMessages();
            return 0;
        });
    }
    void TearDown() override
    {
        // The listener is removed first so the hub holds no pointer to it once the fixture goes
        // away.
        if (pListening)
            pNotifier.RemoveListener(nullptr, &pListener);
        // The store is destroyed while the test's globals and handlers are still set, so anything
        // its destructor touches is still the test's.
        pStore.reset();
        DefinitionsFolder::SetControlWindowFactory({});
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
        pErrors.Clear();
        XMLFileEnvelope::SetClock({});
        QLocale::setDefault(QLocale::system());
        gError = pSaved.error;
        gAppFolder = pSaved.appFolder;
        gNotifyListener = pSaved.notifier;
    }

    // pListener records the hub's lists of that name until the test ends.
    void Listen(const QString &name = DefinitionsFolder::kNotifyName)
    {
        pListener.Name = name;
        pNotifier.AddListener(nullptr, &pListener);
        pListening = true;
    }
    DefinitionsFolder &Store()
    {
        if (!pStore)
            pStore = std::make_unique<DefinitionsFolder>();
        return *pStore;
    }
    QString Folder() const { return pDocuments.filePath(QStringLiteral("Definitions")); }
    QString InFolder(const QString &name) const { return QDir(Folder()).filePath(name); }
    static void WriteBytes(const QString &path, const QByteArray &bytes)
    {
        // Parent folders are made first, so a path can be written after its folder has been
        // removed.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    static QByteArray ReadBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList Entries() const
    {
        // Lists hidden entries and folders as well as files. sort() is case-sensitive, so
        // upper-case names come first.
        QStringList names = QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
        names.sort();
        return names;
    }
    static QStringList Sorted(const QString &list)
    {
        // Empty parts are skipped, so an empty list gives no names instead of one empty name.
        QStringList names = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
        names.sort();
        return names;
    }

    QTemporaryDir pDocuments;
    std::unique_ptr<ScratchApplicationFolder> pAppFolder;
    Errors pErrors;
    UpdateNotifier pNotifier;
    RecordingListener pListener;
    bool pListening = false;
    std::unique_ptr<DefinitionsFolder> pStore;
    QStringList pShown;
    QStringList pQuestions;
    int pAnswer = 0;
    int pQuits = 0;

private:
    struct {
        Errors *error;
        ApplicationFolder *appFolder;
        UpdateNotifier *notifier;
    } pSaved{};
};
