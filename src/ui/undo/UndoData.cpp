/*
 * Builds undo values from plain or styled text and joins two of them. A styled pair joins into a
 * fresh document, so neither input's shared document changes.
 */
#include "ui/undo/UndoData.h"

#include "services/Extensions.h"
#include "services/StyledText.h"

#include <QTextDocument>

UndoData::UndoData(const QString &text) : pHasValue(!text.isNull()), pText(text) {}

UndoData::UndoData(const char *text) : UndoData(text ? QString::fromUtf8(text) : QString()) {}

UndoData::UndoData(std::shared_ptr<const QTextDocument> styled)
    : pHasValue(styled != nullptr), pStyled(std::move(styled))
{
}

QString UndoData::Text() const
{
    // A value made with no text returns pText's null string, which reads as empty.
    return pStyled ? StyledText::Text(*pStyled) : pText;
}

UndoData UndoData::Join(const UndoData &first, const UndoData &second)
{
    if (first.IsStyled() && second.IsStyled()) {
        // A copy: the caller may still hold the first document.
        std::shared_ptr<QTextDocument> joined = Extensions::Clone(first.Styled());
        Extensions::Append(joined.get(), second.Styled());
        return UndoData(std::shared_ptr<const QTextDocument>(std::move(joined)));
    }
    // A mixed or plain pair loses its style runs, and a side with no value adds its empty Text().
    return UndoData(Extensions::Append(first.Text(), second.Text()));
}
