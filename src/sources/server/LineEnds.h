#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The server's text with every line end (CR LF or a lone LF) made the program's single CR, in
// one pass: whole runs between line feeds are copied, not byte by byte.
QByteArray WithCRLineEnds(QByteArrayView text);
