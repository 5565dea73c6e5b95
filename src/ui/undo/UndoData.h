#pragma once

#include <QString>
#include <memory>

class QTextDocument;

// The old or new data of an undo record: no value, plain text, or styled text (a text with
// its style runs). Styled text is shared between copies and never changed in place.
class UndoData {
public:
    UndoData() = default;
    // A null QString gives no value; any other text, the empty one included, is plain text.
    UndoData(const QString &text);
    UndoData(const char *text);
    explicit UndoData(std::shared_ptr<const QTextDocument> styled);

    bool IsNull() const { return !pHasValue; }
    bool IsStyled() const { return pStyled != nullptr; }
    // The text, plain or styled; empty when there is no value.
    QString Text() const;
    int Length() const { return Text().size(); }
    const QTextDocument *Styled() const { return pStyled.get(); }

    // first followed by second: styled after styled keeps both texts' style runs; any other
    // pair gives plain text.
    static UndoData Join(const UndoData &first, const UndoData &second);

private:
    bool pHasValue = false;
    QString pText;
    std::shared_ptr<const QTextDocument> pStyled;
};
