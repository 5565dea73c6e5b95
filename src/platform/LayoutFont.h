#pragma once

#include <QFont>

// The windows' layouts were measured on 72 dpi screens, where a point was a pixel: a font
// given in those points is sized in pixels here, so text fits the rectangles it was made for.
QFont LayoutFont(int points, bool bold = false, bool italic = false);
