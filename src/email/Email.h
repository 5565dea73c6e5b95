#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Dictionary.h"

class DefnParams;
class EmailStoredAttachment;
class ICodeReferences;
class IEmailController;
class IScriptRunner;

// One e-mail message from any source. The header block is parsed when the message is built;
// the body stays raw bytes until an operation first needs it, and is then walked once into
// plain, HTML and rich text, a readable composed body, and attachments.
//
// Raw message bytes stay QByteArray; what the walk decodes is QString with kEndOfLine (CR)
// line ends. Held by std::shared_ptr; one thread uses a message at a time.
class Email {
public:
    // text: the whole message as fetched (or its header only, for a summary), in the given
    // encoding (empty: none, read as UTF-8). source may be null. A text moved in becomes the
    // raw body in place: a message of megabytes is not copied to be built.
    Email(std::shared_ptr<IEmailController> source, qint32 messageNo, QByteArray text,
          const QByteArray &encoding = QByteArray());
    virtual ~Email();
    Email(const Email &) = delete;
    Email &operator=(const Email &) = delete;

    virtual QString GetPlainText();
    virtual QString GetHTMLText();
    virtual QString GetSource();
    virtual QString GetBody();
    virtual QString GetRichText();
    virtual QString GetAttachmentDetails();
    virtual QString GetMessageId();
    virtual QString GetAttachments();
    virtual bool IsNotFullyLoaded();
    virtual void LoadBody();
    virtual bool HasInvalidData();
    // What the extraction met that the values it gave do not show (a Date header that could not
    // be read), one line each, for the message's report entry.
    virtual QStringList GetExtractionWarnings() const;

    // The text of a named field ("From", "Local Date", "Body of Email", any header name ...).
    virtual QString ExtractField(const QString &fieldName);
    // True when the selection group (may be null) takes the message.
    virtual bool IsSelected(DefnParams *selectionGroup);
    // True when the pattern matches in the text; the match is kept in pRegMatch.
    virtual bool LocatePattern(const QString &text, const QString &pattern);

    // One variable's value for this message, computed afresh (no cache).
    virtual QString ExtractVariableData(DefnParams &variable, DefnParams &variables);
    // The value of the variable of that name ("Items[2]": the second value of "Items[]"),
    // computed once per message and kept under "Value" in the variable's group.
    virtual QString ExtractVariableValue(DefnParams &variables, const QString &name);
    // The variables group's key a reference by that name looks up ("Items[2]": "Items[]"),
    // taken as written: no blank is trimmed.
    static QString VariableKey(const QString &name);

    // The script library and the reference handler the variable extraction uses; start-up
    // sets them (nullptr: a complex or method-script variable fails with an EmailException).
    static void SetScriptRunner(IScriptRunner *runner);
    static void SetCodeReferences(ICodeReferences *references);

    // Nesting deeper than this is not walked: the part is shown as text.
    static constexpr int kMaxMIMEDepth = 40;
    // A message keeps at most this many attachments.
    static constexpr int kMaxAttachments = 99;

protected:
    // Parsing steps, reachable by the operations that extend the class.
    Dictionary<QString> UTCreateHeaders(const QString &headerText);
    Dictionary<QString> UTCreateAttributes(const QString &headerValue);
    QString UTDisplayHeaders(const Dictionary<QString> &headers);

    void UTParseBody();
    // Appends the part's composed text to composed (the composed body being built).
    // sent: the part's bytes from its header block to its delimiter, which an attachment keeps
    // (empty: the body).
    void UTProcessBody(QString &composed, const Dictionary<QString> &headers, QByteArrayView body,
                       const QByteArray &encoding, int depth = 0, QByteArrayView sent = {});
    QByteArray UTDecodeBodyPart(const QString &transferEncoding, QByteArrayView text);
    // Appends the converted text to to, decoded straight into its buffer.
    void UTConvertText(QString &to, QByteArrayView text, const QByteArray &encoding);

    QString UTExtractHTML(QString &text, bool cut);
    QString UTConvertHTML(const QString &html);

