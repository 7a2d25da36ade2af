#include "VersionReport.h"

QString VersionReportText(const TSQLServerVersion& version)
{
    switch (version.Class) {
    case 8: {
        QString text = QStringLiteral("当前安装的SQL Server 2000(或MSDE)版本为：") + version.Text;
        // Service pack 4 begins at 8.00.2039; the texts are compared byte by byte.
        if (version.Text.size() != 9 || version.Text.toLatin1() < QByteArrayLiteral("8.00.2039"))
            text += QStringLiteral("\r\n\r\n{提示：您的SQL Server 2000(或MSDE)未安装SP4补丁}");
        return text;
    }
    case 9:
        return QStringLiteral("当前安装的SQL Server 2005(或Express)版本为：") + version.Text;
    case 10:
        return QStringLiteral("当前安装的SQL Server 2008(或Express)版本为：") + version.Text;
    default:
        // A server of no known release: its own words, so that the command never answers with silence.
        return version.Text.isEmpty() ? QString()
                                      : QStringLiteral("当前安装的数据库服务器版本为：") + version.Text;
    }
}
