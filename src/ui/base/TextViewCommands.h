#pragma once

class QTextEdit;

// The Edit menu of a read-only text view (an HTML view): while it has the focus, Copy (with a
// selection) and Select All (with text) act on it. A view that changes nothing leaves Cut,
// Paste and Clear off. The bindings end with the view.
void ServeTextViewCommands(QTextEdit *view);
