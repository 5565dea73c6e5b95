/*
 * Keeps the application's settings as key/value strings, seeded from Defaults and read from a
 * preference file in the system preferences folder, with the page layout kept in a second file of
 * key=value lines. The constructor loads both files, and Save writes each one only while its
 * changed flag is set. RefreshDependantObjects copies derived values into globals after loading
 * and after each successful save. The SMTP password is kept in the platform's secret store: it is
 * fetched on its first GetPreference and, when the store refuses it at save, written into an
 * owner-only file instead. Files that cannot be read are renamed aside so that the next save does
 * not overwrite them.
 */
#include "services/Preferences.h"

#include "common/Globals.h"
#include "common/PrefXmlReader.h"
#include "common/XMLFileEnvelope.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/DialogSeam.h"
#include "platform/MacFile.h"
#include "platform/SecretStore.h"
#include "platform/SystemFolders.h"
#include "services/FileServices.h"
#include "services/StringHandler.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPrinter>
#include <QWidget>
#include <QRegularExpression>

namespace {

// Both names are joined to the system preferences folder in the constructor.
const QString kPreferencesFileName = QStringLiteral("Tillerby Preferences.plist");
const QString kPrinterFileName = QStringLiteral("Tillerby Printer.plist");
const QString kSMTPPassword = QStringLiteral("SMTPPassword");

// The templates with two '*' are always passed two arguments: the file name and a reason, or the
// two font names for kUnknownFont.
const QString kRetrieveFailed = QStringLiteral(
    "Unable to retrieve application preferences;+ has been unable to retrieve the preferences from the "
    "application's Preference file (*) because *.\r\rNB. The default preferences will be used.");
const QString kWriteFailed = QStringLiteral(
    "Unable to write the application preferences;+ has been unable to write the preference file (*) because *. "
    "\r\rNB. Any changes you may have made will not have been saved. ");
// A damaged file (cut short by a full disk or a crash) still holds the settings before the
// damage: they are kept, and only the rest falls back to the defaults.
const QString kPartlyRetrieved = QStringLiteral(
    "Unable to retrieve application preferences;+ has been unable to retrieve all the preferences from the "
    "application's Preference file (*) because *.\r\rNB. The preferences read before the fault have been kept; "
    "the default preferences will be used for the rest.");
// Passed as the reason after the file name and kSemiColon.
const QString kInvalidXML = QStringLiteral(" the file contains invalid XML");
const QString kFileKept = QStringLiteral(
    "Unreadable preference file kept;+ has renamed the preference file (*) that it was unable to read to '*', "
    "in the same folder, so that its contents are not lost when the preferences are next saved.");
const QString kFileNotKept = QStringLiteral(
    "Unable to keep the unreadable preference file;+ has been unable to rename the preference file (*) that it "
    "was unable to read because *.\r\rNB. The file will be replaced when the preferences are next saved.");
const QString kUnknownFont = QStringLiteral(
    "Font name is unknown on this computer.;The font name (*) specified within the preferences cannot be "
    "located on this computer. The first available font (*) has been used.");
const QString kNoSMTPHost = QStringLiteral(
    "SMTP host address has not been defined;+ is unable to send the specified notification email because the "
    "address of the SMTP email server has not been defined in the application preferences. You must firstly "
    "set this value before proceeding.");
const QString kNoSMTPPort = QStringLiteral(
    "SMTP port number has not been defined;+ is unable to send queued notification email because the port "
    "number of the SMTP email server has not been defined in the application preferences. You must firstly "
    "set this value before proceeding.");

// Values whose letter case carries meaning: what the user typed for the mail server (a password,
// an account, a host name as given) and Base64 of stored folders.
bool caseMatters(const QString &key)
{
    // Keys are matched in any case, so "smtphost" counts too. Setting "DisplayWarnings" to "TRUE"
    // over "true" is no change, while "Secret" over "secret" for SMTPPassword is stored.
    for (const char *name : {"SMTPPassword", "SMTPAccount", "SMTPHost", "EudoraClassicFolder",
                             "EudoraClassicAttachmentsFolder", "EudoraClassicPartsFolder"}) {
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Only "true" in some letter case counts; "yes", "1" or an empty value read as false.
bool isTrue(const QString &value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Messages show the bare file name, without its folder.
QString displayName(const QString &file)
{
    return QFileInfo(file).fileName();
}

// A single static instance serves every Preferences object; an unset member falls back to
// SecretStore.
Preferences::SecretAccess &secretAccess()
{
    static Preferences::SecretAccess access;
    return access;
}

Preferences::EditWindowFactory &editWindowFactory()
{
    static Preferences::EditWindowFactory factory;
    return factory;
}

// Each of these three wrappers checks its own injected function, so a test may replace Read, Write
// and Remove separately.
bool writeSecret(const QString &key, const QString &secret)
{
    return secretAccess().Write ? secretAccess().Write(key, secret) : SecretStore::Write(key, secret);
}

bool readSecret(const QString &key, QString &secret)
{
    return secretAccess().Read ? secretAccess().Read(key, secret) : SecretStore::Read(key, secret);
}

bool removeSecret(const QString &key)
{
    return secretAccess().Remove ? secretAccess().Remove(key) : SecretStore::Remove(key);
}

// Falls back to a private handler when no global one exists, so decoding still works in a tool or
// test.
StringHandler &stringHandler()
{
    if (gStringHandler)
        return *gStringHandler;
    static StringHandler own;
    return own;
}

// Display shows the message at once, unlike the Append used during loading; without gError nothing
// is shown.
void showMessage(const QString &messageTemplate, const QString &file, const QString &reason)
{
    if (gError)
        gError->Display(messageTemplate, 2, Errors::Arguments({file, reason}));
}

// The stored value is Base64 text split at its first tab; without a tab the result is an empty
// path.
QString eudoraFolder(const QString &stored)
{
    const QString descriptor = stringHandler().DecryptBase64(stored);
    const qsizetype tab = descriptor.indexOf(kTab);
    // The display name comes first, then the folder's save information; the marker of a folder
    // that was not found, or anything else that names no folder, leaves no folder.
    return tab < 0 ? QString() : MacFile::FolderItemFor(descriptor.mid(tab + 1));
}

// One table serves both directions: unitName writes these names into the printer file, and
// unitNamed reads them back.
const struct {
    QPageSize::Unit unit;
    const char *name;
} kUnitNames[] = {
    {QPageSize::Millimeter, "Millimeter"}, {QPageSize::Point, "Point"}, {QPageSize::Inch, "Inch"},
    {QPageSize::Pica, "Pica"},             {QPageSize::Didot, "Didot"}, {QPageSize::Cicero, "Cicero"},
};

// Any unit outside the table, such as QPageSize::DevicePixel, is written as "Point".
QString unitName(QPageSize::Unit unit)
{
    for (const auto &entry : kUnitNames) {
        if (entry.unit == unit)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("Point");
}

// Matches exactly, case included; on false, unit is left untouched.
bool unitNamed(const QString &name, QPageSize::Unit &unit)
{
    for (const auto &entry : kUnitNames) {
        if (name == QLatin1String(entry.name)) {
            unit = entry.unit;
            return true;
        }
    }
    return false;
}

QString number(qreal value)
{
    return QString::number(value, 'g', 10);
}

// The layout a fresh QPrinter starts with; it stays in use when the printer file is missing or
// unreadable.
QPageLayout defaultPageSetup()
{
    QPrinter printer;
    return printer.pageLayout();
}

}

Preferences::Preferences()
{
    // The error collector sits below this store: it learns here how to read the setting.
    Errors::SetWarningsSetting([] {
        // gPreferences is read on each call, so warnings show whenever no store exists; with a
        // store, only a "true" setting (any case) shows them.
        return !gPreferences
            || gPreferences->GetPreference(QStringLiteral("DisplayWarnings")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    });
    // Nothing of the secret store's is asked for before the file is read.
    pSecretLoaded = true;
    // Because pSecretLoaded was set just above, the GetPreference inside each SetPreference here
    // never reaches LoadSecret; LoadPreferences clears the flag at its end.
    SetPreferenceDefaults();
    // Left true unless the file loads cleanly, so a missing or damaged file is replaced by a full
    // set at the first Save.
    pPreferencesChanged = true;
    pPrinterSetup = defaultPageSetup();
    // LoadPrinterSetup never clears this flag, so the first Save always writes the printer file.
    pPrinterSetupChanged = true;
    const QString folder = SystemFolders::Preferences();
    pPreferencesFile = QDir(folder).filePath(kPreferencesFileName);
    LoadPreferences();
    pPrinterSetUpFile = QDir(folder).filePath(kPrinterFileName);
    LoadPrinterSetup();
    // Runs whatever the load outcome, so the globals always match the values now held.
    RefreshDependantObjects();
}

// SetPreferenceDefaults applies these pairs in this order, over whatever values are held.
const QList<std::pair<QString, QString>> &Preferences::Defaults()
{
    static const QList<std::pair<QString, QString>> defaults = {
        {"EmailFontName", "System"},
        {"EmailFontSize", "11"},
        {"ScriptFontName", "System"},
        {"ScriptFontSize", "11"},
        {"DisplayWarnings", "true"},
        {"AutoStartProcessing", "false"},
        {"ValidateBeforeEditing", "false"},
        {"CheckVersionOnLaunch", "false"},
        {"SMTPHost", ""},
        {"SMTPAccount", ""},
        {"SMTPPassword", ""},
        {"SMTPPort", "25"},
        {"POP3Port", "110"},
        {"POPSSLPort", "995"},
        {"IMAPPort", "143"},
        {"IMAPSSLPort", "993"},
        {"EmailServerTimeout", "30"},
        {"EudoraClassicFolder", ""},
        {"EudoraClassicAttachmentsFolder", ""},
        {"EudoraClassicPartsFolder", ""},
        {"ProcessingInBackground", "true"},
        {"DisplayProcessingReport", "false"},
        {"SendNotificationEmail", "false"},
        {"DisplayProcessingStatistics", "false"},
        {"NoOfMailboxEmailToDisplay", "50"},
        {"EmailSummaryMaxSize", "100 Kb"},
        {"FilterOutAllTabs", "true"},
        {"DataExtractionSeparator", "Return"},
        {"SubFieldSeparator", "Return"},
        {"ManualProcessing", "true"},
        {"RepeatedProcessingHours", "false"},
        {"RepeatedProcessingMinutes", "false"},
        {"RepeatedProcessingMinutesInterval", "30"},
        {"RepeatedProcessingHoursInterval", "1"},
        {"ScheduleStartMode", "Immediately"},
        {"ScheduleStartHour", "12"},
        {"ScheduleStartMinutes", "00"},
        {"ScheduleStartAmPm", "AM"},
        {"ScheduleRepeatMode", "Once"},
        {"ScheduleRepeatMinutes", "10"},
        {"FilesNotificationEmailDays", "Never"},
        {"FilesProcessReportDays", "Never"},
        {"SQLSELECTTemplate", "SELECT [columns] FROM [source] WHERE [conditions]"},
        {"SQLINSERTTemplate", "INSERT INTO [source] ([columns]) VALUES ([values])"},
        {"SQLUPDATETemplate", "UPDATE [source] SET [values] WHERE [conditions]"},
        {"SQLDELETETemplate", "DELETE FROM [source] WHERE [conditions]"},
    };
    return defaults;
}

// Takes effect for every later secret call of every instance, since the access object is static.
void Preferences::SetSecretAccess(SecretAccess access)
{
    secretAccess() = std::move(access);
}

// A key never set yields an empty string. The const_cast lets a const lookup trigger the lazy
// secret load.
QString Preferences::GetPreference(const QString &key) const
{
    // The SMTP password is asked of the secret store only when somebody needs it: at load it is
    // not known yet whether anybody is at the screen to answer a locked keyring's prompt.
    if (!pSecretLoaded && key.compare(kSMTPPassword, Qt::CaseInsensitive) == 0)
        const_cast<Preferences *>(this)->LoadSecret();
    return pPreferences.Lookup(key, QString());
}

void Preferences::SetPreference(const QString &key, const QString &value)
{
    const Qt::CaseSensitivity sensitivity = caseMatters(key) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // For the password key, GetPreference loads the secret first, so the new value is compared
    // with the stored secret and pSecretChanged is set only on a real change.
    if (GetPreference(key).compare(value, sensitivity) == 0)
        return;
    pPreferences.Value(key, value);
    pPreferencesChanged = true;
    if (key.compare(kSMTPPassword, Qt::CaseInsensitive) == 0)
        pSecretChanged = true;
}

// Only keys in Defaults are reset; any other key read from the file keeps its value.
void Preferences::SetPreferenceDefaults()
{
    for (const auto &[key, value] : Defaults())
        SetPreference(key, value);
}

// Lookup is used rather than GetPreference, so building the document never queries the secret
// store.
QString Preferences::SaveAsXML()
{
    XMLFileEnvelope document(QStringLiteral("Preferences"), QStringLiteral("Application Preferences"));
    const QStringList keys = pPreferences.Keys();
    for (const QString &key : keys) {
        QString value = pPreferences.Lookup(key, QString());
        // The password lives in the secret store; the file keeps the key with an empty value.
        if (!pSecretInFile && key.compare(kSMTPPassword, Qt::CaseInsensitive) == 0)
            value.clear();
        document.WriteValueElement(key, value);
    }
    return document.ToString();
}

void Preferences::SavePreferences()
{
    if (!pPreferencesChanged)
        return;

    // Loads the secret if it has not been read yet, so a stored password is written back rather
    // than taken as cleared.
    const QString password = GetPreference(kSMTPPassword);
    if (!password.isEmpty()) {
        // When the store refuses the password, pSecretInFile becomes true and the password goes
        // into the file, which is restricted to its owner before and after the write.
        pSecretInFile = !writeSecret(kSMTPPassword, password);
    } else {
        // Only a password cleared in this run is removed: one that could not be read at start
        // (a secret service that did not answer) must survive.
        if (pSecretChanged)
            removeSecret(kSMTPPassword);
        pSecretInFile = false;
    }

    // On a failed write both changed flags stay set, so the next Save tries again; the globals are
    // not refreshed.
    try {
        const QString text = SaveAsXML();
        if (pSecretInFile)
            PrepareOwnerOnlyFile();
        FileServices().WriteFile(pPreferencesFile, text);
        if (pSecretInFile)
            SecretStore::RestrictToOwner(pPreferencesFile);
    } catch (const FileIOException &error) {
        showMessage(kWriteFailed, error.GetFileName(), error.GetReason());
        return;
    }
    RefreshDependantObjects();
    pPreferencesChanged = false;
    pSecretChanged = false;
}

// If creating the new file fails, nothing is written, but RestrictToOwner is still applied to the
// path.
void Preferences::PrepareOwnerOnlyFile()
{
    // The replacing write keeps the permissions of the file it replaces, so the file is made
    // owner-only before the password goes in. A new file starts as an empty, valid document.
    if (!QFileInfo::exists(pPreferencesFile)) {
        QFile file(pPreferencesFile);
        if (file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner))
            file.write("<Preferences/>\n");
    }
    SecretStore::RestrictToOwner(pPreferencesFile);
}

// A missing file leaves the defaults in place and the changed flag set. A clean read clears the
// flag, and the two failures below keep the bad file aside.
void Preferences::LoadPreferences()
{
    if (QFileInfo::exists(pPreferencesFile)) {
        try {
            ReadAsXML();
            pPreferencesChanged = false;
        } catch (const FileIOException &error) {
            if (gError)
                gError->Append(kRetrieveFailed, 2, Errors::Arguments({error.GetFileName(), error.GetReason()}));
            KeepUnreadableFile(pPreferencesFile);
            // ReadFile failed before any parsing, and the defaults are applied again;
            // pPreferencesChanged stays true, so the next Save writes a fresh file.
            SetPreferenceDefaults();
        } catch (const XmlReaderException &) {
            // The values parsed before the fault stay in pPreferences; the changed flag stays set,
            // so the next Save writes them together with the defaults for the rest.
            if (gError)
                gError->Append(kPartlyRetrieved, 2, displayName(pPreferencesFile) + kSemiColon + kInvalidXML);
            KeepUnreadableFile(pPreferencesFile);
        }
    }
    // From here on, the first GetPreference of the password calls LoadSecret.
    pSecretLoaded = false;
}

// The reader fills pPreferences directly, key by key over the defaults, so an exception mid-parse
// leaves the keys already read.
void Preferences::ReadAsXML()
{
    const QString text = FileServices().ReadFile(pPreferencesFile, kDefaultEncoding);
    PrefXmlReader reader;
    reader.Initialise(pPreferences);
    reader.Parse(text);
}

// The flag is set before GetPreference below, which would otherwise call LoadSecret again without
// end.
void Preferences::LoadSecret()
{
    pSecretLoaded = true;
    // A password found in the file was written there when no secret store took it.
    if (!GetPreference(kSMTPPassword).isEmpty())
        return;
    QString secret;
    // A failed or empty read leaves the value as it is. Value is used instead of SetPreference, so
    // the loaded secret does not mark the preferences as changed.
    if (readSecret(kSMTPPassword, secret) && !secret.isEmpty())
        pPreferences.Value(kSMTPPassword, secret);
}

// For "Name.plist" the kept name is "Name (unreadable).plist" in the same folder.
void Preferences::KeepUnreadableFile(const QString &file)
{
    const QFileInfo info(file);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QString kept = info.dir().filePath(stem + QStringLiteral(" (unreadable)") + suffix);
    // QFileInfo::exists is false for a link that points nowhere, so the isSymLink test keeps such
    // a link from being taken as free.
    if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink()) {
        // If the time-stamped name also exists, QFile::rename fails, since it never overwrites,
        // and kFileNotKept is shown instead.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
        kept = info.dir().filePath(stem + QStringLiteral(" (unreadable ") + stamp + QStringLiteral(")") + suffix);
    }
    QFile item(file);
    if (item.rename(kept)) {
        if (gError)
            gError->Display(kFileKept, 2, info.fileName() + kSemiColon + QFileInfo(kept).fileName());
    } else {
        // The reason is lower-cased to fit the "because *" wording of the template.
        showMessage(kFileNotKept, info.fileName(), item.errorString().toLower());
    }
}

// Only a read failure renames the file. A file that reads but does not parse makes
// ReadPageSetupText return false, which is not checked here, so the default layout stays.
void Preferences::LoadPrinterSetup()
{
    if (!QFileInfo::exists(pPrinterSetUpFile))
        return;
    try {
        ReadPageSetupText(FileServices().ReadFile(pPrinterSetUpFile, kDefaultEncoding), pPrinterSetup);
    } catch (const FileIOException &error) {
        if (gError)
            gError->Append(kRetrieveFailed, 2, Errors::Arguments({error.GetFileName(), error.GetReason()}));
        KeepUnreadableFile(pPrinterSetUpFile);
    }
}

// A failed write leaves pPrinterSetupChanged set, so the next Save retries.
void Preferences::SavePrinterSetup()
{
    if (!pPrinterSetupChanged)
        return;
    try {
        FileServices().WriteFile(pPrinterSetUpFile, PageSetupText(pPrinterSetup));
    } catch (const FileIOException &error) {
        showMessage(kWriteFailed, error.GetFileName(), error.GetReason());
        return;
    }
    pPrinterSetupChanged = false;
}

// The two saves are independent: a failed preferences write does not stop the printer file being
// written.
void Preferences::Save()
{
    SavePreferences();
    SavePrinterSetup();
}

// Edits made through this reference leave pPrinterSetupChanged as it is.
QPageLayout &Preferences::GetPrinterSetup()
{
    return pPrinterSetup;
}

// The dialog starts from the current layout; if it is cancelled, nothing changes.
void Preferences::SetPrinterSetUp()
{
    QPrinter printer;
    printer.setPageLayout(pPrinterSetup);
    if (DialogSeam::PageSetupDialog(&printer)) {
        pPrinterSetup = printer.pageLayout();
        pPrinterSetupChanged = true;
    }
}

void Preferences::RefreshDependantObjects()
{
    // A separator name not found in kCharDelimiters falls back to kSpace.
    gDEDelimiter = kCharDelimiters.Lookup(GetPreference(QStringLiteral("DataExtractionSeparator")), kSpace);
    gSFDelimiter = kCharDelimiters.Lookup(GetPreference(QStringLiteral("SubFieldSeparator")), kSpace);
    // Foreground processing is on only when the setting is "false" in some case; any other value,
    // empty included, means background.
    gForegroundProcessing = GetPreference(QStringLiteral("ProcessingInBackground")).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    gFilterTabs = isTrue(GetPreference(QStringLiteral("FilterOutAllTabs")));
    gEudoraFolder = eudoraFolder(GetPreference(QStringLiteral("EudoraClassicFolder")));
    gEudoraAttachmentsFolder = eudoraFolder(GetPreference(QStringLiteral("EudoraClassicAttachmentsFolder")));
    gEudoraPartsFolder = eudoraFolder(GetPreference(QStringLiteral("EudoraClassicPartsFolder")));
}

// A window that exists but is hidden counts as none.
bool Preferences::HasPreferenceWindow() const
{
    return pPreferenceWindow && pPreferenceWindow->isVisible();
}

void Preferences::SetEditWindowFactory(EditWindowFactory factory)
{
    editWindowFactory() = std::move(factory);
}

void Preferences::Edit(qint32 panel)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // SetPanel is invoked by name, so it must be an invokable member of the window the factory
    // returns.
    if (HasPreferenceWindow())
        QMetaObject::invokeMethod(pPreferenceWindow.data(), "SetPanel", Q_ARG(qint32, panel));
    else if (editWindowFactory())
        pPreferenceWindow = editWindowFactory()(this, panel);
    // With no visible window and no factory set, nothing is shown.
    if (pPreferenceWindow) {
        pPreferenceWindow->show();
        pPreferenceWindow->raise();
        pPreferenceWindow->activateWindow();
    }
    QApplication::restoreOverrideCursor();
}

// Each unknown font name is replaced by the first installed family, or by an empty name when
// QFontDatabase lists none.
qint32 Preferences::Validate()
{
    for (const QString &key : {QStringLiteral("EmailFontName"), QStringLiteral("ScriptFontName")}) {
        const QString name = GetPreference(key);
        if (UP::FontNameAvailable(name))
            continue;
        const QString first = QFontDatabase::families().value(0);
        SetPreference(key, first);
        if (gError)
            gError->Append(kUnknownFont, 1, name + kSemiColon + first);
    }
    // Without gError the replacements still happen, and 0 is returned.
    return gError ? gError->Display() : 0;
}

// Only queues messages for a later Display. Values of blanks alone count as unset, and without
// gError nothing is checked.
void Preferences::ValidateSMTPParameters()
{
    if (!gError)
        return;
    if (GetPreference(QStringLiteral("SMTPHost")).trimmed().isEmpty())
        gError->Append(kNoSMTPHost, 2, QString());
    if (GetPreference(QStringLiteral("SMTPPort")).trimmed().isEmpty())
        gError->Append(kNoSMTPPort, 2, QString());
}

// For A4 portrait this gives lines such as "Width=210", "Height=297", "SizeUnits=Millimeter" and
// "Margins=l,t,r,b", each ending in a newline.
QString Preferences::PageSetupText(const QPageLayout &layout)
{
    const QPageSize size = layout.pageSize();
    const QMarginsF margins = layout.margins();
    QStringList lines;
    lines << QStringLiteral("PageSize=") + size.key();
    lines << QStringLiteral("Width=") + number(size.definitionSize().width());
    lines << QStringLiteral("Height=") + number(size.definitionSize().height());
    lines << QStringLiteral("SizeUnits=") + unitName(size.definitionUnits());
    lines << QStringLiteral("Orientation=")
                 + (layout.orientation() == QPageLayout::Landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"));
    // The cast relies on the two Qt enums listing their units in the same order.
    lines << QStringLiteral("MarginUnits=") + unitName(QPageSize::Unit(layout.units()));
    lines << QStringLiteral("Margins=") + number(margins.left()) + kComma + number(margins.top()) + kComma
                 + number(margins.right()) + kComma + number(margins.bottom());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool Preferences::ReadPageSetupText(const QString &text, QPageLayout &layout)
{
    QHash<QString, QString> fields;
    // Splitting on runs of CR and LF accepts CRLF line ends and skips blank lines.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without "=", or starting with it, are skipped; a repeated key replaces the earlier
        // value.
        if (equals > 0)
            fields.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    bool widthOk = false, heightOk = false;
    const qreal width = fields.value(QStringLiteral("Width")).toDouble(&widthOk);
    const qreal height = fields.value(QStringLiteral("Height")).toDouble(&heightOk);
    QPageSize::Unit sizeUnits;
    QPageSize::Unit marginUnits;
    // Any missing or bad size field or unit name returns false with layout untouched.
    if (!widthOk || !heightOk || width <= 0 || height <= 0
        || !unitNamed(fields.value(QStringLiteral("SizeUnits")), sizeUnits)
        || !unitNamed(fields.value(QStringLiteral("MarginUnits")), marginUnits))
        return false;
    const QStringList marginTexts = fields.value(QStringLiteral("Margins")).split(kComma);
    // Exactly four comma-separated values are needed: "10,10,10" gives false, and so does any
    // negative or non-numeric margin.
    if (marginTexts.size() != 4)
        return false;
    qreal margin[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        margin[i] = marginTexts.at(i).toDouble(&ok);
        if (!ok || margin[i] < 0)
            return false;
    }
    const QPageSize size(QSizeF(width, height), sizeUnits, QString(), QPageSize::ExactMatch);
    if (!size.isValid())
        return false;
    // Anything other than exactly "Landscape" reads as portrait.
    const auto orientation = fields.value(QStringLiteral("Orientation")) == QLatin1String("Landscape")
                                 ? QPageLayout::Landscape : QPageLayout::Portrait;
    QPageLayout read(size, orientation, QMarginsF(margin[0], margin[1], margin[2], margin[3]),
                     QPageLayout::Unit(marginUnits));
    if (!read.isValid())
        return false;
    // layout is assigned only after every check has passed, so a false result never leaves it half
    // changed.
    layout = read;
    return true;
}
