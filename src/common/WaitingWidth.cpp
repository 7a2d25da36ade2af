#include "WaitingWidth.h"

#include "GbkCodec.h"

int WaitingWidth(const QString& text)
{
    const int bytes = Gbk::ByteLength(text);
    return bytes <= 32 ? 320 : 8 * bytes + 64;
}
