// Draws the program's pictures as PNG files into the folder given as the argument; the script
// beside it builds this, runs it and converts the results into the GIF and JPEG files the
// program loads. Backgrounds are white: the program makes white see-through where it must.

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {
// Each picture is painted onto a white canvas from Canvas and written by Save under the name main
// gives it. ToolIcon adds the optional pressed background and then runs a drawing lambda, so the
// loop in main makes an A file and a B file for each style button from one drawing. Emblem works
// in tenths of its box's width, which lets Banner and Logo share it at different sizes. The three
// colours are shared so the emblem, arrows, banner text and error mark match.
const QColor kNavy(0, 64, 128);
const QColor kRedMark(200, 30, 30);
const QColor kPressed(200, 214, 232);

QImage Canvas(int width, int height)
{
    // Format_RGB32 has no alpha channel, so every pixel starts opaque and the white fill is the
    // whole background.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void Save(const QImage &image, const QString &folder, const QString &name)
{
    // The ".png" ending also makes QImage::save pick the PNG format from the name.
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// A toolbar button icon, 16 x 16; the "B" form has the pressed background of a style that is on.
QImage ToolIcon(bool on, const std::function<void(QPainter &)> &draw)
{
    QImage image = Canvas(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (on) {
        painter.setPen(QColor(90, 120, 160));
        painter.setBrush(kPressed);
        // The half-pixel offset puts the one-pixel antialiased outline on pixel centres, so the 15
        // x 15 rectangle covers pixels 0 to 15 sharply.
        painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2);
    }
    // The caller's drawing comes after the background, so it always lies on top of it.
    draw(painter);
    return image;
}

void Letter(QPainter &painter, const QString &letter, bool bold, bool italic, bool underline)
{
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(13);
    font.setBold(bold);
    font.setItalic(italic);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The box is 14 high rather than 16, which lifts the letter and leaves the bottom rows for the
    // underline bar or the colour swatches.
    painter.drawText(QRect(0, 0, 16, 14), Qt::AlignCenter, letter);
    if (underline)
        painter.fillRect(QRect(4, 13, 8, 1), Qt::black);
}

void Lines(QPainter &painter, Qt::Alignment alignment)
{
    // Rows lie every 2 pixels from y = 3, so the five rows cover y = 3 to 11; the uneven widths
    // look like lines of text.
    const int widths[] = {12, 8, 12, 6, 10};
    for (int row = 0; row < 5; ++row) {
        const int width = widths[row];
        int left = 2;
        // Right alignment ends each row at x = 14, so width 8 starts at 6; centring width 6 gives
        // (16 - 6) / 2 = 5; left rows start at x = 2.
        if (alignment == Qt::AlignRight)
            left = 14 - width;
        else if (alignment == Qt::AlignHCenter)
            left = (16 - width) / 2;
        painter.fillRect(QRect(left, 3 + row * 2, width, 1), Qt::black);
    }
}

void Emblem(QPainter &painter, const QRectF &box)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kNavy);
    // The corner radius is 18% of the width, so the rounding scales with the emblem.
    painter.drawRoundedRect(box, box.width() * 0.18, box.width() * 0.18);
    // A tiller: the bar of a "T" swept over a rudder blade.
    const qreal u = box.width() / 10;
    // u is a tenth of the box, so coordinates below are in tenths; for the 44-pixel logo emblem at
    // x = 2, u = 4.4 and the bar runs from x = 10.8 to 37.2.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(box.left() + 2 * u, box.top() + 2.2 * u, 6 * u, 1.2 * u), 0.4 * u, 0.4 * u);
    QPainterPath blade;
    blade.moveTo(box.left() + 4.4 * u, box.top() + 3.4 * u);
    blade.lineTo(box.left() + 5.6 * u, box.top() + 3.4 * u);
    // The blade widens from 1.2 u under the bar to 2.5 u at the bottom, and the curve rounds its
    // lower edge back to the starting side.
    blade.lineTo(box.left() + 6.6 * u, box.top() + 8 * u);
    blade.quadTo(box.left() + 5 * u, box.top() + 8.6 * u, box.left() + 4.1 * u, box.top() + 8 * u);
    blade.closeSubpath();
    painter.drawPath(blade);
    painter.setBrush(kRedMark);
    // Drawn last, the red dot sits over the bar's middle: x = 5 u is the bar's centre and y = 2.8
    // u lies halfway between 2.2 u and 3.4 u.
    painter.drawEllipse(QPointF(box.left() + 5 * u, box.top() + 2.8 * u), 0.75 * u, 0.75 * u);
}

QFont NameFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

QImage Banner(int width, int height)
{
    QImage image = Canvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The emblem is a square inset 4 pixels from the top and bottom: for height 40 the side is 32.
    const qreal side = height - 8;
    Emblem(painter, QRectF(4, 4, side, side));
    painter.setFont(NameFont(int(height * 0.55)));
    painter.setPen(kNavy);
    // The text starts 10 pixels after the emblem's right edge (4 + side + 10) and ends 4 pixels
    // before the right edge of the picture.
    const QRectF text(side + 14, 0, width - side - 18, height);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tillerby"));
    return image;
}

QImage Logo()
{
    // The splash window draws its red rule across the logo at y = 52 and its status line over
    // the lower right corner, so the logo keeps above the rule.
    QImage image = Canvas(159, 100);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The emblem ends at y = 46 and the text box at y = 44, both above the rule.
    Emblem(painter, QRectF(2, 2, 44, 44));
    painter.setFont(NameFont(24));
    painter.setPen(kNavy);
    painter.drawText(QRectF(52, 4, 107, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tillerby"));
    return image;
}

QImage ErrorIcon()
{
    QImage image = Canvas(12, 12);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kRedMark);
    painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    painter.setBrush(Qt::white);
    // The white bar and dot make an exclamation mark centred at x = 6, with a one-pixel gap
    // between y = 7 and 8.
    painter.drawRect(QRectF(5.25, 2.5, 1.5, 4.5));
    painter.drawRect(QRectF(5.25, 8, 1.5, 1.5));
    return image;
}

QImage Arrow(bool next)
{
    QImage image = Canvas(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kNavy);
    QPainterPath path;
    // A next arrow points right with its tip at (12, 8); a back arrow is the same triangle
    // mirrored about x = 8.
    if (next) {
        path.moveTo(4, 2);
        path.lineTo(12, 8);
        path.lineTo(4, 14);
    } else {
        path.moveTo(12, 2);
        path.lineTo(4, 8);
        path.lineTo(12, 14);
    }
    path.closeSubpath();
    painter.drawPath(path);
    return image;
}
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Without an argument the pictures go to the current folder; mkpath also makes any missing
    // parent folders.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    // Each pass writes the six style buttons, with suffix A when off and B when pressed.
    for (bool on : {false, true}) {
        const QString suffix = on ? QStringLiteral("B") : QStringLiteral("A");
        Save(ToolIcon(on, [](QPainter &p) { Letter(p, QStringLiteral("B"), true, false, false); }), folder, QStringLiteral("Bold") + suffix);
        Save(ToolIcon(on, [](QPainter &p) { Letter(p, QStringLiteral("U"), false, false, true); }), folder, QStringLiteral("Underline") + suffix);
        Save(ToolIcon(on, [](QPainter &p) { Letter(p, QStringLiteral("I"), false, true, false); }), folder, QStringLiteral("Italic") + suffix);
        Save(ToolIcon(on, [](QPainter &p) { Lines(p, Qt::AlignRight); }), folder, QStringLiteral("AlignRight") + suffix);
        Save(ToolIcon(on, [](QPainter &p) { Lines(p, Qt::AlignLeft); }), folder, QStringLiteral("AlignLeft") + suffix);
        Save(ToolIcon(on, [](QPainter &p) { Lines(p, Qt::AlignHCenter); }), folder, QStringLiteral("AlignCentre") + suffix);
    }
    // A bold A over three 4-pixel swatches from x = 2 in the bottom three rows, drawn after the
    // letter so they cover it.
    Save(ToolIcon(false, [](QPainter &p) {
             Letter(p, QStringLiteral("A"), true, false, false);
             p.fillRect(QRect(2, 13, 4, 3), QColor(220, 30, 30));
             p.fillRect(QRect(6, 13, 4, 3), QColor(30, 160, 40));
             p.fillRect(QRect(10, 13, 4, 3), QColor(30, 70, 220));
         }),
         folder, QStringLiteral("Colour"));
    Save(ToolIcon(false, [](QPainter &p) {
             p.setPen(Qt::black);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(4.5, 1.5, 7, 5));            // paper in
             p.setBrush(QColor(120, 120, 120));
             p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5); // body
             p.setBrush(Qt::white);
             p.drawRect(QRectF(4.5, 10.5, 7, 4));           // paper out
             p.fillRect(QRect(12, 8, 1, 1), QColor(60, 200, 60));
         }),
         folder, QStringLiteral("Printer"));
    Save(Banner(200, 40), folder, QStringLiteral("AppNameKVW_SM"));
    Save(Banner(360, 60), folder, QStringLiteral("AppNameKVW_HZ"));
    Save(Logo(), folder, QStringLiteral("AppLogo"));
    Save(ErrorIcon(), folder, QStringLiteral("erroricon"));
    Save(Arrow(true), folder, QStringLiteral("next_16"));
    Save(Arrow(false), folder, QStringLiteral("back_16"));
    return 0;
}
