#include "AddressFilter.h"

#include <QRegularExpression>
#include <QStringList>

bool TAddressFilter::Parse(const QString& text, QString* badEntry)
{
    FNetworks.clear();
    for (const QString& part :
         text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        QPair<QHostAddress, int> network = QHostAddress::parseSubnet(part);
        if (network.first.isNull()) {
            const QHostAddress single(part);
            if (single.isNull()) {
                if (badEntry)
                    *badEntry = part;
                FNetworks.clear();
                return false;
            }
            network = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        FNetworks.append(network);
    }
    return true;
}

bool TAddressFilter::Allows(const QHostAddress& address) const
{
    if (FNetworks.isEmpty())
        return true;
    // A client reached over IPv4 may show as an IPv4-mapped IPv6 address.
    bool isV4 = false;
    const QHostAddress plain(address.toIPv4Address(&isV4));
    const QHostAddress& subject = isV4 ? plain : address;
    for (const auto& [network, length] : FNetworks)
        if (subject.isInSubnet(network, length))
            return true;
    return false;
}
