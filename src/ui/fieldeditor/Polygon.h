#pragma once

#include <QVector>

// A corner of a selection rectangle, in canvas coordinates.
struct Point {
    Point(int px, int py) : x(px), y(py) {}
    int x = 0;
    int y = 0;
};

// One selected line's rectangle, kept by its corners and as the flat point list the fill takes.
class Polygon {
public:
    Polygon(Point tl, Point bl, Point br, Point tr);

    bool ContainsPoint(const Point &point) const;
    // Begins with one placeholder element ahead of the x, y pairs.
    const QVector<int> &GetPointArray() const { return pPoints; }

    Point pTL, pBL, pBR, pTR;

private:
    QVector<int> pPoints;
};
