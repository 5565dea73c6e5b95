#pragma once

#include <QByteArray>

class QTextDocument;

// The letter editor's own record of its style runs: raw bytes, kept apart from the text and
// given back together with it. The first four bytes name the format and its version, so a
// later layout can still read what an earlier one wrote.
namespace StyleData {
// The style runs of the document, in order: font, size, bold, italic, underline, colour and
// how many characters each covers.
QByteArray Encode(const QTextDocument &document);
// Puts the runs back on the document's characters, from the first on. Runs past the end of
// the text, and data of another format or version, leave the rest of the text as it is;
// answers whether the data was read whole.
bool Apply(QTextDocument &document, const QByteArray &data);
}
