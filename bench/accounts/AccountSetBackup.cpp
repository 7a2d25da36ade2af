/*
 * Builds, once for each size, a backup file of a generated trading-company database for the
 * benchmarks to read. AccountSetBackup returns the cached file when it exists; otherwise it starts
 * a BenchInstance, creates the database and its tables through the SQL layer, and closes that
 * connection. Fill then opens the database's .mdf file directly with SQLite and inserts random
 * rows in one transaction until the file reaches the requested size. Finally a new connection has
 * the instance back the database up to a ".part" file, which is renamed into place. TRandom draws
 * every value from one fixed-seed engine, and TInsert binds each row's values to a prepared
 * statement in column order.
 */
#include "AccountSetBackup.h"

#include "BenchInstance.h"

#include "sqlserver/instance/Instance.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

namespace {

// The tables of a trading company's books: goods, customers, vouchers with their entries, bills with
// their lines. Created through the SQL layer, so that they carry its types and checks.
const char* const Schema = R"(
create table t_Goods (GoodsID int not null primary key, Code varchar(20) not null, Name varchar(80) not null,
    Spec varchar(40), Unit varchar(10), BarCode varchar(20), BuyPrice decimal(18,4), SalePrice decimal(18,4),
    Memo varchar(200))
create table t_Customer (CustID int not null primary key, Code varchar(20) not null, Name varchar(100) not null,
    Address varchar(200), Phone varchar(30), Linkman varchar(20), BankAcc varchar(40), TaxNo varchar(30),
    CreditLimit decimal(18,2))
create table t_Voucher (VouID int not null primary key, VouDate datetime not null, VouWord varchar(4),
    VouNo int, Attachments int, Maker varchar(20), Checker varchar(20), Posted bit)
create table t_VoucherEntry (EntryID int not null primary key, VouID int not null, LineNo int,
    Summary varchar(100), SubCode varchar(20), Debit decimal(18,2), Credit decimal(18,2), CustID int,
    GoodsID int, Qty decimal(18,4), Price decimal(18,4))
create table t_Bill (BillID int not null primary key, BillNo varchar(20), BillDate datetime, BillType int,
    CustID int, Operator varchar(20), Amount money, TaxAmount money, Memo varchar(200))
create table t_BillDetail (DetailID int not null primary key, BillID int not null, GoodsID int,
    Qty decimal(18,4), Price decimal(18,4), Amount money, TaxRate decimal(5,2), Memo varchar(100))
create index IX_VoucherEntry_VouID on t_VoucherEntry (VouID)
create index IX_BillDetail_BillID on t_BillDetail (BillID)
)";

// Word lists that TRandom::Pick draws from uniformly to compose names, addresses, goods and memos;
// each must stay non-empty, since Pick indexes with Int(0, size - 1).
const std::vector<std::string> Surnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                                           "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
const std::vector<std::string> GivenNames = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊",   "军",
                                             "洋", "勇", "艳", "杰",   "娟", "涛", "明", "超", "秀兰", "霞"};
const std::vector<std::string> Cities = {"北京", "上海", "杭州", "宁波", "温州", "苏州", "南京",
                                         "广州", "深圳", "成都", "武汉", "西安", "天津", "重庆",
                                         "长沙", "郑州", "济南", "青岛", "厦门", "福州"};
const std::vector<std::string> Provinces = {"浙江省", "江苏省", "广东省", "四川省",
                                            "湖北省", "山东省", "福建省"};
const std::vector<std::string> Districts = {"西湖区", "滨江区",     "鼓楼区", "天河区",
                                            "高新区", "经济开发区", "城关镇"};
const std::vector<std::string> Roads = {"解放路", "人民路", "建设路", "中山路",
                                        "文化路", "胜利路", "延安路", "新华路"};
const std::vector<std::string> Brands = {"华盛", "东方", "恒通", "宏达", "金鑫", "永兴", "瑞丰", "新世纪",
                                         "天成", "鸿运", "盛达", "联创", "顺发", "安泰", "佳美", "正泰"};
const std::vector<std::string> Trades = {"建材", "五金", "电器", "贸易", "商贸", "科技", "实业",
                                         "机电", "电子", "物资", "化工", "纺织", "食品", "办公用品"};
