#pragma once

#include "platform/RuntimeException.h"

// A file operation failed: the file's display name and a lower-case reason without a full stop.
class FileIOException : public RuntimeException {
public:
    FileIOException(const QString &fileName, const QString &reason)
        : pFileName(fileName), pReason(reason) {}

    QString GetFileName() const { return pFileName; }
    QString GetReason() const { return pReason; }

private:
    QString pFileName;
    QString pReason;
};
