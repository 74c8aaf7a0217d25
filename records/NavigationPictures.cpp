/*
 * Draws the navigation icons in code from two mirrored triangles, adding a bar for the first and
 * last record.
 */
#include "records/NavigationPictures.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

QIcon NavigationPicture(NavigationPictureKind kind) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const QPolygon left({QPoint(10, 3), QPoint(10, 12), QPoint(5, 7)});
    const QPolygon right({QPoint(5, 3), QPoint(5, 12), QPoint(10, 7)});
    switch (kind) {
    case NavigationPictureKind::First:
        painter.drawRect(3, 3, 2, 10);
        // Moved one pixel right, the triangle spans x 5 to 10 plus 1, clear of the bar at 3 and 4.
        painter.drawPolygon(left.translated(1, 0));
        break;
    case NavigationPictureKind::Previous:
        painter.drawPolygon(left);
        break;
    case NavigationPictureKind::Next:
        painter.drawPolygon(right);
        break;
    case NavigationPictureKind::Last:
        // Moved one pixel left to keep clear of the bar that starts at x 11.
        painter.drawPolygon(right.translated(-1, 0));
        painter.drawRect(11, 3, 2, 10);
        break;
    }
    return QIcon(picture);
}
