// The start of the program on a throw-away instance and program directory holding the shipped
// databases' files, with the sa password in the settings and the program's database server started.
#pragma once

#include "E2EDatabase.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "TempInstance.h"
#include "shell/ProfileFile.h"
#include "shell/Settings.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

struct StartupFixture : testing::Test
{
    static inline const QString Password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);

    sqlserver::test::TempInstance Instance;
    TTempProgramDir Dir;
    TScriptedDialogs Dialogs;
    std::unique_ptr<TE2EDatabase> Database;

    void SetUp() override
    {
        for (const char* name : {"VEVOREraVudo", "RUVIR_Sample", "RUVIRPack"})
            Ship(name);
        ASSERT_TRUE(Settings::WriteSAPassword(Password));
        Database = StartE2EDatabase(Instance.config(), Dir.Path());
        ASSERT_TRUE(Database->Error.isEmpty()) << Database->Error.toStdString();
    }
    void Ship(const char* name)
    {
        const QString to = Dir.File(QString::fromLatin1(name) + QStringLiteral(".mdk"));
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVIR_BIN_DIR "/") + name + ".mdk", to));
    }
    void Unship(const char* name)
    {
        QFile::remove(Dir.File(QString::fromLatin1(name) + QStringLiteral(".mdk")));
    }

    // Sets a key of the program's [Database] settings.
    void SetDatabase(const char* key, const QString& value)
    {
        ASSERT_TRUE(TProfileFile(Settings::ServerSettingsPath())
                        .WriteString(QStringLiteral("Database"), QString::fromLatin1(key), value));
    }

    // A catalogue connection of the test's own.
    std::unique_ptr<sqlserver::Connection> Db() const { return Instance.connect(); }
    std::string Scalar(const std::string& sql) const
    {
        sqlserver::Recordset rows;
        auto db = Db();
        EXPECT_TRUE(db->openQuery(sql, rows)) << db->lastError();
        return rows.eof() ? "<none>" : rows.field(size_t(0)).toString();
    }
    bool Exists(const std::string& database) const
    {
        return Scalar("select count(*) from master..sysdatabases where name='" + database + "'") == "1";
    }
};
