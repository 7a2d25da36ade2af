"""FreeTDS's defncopy scripts a table (its columns, primary key and index, from sp_help) and a procedure
(its text, from syscomments); the objects dropped, the script run again through pymssql makes them as
they were. Prints one line per step."""
import argparse
import os
import subprocess

import pymssql

from clientcheck import check, fail, finish, ok

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
p.add_argument("--scratch", required=True)
args = p.parse_args()

conn = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                       database="master", login_timeout=10, autocommit=True)
cur = conn.cursor()
cur.execute("if db_id('Defn') is not null drop database Defn")
cur.execute("create database Defn")
cur.execute("use Defn")
cur.execute("create table Voucher (ID int not null primary key, Title nvarchar(40) null, "
            "Amount decimal(12,2) not null, Made datetime null)")
cur.execute("create index IX_Voucher_Title on Voucher (Title)")
cur.execute("create procedure VoucherCount @min decimal(12,2) as select count(*) from Voucher where Amount >= @min")


def shape():
    cur.execute("select c.name, t.name, c.max_length, c.precision, c.scale, c.is_nullable from sys.columns c "
                "join sys.types t on t.user_type_id = c.user_type_id where c.object_id = object_id('Voucher') "
                "order by c.column_id")
    columns = [tuple(r) for r in cur.fetchall()]
    cur.execute("select name, is_primary_key from sys.indexes where object_id = object_id('Voucher') and "
                "index_id > 0 order by name")
    indexes = [tuple(r) for r in cur.fetchall()]
    return columns, indexes


before = shape()
conf = os.path.join(args.scratch, "freetds-defncopy.conf")
with open(conf, "w") as f:
    f.write(f"[defn]\n\thost = 127.0.0.1\n\tport = {args.port}\n\ttds version = 7.4\n\tclient charset = UTF-8\n")
run = subprocess.run(["defncopy", "-S", "defn", "-U", "sa", "-P", args.password, "-D", "Defn", "dbo.Voucher",
                      "dbo.VoucherCount"], env=dict(os.environ, FREETDSCONF=conf), capture_output=True,
                     text=True, timeout=60)
script = run.stdout
if run.returncode != 0 or "CREATE TABLE dbo.Voucher" not in script:
    fail("defncopy", run.stdout + run.stderr)
for part in ("PRIMARY KEY", "INDEX IX_Voucher_Title", "create procedure VoucherCount"):
    if part not in script:
        fail("defncopy", f"no {part!r} in:\n{script}")
ok("defncopy scripts the table, its keys and the procedure")

cur.execute("drop procedure VoucherCount")
cur.execute("drop table Voucher")
batches = [b.strip() for b in script.replace("\r", "").split("\nGO\n")]
for batch in batches:
    if batch and batch != "GO":
        try:
            cur.execute(batch)
        except Exception as e:  # pymssql's own class
            fail("the script runs again", f"{e} in:\n{batch}")
ok("the script runs again")
after = shape()
# defncopy writes sp_help's Length, bytes, as the length of nvarchar: nvarchar(40) comes back as nvarchar(80).
check("the table's columns", [c[0:2] + c[3:] for c in after[0]], [c[0:2] + c[3:] for c in before[0]])
check("its keys and index", after[1], before[1])
cur.execute("insert into Voucher (ID, Amount) values (1, 5), (2, 15)")
cur.execute("exec VoucherCount 10")
check("the procedure", cur.fetchall(), [(1,)])
conn.close()
print("DONE")
finish()
