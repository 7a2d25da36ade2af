#include "client/AddressFilter.h"

#include <gtest/gtest.h>

TEST(AddressFilter, AddressesAndNetworks)
{
    TAddressFilter filter;
    EXPECT_TRUE(filter.Allows(QHostAddress(QStringLiteral("10.1.2.3"))));
    ASSERT_TRUE(filter.Parse(QStringLiteral("127.0.0.1, 192.168.1.0/24;10.0.0.0/8")));
    EXPECT_TRUE(filter.Allows(QHostAddress(QStringLiteral("127.0.0.1"))));
    EXPECT_TRUE(filter.Allows(QHostAddress(QStringLiteral("::ffff:192.168.1.77"))));
    EXPECT_TRUE(filter.Allows(QHostAddress(QStringLiteral("10.200.0.1"))));
    EXPECT_FALSE(filter.Allows(QHostAddress(QStringLiteral("127.0.0.2"))));
    EXPECT_FALSE(filter.Allows(QHostAddress(QStringLiteral("192.168.2.1"))));

    QString bad;
    EXPECT_FALSE(filter.Parse(QStringLiteral("127.0.0.1, nonsense"), &bad));
    EXPECT_EQ(bad, QStringLiteral("nonsense"));
}
