#include "BackupFixture.h"
#include "accounts/PackedFile.h"
#include "backups/BackupPlan.h"

#include <QFile>
#include <QProcess>

#include <atomic>
#include <thread>

TEST_F(BackupFixture, ThreeSetsAreBackedUpWhileAClientWrites)
{
    for (int i = 1; i <= 3; ++i) {
        MakeSet(i, QStringLiteral("00%1").arg(i), QStringLiteral("公司%1").arg(i));
        FillSet(QStringLiteral("00%1").arg(i), 3000);
    }
    // A client keeps adding goods to set 002 during the whole run, on a connection of its own.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::atomic<int> failed{0};
    std::thread client([&] {
        auto connection = Instance.connect("RUVIR_002");
        for (int key = 100000; !stop; ++key) {
            if (connection->execute("insert into T_Goods (KeyID, Name) values (" + std::to_string(key) +
                                    ", 'x')"))
                ++written;
            else
                ++failed;
        }
    });
    const QString destination = Dir.File(QStringLiteral("auto"));
    const QString mirror = Dir.File(QStringLiteral("usb"));
    ASSERT_TRUE(QDir().mkpath(mirror));
    const int before = written;
    const TBackupRunResult run = RunPlan(Plan(destination, mirror));
    const int during = written - before;
    stop = true;
    client.join();

    EXPECT_TRUE(run.Ok()) << run.Notice().toStdString();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(during, 0);
    ASSERT_EQ(run.Sets.size(), 4); // the three sets and the catalogue
    QStringList codes;
    for (const TSetBackupResult& set : run.Sets) {
        codes.append(set.Code);
        EXPECT_TRUE(set.Ok) << set.Error.toStdString();
        EXPECT_TRUE(set.MirrorError.isEmpty()) << set.MirrorError.toStdString();
        EXPECT_EQ(QFileInfo(set.File).absolutePath(), destination);
        EXPECT_EQ(QFileInfo(set.MirrorFile).absolutePath(), mirror);
        QString code;
        QDateTime time;
        ASSERT_TRUE(BackupPlan::ParseBackupFileName(QFileInfo(set.File).fileName(), code, time));
        EXPECT_EQ(code, set.Code);
        // Both copies pass the check by their own and carry the same bytes.
        for (const QString& file : {set.File, set.MirrorFile}) {
            quint32 adler = 0;
            QString error;
            EXPECT_TRUE(TBackupRunner::CheckPackedFile(file, adler, error)) << error.toStdString();
            EXPECT_EQ(adler, set.Adler);
            EXPECT_EQ(QFileInfo(file).size(), set.Bytes);
        }
        TMWFileStamp stamp;
        QString error;
        ASSERT_TRUE(ReadFileStamp(set.File, stamp, error));
        EXPECT_TRUE(IsOwnStamp(stamp));
        EXPECT_EQ(stamp.SetCode, set.Code);
    }
    EXPECT_EQ(codes, (QStringList{QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("003"),
                                  QStringLiteral("VEVOREraVudo")}));
    EXPECT_EQ(Files(destination).size(), 4);
    EXPECT_EQ(Files(mirror).size(), 4);
    // The folder the run made holds whole sets: its owner's alone.
    EXPECT_EQ(QFileInfo(destination).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The backup of 002 restores as a database holding the goods of one moment of the run: all that
    // were there before and at most those written until its end.
    QString error;
    const QString image = Dir.File(QStringLiteral("002.image"));
    ASSERT_TRUE(UnpackFile(run.Sets[1].File, image, error)) << error.toStdString();
    Exec(QStringLiteral("restore database [RUVIR_CHECK] from disk = '%1' with move 'RUVIR_002' to '%2', move "
                        "'RUVIR_002_log' to '%3'")
             .arg(image, QString::fromStdString(Instance.dataDir()) + QStringLiteral("/RUVIR_CHECK.mdf"),
                  QString::fromStdString(Instance.dataDir()) + QStringLiteral("/RUVIR_CHECK_log.ldf")));
    const int goods = Scalar(QStringLiteral("select count(*) from [RUVIR_CHECK]..T_Goods")).toInt();
    EXPECT_GE(goods, 3000 + before);
    EXPECT_LE(goods, 3000 + int(written));
}

TEST_F(BackupFixture, ASecondFolderThatDisappearsMidRunKeepsEveryBackupAndSaysWhy)
{
    for (int i = 1; i <= 3; ++i)
        MakeSet(i, QStringLiteral("00%1").arg(i), QStringLiteral("公司%1").arg(i));
    const QString destination = Dir.File(QStringLiteral("auto"));
    const QString mirror = Dir.File(QStringLiteral("usb"));
    const QString unplugged = Dir.File(QStringLiteral("unplugged"));
    ASSERT_TRUE(QDir().mkpath(mirror));
    TBackupPlan plan = Plan(destination, mirror);
    plan.Catalogue = false;
    // The disk goes away as set 002's copy begins.
    const TBackupRunResult run = RunPlan(plan, [&](const QString& step) {
        if (step.contains(QStringLiteral("002")) && step.contains(QStringLiteral("第二个文件夹")) &&
            QFileInfo::exists(mirror)) {
            ASSERT_TRUE(QDir().rename(mirror, unplugged));
        }
    });
    ASSERT_EQ(run.Sets.size(), 3);
    EXPECT_FALSE(run.Ok());
    for (const TSetBackupResult& set : run.Sets) {
        EXPECT_TRUE(set.Ok) << set.Error.toStdString(); // the backups themselves are all made
        EXPECT_TRUE(QFileInfo::exists(set.File));
    }
    EXPECT_TRUE(run.Sets[0].MirrorError.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(unplugged + u'/' + QFileInfo(run.Sets[0].File).fileName()));
    for (int i : {1, 2}) {
        EXPECT_TRUE(run.Sets[i].MirrorFile.isEmpty());
        EXPECT_TRUE(run.Sets[i].MirrorError.contains(QStringLiteral("第二个备份文件夹“") + mirror +
                                                     QStringLiteral("”不存在或不能访问")))
            << run.Sets[i].MirrorError.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(mirror)); // nothing recreated it on the machine's own disk
    EXPECT_EQ(run.Notice().count(QStringLiteral("第二个备份文件夹")), 2) << run.Notice().toStdString();
}

TEST_F(BackupFixture, AReadBackThatFailsIsReportedForItsOwnSetWhileTheNextSetsComplete)
{
    for (int i = 1; i <= 3; ++i) {
        MakeSet(i, QStringLiteral("00%1").arg(i), QStringLiteral("公司%1").arg(i));
        FillSet(QStringLiteral("00%1").arg(i), 2000);
    }
    const QString destination = Dir.File(QStringLiteral("auto"));
    const QString mirror = Dir.File(QStringLiteral("usb"));
    ASSERT_TRUE(QDir().mkpath(mirror));
    TBackupPlan plan = Plan(destination, mirror);
    plan.Catalogue = false;
    // Set 001's packed file goes bad on the disk after its packing, before its read-back, which runs
    // while set 002 is backed up and packed.
    QStringList steps;
    const TBackupRunResult run = RunPlan(plan, [&](const QString& step) {
        steps.append(step);
        if (!step.contains(QStringLiteral("002")) || step.contains(QStringLiteral("第二个文件夹")))
            return;
        const QStringList parts =
            QDir(destination).entryList({QStringLiteral("*001*.cwz.part")}, QDir::Files);
        ASSERT_EQ(parts.size(), 1);
        QFile part(destination + u'/' + parts[0]);
        ASSERT_TRUE(part.open(QIODevice::ReadWrite));
        ASSERT_TRUE(part.seek(part.size() / 2));
        QByteArray bytes = part.read(16);
        for (char& byte : bytes)
            byte = char(~byte);
        ASSERT_TRUE(part.seek(part.size() / 2));
        ASSERT_EQ(part.write(bytes), bytes.size());
    });
    ASSERT_EQ(run.Sets.size(), 3);
    EXPECT_EQ(run.Sets[0].Code, QStringLiteral("001"));
    EXPECT_FALSE(run.Sets[0].Ok);
    EXPECT_TRUE(run.Sets[0].File.isEmpty());
    EXPECT_TRUE(run.Sets[0].MirrorFile.isEmpty());
    EXPECT_TRUE(run.Sets[0].Error.startsWith(QStringLiteral("账套“001”没有备份：")))
        << run.Sets[0].Error.toStdString();
    for (int i : {1, 2}) {
        EXPECT_TRUE(run.Sets[i].Ok) << run.Sets[i].Error.toStdString();
        EXPECT_TRUE(run.Sets[i].Error.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(run.Sets[i].File));
        EXPECT_TRUE(QFileInfo::exists(run.Sets[i].MirrorFile));
    }
    EXPECT_EQ(run.Notice(), run.Sets[0].Error);
    // Nothing of the bad file counts or stays: only the good sets' files, under final names.
    EXPECT_EQ(Files(destination),
              (QStringList{QFileInfo(run.Sets[1].File).fileName(), QFileInfo(run.Sets[2].File).fileName()}));
    EXPECT_EQ(Files(mirror), Files(destination));
    // Each set is announced before the one before it is read back; its copy follows its read-back.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("正在备份账套“001”......"),
                                  QStringLiteral("正在备份账套“002”......"),
                                  QStringLiteral("正在备份账套“003”......"),
                                  QStringLiteral("正在把账套“002”的备份复制到第二个文件夹......"),
                                  QStringLiteral("正在把账套“003”的备份复制到第二个文件夹......")}));
}
