#pragma once

#include <QPixmap>
#include <QSize>

// The wizard's two pictures, drawn rather than shipped: a ledger on the welcome page, a small one in the
// title panel.
QPixmap WelcomePicture(const QSize& size);
QPixmap TitlePicture(const QSize& size);
