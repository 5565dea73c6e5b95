#pragma once

#include "../definitions/DefinitionsFolderTestSupport.h"

#include <QFileInfo>

// The definitions store's scratch documents folder, collector, hub and dialog answers serve the
// script stores as well; pOutside holds files that come from elsewhere.
class ScriptFolderTestBase : public DefinitionsFolderTestBase {
protected:
    QString Documents(const QString &name) const { return QDir(pDocuments.path()).filePath(name); }
    QString Outside(const QString &name) const { return pOutside.filePath(name); }
    static QStringList Entries(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QTemporaryDir pOutside;
};

// Records every list the hub publishes under one name.
class NameListListener : public UpdateListener {
public:
    explicit NameListListener(const QString &name) : pName(name) {}
    void Refresh(const QString &data, const QString &name) override { Published.append(name + ":" + data); }
    void Load(const QString &, const QString &, const QString &) override {}
    QString GetDependantNotifyName() const override { return QString(); }
    QString GetParentNotifyName() const override { return pName; }
    void SelectItem(const QString &) override {}

    QStringList Published;

private:
    QString pName;
};
