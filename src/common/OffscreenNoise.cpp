#include "OffscreenNoise.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler PreviousHandler = nullptr;

bool IsOffscreenNoise(const QString& message)
{
    static const char* const Known[] = {
        "QPlatformNativeInterface::systemTrayWindowChanged", // QSystemTrayIcon without a tray
        "does not support raise()",                          // bringing a window forward
        "does not support propagateSizeHints()",
    };
    for (const char* known : Known)
        if (message.contains(QLatin1String(known)))
            return true;
    return false;
}

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg && IsOffscreenNoise(message))
        return;
    // Qt answers its own default handler as the previous one.
    PreviousHandler(type, context, message);
}

} // namespace

void SilenceOffscreenNoise()
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen"))
        return;
    PreviousHandler = qInstallMessageHandler(FilterMessage);
    if (!PreviousHandler)
        qInstallMessageHandler(nullptr);
}
