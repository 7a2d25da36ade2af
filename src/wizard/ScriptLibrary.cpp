#include "ScriptLibrary.h"

#include "database/DBFun.h"
#include "database/Restore.h"
#include "sqlserver/Connection.h"

#include <QFile>

QString ScriptLibraryText()
{
    QFile file(QStringLiteral(":/wizard/ScriptLibrary.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString CutSection(const QString& text, const QString& startMarker, const QString& endMarker)
{
    if (text.isEmpty() || startMarker.isEmpty() || endMarker.isEmpty())
        return text;
    const qsizetype start = text.indexOf(startMarker);
    const qsizetype end = text.indexOf(endMarker);
    if (start < 0 || end < 0)
        return {};
    const qsizetype from = start + startMarker.size();
    return from < end ? text.mid(from, end - from) : QString();
}

QString LibrarySection(const QString& startMarker, const QString& endMarker,
                       const QMap<QString, QString>& values)
{
    const QString section = CutSection(ScriptLibraryText(), startMarker, endMarker);
    return values.isEmpty() ? section : FillScript(section, values);
}

QStringList StatementGroups(const QString& script)
{
    const QString text = StripComments(script);
    QStringList groups;
    QChar closing; // the character that ends the literal or name we are in, or null outside one
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!closing.isNull()) {
            if (c == closing) {
                if (i + 1 < text.size() && text[i + 1] == closing)
                    ++i; // doubled: the character itself, still inside
                else
                    closing = QChar();
            }
        } else if (c == u'\'' || c == u'"') {
            closing = c;
        } else if (c == u'[') {
            closing = u']';
        } else if (c == u';') {
            groups.append(text.mid(begin, i - begin));
            begin = i + 1;
        }
    }
    return groups;
}

bool RunStatements(sqlserver::Connection& connection, const QString& script, QString& error)
{
    for (const QString& group : StatementGroups(script)) {
        if (!connection.isOpen() || !connection.execute(group.toStdString())) {
            error = LastError(connection);
            return false;
        }
    }
    return true;
}

bool RunInOneTransaction(sqlserver::Connection& connection, const QStringList& groups, QString& error)
{
    // One batch, so that the transaction reaches every database the groups name; XACT_ABORT makes the
    // first error undo the whole and end the batch.
    QString batch = QStringLiteral("set xact_abort on\r\nbegin transaction\r\n");
    for (const QString& group : groups)
        batch += StripComments(group) + QStringLiteral("\r\n");
    batch += QStringLiteral("commit transaction\r\n");
    if (connection.isOpen() && connection.execute(batch.toStdString()))
        return true;
    error = LastError(connection);
    // What a failed batch left open is never committed by a later one.
    if (connection.isOpen() && connection.transactionLevel() > 0)
        connection.rollbackTrans();
    return false;
}
