// The statements the product's programs send, through npm's tedious (parameters as sp_executesql,
// transactions as transaction-manager requests), against ruvir-sqlservr. Prints one line per step;
// exits 1 at the first step whose answer is wrong.
// Usage: node tedious_client.js MODULE_DIR PORT PASSWORD SCRATCH_DIR KEY [encrypt] [7_1]
const [moduleDir, port, password, scratch, keyText, encryptArg, versionArg] = process.argv.slice(2);
const { Connection, Request, TYPES } = require(moduleDir + '/tedious');
const key = Number(keyText);
const CHINESE = '工作站一号·测试';
const BEYOND_GBK = '한국어 😀 中文';

function fail(step, detail) {
  console.log(`FAIL ${step}: ${typeof detail === 'string' ? detail : JSON.stringify(detail)}`);
  process.exit(1);
}
function ok(step) { console.log(`PASS ${step}`); }

function connect(pw) {
  const options = { port: Number(port), database: 'VEVOREraVudo', encrypt: encryptArg === 'encrypt',
                    trustServerCertificate: true, connectTimeout: 10000, requestTimeout: 0 };
  if (versionArg) options.tdsVersion = versionArg;
  return new Promise((resolve, reject) => {
    const c = new Connection({ server: '127.0.0.1', authentication: { type: 'default', options: { userName: 'sa', password: pw } }, options });
    c.on('connect', (err) => (err ? reject(err) : resolve(c)));
    c.on('error', () => {});
    c.connect();
  });
}

function query(c, sql, params = []) {
  return new Promise((resolve, reject) => {
    const sets = [];
    let current = null;
    const r = new Request(sql, (err, count) => (err ? reject(err) : resolve({ sets, count })));
    r.on('columnMetadata', () => { current = []; sets.push(current); });
    r.on('row', (cols) => current.push(cols.map((x) => x.value)));
    for (const [name, type, value] of params) r.addParameter(name, type, value);
    c.execSql(r);
  });
}

function tm(c, what) {
  return new Promise((resolve, reject) => c[what]((err) => (err ? reject(err) : resolve())));
}

async function expectError(c, sql, number) {
  try {
    await query(c, sql);
  } catch (e) {
    if (e.number !== number) fail('errors', `${sql}: ${e.number} ${e.message}`);
    return;
  }
  fail('errors', `${sql} succeeded`);
}

