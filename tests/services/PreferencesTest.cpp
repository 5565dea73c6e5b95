/*
 * Exercises the preferences store through its public calls against the real preferences folder.
 * The error dialog, quit handler, file-envelope clock and secret store are replaced by fakes set
 * up in the fixture. Each test constructs Preferences, which reads the preferences and page-setup
 * files, then changes entries with SetPreference and calls Save or SavePreferences. It then checks
 * the files on disk, the messages the fake dialog collected, the fake secret store's counters and
 * the globals that follow saved values. The fixture puts its own error, file and string services
 * in place and gives the hooks back in TearDown, so tests do not see each other's files or
 * handlers.
 */
#include "BuildInfo.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/SecretStore.h"
#include "platform/SystemFolders.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QPrinter>
#include <QScopedValueRollback>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The secret store as the preferences see it: a map, and a switch for "no service answers".
struct FakeSecrets {
    // Key to secret: what an accepted write leaves behind and what a read returns.
    QHash<QString, QString> stored;
    // When false, every callback reports failure: writes store nothing, reads yield an empty
    // string, removals leave the map as it is.
    bool answering = true;
    // Counts read calls whether or not the service answers, so a test can prove the store is not
    // consulted at start-up.
    int reads = 0;
    // Counts removal calls even while the service is silent; a test expects zero after a session
    // without a service.
    int removals = 0;
};

