#pragma once

#include <QPixmap>
#include <QString>

// The program's twenty pictures, each loaded from the resources folder ("pictures/<file>")
// on first use and kept for the rest of the run. A picture whose file is missing or unreadable
// is a null pixmap, and the next call tries again.
namespace Pictures {
// The cached picture of that file; transparent pictures have their white made see-through.
QPixmap Picture(const QString &fileName, bool transparent);
// Forgets every cached picture; the end of the program and tests call it.
void Release();
}

QPixmap BoldA();
QPixmap BoldB();
QPixmap UnderlineA();
QPixmap UnderlineB();
QPixmap ItalicA();
QPixmap ItalicB();
QPixmap Colour();
QPixmap Printer();
QPixmap AlignRightA();
QPixmap AlignRightB();
QPixmap AlignLeftA();
QPixmap AlignLeftB();
QPixmap AlignCentreA();
QPixmap AlignCentreB();
QPixmap AppNameKVW_SM();
QPixmap AppLogo();
QPixmap erroricon();
QPixmap AppNameKVW_HZ();
QPixmap next_16();
QPixmap back_16();
