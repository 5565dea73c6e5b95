#pragma once

#include "platform/Dictionary.h"

#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

// The program's settings: key text to value text, seeded with the defaults, kept in the
// preferences file of the user's Preferences folder, with the page setup in a second file
// there. The one instance lives in gPreferences.
class Preferences {
public:
    // Loads both files and sets the globals that follow the preferences.
    Preferences();
    virtual ~Preferences() = default;
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // Replaces an unknown font name with the first installed font, warns, and shows the
    // calling thread's messages; returns the highest level shown.
    qint32 Validate();
    // The preferences file's text.
    QString SaveAsXML();
    // Empty for a key that is not there.
    QString GetPreference(const QString &key) const;
    // Stores the value only when it differs from the current one.
    void SetPreference(const QString &key, const QString &value);
    void SetPreferenceDefaults();
    // Writes the preferences file when something changed, then refreshes the globals.
    void SavePreferences();
    // The page setup itself, for printing; not a copy.
    QPageLayout &GetPrinterSetup();
    // Runs the page setup dialog; a confirmed setup is written at the next Save.
    void SetPrinterSetUp();
    void RefreshDependantObjects();
    void LoadPreferences();
    void LoadPrinterSetup();
    void SavePrinterSetup();
    void Save();
    bool HasPreferenceWindow() const;
    // Brings the preferences window up on that page (0 the first, or the page shown when it
    // last closed), making it when none is open.
    void Edit(qint32 panel);
    // Leaves a message in the calling thread's list for a missing SMTP host or port.
    void ValidateSMTPParameters();

    QString GetPreferencesFile() const { return pPreferencesFile; }
    QString GetPrinterSetUpFile() const { return pPrinterSetUpFile; }

    // The page setup's stored text form, and back; false leaves the layout as it was.
    static QString PageSetupText(const QPageLayout &layout);
    static bool ReadPageSetupText(const QString &text, QPageLayout &layout);

    // The keys and defaults, in the order SetPreferenceDefaults stores them.
    static const QList<std::pair<QString, QString>> &Defaults();

    // How the store reaches the secret store; tests put a fake here, empty restores the real one.
    struct SecretAccess {
        std::function<bool(const QString &key, const QString &secret)> Write;
        std::function<bool(const QString &key, QString &secret)> Read;
        std::function<bool(const QString &key)> Remove;
    };
    static void SetSecretAccess(SecretAccess access);

    // The window lives in a layer above the store, which makes it through this factory; an open
    // window is turned to another page through its invokable SetPanel(qint32).
    using EditWindowFactory = std::function<QWidget *(Preferences *store, qint32 panel)>;
    static void SetEditWindowFactory(EditWindowFactory factory);

    // The last preferences window opened; a closed window counts as absent.
    QPointer<QWidget> pPreferenceWindow;

private:
    void ReadAsXML();
    void LoadSecret();
    void PrepareOwnerOnlyFile();
    // Moves an unreadable file aside so that the defaults written later do not replace it.
    void KeepUnreadableFile(const QString &file);

    QString pPreferencesFile;
    bool pPreferencesChanged = false;
    Dictionary<QString> pPreferences;
    QPageLayout pPrinterSetup;
    QString pPrinterSetUpFile;
    bool pPrinterSetupChanged = false;
    // The SMTP password was changed in this run, so an empty one is removed from the secret store.
    bool pSecretChanged = false;
    // The SMTP password goes into the file itself: no secret store took it.
    bool pSecretInFile = false;
    // The secret store was asked for the SMTP password since the file was read.
    bool pSecretLoaded = false;
};