    QString UTExtractAttachment(const Dictionary<QString> &partHeaders, const QString &mimeType,
                                const Dictionary<QString> &contentTypeAttributes,
                                const Dictionary<QString> *dispositionAttributes, QByteArrayView content);
    void UTExtractHeaderAttachments(const QString &references);
    QString UTCompileAttachmentDetails();

    // Sets the pattern of pRegEx in the message matcher's form.
    void UTSetPattern(const QString &pattern);

    // Sets pRegEx to the pattern and searches the text (pRegMatch keeps the result). A pattern
    // that does not compile is collected as a definition error: no value then.
    std::optional<bool> UTSearch(const QString &text, const QString &pattern);
    // Sets pRegEx to the pattern; the collector's level-2 message when it does not compile,
    // otherwise the empty text.
    QString UTPreparePattern(const QString &pattern);
    QString UTDateField(const QString &fieldName);
    QString UTScan(DefnParams &variable);
    QString UTRunScript(DefnParams &variable, const QString &name, const std::optional<QString> &source,
                        const QString &input);

    Dictionary<QString> pHeaders;
    // Read through UTPlainText(): its last line end may still be pending.
    QString pPlainText;
    QString pHTMLText;
    // Lazy, "." crossing line ends, case ignored, "^" at every line.
    QRegularExpression pRegEx;
    std::optional<QRegularExpressionMatch> pRegMatch;
    QMap<qint32, std::shared_ptr<EmailStoredAttachment>> pAttachments;
    QString pBody;
    bool pParsed = false;
    QString pRawHeaders;
    QString pRichText;
    std::shared_ptr<IEmailController> pEmailController;
    qint32 pMessageNo = 0;
    qint32 pAttachmentNo = 0;
    QByteArray pRawBody;
    bool pInvalidData = false;
    // pPlainText is owed a final kEndOfLine (see UTGatherPlain).
    bool pPlainTextLineEnd = false;
    // The line end the message came with (CR LF off the wire); its attachments' files get it back.
    QByteArray pLineEnd = QByteArrayLiteral("\r\n");
    // The encoding the source gave the text; the body's parts inherit it.
    QByteArray pTextEncoding;
    // Variable groups whose value is being computed, to stop references that go round.
    QList<const DefnParams *> pVariablesInProgress;
    // The last field found to be valid UTF-16, so that each search of it need not check it again.
    QString pCheckedField;
    // See GetExtractionWarnings.
    QStringList pExtractionWarnings;

    // pPlainText with its last line end.
    const QString &UTPlainText();

private:
    // A piece of a text the walk gathers: a range of the composed body (every part's text stands
    // in it), or a text of its own that stands in no body (the display block of an inner message).
    struct TextPiece {
        qsizetype from = 0;
        qsizetype size = 0;
        QString own;
    };
    // The plain, HTML and rich texts are pieces until the walk is done; then each becomes one
    // text, which shares the composed body's buffer when it is one range of it. A part's text is
    // then held once, not once in its own text and again in the body.
    std::vector<TextPiece> pPlainPieces;
    std::vector<TextPiece> pHTMLPieces;
    std::vector<TextPiece> pRichPieces;
    // Adds the composed body's range, and then a line end when lineEnd is true. That line end
    // waits until more text follows or the text is read (see pPlainTextLineEnd).
    void UTGatherPlain(TextPiece piece, bool lineEnd = false);
    static void UTGather(std::vector<TextPiece> &pieces, TextPiece piece);
    // The pieces as one text.
    QString UTJoin(const std::vector<TextPiece> &pieces);

    // Raw bytes (headers, preambles, delimiter lines) as text in the message's own encoding.
    QString UTRawText(QByteArrayView bytes);
    void UTTextPart(QString &composed, const Dictionary<QString> &headers, const QString &subtype,
                    QByteArrayView body, const QByteArray &encoding);
    void UTMultipart(QString &composed, const Dictionary<QString> &attributes, QByteArrayView body,
                     const QByteArray &encoding, int depth);
    void UTInnerMessage(QString &composed, QByteArrayView body, const QByteArray &encoding, int depth);
    void UTAsPlainText(QString &composed, QByteArrayView body, const QByteArray &encoding);
};