// Fixture shared by every test: it installs the fakes, points the global services at its own
// instances and empties the preferences folder before and after each test.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixed C locale so number formatting in the written files does not depend on the machine,
        // which the byte-for-byte golden comparison needs.
        QLocale::setDefault(QLocale::c());
        // A fixed clock makes any timestamp the envelope writes the same on every run, again for
        // the golden comparison.
        XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
        // Every dialog is answered at once with 0 instead of being shown; the messages in the
        // pending error list at that moment are appended to pShown, which is how tests see what
        // the user would have been shown.
        DialogSeam::SetAnswerer([this](QDialog *) {
            // No list exists when nothing was queued; then nothing is recorded.
            if (auto list = gError->GetErrorList())
                pShown += list->GetMessages();
            return 0;
        });
        // A quit handler that does nothing keeps an error report asking to quit from ending the
        // test run.
        Errors::SetQuitHandler([](int) {});
        // The three callbacks, in the order write, read, remove, send all secret traffic to
        // pSecrets instead of the platform store.
        Preferences::SetSecretAccess({
            [this](const QString &key, const QString &secret) {
                // A silent service refuses the write; the password tests expect the preferences
                // then to keep the password in the file.
                if (!pSecrets.answering)
                    return false;
                pSecrets.stored.insert(key, secret);
                return true;
            },
            [this](const QString &key, QString &secret) {
                // Counted before anything else, so even a read that fails shows up.
                ++pSecrets.reads;
                // The out value is set on every call, empty when the service is silent; the return
                // is true only for a key actually stored, so a stored empty secret still counts as
                // found.
                secret = pSecrets.answering ? pSecrets.stored.value(key) : QString();
                return pSecrets.answering && pSecrets.stored.contains(key);
            },
            [this](const QString &key) {
                // Counted before the answering check, so an attempted removal is visible even when
                // nothing is removed.
                ++pSecrets.removals;
                if (pSecrets.answering)
                    pSecrets.stored.remove(key);
                return pSecrets.answering;
            },
        });
        // The folder comes from the platform layer and may not exist yet on a fresh machine, hence
        // the mkpath.
        pFolder = SystemFolders::Preferences();
        QDir().mkpath(pFolder);
        // Clearing at start as well as at the end means a file left by an aborted earlier run
        // cannot change this test's starting state.
        clearFolder();
    }

    void TearDown() override
    {
        // Removes what the test wrote, including folders tests create where files are expected.
        clearFolder();
        // Empty handlers give the hooks back, so code after the test uses the real services again.
        Preferences::SetSecretAccess({});
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
        XMLFileEnvelope::SetClock({});
        // Puts back the system locale replaced in SetUp.
        QLocale::setDefault(QLocale::system());
    }

    // Removes only entries whose names start with the program's prefix, so other files in the
    // shared preferences folder survive.
    void clearFolder()
    {
        // System is in the filter so broken links and special files are listed and removed too.
        const QFileInfoList items = QDir(pFolder).entryInfoList({"Tillerby *"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        for (const QFileInfo &item : items) {
            // Real folders are removed with their contents; a symlink to a folder is removed as a
            // link only, so its target outside the folder is not touched.
            if (item.isDir() && !item.isSymLink())
                QDir(item.filePath()).removeRecursively();
            else
                QFile::remove(item.filePath());
        }
    }

    // Path of the main preferences file inside the folder.
    QString prefsPath() const { return pFolder + "/Tillerby Preferences.plist"; }
    // Path of the page-setup file, written beside the preferences file.
    QString printerPath() const { return pFolder + "/Tillerby Printer.plist"; }

    // Returns an empty array when the file is missing or cannot be opened, so missing and empty
    // read alike; tests use QFileInfo::exists where that difference matters.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Replaces the file's contents; an ASSERT in a void helper ends only this helper on failure,
    // and the calling test then goes on.
    static void writeAll(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // Puts the build's short version in place of the @VERSION@ marker, so the fixture need not
    // hold a version and the comparison can still be byte for byte.
    static QByteArray golden(const QString &fixture)
    {
        return TestSupport::ReadFixture(fixture).replace("@VERSION@", BuildInfo::kShortVersion);
    }

    // Set in SetUp from the platform's preferences folder; every path helper builds on it.
    QString pFolder;
    // Every message the fake dialog was handed, in order; tests clear it between phases.
    QStringList pShown;
    // The state the secret callbacks read and write; tests flip answering and read the counters.
    FakeSecrets pSecrets;
    // The test's own services in place of the program's for the test (the separator table the
    // store looks its separators up in is the test program's), the program's given back after it.
    Errors pErrors;
    FileHandler pFiles;
    StringHandler pStrings;
    // Each rollback sets the global to the fixture's instance when the fixture is built and puts
    // the previous pointer back when it is destroyed; members are built in declaration order, so
    // pErrors, pFiles and pStrings exist before their pointers are published.
    QScopedValueRollback<Errors *> pErrorsInPlace{gError, &pErrors};
    QScopedValueRollback<FileHandler *> pFilesInPlace{gFileHandler, &pFiles};
    QScopedValueRollback<StringHandler *> pStringsInPlace{gStringHandler, &pStrings};
};

}

// On a first start no file exists, so every entry comes from the defaults table and nothing is
// written until Save; Save then writes a preferences file matching the golden fixture and a
// page-setup file.
TEST_F(PreferencesTest, FreshStartWritesTheFortyDefaultsByteForByte)
{
    Preferences preferences;
    EXPECT_EQ(Preferences::Defaults().size(), 46);
    EXPECT_EQ(preferences.GetPreferencesFile(), prefsPath());
    EXPECT_TRUE(preferences.GetPreference("SMTPHost").isEmpty());
    EXPECT_EQ(preferences.GetPreference("emailserverTIMEOUT"), QStringLiteral("30"));
    // Construction alone writes nothing.
    EXPECT_FALSE(QFileInfo::exists(prefsPath()));

    preferences.Save();
    const QByteArray written = readAll(prefsPath());
    EXPECT_EQ(written, golden("app/preferences-defaults.plist"));
    EXPECT_EQ(written.count("<![CDATA["), 40);
    // The page-setup file holds the UTF-8 of PageSetupText for the current layout.
    EXPECT_EQ(readAll(printerPath()), Preferences::PageSetupText(preferences.GetPrinterSetup()).toUtf8());
    // A clean start shows no dialog.
    EXPECT_TRUE(pShown.isEmpty());
}

// Setting an entry to a value it already holds does not mark the store, so Save leaves the
// preferences file unwritten; the page-setup file is written on the first Save after each
// construction and not again.
TEST_F(PreferencesTest, OnlyRealChangesMarkTheStore)
{
    {
        Preferences preferences;
        preferences.Save();
    }
    Preferences preferences;
    // Both files are removed so the following Saves show which file each one writes.
    ASSERT_TRUE(QFile::remove(prefsPath()));
    ASSERT_TRUE(QFile::remove(printerPath()));

    // The page setup is written once after every start, whatever happened.
    preferences.SetPreference("DisplayWarnings", "TRUE");
    // Empty is already the host's value, so this is no change either.
    preferences.SetPreference("SMTPHost", "");
    preferences.Save();
    EXPECT_FALSE(QFileInfo::exists(prefsPath()));
    EXPECT_TRUE(QFileInfo::exists(printerPath()));
    // The stored value keeps its earlier lower case, showing TRUE was taken as no change; the key
    // itself is matched without regard to case.
    EXPECT_EQ(preferences.GetPreference("displaywarnings"), QStringLiteral("true"));

    // A second Save in the same session writes neither file.
    ASSERT_TRUE(QFile::remove(printerPath()));
    preferences.Save();
    EXPECT_FALSE(QFileInfo::exists(prefsPath()));
    EXPECT_FALSE(QFileInfo::exists(printerPath()));

    // A real change writes the preferences file but does not bring back the page-setup file.
    preferences.SetPreference("SMTPHost", "mail.example.com");
    preferences.Save();
    EXPECT_TRUE(readAll(prefsPath()).contains("<SMTPHost><![CDATA[mail.example.com]]></SMTPHost>"));
    EXPECT_FALSE(QFileInfo::exists(printerPath()));
}

// For the password, host, account and stored-folder entries a change of case alone is a change,
// and the second value is kept; for the AM/PM and font entries a value differing only in case is
// ignored, and the first stays.
TEST_F(PreferencesTest, CaseOfMailServerEntriesAndStoredFoldersCounts)
{
    Preferences preferences;
    const struct {
        const char *key, *first, *second, *expected;
    } cases[] = {
        {"SMTPPassword", "Secret", "secret", "secret"},
        {"SMTPHost", "Mail.Example.com", "mail.example.com", "mail.example.com"},
        {"SMTPAccount", "Office", "office", "office"},
        {"EudoraClassicFolder", "TWFpbAkvbWFpbA==", "tWFpbAkvbWFpbA==", "tWFpbAkvbWFpbA=="},
        {"ScheduleStartAmPm", "PM", "pm", "PM"},
        {"EmailFontName", "Courier", "COURIER", "Courier"},
    };
    for (const auto &c : cases) {
        preferences.SetPreference(c.key, c.first);
        preferences.SetPreference(c.key, c.second);
        EXPECT_EQ(preferences.GetPreference(c.key), QString::fromLatin1(c.expected)) << c.key;
    }
}

// A hand-written file with deeper nesting, an empty element, white space and an unknown key is
// read element by element: the element names become keys matched without regard to case, and
// unknown keys are kept and written back.
TEST_F(PreferencesTest, ReadsAnyWellFormedFileAndKeepsUnknownKeys)
{
    writeAll(prefsPath(), TestSupport::ReadFixture("app/preferences-custom.plist"));
    {
        Preferences preferences;
        EXPECT_TRUE(pShown.isEmpty());
        const struct {
            const char *key, *value;
        } expected[] = {
            {"SMTPHost", "smtp.example.com"},
            {"SMTPPort", "587"},
            {"EmailFontName", "System"},        // empty element: the default stays
            {"ScheduleStartMode", "  At Time\n"}, // white space inside the element is the value
            {"FilesProcessReportDays", "7"},     // nested deeper, still a key
            {"DataExtractionSeparator", "Comma"}, // element name spelt in another case
            {"LegacyOption", "kept"},
            {"SQLSELECTTemplate", "SELECT * FROM t WHERE a < 3 && b > 1"},
        };
        for (const auto &e : expected)
            EXPECT_EQ(preferences.GetPreference(e.key), QString::fromUtf8(e.value)) << e.key;
        // The data extraction separator global is set on load from the stored name, Comma giving a
        // comma.
        EXPECT_EQ(gDEDelimiter, QStringLiteral(","));

        // Nothing changed: nothing is written.
        const QByteArray before = readAll(prefsPath());
        // Reading a file does not mark the store, so SavePreferences leaves the file's bytes as
        // they were.
        preferences.SavePreferences();
        EXPECT_EQ(readAll(prefsPath()), before);

        // One real change rewrites the whole file, the unknown key included.
        preferences.SetPreference("SMTPPort", "465");
        preferences.SavePreferences();
    }
    const QByteArray rewritten = readAll(prefsPath());
    EXPECT_TRUE(rewritten.contains("<LegacyOption><![CDATA[kept]]></LegacyOption>"));
    EXPECT_TRUE(rewritten.contains("<SMTPPort><![CDATA[465]]></SMTPPort>"));
    // A fresh read shows that the markup characters in the SQL text and the leading and trailing
    // white space survive a write and a read.
    Preferences again;
    EXPECT_EQ(again.GetPreference("SQLSELECTTemplate"), QStringLiteral("SELECT * FROM t WHERE a < 3 && b > 1"));
    EXPECT_EQ(again.GetPreference("ScheduleStartMode"), QStringLiteral("  At Time\n"));
}

TEST_F(PreferencesTest, ValuesThatCouldBreakTheFileSurviveARestart)
{
    // Holds a CDATA terminator, a lone and a paired carriage return and two control characters,
    // each of which the writer must encode so the file stays well formed and reads back identical.
    const QString awkward = QString("a]]>b\rc\r\nd") + QChar(29) + "e" + QChar(1);
    {
        Preferences preferences;
        preferences.SetPreference("SQLUPDATETemplate", awkward);
        preferences.Save();
    }
    Preferences again;
    // No read error is reported for the file just written.
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_EQ(again.GetPreference("SQLUPDATETemplate"), awkward);
}

// When parsing fails part-way, the entries read before the fault are kept and the rest take
// defaults. Two messages are shown, one for the failure and one for where the file was kept, and
// the bad file is moved aside under an (unreadable) name.
TEST_F(PreferencesTest, InvalidXMLIsKeptAsideAndWhatWasReadBeforeTheFaultStays)
{
    const QByteArray broken = TestSupport::ReadFixture("app/preferences-invalid.plist");
    writeAll(prefsPath(), broken);
    {
        Preferences preferences;
        ASSERT_EQ(pShown.size(), 2);
        // Messages are recorded as a number, a title and a text joined by semicolons, with the
        // file name in the text.
        EXPECT_EQ(pShown.at(0), QStringLiteral(
            "2;Unable to retrieve application preferences;Tillerby has been unable to retrieve all the preferences "
            "from the application's Preference file (Tillerby Preferences.plist) because  the file contains invalid "
            "XML.\r\rNB. The preferences read before the fault have been kept; the default preferences will be used "
            "for the rest."));
        EXPECT_TRUE(pShown.at(1).startsWith("2;Unreadable preference file kept;"));
        EXPECT_TRUE(pShown.at(1).contains("'Tillerby Preferences (unreadable).plist'"));

        // The original name is free after the move, and the kept copy is byte-identical to what
        // was written.
        EXPECT_FALSE(QFileInfo::exists(prefsPath()));
        EXPECT_EQ(readAll(pFolder + "/Tillerby Preferences (unreadable).plist"), broken);
        // Read before the fault: known and unknown keys alike; the broken element is not.
        EXPECT_EQ(preferences.GetPreference("SMTPPort"), QStringLiteral("2525"));
        EXPECT_EQ(preferences.GetPreference("LegacyOption"), QStringLiteral("early"));
        EXPECT_EQ(preferences.GetPreference("SMTPHost"), QString());
        EXPECT_EQ(preferences.GetPreference("IMAPPort"), QStringLiteral("143"));
        // A faulty read marks the store, so Save writes a fresh file holding the kept entries even
        // though nothing was set.
        preferences.Save();
        EXPECT_TRUE(readAll(prefsPath()).contains("<SMTPPort><![CDATA[2525]]></SMTPPort>"));
    }

    // A second unreadable file does not replace the one kept before.
    pShown.clear();
    // A second broken file gets another (unreadable …) name instead of overwriting the first copy.
    writeAll(prefsPath(), "not xml at all");
    Preferences preferences;
    EXPECT_EQ(readAll(pFolder + "/Tillerby Preferences (unreadable).plist"), broken);
    // The pattern needs a space after unreadable, so it skips the first copy's name and should
    // match only the new one.
    const QStringList kept = QDir(pFolder).entryList({"Tillerby Preferences (unreadable *).plist"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readAll(pFolder + "/" + kept.first()), QByteArray("not xml at all"));
}

// A file cut short (a full disk, a crash while it was written) keeps every setting before the cut.
TEST_F(PreferencesTest, ATruncatedFileKeepsTheSettingsBeforeTheCut)
{
    {
        Preferences preferences;
        preferences.SetPreference("AutoStartProcessing", "true");
        preferences.SetPreference("SMTPPort", "2525");
        preferences.SetPreference("FilesProcessReportDays", "7");
        preferences.Save();
    }
    const QByteArray whole = readAll(prefsPath());
    // The cut falls at the start of the FilesProcessReportDays element, after SMTPPort; the second
    // length stops 30 bytes further, inside the 33 bytes of that element's start tag and CDATA
    // opening, so neither read reaches its value.
    const qsizetype cut = whole.indexOf("<FilesProcessReportDays>");
    // Guarantees SMTPPort lies wholly before the cut.
    ASSERT_GT(cut, whole.indexOf("<SMTPPort>"));
    for (const qsizetype length : {cut, cut + 30}) {
        SCOPED_TRACE(length);
        // Removes the copy kept aside in the previous round, so each round starts with only the
        // truncated file.
        QFile::remove(pFolder + "/Tillerby Preferences (unreadable).plist");
        writeAll(prefsPath(), whole.left(length));
        pShown.clear();
        Preferences preferences;
        EXPECT_EQ(preferences.GetPreference("AutoStartProcessing"), QStringLiteral("true"));
        EXPECT_EQ(preferences.GetPreference("SMTPPort"), QStringLiteral("2525"));
        // Never is the default, expected because the value was cut off.
        EXPECT_EQ(preferences.GetPreference("FilesProcessReportDays"), QStringLiteral("Never"));
        ASSERT_FALSE(pShown.isEmpty());
        EXPECT_TRUE(pShown.at(0).contains("read before the fault have been kept")) << pShown.at(0).toStdString();
    }
}

// A folder at the file's path makes reading fail. The message then names the file without the
// invalid-XML wording, the folder is moved aside under the unreadable name with its contents, and
// the defaults apply.
TEST_F(PreferencesTest, FileThatCannotBeReadIsReportedAndKept)
{
    // A folder where the file should be: reading it fails.
    ASSERT_TRUE(QDir().mkpath(prefsPath() + "/inside"));
    Preferences preferences;
    ASSERT_EQ(pShown.size(), 2);
    EXPECT_TRUE(pShown.at(0).startsWith(
        "2;Unable to retrieve application preferences;Tillerby has been unable to retrieve the preferences from the "
        "application's Preference file (Tillerby Preferences.plist) because "));
    EXPECT_FALSE(pShown.at(0).contains("invalid XML"));
    EXPECT_TRUE(QFileInfo(pFolder + "/Tillerby Preferences (unreadable).plist/inside").isDir());
    // 25 is the default port.
    EXPECT_EQ(preferences.GetPreference("SMTPPort"), QStringLiteral("25"));
}

// The preferences file reads, but the page-setup path is a folder: only the printer file is
// reported and moved aside, the default layout stays valid, and the next Save writes a proper
// page-setup file.
TEST_F(PreferencesTest, PageSetupFileThatCannotBeReadIsKeptAndTheDefaultUsed)
{
    writeAll(prefsPath(), "<Preferences><SMTPPort>2525</SMTPPort></Preferences>");
    ASSERT_TRUE(QDir().mkpath(printerPath() + "/inside"));
    Preferences preferences;
    ASSERT_EQ(pShown.size(), 2);
    EXPECT_TRUE(pShown.at(0).startsWith("2;Unable to retrieve application preferences;") );
    EXPECT_TRUE(pShown.at(0).contains("(Tillerby Printer.plist) because "));
    EXPECT_TRUE(pShown.at(1).contains("'Tillerby Printer (unreadable).plist'"));
    EXPECT_TRUE(QFileInfo(pFolder + "/Tillerby Printer (unreadable).plist/inside").isDir());
    EXPECT_EQ(preferences.GetPreference("SMTPPort"), QStringLiteral("2525"));
    EXPECT_TRUE(preferences.GetPrinterSetup().isValid());
    preferences.Save();
    EXPECT_EQ(readAll(printerPath()), Preferences::PageSetupText(preferences.GetPrinterSetup()).toUtf8());
}

// A failed write reports the error, keeps the change pending and leaves the globals derived from
// saved values as they were; the next successful SavePreferences writes the kept change and only
// then updates the globals.
TEST_F(PreferencesTest, FailedWriteKeepsTheChangeAndTheOldGlobals)
{
    Preferences preferences;
    // A carriage return is the data separator on a fresh start.
    EXPECT_EQ(gDEDelimiter, QStringLiteral("\r"));
    preferences.SetPreference("DataExtractionSeparator", "Comma");
    // A folder at the file's path makes the write fail.
    ASSERT_TRUE(QDir().mkpath(prefsPath() + "/inside"));
    preferences.SavePreferences();
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().startsWith(
        "2;Unable to write the application preferences;Tillerby has been unable to write the preference file "
        "(Tillerby Preferences.plist) because "));
    EXPECT_TRUE(pShown.first().endsWith(". \r\rNB. Any changes you may have made will not have been saved. "));
    EXPECT_EQ(gDEDelimiter, QStringLiteral("\r"));

    // With the folder gone, the same pending change is written without being set again.
    ASSERT_TRUE(QDir(prefsPath()).removeRecursively());
    preferences.SavePreferences();
    EXPECT_EQ(gDEDelimiter, QStringLiteral(","));
    EXPECT_TRUE(readAll(prefsPath()).contains("<DataExtractionSeparator><![CDATA[Comma]]>"));
}

TEST_F(PreferencesTest, DependantGlobalsFollowTheSavedPreferences)
{
    Preferences preferences;
    EXPECT_EQ(gDEDelimiter, QStringLiteral("\r"));
    EXPECT_EQ(gSFDelimiter, QStringLiteral("\r"));
    EXPECT_FALSE(gForegroundProcessing);
    EXPECT_TRUE(gFilterTabs);
    EXPECT_TRUE(gEudoraFolder.isEmpty());

    // Stored folder entries hold the descriptor encoded by the string handler: a display name, a
    // tab, then the path.
    const QString encoded = gStringHandler->EncryptBase64(QStringLiteral("Eudora Folder\t/Users/me/Eudora Folder"));
    const struct {
        const char *dataSeparator, *subFieldSeparator, *background, *filterTabs;
        QString eudora;
        QString expectedDE, expectedSF;
        bool foreground, filter;
        QString expectedEudora;
    } cases[] = {
        {"Back Slash", "fm subfield", "FALSE", "false", encoded, "\\", QString(QChar(29)), true, false,
         "/Users/me/Eudora Folder"},
        {"Semicolon", "Bar", "true", "True", gStringHandler->EncryptBase64(QStringLiteral("no tab here")), ";", "|",
         false, true, QString()},
        {"Unknown", "", "no", "yes", gStringHandler->EncryptBase64(QStringLiteral("Name only\t")), " ", " ", false,
         false, QString()},
    };
    for (const auto &c : cases) {
        preferences.SetPreference("DataExtractionSeparator", c.dataSeparator);
        preferences.SetPreference("SubFieldSeparator", c.subFieldSeparator);
        preferences.SetPreference("ProcessingInBackground", c.background);
        preferences.SetPreference("FilterOutAllTabs", c.filterTabs);
        preferences.SetPreference("EudoraClassicFolder", c.eudora);
        preferences.SetPreference("EudoraClassicPartsFolder", c.eudora);
        preferences.SavePreferences();
        EXPECT_EQ(gDEDelimiter, c.expectedDE) << c.dataSeparator;
        EXPECT_EQ(gSFDelimiter, c.expectedSF) << c.subFieldSeparator;
        EXPECT_EQ(gForegroundProcessing, c.foreground) << c.background;
        EXPECT_EQ(gFilterTabs, c.filter) << c.filterTabs;
        EXPECT_EQ(gEudoraFolder, c.expectedEudora);
        EXPECT_EQ(gEudoraPartsFolder, c.expectedEudora);
        // The attachments entry is never set in this loop, so its global stays empty.
        EXPECT_TRUE(gEudoraAttachmentsFolder.isEmpty());
    }

    // Between saves the globals keep their values.
    preferences.SetPreference("DataExtractionSeparator", "Tilde");
    // SetPreference alone does not touch the globals; the space is still the value from the last
    // saved case.
    EXPECT_EQ(gDEDelimiter, QStringLiteral(" "));
}

// The three folders are read as the file label reads its descriptor: a folder the label could
// not find, or a place that is no absolute or home path, is no folder (never one relative to
// the working folder).
TEST_F(PreferencesTest, EudoraFoldersAreResolvedLikeTheFileLabel)
{
    // Home-relative descriptors expand to this folder, so the expectations are built from it.
    const QString home = SystemFolders::UserHome();
    const struct {
        QString descriptor;
        QString folder;
    } cases[] = {
        {"Eudora Folder\t/Users/me/Eudora Folder", "/Users/me/Eudora Folder"},
        {"Eudora Folder\t/Users/me/../me/Eudora Folder/", "/Users/me/Eudora Folder"},
        {"Eudora Folder\t~/Eudora Folder", home + "/Eudora Folder"},
        {"Attachments\t~/Mail/./Attach", home + "/Mail/Attach"},
        {"Eudora Folder\t??\\/|/\\/??", QString()},
        {"Eudora Folder\tEudora Folder", QString()},
        {"Eudora Folder\t./Eudora Folder", QString()},
        {"Eudora Folder\t~Eudora", QString()},
        {"Eudora Folder\t", QString()},
        {"Eudora Folder", QString()},
        {"", QString()},
    };
    Preferences preferences;
    for (const auto &c : cases) {
        // An empty descriptor is stored as an empty entry, not as the encoding of an empty string.
        const QString stored = c.descriptor.isEmpty() ? QString() : gStringHandler->EncryptBase64(c.descriptor);
        for (const char *key : {"EudoraClassicFolder", "EudoraClassicAttachmentsFolder", "EudoraClassicPartsFolder"})
            preferences.SetPreference(key, stored);
        preferences.SavePreferences();
        // Compared as std::string so a failure prints both paths readably.
        EXPECT_EQ(gEudoraFolder.toStdString(), c.folder.toStdString()) << c.descriptor.toStdString();
        EXPECT_EQ(gEudoraAttachmentsFolder.toStdString(), c.folder.toStdString()) << c.descriptor.toStdString();
        EXPECT_EQ(gEudoraPartsFolder.toStdString(), c.folder.toStdString()) << c.descriptor.toStdString();
    }
}

// While a service answers, Save puts the password in the secret store and writes an empty element
// in its place. A start with a silent service shows an empty password but must not remove the
// stored one, even when another entry is saved. Only clearing the entry on purpose removes it.
TEST_F(PreferencesTest, PasswordGoesToTheSecretStoreAndTheFileKeepsAnEmptyKey)
{
    {
        Preferences preferences;
        preferences.SetPreference("SMTPPassword", "s3cret]]>");
        preferences.Save();
    }
    EXPECT_EQ(pSecrets.stored.value("SMTPPassword"), QStringLiteral("s3cret]]>"));
    // The CDATA terminator in the password never reaches the file.
    EXPECT_TRUE(readAll(prefsPath()).contains("<SMTPPassword><![CDATA[]]></SMTPPassword>"));
    EXPECT_FALSE(readAll(prefsPath()).contains("s3cret"));
    {
        Preferences preferences;
        EXPECT_EQ(preferences.GetPreference("SMTPPassword"), QStringLiteral("s3cret]]>"));

        // A secret service that does not answer at start must not cost the stored password.
        pSecrets.answering = false;
    }
    {
        Preferences preferences;
        EXPECT_TRUE(preferences.GetPreference("SMTPPassword").isEmpty());
        preferences.SetPreference("SMTPHost", "smtp.example.com");
        preferences.Save();
    }
    // No removal was even attempted while the service was silent.
    EXPECT_EQ(pSecrets.removals, 0);
    pSecrets.answering = true;
    {
        Preferences preferences;
        EXPECT_EQ(preferences.GetPreference("SMTPPassword"), QStringLiteral("s3cret]]>"));
        // Clearing it on purpose removes it.
        preferences.SetPreference("SMTPPassword", "");
        preferences.Save();
    }
    EXPECT_FALSE(pSecrets.stored.contains("SMTPPassword"));
}

// Read at start-up, the store could raise a locked keyring's prompt before it is known whether
// anybody is at the screen to answer it.
TEST_F(PreferencesTest, TheSecretStoreIsAskedOnlyOnceThePasswordIsNeeded)
{
    pSecrets.stored.insert(QStringLiteral("SMTPPassword"), QStringLiteral("s3cret"));
    Preferences preferences;
    preferences.SetPreference("SMTPHost", "smtp.example.com");
    EXPECT_EQ(pSecrets.reads, 0);
    EXPECT_EQ(preferences.GetPreference("smtppassword"), QStringLiteral("s3cret"));
    EXPECT_EQ(preferences.GetPreference("SMTPPassword"), QStringLiteral("s3cret"));
    EXPECT_EQ(pSecrets.reads, 1);
}

TEST_F(PreferencesTest, WithoutASecretServiceThePasswordStaysInAnOwnerOnlyFile)
{
    pSecrets.answering = false;
    {
        Preferences preferences;
        preferences.SetPreference("SMTPPassword", "plain pw");
        preferences.Save();
    }
    EXPECT_TRUE(readAll(prefsPath()).contains("<SMTPPassword><![CDATA[plain pw]]></SMTPPassword>"));
    // The file holding a plain password is expected to have no group or other read or write bits.
    const QFile::Permissions permissions = QFileInfo(prefsPath()).permissions();
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));

    Preferences preferences;
    EXPECT_EQ(preferences.GetPreference("SMTPPassword"), QStringLiteral("plain pw"));
    // Once a service answers, the next save moves the password there.
    pSecrets.answering = true;
    preferences.SetPreference("SMTPPort", "2525");
    preferences.Save();
    EXPECT_EQ(pSecrets.stored.value("SMTPPassword"), QStringLiteral("plain pw"));
    EXPECT_TRUE(readAll(prefsPath()).contains("<SMTPPassword><![CDATA[]]></SMTPPassword>"));
}

