#pragma once

#include "../definitions/DefinitionsFolderTestSupport.h"

#include "errors/ApplicationException.h"

#include <QFileInfo>
#include <functional>

// The definitions store's scratch documents folder, collector, hub and dialog answers serve the
// script stores as well; pOutside holds files that come from elsewhere.
class ScriptFolderTestBase : public DefinitionsFolderTestBase {
protected:
    QString Documents(const QString &name) const { return QDir(pDocuments.path()).filePath(name); }
    QString Outside(const QString &name) const { return pOutside.filePath(name); }
    // The message of the ScriptException the call raises, or "none".
    static QString Failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const ScriptException &failure) {
            return failure.GetErrorMessage();
        }
        return QStringLiteral("none");
    }
    static QStringList Entries(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QTemporaryDir pOutside;
};
