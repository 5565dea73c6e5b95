#pragma once

#include <QStringList>

class QWidget;

// Imports files dropped on a window, one after the other, giving way between them. A file a
// store refuses is reported on the window and the rest are still imported.
void ImportDroppedFiles(const QStringList &files, QWidget *window);
