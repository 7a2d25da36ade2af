#pragma once

#include <QFont>

// 宋体 at the given character height in pixels, with a CJK serif face standing in where SimSun is absent.
QFont SongTiFont(int pixelSize, bool bold = false);
// 隶书 (the clerical script of window titles) at the given height, a CJK face standing in where it is absent.
QFont LiShuFont(int pixelSize);
