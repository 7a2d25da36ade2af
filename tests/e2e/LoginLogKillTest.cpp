// The program killed (SIGKILL) at random points while several clients announce logins and leave, then
// started again, trial after trial on the same instance.
//
// What a client is told: an announcement has no reply of its own; the reply to a credentials request sent
// after it says only that the server took it, and the row is written a moment later by the login log's
// writer, in the order the announcements came, those that wait together in one transaction. So what a
// kill may lose is the rows still waiting to be written, and nothing else:
// - every row a reader of the log saw before the kill is there after it;
// - the rows written are, for every client, the first of the logins it announced, in its order (no
//   transaction half written, no row left out before a written one), each row whole with the texts and
//   the port of its announcement, the keys 1 to N without gap or repetition;
// - the next start closes every row left open, and the catalogue and every database of the instance open.
// RUVIR_LOGIN_KILL_TRIALS (default 30) and RUVIR_KILL_SEED (default: random, printed) make other runs.
#include "AnnouncingClient.h"
#include "ServerProgram.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

const QString Password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);
constexpr int Clients = 6;
// The kill comes at a random point of the first KillRangeMs of the clients' work.
constexpr int KillRangeMs = 1500;

struct TLoggedRow
{
    int Key = 0;
    std::string Address, Name, DBName, AccName, User;
    int Port = 0;
    int Closed = -1;
    bool LoggedOut = false; // LogoutTime set, and not before LoginTime
};

struct LoginLogKill : testing::Test
{
    TServerProgram Server;
    std::unique_ptr<sqlserver::Connection> Db;

    void SetUp() override
    {
        Server.WriteSettings(Password);
        Start();
        Db = Server.Instance.connect("VEVOREraVudo");
    }
    void Start()
    {
        QProcessEnvironment env = Server.Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Server.Start({QStringLiteral("--headless")}, env);
        ASSERT_TRUE(Server.WaitListening()) << Server.Process.readAllStandardError().toStdString();
    }
    void Kill()
    {
        ::kill(pid_t(Server.Process.processId()), SIGKILL);
        ASSERT_TRUE(Server.Finish());
        ASSERT_EQ(Server.Process.exitStatus(), QProcess::CrashExit);
    }
    std::string Scalar(const std::string& sql)
    {
        sqlserver::Recordset rows;
        if (!Db->openQuery(sql, rows))
            return Db->lastError();
        return rows.eof() ? "<none>" : rows.field(size_t(0)).toString();
    }
    std::map<std::string, TLoggedRow> Rows()
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(Db->openQuery("select KeyID, MashineIP, MashineName, ConnectPort, DBName, AccName, "
                                  "LoginUser, Closed, case when LogoutTime >= LoginTime then 1 else 0 end "
                                  "from T_ClientLog",
                                  rows))
            << Db->lastError();
        std::map<std::string, TLoggedRow> found;
        for (; !rows.eof(); rows.next()) {
            TLoggedRow row{int(rows.field(size_t(0)).toInt()), rows.field(size_t(1)).toString(),
                           rows.field(size_t(2)).toString(),   rows.field(size_t(4)).toString(),
                           rows.field(size_t(5)).toString(),   rows.field(size_t(6)).toString(),
                           int(rows.field(size_t(3)).toInt()), int(rows.field(size_t(7)).toInt()),
                           rows.field(size_t(8)).toInt() == 1};
            EXPECT_TRUE(found.emplace(row.User, row).second) << "two rows of login " << row.User;
        }
        return found;
    }
};

} // namespace

