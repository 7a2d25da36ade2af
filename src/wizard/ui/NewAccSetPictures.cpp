/*
 * Draws the wizard's pictures with QPainter at whatever size is asked, so no image file is needed.
 * Each public function makes a pixmap, paints a ground, then hands PaintBook an area that places
 * the book. The welcome picture also adds a gold coin below the book.
 */
#include "NewAccSetPictures.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// An open account book: two pages with ruled lines, on a coloured ground.
void PaintBook(QPainter& painter, const QRectF& area)
{
    // Every measure is a fraction of the area, so the book scales with it. For a 140-wide area the
    // book starts 14 in from the left and is 112 wide, with a height of 0.4 of the area's height.
    const qreal w = area.width(), h = area.height();
    const QRectF book(area.left() + w * 0.1, area.top() + h * 0.3, w * 0.8, h * 0.4);
    // The pen is never thinner than 1. At 48 wide, w/60 is 0.8 and is raised to 1; at 140 wide it
    // is about 2.3.
    painter.setPen(QPen(QColor(0x2f, 0x5d, 0x8a), qMax<qreal>(1, w / 60)));
    for (int side = 0; side < 2; ++side) {
        const QRectF page(book.left() + side * book.width() / 2, book.top(), book.width() / 2, book.height());
        painter.setBrush(Qt::white);
        painter.drawRect(page);
        const int lines = 5;
        for (int i = 1; i <= lines; ++i) {
            // Five lines split each page's height into six equal bands, which leaves a margin
            // above the first line and below the last.
            const qreal y = page.top() + page.height() * i / (lines + 1);
            painter.drawLine(QPointF(page.left() + page.width() * 0.15, y),
                             QPointF(page.right() - page.width() * 0.15, y));
        }
    }
}

} // namespace

QPixmap WelcomePicture(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, size.height());
    ground.setColorAt(0, QColor(0x1e, 0x6f, 0x3d));
    ground.setColorAt(1, QColor(0xa8, 0xd8, 0xb0));
    // The gradient fills the whole rect, so it covers the uninitialised contents of the new
    // pixmap.
    painter.fillRect(pixmap.rect(), ground);
    // The area is square, width by width, and starts 10% down. The book's height therefore follows
    // the pixmap's width, not its height.
    PaintBook(painter, QRectF(0, size.height() * 0.1, size.width(), size.width()));
    painter.setPen(QPen(QColor(0xd4, 0xa0, 0x17), size.width() / 30.0));
    const qreal r = size.width() * 0.12;
    const QPointF coin(size.width() * 0.5, size.height() * 0.72);
    painter.setBrush(QColor(0xf5, 0xc8, 0x42));
    painter.drawEllipse(coin, r, r);
    return pixmap;
}

QPixmap TitlePicture(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1e, 0x6f, 0x3d));
    painter.setPen(Qt::NoPen);
    // The rounded ground is inset 2 px on every side, with 6 px corners, so the white fill shows
    // as a thin border.
    painter.drawRoundedRect(QRectF(pixmap.rect()).adjusted(2, 2, -2, -2), 6, 6);
    // The negative top lifts the book by 5% of the height, from the centre towards the top.
    PaintBook(painter, QRectF(0, -size.height() * 0.05, size.width(), size.height()));
    return pixmap;
}
