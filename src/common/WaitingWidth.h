#pragma once

#include <QString>

// Width in pixels of the please-wait window for its (joined) text: 320 up to 32 GBK bytes, then 8 pixels
// a byte plus 64.
int WaitingWidth(const QString& text);
