#pragma once

#include "scripts/FolderStore.h"
#include "ui/base/Idler.h"

#include <QString>
#include <QStringList>
#include <memory>

class Idle;

// The store of the FileMaker databases definitions may use: the documents folder's
// "Databases", one entry (an alias of the file, or a copy) per database. Publishes the
// FileMaker 5 and 7 names under "FM5Names" and "FM7Names" and follows the folder's changes.
class DBFolder : public Idler {
public:
    // Creates the folder when missing; an unreadable folder is a fatal message.
    DBFolder();
    ~DBFolder() override;
    DBFolder(const DBFolder &) = delete;
    DBFolder &operator=(const DBFolder &) = delete;

    virtual QString LoadFM5Names();
    // Runs the change check now.
    virtual void ForceUpdate();
    // Takes a FileMaker file in: an alias of it, or a copy when it cannot be written.
    virtual void ImportDatabase(const QString &file);
    virtual QString LoadFM7Names();
    virtual void CreateAliasInFolder(const QString &file);
    virtual QString GetFolder() const { return pStore.Folder(); }

    // gDBFolder's folder; before the store exists, the documents folder's "Databases".
    static QString DatabasesFolder();

    // The period of the change check.
    static constexpr int kIdlePeriod = 5000;

private:
    void Idle() override;
    // The names of the entries whose file (an alias's target) has one of the extensions.
    QString UTLoadNames(const QStringList &extensions);

    FolderStore pStore;
    std::unique_ptr<::Idle> pTimer;
};
