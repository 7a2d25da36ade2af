#pragma once

#include "AccountsFixture.h"
#include "backups/BackupRun.h"

#include <QDir>
#include <QRandomGenerator>

// Account sets with data to back up, and a plan whose folders lie in the test's program directory.
struct BackupFixture : AccountsFixture
{
    // rows goods with 56 random hexadecimal letters each (about half of it compresses away).
    void FillSet(const QString& code, int rows, int firstKey = 1)
    {
        for (int start = 0; start < rows; start += 1000) {
            QStringList values;
            for (int i = start; i < std::min(rows, start + 1000); ++i) {
                QByteArray bytes(28, Qt::Uninitialized);
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 7);
                values.append(
                    QStringLiteral("(%1, '%2')").arg(firstKey + i).arg(QString::fromLatin1(bytes.toHex())));
            }
            Exec(QStringLiteral("insert into [RUVIR_%1]..T_Goods (KeyID, Name) values ").arg(code) +
                 values.join(u','));
        }
    }

    TBackupPlan Plan(const QString& destination, const QString& mirror = QString())
    {
        TBackupPlan plan;
        plan.Destination = destination;
        plan.Mirror = mirror;
        plan.KeepDaily = plan.KeepWeekly = plan.KeepMonthly = 0; // keep every backup
        return plan;
    }

    TBackupRunResult RunPlan(const TBackupPlan& plan, const TBackupRunner::TStepFn& step = {})
    {
        QString error;
        auto connection = Link.OpenConnection(QStringLiteral("VEVOREraVudo"), error);
        EXPECT_TRUE(connection) << error.toStdString();
        if (!connection)
            return {};
        return TBackupRunner(*connection, plan).Run(step);
    }

    // The names of the files in a folder, hidden ones too.
    static QStringList Files(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};