const std::vector<std::string> CompanyKinds = {"有限公司", "有限责任公司", "商行", "经营部", "贸易有限公司"};
const std::vector<std::string> Goods = {
    "螺纹钢", "线材",   "水泥",     "电线",   "电缆",   "开关", "插座",   "节能灯", "LED吊灯", "办公桌",
    "文件柜", "打印纸", "墨盒",     "电饭煲", "电风扇", "空调", "冰箱",   "洗衣机", "微波炉",  "热水器",
    "扳手",   "螺丝刀", "镀锌钢管", "铜管",   "乳胶漆", "瓷砖", "断路器", "配电箱"};
const std::vector<std::string> Specs = {"Φ12",  "Φ16",    "42.5#", "2.5mm²", "4mm²", "1.2m",
                                        "1.6m", "A4 70g", "220V",  "1.5匹",  "3匹",  "500W",
                                        "10A",  "16A",    "DN20",  "800×800"};
const std::vector<std::string> Units = {"吨", "袋", "米", "卷", "个", "只",
                                        "台", "套", "张", "箱", "包", "件"};
const std::vector<std::string> Summaries = {
    "收到货款", "支付货款", "采购商品",     "销售商品",   "支付运费", "报销差旅费", "提取现金",  "存入银行",
    "支付工资", "计提折旧", "结转销售成本", "缴纳增值税", "支付电费", "支付房租",   "收到预付款"};
const std::vector<std::string> SubCodes = {
    "1001",   "1002", "100201", "1122",   "112201", "1123", "1221", "1403", "1405", "1601", "1602", "2202",
    "220201", "2211", "2221",   "222101", "222102", "6001", "6051", "6401", "6601", "6602", "6603"};
// Two of the eight entries are empty, so a quarter of the drawn memos are blank.
const std::vector<std::string> BillMemos = {"",       "",       "月结",   "货到付款",
                                            "含税价", "已开票", "未开票", "分批发货"};

// Every random value in Fill comes from this one engine, so the rows depend only on the seed and
// the order of the calls.
class TRandom
{
public:
    explicit TRandom(unsigned seed) : FEngine(seed) {}
    // Both bounds are inclusive: Int(1, 6) can return 1 and 6.
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FEngine); }
    double Money(double low, double high)
    {
        // Truncates toward zero to whole cents rather than rounding: a draw of 123.4567 becomes
        // 12345.67, then 12345, then 123.45.
        return double(int64_t(std::uniform_real_distribution<double>(low, high)(FEngine) * 100)) / 100;
    }
    const std::string& Pick(const std::vector<std::string>& list)
    {
        return list[size_t(Int(0, int(list.size()) - 1))];
    }
    std::string Digits(int count)
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += char('0' + Int(0, 9));
        return s;
    }
    std::string Person() { return Pick(Surnames) + Pick(GivenNames); }
    std::string Company() { return Pick(Cities) + Pick(Brands) + Pick(Trades) + Pick(CompanyKinds); }

private:
    std::mt19937 FEngine;
};

// One prepared insert; Bind takes the row's values in column order.
class TInsert
{
public:
    // A failed prepare stops the run with SQLite's message, so a mistyped insert shows up before
    // any row is written.
    TInsert(sqlite3* db, const std::string& sql)
    {
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &FStatement, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
        FDb = db;
    }
    ~TInsert() { sqlite3_finalize(FStatement); }

    // FColumn starts at 0 and is incremented first, which matches SQLite's 1-based parameter
    // numbering; the comma operator returns *this so that binds can be chained.
    TInsert& operator<<(int64_t v) { return sqlite3_bind_int64(FStatement, ++FColumn, v), *this; }
    // Without this overload, an int argument would be ambiguous between the int64_t and double
    // versions.
    TInsert& operator<<(int v) { return sqlite3_bind_int64(FStatement, ++FColumn, v), *this; }
    TInsert& operator<<(double v) { return sqlite3_bind_double(FStatement, ++FColumn, v), *this; }
    TInsert& operator<<(const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, because the bound strings are often
        // temporaries that are gone before Run steps the statement.
        return sqlite3_bind_text(FStatement, ++FColumn, v.c_str(), int(v.size()), SQLITE_TRANSIENT), *this;
    }
    void Run()
    {
        const int rc = sqlite3_step(FStatement);
        check(rc == SQLITE_DONE, sqlite3_errmsg(FDb));
        // Resetting the statement and FColumn lets the next row bind again from parameter 1 on the
        // same prepared statement.
        sqlite3_reset(FStatement);
        FColumn = 0;
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStatement = nullptr;
    int FColumn = 0;
};

std::string Date(int day)
{
    // Day 0 is 2009-01-01; months of 28 days keep every date valid.
    char text[32];
    // A year here is 336 days (12 × 28). For day 400 the year offset is 400 / 336 = 1, the month
    // is 1 + (400 / 28) % 12 = 3 and the day is 1 + 400 % 28 = 9.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d 00:00:00.000", 2009 + day / 336, 1 + day / 28 % 12,
                  1 + day % 28);
    return text;
}

