#include "Restore.h"

#include "common/Dialogs.h"
#include "sqlserver/Connection.h"

#include "DBFun.h"
#include "SqlText.h"

const QString RestoreScript = QStringLiteral("use master\r\n"
                                             "restore database [##DBName]\r\n"
                                             "from disk = '##MDKFile'\r\n"
                                             "with move '##MDFLogicName' to '##MDFFile',\r\n"
                                             "     move '##LDFLogicName' to '##LDFFile', Replace\r\n"
                                             "\r\n"
                                             "use master\r\n"
                                             "alter Database [##DBName]\r\n"
                                             "modify file (name=[##MDFLogicName],NewName=[##DBName])\r\n"
                                             "\r\n"
                                             "use master\r\n"
                                             "alter Database [##DBName]\r\n"
                                             "modify file (name=[##LDFLogicName],NewName=[##DBName_log])\r\n"
                                             "\r\n");

QString FillScript(const QString& script, const QMap<QString, QString>& values)
{
    QString result;
    QChar closing; // the character that ends the literal or name we are in, or null outside one
    qsizetype i = 0;
    while (i < script.size()) {
        const QChar c = script[i];
        if (c == u'#' && script.mid(i, 2) == QLatin1String("##")) {
            // The longest placeholder name that matches here.
            QString found;
            for (auto it = values.begin(); it != values.end(); ++it)
                if (it.key().size() > found.size() &&
                    QStringView(script).mid(i + 2, it.key().size()).compare(it.key(), Qt::CaseInsensitive) ==
                        0)
                    found = it.key();
            if (!found.isEmpty()) {
                QString value = values.value(found);
                if (!closing.isNull())
                    value.replace(closing, QString(2, closing));
                result += value;
                i += 2 + found.size();
                continue;
            }
        }
        if (closing.isNull()) {
            if (c == u'\'')
                closing = u'\'';
            else if (c == u'[')
                closing = u']';
        } else if (c == closing) {
            closing = QChar();
        }
        result += c;
        ++i;
    }
    return result;
}

bool GetBackupLogicalNames(sqlserver::Connection& connection, const QString& file, QString& dataName,
                           QString& logName)
{
    sqlserver::Recordset rows;
    const QString sql = QStringLiteral(" restore FileListOnly from disk = ") + QuotedStr(file);
    if (!connection.isOpen() || !connection.openQuery(sql.toStdString(), rows)) {
        const QString error = QString::fromStdString(connection.lastError());
        const QString hint = ServerFileHint(error);
        // A file the server cannot reach is no judgement on the file.
        if (!hint.isEmpty())
            MsgInfo(QStringLiteral("数据库服务器不能打开备份文件“") + file + QStringLiteral("”。") +
                    QStringLiteral("数据库的错误信息：\r\n") + error + hint);
        else
            MsgInfo(QStringLiteral("您选择的备份文件不是有效的SQL Server数据库的备份文件。"));
        return false;
    }
    auto firstOfType = [&rows](const char* type, QString& name) {
        for (rows.first(); !rows.eof(); rows.next())
            if (QString::fromStdString(rows.field("Type").toString())
                    .compare(QLatin1String(type), Qt::CaseInsensitive) == 0) {
                name = QString::fromStdString(rows.field("LogicalName").toString());
                return true;
            }
        return false;
    };
    if (!firstOfType("D", dataName) || !firstOfType("L", logName)) {
        MsgInfo(QStringLiteral("您选择的备份文件中没有要恢复的数据库！"));
        return false;
    }
    return true;
}
