#include "SocketInfo.h"

#include "common/GbkCodec.h"

#include <QList>

namespace SocketMessage {

namespace {

QByteArray TextField(const QString& text)
{
    return text.isEmpty() ? QByteArrayLiteral("null") : Gbk::Encode(text);
}

// The fields of a text with one separator appended: a well-formed message gives ten, the last empty.
QList<QByteArray> Fields(const QByteArray& text)
{
    const QByteArray whole = text + Separator;
    QList<QByteArray> fields;
    qsizetype start = 0;
    for (qsizetype at = whole.indexOf(Separator); at >= 0; at = whole.indexOf(Separator, start)) {
        fields.append(whole.mid(start, at - start));
        start = at + Separator.size();
    }
    return fields;
}

qint32 IntField(const QByteArray& field, qint32 fallback)
{
    bool ok = false;
    const qint32 value = field.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString TextOf(const QByteArray& field)
{
    return field.compare("null", Qt::CaseInsensitive) == 0 ? QString() : Gbk::Decode(field);
}

} // namespace

QByteArray Encode(const TSocketInfo& info)
{
    QByteArray text;
    for (qint32 value : {info.Kind, info.Int2, info.Int3})
        text += QByteArray::number(value) + Separator;
    for (const QString* field :
         {&info.Password, &info.DBName, &info.AccName, &info.LoginUser, &info.Text8, &info.Text9})
        text += TextField(*field) + Separator;
    return text;
}

bool Decode(TSocketInfo& info, const QByteArray& text)
{
    const QList<QByteArray> fields = Fields(text);
    if (fields.size() < FieldCount)
        return false;
    info.Kind = IntField(fields[0], -1);
    info.Int2 = IntField(fields[1], 0);
    info.Int3 = IntField(fields[2], 1);
    info.Password = TextOf(fields[3]);
    info.DBName = TextOf(fields[4]);
    info.AccName = TextOf(fields[5]);
    info.LoginUser = TextOf(fields[6]);
    info.Text8 = TextOf(fields[7]);
    info.Text9 = TextOf(fields[8]);
    return true;
}

qint32 PeekKind(const QByteArray& text)
{
    const qsizetype end = text.indexOf(Separator);
    const QByteArray first = end < 0 ? text : text.left(end);
    return first.isEmpty() ? -1 : IntField(first, -1);
}

} // namespace SocketMessage