// With the hooks cleared the real platform store is used. The test first checks that no password
// is already stored under the key, then accepts either outcome: in the store and absent from the
// file, or in the file with no group or other read bits.
TEST_F(PreferencesTest, PasswordThroughTheSystemSecretStore)
{
    Preferences::SetSecretAccess({});
    QString found;
    SecretStore::Read("SMTPPassword", found);
    ASSERT_TRUE(found.isEmpty()) << "a password from elsewhere is in the secret store";
    {
        Preferences preferences;
        preferences.SetPreference("SMTPPassword", "system pw");
        preferences.Save();
    }
    const QByteArray file = readAll(prefsPath());
    Preferences preferences;
    EXPECT_EQ(preferences.GetPreference("SMTPPassword"), QStringLiteral("system pw"));
    if (SecretStore::Read("SMTPPassword", found)) {
        EXPECT_EQ(found, QStringLiteral("system pw"));
        EXPECT_FALSE(file.contains("system pw"));
    } else {
        EXPECT_TRUE(file.contains("system pw"));
        EXPECT_FALSE(QFileInfo(prefsPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther));
    }
    preferences.SetPreference("SMTPPassword", "");
    preferences.Save();
    // Clearing the entry removes it from the real store too, leaving it empty as the start of the
    // test required.
    EXPECT_FALSE(SecretStore::Read("SMTPPassword", found));
}

