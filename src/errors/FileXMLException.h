#pragma once

#include "platform/RuntimeException.h"

// A file's XML does not parse; the file is kept as its path.
class FileXMLException : public RuntimeException {
public:
    FileXMLException(const QString &fileType, const QString &file, const QString &xmlString)
        : pFile(file), pXMLString(xmlString), pFileType(fileType) {}

    QString GetFile() const { return pFile; }
    QString GetXMLString() const { return pXMLString; }
    QString GetFileType() const { return pFileType; }

private:
    QString pFile;
    QString pXMLString;
    QString pFileType;
};
