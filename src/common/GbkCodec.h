#pragma once

#include <QByteArray>
#include <QString>

// Texts are QString inside the program and GBK bytes at its edges (the client protocol, file headers,
// profile files). Qt has no GBK codec of its own: this wraps the SQL layer's text codec.
namespace Gbk {

// Characters GBK cannot hold become "?".
QByteArray Encode(const QString& text);
// Byte sequences that are not GBK become U+FFFD.
QString Decode(const QByteArray& bytes);
// The length of the text in GBK bytes: 2 for a Chinese character, 1 for ASCII.
int ByteLength(const QString& text);
// The longest start of the text that takes at most maxBytes GBK bytes; a character is never cut.
QString LeftBytes(const QString& text, int maxBytes);

} // namespace Gbk