TEST_F(LoginLogKill, KilledProgramKeepsEveryWrittenLoginWholeAndInOrder)
{
    const int trials = qEnvironmentVariableIsSet("RUVIR_LOGIN_KILL_TRIALS")
                           ? qEnvironmentVariableIntValue("RUVIR_LOGIN_KILL_TRIALS")
                           : 30;
    const quint32 seed = qEnvironmentVariableIsSet("RUVIR_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("RUVIR_KILL_SEED"))
                             : QRandomGenerator::global()->generate();
    std::printf("login log kill test: %d trials, seed %u\n", trials, seed);
    std::fflush(stdout);
    QRandomGenerator random(seed);
    ASSERT_EQ(Scalar("select count(*) from T_ClientLog"), "0");

    std::vector<std::unique_ptr<TAnnouncingClient>> clients; // of every trial, for the checks after
    int taken = 0, takenLost = 0, mostTakenLost = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const size_t first = clients.size();
        for (int c = 0; c < Clients; ++c) {
            clients.push_back(std::make_unique<TAnnouncingClient>(QStringLiteral("t%1c%2").arg(trial).arg(c),
                                                                  quint16(Server.Port), random.generate()));
            clients.back()->Start();
        }
        // A reader of the log meanwhile: what it saw written must outlive the kill.
        std::string seen = "0";
        const int delay = int(random.bounded(KillRangeMs + 1));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // A read that fails (a lock of the moment) leaves the last count seen.
                const std::string count = Scalar("select count(*) from T_ClientLog");
                if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos)
                    seen = count;
                return clock.elapsed() >= delay;
            },
            KillRangeMs + 60000));
        ASSERT_NO_FATAL_FAILURE(Kill());
        for (size_t i = first; i < clients.size(); ++i)
            clients[i]->Stop();

        ASSERT_NO_FATAL_FAILURE(Start());
        // The start closes what the killed run left open.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Scalar("select count(*) from T_ClientLog where Closed=0") == "0"; }, 60000))
            << "trial " << trial;
        const std::map<std::string, TLoggedRow> rows = Rows();
        EXPECT_GE(rows.size(), std::stoul(seen)) << "trial " << trial << ": rows seen written were lost";
        EXPECT_EQ(Scalar("select count(distinct KeyID) from T_ClientLog"), std::to_string(rows.size()));
        if (!rows.empty()) {
            EXPECT_EQ(Scalar("select max(KeyID) - min(KeyID) + 1 from T_ClientLog"),
                      std::to_string(rows.size()))
                << "trial " << trial << ": keys with a gap";
        }

        size_t expected = 0;
        int lostNow = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            const QList<TAnnouncingClient::TLogin>& logins = clients[i]->Logins();
            // The client's written logins come first, then those lost; never one written after a lost one.
            qsizetype written = 0;
            while (written < logins.size() && rows.count(logins[written].User.toStdString()))
                ++written;
            for (qsizetype j = written; j < logins.size(); ++j)
                EXPECT_EQ(rows.count(logins[j].User.toStdString()), 0u)
                    << "trial " << trial << ": " << logins[j].User.toStdString() << " written after "
                    << logins[written].User.toStdString() << ", which was lost";
            for (qsizetype j = 0; j < written; ++j) {
                const TLoggedRow& row = rows.at(logins[j].User.toStdString());
                EXPECT_EQ(row.Address, "127.0.0.1");
                EXPECT_EQ(row.Port, logins[j].Port) << row.User;
                EXPECT_EQ(row.DBName, "001");
                EXPECT_EQ(QString::fromStdString(row.AccName),
                          QStringLiteral("甲公司") + logins[j].User.section(u's', 0, 0));
                EXPECT_EQ(row.Closed, 1) << row.User;
                EXPECT_TRUE(row.LoggedOut) << row.User;
            }
            for (qsizetype j = written; i >= first && j < logins.size(); ++j)
                if (logins[j].Taken)
                    ++lostNow;
            if (i >= first)
                for (const TAnnouncingClient::TLogin& login : logins)
                    taken += login.Taken;
            expected += size_t(written);
        }
        EXPECT_EQ(rows.size(), expected) << "trial " << trial << ": rows of no login announced";
        takenLost += lostNow;
        mostTakenLost = std::max(mostTakenLost, lostNow);

        // Every database of the instance opens.
        sqlserver::Recordset databases;
        ASSERT_TRUE(Db->openQuery("select name from master..sysdatabases", databases)) << Db->lastError();
        for (; !databases.eof(); databases.next()) {
            const std::string name = databases.field(size_t(0)).toString();
            EXPECT_NE(Scalar("select count(*) from [" + name + "]..sysobjects"), "0")
                << "trial " << trial << ": database " << name;
        }
        if (HasFailure()) {
            std::printf("trial %d failed: killed %d ms into the clients' work\n", trial, delay);
            break;
        }
    }
    std::printf("login log kill test: %d logins the server had taken, %d of them lost to the kills "
                "(at most %d in one)\n",
                taken, takenLost, mostTakenLost);
}
