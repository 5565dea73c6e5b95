/*
 * Holds one selection rectangle by its corners and as a fill list.
 */
#include "ui/fieldeditor/Polygon.h"

Polygon::Polygon(Point tl, Point bl, Point br, Point tr)
    : pTL(tl), pBL(bl), pBR(br), pTR(tr), pPoints{0, tl.x, tl.y, bl.x, bl.y, br.x, br.y, tr.x, tr.y}
{
}

bool Polygon::ContainsPoint(const Point &point) const
{
    // Edges count as inside; x comes from the top corners, y from the left side.
    return pTL.x <= point.x && point.x <= pTR.x && pTL.y <= point.y && point.y <= pBL.y;
}