// The fake print answerer sets a Legal landscape layout in millimetres on every call but accepts
// only the first; the second call counts as a cancel.
TEST_F(PreferencesTest, PageSetupIsStoredAndReadBack)
{
    int asked = 0;
    DialogSeam::SetPrintAnswerer([&asked](const PrintRequest &request) {
        ++asked;
        EXPECT_EQ(request.kind, PrintRequest::Kind::PageSetup);
        request.printer->setPageLayout(QPageLayout(QPageSize(QPageSize::Legal), QPageLayout::Landscape,
                                                   QMarginsF(12, 18, 24, 30), QPageLayout::Millimeter));
        return asked == 1;
    });
    {
        Preferences preferences;
        preferences.Save();
        // Removed so the next Save shows whether the accepted dialog marks the page setup for
        // writing.
        ASSERT_TRUE(QFile::remove(printerPath()));

        preferences.SetPrinterSetUp();
        EXPECT_EQ(preferences.GetPrinterSetup().orientation(), QPageLayout::Landscape);
        preferences.Save();
        EXPECT_TRUE(QFileInfo::exists(printerPath()));
        ASSERT_TRUE(QFile::remove(printerPath()));

        // A cancelled dialog changes nothing and writes nothing.
        preferences.SetPrinterSetUp();
        preferences.Save();
        EXPECT_FALSE(QFileInfo::exists(printerPath()));
        // GetPrinterSetup gives a layout that can be changed in place; the file is then written by
        // hand from it, so the next start has a page-setup file to read.
        preferences.GetPrinterSetup().setOrientation(QPageLayout::Landscape);
        writeAll(printerPath(), Preferences::PageSetupText(preferences.GetPrinterSetup()).toUtf8());
    }
    Preferences preferences;
    // The layout read back carries the size, orientation, units and margins the accepted dialog
    // set.
    const QPageLayout &layout = preferences.GetPrinterSetup();
    EXPECT_EQ(layout.pageSize().id(), QPageSize::Legal);
    EXPECT_EQ(layout.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(layout.units(), QPageLayout::Millimeter);
    EXPECT_EQ(layout.margins(), QMarginsF(12, 18, 24, 30));
}

// PageSetupText and ReadPageSetupText round-trip a custom size with inch margins. Text that is
// empty, not key=value, has a negative width, names an unknown unit or gives three margins is
// refused, and the target layout is left unchanged.
TEST_F(PreferencesTest, PageSetupTextRoundTripsAndRefusesGarbage)
{
    const QPageLayout custom(QPageSize(QSizeF(100.5, 220), QPageSize::Millimeter), QPageLayout::Portrait,
                             QMarginsF(1, 2, 3, 4), QPageLayout::Inch);
    QPageLayout read;
    ASSERT_TRUE(Preferences::ReadPageSetupText(Preferences::PageSetupText(custom), read));
    EXPECT_TRUE(read.pageSize().isEquivalentTo(custom.pageSize()));
    EXPECT_EQ(read.margins(), custom.margins());
    EXPECT_EQ(read.units(), QPageLayout::Inch);

    for (const char *garbage : {"", "hello", "Width=-1\nHeight=10\nSizeUnits=Point\nMarginUnits=Point\nMargins=0,0,0,0",
                                "Width=10\nHeight=10\nSizeUnits=Furlong\nMarginUnits=Point\nMargins=0,0,0,0",
                                "Width=10\nHeight=10\nSizeUnits=Point\nMarginUnits=Point\nMargins=0,0,0"}) {
        QPageLayout untouched = custom;
        EXPECT_FALSE(Preferences::ReadPageSetupText(garbage, untouched)) << garbage;
        EXPECT_TRUE(untouched.isEquivalentTo(custom));
    }

    // An unreadable page-setup text leaves the default page setup; the preferences still load.
    writeAll(printerPath(), "garbage");
    writeAll(prefsPath(), "<Preferences><SMTPPort>2525</SMTPPort></Preferences>");
    Preferences preferences;
    EXPECT_TRUE(preferences.GetPrinterSetup().isValid());
    EXPECT_EQ(preferences.GetPreference("SMTPPort"), QStringLiteral("2525"));
}

// Validate puts the first installed family in place of an unknown email font and returns the
// number of warnings shown; a font present under another case is left as written.
TEST_F(PreferencesTest, ValidateReplacesUnknownFontsAndWarns)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty()) << "the test needs at least one installed font";
    const QString unknown = QStringLiteral("No Such Font 4711");
    Preferences preferences;
    preferences.SetPreference("EmailFontName", unknown);
    preferences.SetPreference("ScriptFontName", families.first().toUpper());

    EXPECT_EQ(preferences.Validate(), 1);
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_EQ(pShown.first(), "1;Font name is unknown on this computer.;The font name (" + unknown
                                  + ") specified within the preferences cannot be located on this computer. The "
                                    "first available font (" + families.first() + ") has been used.");
    EXPECT_EQ(preferences.GetPreference("EmailFontName"), families.first());
    EXPECT_EQ(preferences.GetPreference("ScriptFontName"), families.first().toUpper());

    // With warnings off the font is still replaced, silently.
    gPreferences = &preferences;
    preferences.SetPreference("DisplayWarnings", "false");
    preferences.SetPreference("EmailFontName", unknown);
    pShown.clear();
    // Zero warnings are shown, yet the unknown font is still replaced.
    EXPECT_EQ(preferences.Validate(), 0);
    gPreferences = nullptr;
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_EQ(preferences.GetPreference("EmailFontName"), families.first());
}

