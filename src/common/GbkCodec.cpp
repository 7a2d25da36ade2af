#include "GbkCodec.h"

#include "sqlserver/text/TextCodec.h"

#include <string>

namespace {

std::string_view ViewOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

} // namespace

namespace Gbk {

QByteArray Encode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string gbk;
    sqlserver::utf8ToGbk(ViewOf(utf8), gbk);
    return QByteArray(gbk.data(), qsizetype(gbk.size()));
}

QString Decode(const QByteArray& bytes)
{
    std::string utf8;
    sqlserver::gbkToUtf8(ViewOf(bytes), utf8);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

int ByteLength(const QString& text)
{
    return int(sqlserver::gbkByteLength(ViewOf(text.toUtf8())));
}

QString LeftBytes(const QString& text, int maxBytes)
{
    if (text.size() * 2 <= maxBytes)
        return text;
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is one character; GBK writes it as "?" (one byte).
        const qsizetype next = end + (text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1);
        const QStringView ch = QStringView(text).mid(end, next - end);
        const int width = ch.size() == 1 && ch[0].unicode() < 0x80 ? 1 : ByteLength(ch.toString());
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        end = next;
    }
    return text.left(end);
}

} // namespace Gbk