(async () => {
  const c = await connect(password).catch((e) => fail('login', e.message));
  ok('login');
  try {
    await connect(password + 'x');
    fail('wrong password', 'the login succeeded');
  } catch (e) {
    if (!/Login failed for user 'sa'/.test(e.message)) fail('wrong password', e.message);
  }
  ok('wrong password refused (18456)');

  let r = await query(c, 'select KeyID, DBName, AccName from AccList where DelFlag=0 order by KeyID');
  if (JSON.stringify(r.sets[0]) !== JSON.stringify([[1, 'RUVIR_Sample', '示例账套']])) fail('catalogue query', r.sets);
  ok('catalogue query');

  await query(c, `insert into T_ClientLog (KeyID, MashineIP, MashineName, ConnectPort, DBName, AccName, LoginUser, LoginTime, Closed) values (${key}, '127.0.0.1', N'${CHINESE}', 5001, 'RUVIR_Sample', N'示例账套', N'张三', GetDate(), 0)`);
  r = await query(c, 'select MashineName, LoginUser, ConnectPort from T_ClientLog where KeyID = @k', [['k', TYPES.Int, key]]);
  if (JSON.stringify(r.sets[0]) !== JSON.stringify([[CHINESE, '张三', 5001]])) fail('parameterised query', r.sets);
  r = await query(c, 'update T_ClientLog set AccName = @a where KeyID = @k and MashineIP = @ip',
                  [['a', TYPES.NVarChar, '参数账套'], ['k', TYPES.Int, key], ['ip', TYPES.VarChar, '127.0.0.1']]);
  if (r.count !== 1) fail('parameterised update', `count ${r.count}`);
  ok('T_ClientLog insert with Chinese text, parameterised query');

  // A prepared statement: sp_prepare once, sp_execute twice, sp_unprepare.
  const prepared = new Request('select MashineName from T_ClientLog where KeyID = @k', () => {});
  prepared.addParameter('k', TYPES.Int);
  await new Promise((resolve, reject) => { prepared.once('prepared', resolve); prepared.once('error', reject); c.prepare(prepared); });
  for (const [k, expected] of [[key, CHINESE], [key + 99, undefined]]) {
    const got = await new Promise((resolve) => {
      const rows = [];
      prepared.removeAllListeners('row');
      prepared.on('row', (cols) => rows.push(cols[0].value));
      prepared.once('requestCompleted', () => resolve(rows));
      c.execute(prepared, { k });
    });
    if (got[0] !== expected || got.length > 1) fail('prepared statement', got);
  }
  await new Promise((resolve) => { prepared.once('requestCompleted', resolve); c.unprepare(prepared); });
  ok('prepared statement (sp_prepare, sp_execute, sp_unprepare)');

  await query(c, 'use master');
  r = await query(c, "select count(*) from sysdatabases where name = 'VEVOREraVudo'");
  await query(c, 'use VEVOREraVudo');
  if (r.sets[0][0][0] !== 1) fail('use', r.sets);
  ok('use');

  await tm(c, 'beginTransaction');
  await query(c, `insert into T_ClientLog (KeyID, Closed) values (${key + 1}, 0)`);
  await tm(c, 'rollbackTransaction');
  r = await query(c, `select count(*), @@trancount from T_ClientLog where KeyID = ${key + 1}`);
  if (JSON.stringify(r.sets[0]) !== JSON.stringify([[0, 0]])) fail('rolled-back transaction', r.sets);
  ok('transaction rolled back');

  const db = 'TdsRound_tedious' + (versionArg ? '71' : '') + (encryptArg === 'encrypt' ? 'enc' : '');
  await query(c, `use master; create database ${db}`);
  await query(c, `use ${db}; create table T (id int primary key, v varchar(40), n nvarchar(40), d datetime, x decimal(12,3))`);
  await query(c, `insert into T values (1, N'${CHINESE}', N'${BEYOND_GBK}', '2014-01-31 13:45:10.500', -98.765); insert into T (id) values (2)`);
  r = await query(c, 'select v, n, d, x from T order by id');
  const [first, second] = r.sets[0];
  if (first[0] !== CHINESE || first[1] !== BEYOND_GBK || first[2].toISOString() !== '2014-01-31T13:45:10.500Z' || first[3] !== -98.765)
    fail('Chinese round trip', first);
  if (second.some((v) => v !== null)) fail('NULLs', second);
  ok('Chinese round trip through varchar and nvarchar; typed values and NULLs');

  // The types tedious reads from the column metadata: getdate() and a datetime parameter are datetimes,
  // a decimal expression a decimal.
  const typed = await new Promise((resolve, reject) => {
    let meta = null;
    const rows = [];
    const q = new Request('select getdate() as g, @d as d, cast(2.5 as decimal(10,2)) * 2 as x',
      (err) => (err ? reject(err) : resolve({ meta, rows })));
    q.on('columnMetadata', (m) => { meta = m; });
    q.on('row', (cols) => rows.push(cols.map((x) => x.value)));
    q.addParameter('d', TYPES.DateTime, new Date(Date.UTC(2024, 2, 5, 8, 30, 15, 120)));
    c.execSql(q);
  });
  const kinds = typed.meta.map((m) => m.type.name);
  if (!/^DateTime/.test(kinds[0]) || !/^DateTime/.test(kinds[1]) || !/^Decimal/.test(kinds[2]) ||
      typed.meta[2].scale !== 2)
    fail('column types', typed.meta.map((m) => [m.colName, m.type.name, m.precision, m.scale]));
  const [g, d, x] = typed.rows[0];
  if (!(g instanceof Date) || Math.abs(g.getTime() - Date.now()) > 86400000 || !(d instanceof Date) ||
      d.toISOString() !== '2024-03-05T08:30:15.120Z' || x !== 5)
    fail('typed values', typed.rows[0]);
  ok('getdate(), a datetime parameter and a decimal expression typed as such');

  // datetime2, date, time and datetimeoffset parameters (TDS 7.3's own types) keep their types and their
  // fractions of a second; the datetimeoffset compares by its instant.
  const when = new Date(Date.UTC(2024, 2, 5, 8, 30, 15, 123));
  r = await query(c, "select @a, @b, @c, @o, case when @o = cast('2024-03-05 16:30:15.123 +08:00' as datetimeoffset) then 1 else 0 end, " +
                     "datediff(ms, @a, cast('2024-03-05 08:30:15.124' as datetime2))",
                  [['a', TYPES.DateTime2, when], ['b', TYPES.Date, when], ['c', TYPES.Time, when], ['o', TYPES.DateTimeOffset, when]]);
  const [a2, b2, c2, o2, same, diff] = r.sets[0][0];
  if (versionArg && versionArg < '7_3') {
    // before TDS 7.3 the values come back as their text, as SQL Server sends them
    if (a2 !== '2024-03-05 08:30:15.1230000' || b2 !== '2024-03-05' || c2 !== '08:30:15.1230000' ||
        o2 !== '2024-03-05 08:30:15.1230000 +00:00' || same !== 1 || diff !== 1)
      fail('date type parameters', r.sets[0][0]);
  } else if (!(a2 instanceof Date) || a2.toISOString() !== '2024-03-05T08:30:15.123Z' || !(b2 instanceof Date) ||
      b2.toISOString() !== '2024-03-05T00:00:00.000Z' || !(c2 instanceof Date) ||
      c2.toISOString() !== '1970-01-01T08:30:15.123Z' || !(o2 instanceof Date) ||
      o2.toISOString() !== '2024-03-05T08:30:15.123Z' || same !== 1 || diff !== 1)
    fail('date type parameters', r.sets[0][0]);
  ok('datetime2, date, time and datetimeoffset parameters typed as sent');

  await expectError(c, 'insert into T (id) values (1)', 2627);
  await expectError(c, 'select from where', 102);
  ok('errors 2627, 102');

  const bak = `${scratch}/${db}.bak`;
  await query(c, `backup database ${db} to disk = N'${bak}'`);
  await query(c, `delete from T; use master; restore database ${db} from disk = N'${bak}' with replace`);
  r = await query(c, `select count(*) from ${db}..T`);
  if (r.sets[0][0][0] !== 2) fail('backup and restore', r.sets);
  ok('backup and restore');

  // Bulk loads into another database than the connection's (one after another, as a copy's batches
  // come): the connection's own database is current again afterwards, also for a load into a table
  // named without its database.
  const bulk = (table, ids) => new Promise((resolve, reject) => {
    const b = c.newBulkLoad(table, (e, count) => (e ? reject(e) : resolve(count)));
    b.addColumn('id', TYPES.Int, { nullable: false });
    b.addColumn('v', TYPES.VarChar, { length: 40, nullable: true });
    c.execBulkLoad(b, ids.map((id) => [id, `v${id}`]));
  });
  if ((await bulk(`${db}.dbo.T`, [10, 11, 12])) !== 3 || (await bulk(`${db}.dbo.T`, [13, 14])) !== 2)
    fail('bulk load', 'wrong row counts');
  await bulk('T', [15]).then(() => fail('bulk load', 'T was found in master'), () => {});
  r = await query(c, `select db_name(), (select count(*) from ${db}..T), (select v from ${db}..T where id = 14)`);
  if (JSON.stringify(r.sets[0]) !== JSON.stringify([['master', 7, 'v14']])) fail('bulk load', r.sets);
  ok('bulk loads into another database; the connection\'s own database current again');

  // Dates sent as texts: stored as an INSERT of the same texts stores them; a text that is no date
  // refuses the load.
  const dateTexts = [[1, '2024-01-05 03:04:05.1234', '2024-01-05 03:04:31', '20240105 03:04:05.9999'],
    [2, null, '2024-02-29 23:59:59', '2024-01-05T03:04:05']];
  const literal = (v) => (v === null ? 'null' : `'${v}'`);
  for (const t of ['DatesLoaded', 'DatesInserted'])
    await query(c, `create table ${db}.dbo.${t} (id int not null primary key, d datetime null, s smalldatetime null, ` +
      't datetime2(3) null)');
  const loadDates = (rows) => new Promise((resolve, reject) => {
    const b = c.newBulkLoad(`${db}.dbo.DatesLoaded`, (e, count) => (e ? reject(e) : resolve(count)));
    b.addColumn('id', TYPES.Int, { nullable: false });
    for (const n of ['d', 's', 't']) b.addColumn(n, TYPES.VarChar, { length: 40, nullable: true });
    c.execBulkLoad(b, rows);
  });
  await loadDates(dateTexts);
  for (const row of dateTexts)
    await query(c, `insert into ${db}.dbo.DatesInserted values (${row[0]}, ${row.slice(1).map(literal).join(', ')})`);
  const dateRows = async (t) => JSON.stringify((await query(c, 'select id, convert(varchar(30), d, 121), ' +
    `convert(varchar(30), s, 121), convert(varchar(30), t, 121) from ${db}.dbo.${t} order by id`)).sets[0]);
  // The values themselves too, as keys compare them.
  const alike = (await query(c, `select count(*) from ${db}.dbo.DatesLoaded l join ${db}.dbo.DatesInserted i ` +
    'on l.id = i.id and (l.d = i.d or l.d is null and i.d is null) and l.s = i.s and l.t = i.t')).sets[0][0][0];
  if (await dateRows('DatesLoaded') !== await dateRows('DatesInserted') || alike !== dateTexts.length)
    fail('bulk load of date texts', `${await dateRows('DatesLoaded')} against ${await dateRows('DatesInserted')}`);
  const refused = await loadDates([[3, 'no date', null, null]]).then(() => null, (e) => e.message);
  if (!/Conversion failed/.test(refused || '') || JSON.parse(await dateRows('DatesLoaded')).length !== 2)
    fail('bulk load of date texts', `a text that is no date: ${refused}`);
  ok('bulk load of date texts as INSERT stores them; a text that is no date refused');

  // A cancelled batch: the server stops it and the connection goes on.
  const started = Date.now();
  const cancelled = new Promise((resolve) => {
    c.execSql(new Request('declare @i int; set @i = 0; while @i < 100000000 set @i = @i + 1', (err) => resolve(err)));
  });
  setTimeout(() => c.cancel(), 300);
  const err = await cancelled;
  if (!err || !/cancel/i.test(err.message)) fail('cancel', err ? err.message : 'the batch ran to its end');
  if (Date.now() - started > 10000) fail('cancel', 'the batch was not stopped');
  r = await query(c, 'select 42');
  if (r.sets[0][0][0] !== 42) fail('cancel', 'the connection does not go on');
  ok('cancel');
  c.close();
  console.log('DONE');
})().catch((e) => fail('unexpected', e.message));
