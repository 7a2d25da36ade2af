// The Go driver (Debian's golang-github-denisenkom-go-mssqldb-dev) against the server: typed scans,
// a GUID scanned into []byte as its 16 wire bytes, NOT NULL columns as the driver reports them, a
// context cancelled while a batch waits, and a bulk copy. Prints one line per step; exits 1 after a FAIL.
package main

import (
	"bytes"
	"context"
	"database/sql"
	"fmt"
	"net/url"
	"os"
	"time"

	mssql "github.com/denisenkom/go-mssqldb"
)

var failed = false

func check(step string, got, want interface{}) {
	if fmt.Sprint(got) == fmt.Sprint(want) {
		fmt.Println("PASS " + step)
	} else {
		fmt.Printf("FAIL %s: got %v, want %v\n", step, got, want)
		failed = true
	}
}

func must(step string, err error) {
	if err != nil {
		fmt.Printf("FAIL %s: %v\n", step, err)
		os.Exit(1)
	}
}

func open(port, password, database string) *sql.DB {
	u := url.URL{Scheme: "sqlserver", User: url.UserPassword("sa", password), Host: "127.0.0.1:" + port,
		RawQuery: url.Values{"database": {database}, "encrypt": {"disable"}}.Encode()}
	db, err := sql.Open("mssql", u.String())
	must("open", err)
	db.SetMaxOpenConns(1)
	return db
}

func main() {
	port, password := os.Args[1], os.Args[2]
	master := open(port, password, "master")
	_, err := master.Exec("if db_id('godriver') is not null drop database godriver; create database godriver")
	must("create database", err)
	master.Close()
	db := open(port, password, "godriver")
	defer db.Close()

	// Typed scans.
	var (
		i   int64
		s   string
		f   float64
		b   bool
		t   time.Time
		g   []byte
		nul sql.NullInt64
	)
	err = db.QueryRow("select 42, N'中文', cast(2.5 as float), cast(1 as bit), cast('2024-03-05 10:30:00' as datetime), "+
		"cast('6F9619FF-8B86-D011-B42D-00C04FC964FF' as uniqueidentifier), cast(null as int)").Scan(&i, &s, &f, &b, &t, &g, &nul)
	must("typed scan", err)
	check("integer, text, float, bit", fmt.Sprint(i, " ", s, " ", f, " ", b), "42 中文 2.5 true")
	check("datetime", t.Format("2006-01-02 15:04:05"), "2024-03-05 10:30:00")
	check("null", nul.Valid, false)
	// The GUID's bytes as SQL Server sends them: the first three groups little-endian.
	want := []byte{0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}
	check("GUID as its 16 wire bytes", bytes.Equal(g, want), true)

	// NOT NULL columns as the driver reports them (this driver's ColumnTypes cannot name the fixed-length
	// datetime of a NOT NULL datetime column, so that one is nullable here).
	_, err = db.Exec("create table lines (id int not null primary key, amount float not null, note nvarchar(20) null, at datetime null)")
	must("create table", err)
	rows, err := db.Query("select id, amount, note, at from lines")
	must("query of the empty table", err)
	types, err := rows.ColumnTypes()
	must("column types", err)
	var nullable []bool
	for _, ct := range types {
		n, _ := ct.Nullable()
		nullable = append(nullable, n)
	}
	rows.Close()
	check("nullability of the columns", nullable, []bool{false, false, true, true})

	// A context cancelled while the batch waits: the call ends at once and the connection serves on.
	ctx, cancel := context.WithTimeout(context.Background(), 500*time.Millisecond)
	start := time.Now()
	_, err = db.ExecContext(ctx, "waitfor delay '00:00:06'; insert into lines values (99, 1, null, getdate())")
	cancel()
	check("the cancelled call fails", err != nil, true)
	check("the cancelled call ends before the wait", time.Since(start) < 4*time.Second, true)
	var n int
	must("count after the cancel", db.QueryRow("select count(*) from lines").Scan(&n))
	check("the rest of the batch did not run", n, 0)

	// Bulk copy.
	tx, err := db.Begin()
	must("begin", err)
	stmt, err := tx.Prepare(mssql.CopyIn("lines", mssql.MssqlBulkOptions{}, "id", "amount", "note", "at"))
	must("prepare the copy", err)
	at := time.Date(2024, 1, 2, 3, 4, 5, 0, time.UTC)
	for k := 1; k <= 500; k++ {
		note := interface{}(fmt.Sprintf("行%d", k))
		if k%2 == 0 {
			note = nil
		}
		_, err = stmt.Exec(k, float64(k)+0.25, note, at)
		must("copy a row", err)
	}
	_, err = stmt.Exec()
	must("end the copy", err)
	stmt.Close()
	must("commit", tx.Commit())
	var count int
	var total, first string
	must("read the copy", db.QueryRow("select count(*), cast(sum(amount) as varchar(20)), "+
		"(select note from lines where id = 1) from lines").Scan(&count, &total, &first))
	check("rows copied", fmt.Sprint(count, " ", total, " ", first), "500 125375 行1")

	db.Close()
	master = open(port, password, "master")
	_, err = master.Exec("drop database godriver")
	must("drop database", err)
	master.Close()
	fmt.Println("DONE")
	if failed {
		os.Exit(1)
	}
}