// Exact columns hold their values as integers scaled by the column's scale, as the SQL layer stores them.
const std::string Cents = "cast(round(? * 100) as integer)";
// The four-place scale is used for decimal(18,4) and money columns. round guards against binary
// fractions: 0.29 * 100 is 28.999999999999996 but is stored as 29.
const std::string Units4 = "cast(round(? * 10000) as integer)";

uint64_t FileBytes(sqlite3* db)
{
    sqlite3_stmt* s = nullptr;
    // Multiplies the page count by the page size to get the database size in bytes; Fill uses it
    // as its stopping measure.
    sqlite3_prepare_v2(db, "select page_count * page_size from pragma_page_count, pragma_page_size", -1, &s,
                       nullptr);
    sqlite3_step(s);
    const uint64_t bytes = uint64_t(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    return bytes;
}

void Fill(const std::string& mdf, uint64_t bytes)
{
    std::string error;
    sqlite3* db = sqlserver::openDatabaseFile(mdf, false, error);
    check(db != nullptr, error);
    // All inserts run in one transaction that is committed at the end.
    check(sqlserver::execSql(db, "begin", error), error);
    TRandom r(20090305);
    // Every CustID and GoodsID that an entry, bill or detail refers to is drawn from 1 up to these
    // counts, so each one names an existing row.
    constexpr int GoodsCount = 6000, CustomerCount = 4000;
    {
        // The sale price is the buy price times 1.25, truncated to cents: a buy price of 10.07
        // gives 1258.75, then 1258, then 12.58.
        TInsert goods(db, "insert into t_Goods values (?,?,?,?,?,?," + Units4 + "," + Units4 + ",?)");
        for (int id = 1; id <= GoodsCount; ++id) {
            const double buy = r.Money(1, 5000);
            (goods << id << std::string("SP") + std::to_string(100000 + id) << r.Pick(Brands) + r.Pick(Goods)
                   << r.Pick(Specs) << r.Pick(Units) << std::string("69") + r.Digits(11) << buy
                   << double(int64_t(buy * 125)) / 100 << r.Pick(BillMemos))
                .Run();
        }
        TInsert customer(db, "insert into t_Customer values (?,?,?,?,?,?,?,?," + Cents + ")");
        for (int id = 1; id <= CustomerCount; ++id) {
            const std::string address = r.Pick(Provinces) + r.Pick(Cities) + "市" + r.Pick(Districts) +
                                        r.Pick(Roads) + std::to_string(r.Int(1, 999)) + "号";
            (customer << id << std::string("KH") + std::to_string(10000 + id) << r.Company() << address
                      << std::string("0") + r.Digits(3) + "-" + r.Digits(8) << r.Person()
                      << std::string("6222") + r.Digits(15) << std::string("91330") + r.Digits(13)
                      << r.Money(0, 500000))
                .Run();
        }
    }
    // These inserters are created outside the block, so they stay prepared for the whole voucher
    // loop, while the goods and customer inserters are finalized when their block ends.
    TInsert voucher(db, "insert into t_Voucher values (?,?,?,?,?,?,?,?)");
    TInsert entry(db, "insert into t_VoucherEntry values (?,?,?,?,?," + Cents + "," + Cents + ",?,?," +
                          Units4 + "," + Units4 + ")");
    TInsert bill(db, "insert into t_Bill values (?,?,?,?,?,?," + Units4 + "," + Units4 + ",?)");
    TInsert detail(db, "insert into t_BillDetail values (?,?,?," + Units4 + "," + Units4 + "," + Units4 +
                           "," + Cents + ",?)");
    int64_t entryId = 0, detailId = 0;
    // The size query runs only on every 2000th voucher, and the condition is tested before the
    // body runs. If the file first reaches bytes at the check for n = 6000, the loop has inserted
    // vouchers 1 to 5999.
    for (int n = 1; n % 2000 != 0 || FileBytes(db) < bytes; ++n) {
        // Sixty vouchers fall on each day: n from 1 to 59 is day 0, 60 to 119 is day 1. The
        // voucher number n % 60 + 1 ranges over 1 to 60.
        const int day = n / 60;
        const std::string date = Date(day);
        const std::string maker = r.Person();
        (voucher << n << date << std::string("记") << n % 60 + 1 << r.Int(0, 8) << maker << r.Person()
                 << r.Int(0, 1))
            .Run();
        const int lines = r.Int(2, 6);
        const double amount = r.Money(10, 200000);
        // The voucher's entries and the bill written below share this customer and the maker drawn
        // above.
        const int customer = r.Int(1, CustomerCount);
        const std::string summary = r.Pick(Summaries);
        for (int line = 1; line <= lines; ++line) {
            const bool debit = line < lines;
            // The first lines - 1 lines share amount as debits, each truncated to cents, and the
            // last line credits the whole amount, so the sides can differ by a few cents. For
            // amount 100.00 and 4 lines, three debits of 33.33 total 99.99 against a credit of
            // 100.00.
            const double value = debit ? double(int64_t(amount * 100 / (lines - 1))) / 100 : amount;
            (entry << ++entryId << n << line << summary + (line == 1 ? "" : "-" + r.Pick(Goods))
                   << r.Pick(SubCodes) << (debit ? value : 0.0) << (debit ? 0.0 : value) << customer
                   << r.Int(1, GoodsCount) << double(r.Int(1, 500)) << r.Money(1, 5000))
                .Run();
        }
        const int items = r.Int(1, 8);
        double total = 0;
        for (int item = 0; item < items; ++item) {
            const double qty = r.Int(1, 200), price = r.Money(1, 3000);
            // The bill's Amount is the sum of its detail amounts, and its TaxAmount is 17 percent
            // of that sum, matching the 17.0 rate given to each detail.
            total += qty * price;
            (detail << ++detailId << n << r.Int(1, GoodsCount) << qty << price << qty * price << 17.0
                    << r.Pick(BillMemos))
                .Run();
        }
        char billNo[32];
        // For n = 125, day is 2, so the number is XS0900020125. Two vouchers with the same n %
        // 10000 are at least 10000 apart and therefore fall on different days, so no two bills get
        // the same number.
        std::snprintf(billNo, sizeof billNo, "XS%06d%04d", 90000 + day, n % 10000);
        (bill << n << std::string(billNo) << date << r.Int(1, 6) << customer << maker << total << total * 0.17
              << r.Pick(BillMemos))
            .Run();
    }
    check(sqlserver::execSql(db, "commit", error), error);
    sqlite3_close(db);
}

} // namespace

