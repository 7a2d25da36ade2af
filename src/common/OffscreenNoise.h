#pragma once

// On Qt's offscreen platform (tests, screenshots, a window nobody sees) some windowing calls have no
// meaning and Qt says so on stderr at each start: a tray icon that has no tray, a window that cannot be
// raised. Drops those few messages, and only on that platform, so that stderr keeps what matters.
void SilenceOffscreenNoise();
