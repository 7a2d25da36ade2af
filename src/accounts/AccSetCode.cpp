#include "AccSetCode.h"

#include "common/GbkCodec.h"

namespace {
const QString Forbidden = QStringLiteral("\\/:*?\"<>|");
constexpr int MaxCodeBytes = 32; // the catalogue's DBName column
} // namespace

QString AccSetCodeTooLong()
{
    return QStringLiteral(
               "账套代号太长：最多可以使用%1个字母或数字，或%2个汉字；两者混用时，一个汉字按两个字母计算，"
               "合计不能超过%3个字母，并且总共不能超过%1个字。请重新输入。")
        .arg(QString::number(MaxAccSetCodeLength), QString::number(MaxCodeBytes / 2),
             QString::number(MaxCodeBytes));
}

QString AccSetCodeError(const QString& code)
{
    if (code.isEmpty())
        return QStringLiteral("账套代号不可以为空。");
    if (code.size() > MaxAccSetCodeLength)
        return AccSetCodeTooLong();
    for (const QChar c : code) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("账套代号中不能含有控制字符，请重新输入。");
        if (Forbidden.contains(c))
            return QStringLiteral("账套代号将作为数据库文件名的一部分，不能含有字符“%1”。"
                                  "账套代号中不能使用 \\ / : * ? \" < > | 这些字符，请重新输入。")
                .arg(c);
    }
    if (code.contains(QStringLiteral("..")))
        return QStringLiteral("账套代号中不能含有“..”，请重新输入。");
    if (Gbk::Decode(Gbk::Encode(code)) != code)
        return QStringLiteral("账套代号中含有不能保存的字符，请只使用汉字、字母和数字。");
    if (Gbk::ByteLength(code) > MaxCodeBytes)
        return AccSetCodeTooLong();
    return {};
}

QString AccSetDatabase(const QString& code)
{
    return QStringLiteral("RUVIR_") + code;
}
