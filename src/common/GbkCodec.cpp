#include "GbkCodec.h"

#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
const char* const Ucs4Name = "UCS-4LE";
#else
const char* const Ucs4Name = "UCS-4BE";
#endif

// One converter of a direction, opened once per thread and reset before each use.
class TConverter
{
public:
    TConverter(const char* to, const char* from) : FHandle(iconv_open(to, from))
    {
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            qFatal("The GBK character set is not available from iconv; install the glibc locales.");
    }
    ~TConverter() { iconv_close(FHandle); }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    iconv_t Reset()
    {
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        return FHandle;
    }

private:
    iconv_t FHandle;
};

// Converts with iconv, replacing each unconvertible input unit (of inputUnit bytes) by replacement.
QByteArray Convert(TConverter& converter, const QByteArray& input, int inputUnit,
                   const QByteArray& replacement)
{
    QByteArray out;
    if (input.isEmpty())
        return out;
    iconv_t cd = converter.Reset();
    out.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = size_t(out.size() - used);
            continue;
        }
        // EILSEQ or EINVAL: skip one unit of input and put the replacement in its place.
        const size_t skip = qMin(size_t(inputUnit), inLeft);
        in += skip;
        inLeft -= skip;
        if (outLeft < size_t(replacement.size())) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2 + replacement.size());
            dst = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
        memcpy(dst, replacement.constData(), size_t(replacement.size()));
        dst += replacement.size();
        outLeft -= size_t(replacement.size());
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(dst - out.data());
    return out;
}

} // namespace

namespace Gbk {

QByteArray Encode(const QString& text)
{
    // ASCII is the same in GBK.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLatin1();
    thread_local TConverter converter("GBK", Ucs4Name);
    // UCS-4 input so that one unit is one character, whatever its plane.
    const QList<uint> ucs4 = text.toUcs4();
    const QByteArray raw(reinterpret_cast<const char*>(ucs4.constData()), ucs4.size() * 4);
    return Convert(converter, raw, 4, QByteArrayLiteral("?"));
}

QString Decode(const QByteArray& bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return QString::fromLatin1(bytes);
    thread_local TConverter converter("UTF-8", "GBK");
    return QString::fromUtf8(Convert(converter, bytes, 1, QByteArrayLiteral("\xEF\xBF\xBD")));
}

int ByteLength(const QString& text)
{
    return int(Encode(text).size());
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
        const int width = ch.size() == 1 && ch[0].unicode() < 0x80 ? 1 : int(Encode(ch.toString()).size());
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        end = next;
    }
    return text.left(end);
}

} // namespace Gbk
