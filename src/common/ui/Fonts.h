#pragma once

#include <QFont>

// 宋体 at the given character height in pixels, with a CJK serif face standing in where SimSun is absent.
QFont SongTiFont(int pixelSize, bool bold = false);