TEST_F(PreferencesTest, FontNamesAreLookedUpWithoutRegardToCase)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    // Matching ignores case, so the lower-cased name of an installed family is found too.
    EXPECT_TRUE(UP::FontNameAvailable(families.last()));
    EXPECT_TRUE(UP::FontNameAvailable(families.last().toLower()));
    EXPECT_FALSE(UP::FontNameAvailable(QString()));
    EXPECT_FALSE(UP::FontNameAvailable("No Such Font 4711"));
    // Whether a family literally called System exists depends on the machine, so the expectation
    // is taken from the installed list.
    EXPECT_EQ(UP::FontNameAvailable("System"), families.contains("System", Qt::CaseInsensitive));
}

// ValidateSMTPParameters queues its messages in the error list without calling the dialog; a host
// of only spaces counts as undefined, like an empty port.
TEST_F(PreferencesTest, SMTPCheckLeavesMessagesWithoutShowingThem)
{
    Preferences preferences;
    preferences.SetPreference("SMTPHost", "   ");
    preferences.SetPreference("SMTPPort", "");
    preferences.ValidateSMTPParameters();
    EXPECT_TRUE(pShown.isEmpty());
    auto list = gError->GetErrorList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetMessages().size(), 2);
    EXPECT_TRUE(list->GetMessages().at(0).startsWith("2;SMTP host address has not been defined;Tillerby is unable"));
    EXPECT_TRUE(list->GetMessages().at(1).startsWith("2;SMTP port number has not been defined;Tillerby is unable"));
    // The list is cleared by hand here, so the valid round below can show that no new list is
    // created.
    gError->Clear();

    preferences.SetPreference("SMTPHost", "smtp.example.com");
    preferences.SetPreference("SMTPPort", "25");
    preferences.ValidateSMTPParameters();
    EXPECT_FALSE(gError->GetErrorList());
}
