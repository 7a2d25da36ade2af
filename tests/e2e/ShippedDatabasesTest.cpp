// Each shipped backup restores into a fresh instance and holds what data/expected-counts.txt says:
// tables, subjects of each chart, report rows.
#include "ScriptedDialogs.h"
#include "TempInstance.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ShippedDatabases, RestoreAndHoldTheirContent)
{
    QFile expected(QStringLiteral(RUVIR_DATA_DIR "/expected-counts.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QList<QPair<QString, QString>>> checks; // database -> (query, answer)
    for (const QByteArray& raw : expected.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u'|');
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        checks[parts[0]].append({parts[1], parts[2]});
    }
    ASSERT_EQ(checks.keys(), QStringList({QStringLiteral("RUVIRPack"), QStringLiteral("RUVIRTemp"),
                                          QStringLiteral("RUVIR_Sample"), QStringLiteral("VEVOREraVudo")}));

    sqlserver::test::TempInstance instance;
    TScriptedDialogs dialogs;
    TLinkData link(sqlserver::createLocalConnection, [] { return QString(); });
    ASSERT_TRUE(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"),
                                      QString::fromUtf8(sqlserver::test::TempInstance::kPassword)));
    for (auto it = checks.begin(); it != checks.end(); ++it) {
        const QString file = QStringLiteral(RUVIR_BIN_DIR "/") + it.key() + QStringLiteral(".mdk");
        ASSERT_TRUE(link.RestoreDatabase(file, it.key())) << it.key().toStdString();
        for (const auto& [query, answer] : it.value()) {
            sqlserver::Recordset rows;
            ASSERT_TRUE(link.UserDB().openQuery(query.toStdString(), rows))
                << it.key().toStdString() << ": " << query.toStdString() << ": " << link.UserDB().lastError();
            EXPECT_EQ(QString::fromStdString(rows.eof() ? std::string() : rows.field(size_t(0)).toString()),
                      answer)
                << it.key().toStdString() << ": " << query.toStdString();
        }
    }
}