std::string AccountSetBackup(const std::string& cacheDir, uint64_t bytes)
{
    // The name carries the size in whole millions of bytes, truncated: 200'000'000 gives
    // accountset-200mb.mdk.
    const std::string path = cacheDir + "/accountset-" + std::to_string(bytes / 1000000) + "mb.mdk";
    // Only a completed backup can exist under this name, because the backup is first written to a
    // ".part" file and renamed only after it succeeds.
    if (std::filesystem::exists(path))
        return path;
    std::printf("making an account-set backup of %.0f MB in %s (once)...\n", double(bytes) / 1e6,
                cacheDir.c_str());
    // Flushes the notice so it appears before the minute-long build starts.
    std::fflush(stdout);
    std::filesystem::create_directories(cacheDir);
    BenchInstance instance;
    auto c = instance.connect();
    check(c->execute("create database RUVIR_BENCH"), c->lastError());
    // The schema batch runs after "use" in the same statement, so the tables are created in the
    // new database.
    check(c->execute(std::string("use RUVIR_BENCH ") + Schema), c->lastError());
    c->close();
    // The connection was closed before this call, and Fill writes the instance's data file
    // directly; the file is named after the database.
    Fill(instance.config.dataDir() + "/RUVIR_BENCH.mdf", bytes);
    c = instance.connect();
    const std::string partial = path + ".part";
    // The path is quoted inside the SQL text, so it must not contain a single quote.
    check(c->execute("backup database RUVIR_BENCH to disk = '" + partial + "'"), c->lastError());
    std::filesystem::rename(partial, path);
    return path;
}
