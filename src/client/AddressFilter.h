#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

// The client addresses allowed to connect, as a list of addresses and networks such as
// "127.0.0.1, 192.168.1.0/24". An empty list allows every address.
class TAddressFilter
{
public:
    // False with the first entry it could not read.
    bool Parse(const QString& text, QString* badEntry = nullptr);
    bool IsEmpty() const { return FNetworks.isEmpty(); }
    bool Allows(const QHostAddress& address) const;

private:
    QList<QPair<QHostAddress, int>> FNetworks;
};
