#pragma once

#include "email/ICodeReferences.h"
#include "platform/Dictionary.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class DefnParams;
class Email;
class IScriptRunner;
class NotificationAttachment;

using NotificationAttachments = QList<std::shared_ptr<NotificationAttachment>>;
// File name to the attachment first made for it; one per definition of a run.
using AttachmentCache = Dictionary<std::shared_ptr<NotificationAttachment>>;
// Database field name to value (several values joined by kSubFieldSeparator).
using RecordDictionary = Dictionary<QString>;

// Resolves the reference tokens of notification templates and complex-variable code:
// "{VR:" variable, "{DB:" field, "{BS:" script "(" arguments ")}", "{IM:" image and "{AT:"
// attachment, each closed by "}". The one instance lives in gReferenceHandler.
//
// A resolved value is never read as a token again: text taken from a message can not attach a
// file, show an image or run a script. Variable and field values put into the letter are
// HTML-escaped; a script's output goes in as the user's script wrote it.
class ReferenceHandler : public ICodeReferences {
public:
    ReferenceHandler() = default;
    ~ReferenceHandler() override = default;
    ReferenceHandler(const ReferenceHandler &) = delete;
    ReferenceHandler &operator=(const ReferenceHandler &) = delete;

    // The letter (HTML) with every token resolved. Empties both arrays, then fills them; the
    // cache keeps every file read. record may be null (no database step yet: fields are empty).
    // A failing script raises ScriptExecutionException with the letter's message.
    virtual QString ProcessBodyReferences(const QString &text, const RecordDictionary *record, DefnParams &variables,
                                          Email &email, bool embedImages, NotificationAttachments &attachments,
                                          NotificationAttachments &inlineGraphics, AttachmentCache &cache);
    // One header line (To, Cc, Subject) with its variables, fields and script calls resolved.
    virtual QString ProcessHeaderReferences(const QString &text, const RecordDictionary *record,
                                            DefnParams &variables, Email &email);
    // One address line (To or Cc; field is "to" or "cc") resolved as a header line. When a
    // value went into it, each comma-separated entry must be one address: otherwise
    // NotificationEmailException with the invalid-address message of the field.
    virtual QString ProcessAddressReferences(const QString &text, const RecordDictionary *record,
                                             DefnParams &variables, Email &email, const QString &field);
    QString ProcessCodeReferences(const QString &code, DefnParams &variables, Email &message) override;
    // The names the text refers to, each list "," followed by "name," per reference.
    virtual void ExtractReferences(const QString &text, QString &variables, QString &fields, QString &scripts);
    // The variables the texts refer to, named as ExtractReferences names them (up to any "[",
    // trimmed), each once in the order first referred to.
    static QStringList ReferencedVariables(const QStringList &texts);
    // The references, as written, that the run leaves empty: those whose key (Email::VariableKey)
    // none of the definition's variable names is, compared without regard to case as the run
    // compares them. "{VR:Qty[2]}" refers to "Qty[]", "{VR:Qty}" and "{VR: Qty}" to "Qty".
    static QStringList UnknownVariables(const QStringList &texts, const QStringList &variableNames);

    // The script library that runs "{BS:" calls (nullptr: the program's, gBasicScriptFolder).
    void SetScriptRunner(IScriptRunner *runner) { pScriptRunner = runner; }

private:
    struct Resolved;

    QString UTResolveValues(const QString &text, const RecordDictionary *record, DefnParams &variables, Email &email,
                            Resolved &values);
    QString UTResolveHeader(const QString &text, const RecordDictionary *record, DefnParams &variables, Email &email,
                            Resolved &values);
    QString UTExtractRecordString(const RecordDictionary *record, const QString &name) const;
    std::shared_ptr<NotificationAttachment> UTCreateAttachment(const QString &url, const QString &contentId,
                                                               AttachmentCache &cache) const;
    static QString UTExtractName(const QString &name);
    // Each "{VR:" and "{DB:" reference of the text: whether it names a field, and its name as
    // written.
    static void UTEachReference(const QString &text, const std::function<void(bool field, const QString &name)> &take);
    // A reference's name up to any "[", trimmed: as the reference lists name it.
    static QString UTBaseName(const QString &name);

    IScriptRunner *pScriptRunner = nullptr;
};
