#pragma once

#include <QByteArray>
#include <QString>

// One message of the client protocol: nine fields, each followed by the separator 0x0A 0x1A; integers in
// decimal, texts as GBK bytes, an empty text written as "null".
// The kinds of message a client sends.
enum TMessageKind : qint32
{
    mkCredentialsRequest = 1, // asks for the database credentials; answered on the same connection
    mkLoginAnnouncement = 2,  // a user has logged in to an account set
};

class TSocketInfo
{
public:
    qint32 Kind = 0;
    qint32 Int2 = 0;
    qint32 Int3 = 0;
    QString Password;
    QString DBName;
    QString AccName;
    QString LoginUser;
    QString Text8;
    QString Text9;

    bool operator==(const TSocketInfo&) const = default;
};

namespace SocketMessage {

inline const QByteArray Separator = QByteArrayLiteral("\x0A\x1A");
constexpr int FieldCount = 9;

QByteArray Encode(const TSocketInfo& info);
// Fills the record from a message. False, with the record left as it was, when the text holds fewer
// than nine fields; the caller tells the user ("接收的信息不正确！", caption "内部错"). Fields after the
// ninth are ignored; an integer field that is not an integer takes -1, 0 and 1 for fields 1, 2 and 3.
bool Decode(TSocketInfo& info, const QByteArray& text);
// The integer in the first field, or -1.
qint32 PeekKind(const QByteArray& text);

inline const QString MalformedText = QStringLiteral("接收的信息不正确！");
inline const QString MalformedCaption = QStringLiteral("内部错");

} // namespace SocketMessage
