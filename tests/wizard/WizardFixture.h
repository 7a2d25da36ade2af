#pragma once

#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "TempInstance.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"
#include "wizard/NewAccSetParams.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The shipped catalogue, template and sample set, restored once into a throw-away instance for the whole
// suite; each test makes its sets under codes of its own. The program directory holds the empty-set
// backup, the link is on the catalogue, dialogs are scripted.
class WizardFixture : public testing::Test
{
protected:
    static inline std::unique_ptr<sqlserver::test::TempInstance> Instance;
    static inline std::unique_ptr<QTemporaryDir> DefaultData;

    static QString Shipped(const QString& name)
    {
        return QStringLiteral(RUVIR_BIN_DIR "/") + name + QStringLiteral(".mdk");
    }
    static QString Password() { return QString::fromUtf8(sqlserver::test::TempInstance::kPassword); }

    static void SetUpTestSuite()
    {
        Instance = std::make_unique<sqlserver::test::TempInstance>();
        DefaultData = std::make_unique<QTemporaryDir>();
        TScriptedDialogs dialogs;
        TLinkData link(sqlserver::createLocalConnection, [] { return DefaultData->path(); });
        ASSERT_TRUE(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), Password()));
        for (const char* name : {"VEVOREraVudo", "RUVIRPack", "RUVIR_Sample"})
            ASSERT_TRUE(link.RestoreDatabase(Shipped(QString::fromLatin1(name)), QString::fromLatin1(name)))
                << name;
        // As the first run leaves it: the sample registered.
        ASSERT_TRUE(link.AccListDB().execute(
            "use VEVOREraVudo\r\ninsert into AccList(KeyID, DBName, AccName, DelFlag, "
            "ShareCount, LockFlag) values(1, 'Sample', '财务例子账', 0, 0, 0)"));
    }
    static void TearDownTestSuite()
    {
        DefaultData.reset();
        Instance.reset();
    }

    TTempProgramDir ProgramDir;
    TScriptedDialogs Dialogs;
    TLinkData Link{sqlserver::createLocalConnection, [] { return DefaultData->path(); }};

    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(Shipped(QStringLiteral("RUVIRTemp")),
                                ProgramDir.File(QStringLiteral("RUVIRTemp.mdk"))));
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), Password()));
    }

    // Runs a batch on a database of the instance and fails the test when it fails.
    static void Exec(const QString& database, const QString& sql)
    {
        auto db = sqlserver::createLocalConnection();
        ASSERT_TRUE(db->open(
            TLinkData::BuildConnectionString(QStringLiteral("."), database, Password()).toStdString()))
            << db->lastError();
        ASSERT_TRUE(db->execute(sql.toStdString())) << db->lastError() << "\n" << sql.toStdString();
    }
    // The rows of a query, one a line, fields joined by "|".
    static QString Rows(const QString& database, const QString& sql)
    {
        auto db = sqlserver::createLocalConnection();
        EXPECT_TRUE(db->open(
            TLinkData::BuildConnectionString(QStringLiteral("."), database, Password()).toStdString()))
            << db->lastError();
        sqlserver::Recordset rows;
        EXPECT_TRUE(db->openQuery(sql.toStdString(), rows)) << db->lastError() << "\n" << sql.toStdString();
        QStringList lines;
        for (; !rows.eof(); rows.next()) {
            QStringList fields;
            for (size_t i = 0; i < rows.columns.size(); ++i)
                fields.append(QString::fromStdString(rows.field(i).toString()));
            lines.append(fields.join(u'|'));
        }
        return lines.join(u'\n');
    }
    // A copy of the sample set under another name, to change without touching the others' source.
    void CopyOfSample(const QString& database)
    {
        TLinkData link(sqlserver::createLocalConnection, [] { return DefaultData->path(); });
        ASSERT_TRUE(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), Password()));
        ASSERT_TRUE(link.RestoreDatabase(Shipped(QStringLiteral("RUVIR_Sample")), database));
    }

    // Answers that exercise the quoting: quotes and "--" in every typed value.
    static TNewAccSetParams Answers(const QString& code)
    {
        TNewAccSetParams p;
        p.Code = code;
        p.AccName = QStringLiteral("O'Neil--账套");
        p.Password = p.Password2 = QStringLiteral("pa'ss--1");
        p.TaxRate = QStringLiteral("13.5");
        p.CorpName = QStringLiteral("东方'商贸--公司");
        p.LegalRep = QStringLiteral("张三");
        p.Tel = QStringLiteral("010-1234");
        p.Address = QStringLiteral("北京市[东城区]");
        p.StartYear = 2013;
        p.StartMonth = 1;
        return p;
    }
};
