#pragma once

#include "platform/Dictionary.h"

#include <QString>

// Turns the notes a mail client leaves in a body for the attachments ("Attachment converted:")
// and related parts ("Related: :") it stored in its own folders into the headers
// "X-Resolved-Attachments" (file URLs of the files found) and "X-Unresolved-Attachments".
class AttachmentResolution {
public:
    // Adds both headers to the dictionary and in front of the returned header text when any
    // note was found; otherwise returns the header text unchanged. An empty attachments folder
    // means no headers; an empty parts folder means related parts are ignored.
    static QString CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                           const QString &headerBlock, const QString &attachmentsFolder,
                                           const QString &partsFolder);
    // The same with the preferences' Eudora attachments and parts folders.
    static QString CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                           const QString &headerBlock);
    // The file of that name directly inside the folder; empty when the name could lead
    // anywhere else (a path separator, "." or "..", a control character).
    static QString ItemInFolder(const QString &folder, const QString &name);
};
