// npm's mssql (over tedious): a procedure's OUTPUT parameters and RETURN value under their own names,
// and a parameter left to the procedure's default. Prints one line per step; exits 1 after a FAIL.
// Usage: node mssql_client.js MODULE_DIR PORT PASSWORD
const [moduleDir, port, password] = process.argv.slice(2);
const sql = require(moduleDir + '/mssql');
let failed = false;

function check(step, got, want) {
  if (JSON.stringify(got) === JSON.stringify(want)) {
    console.log(`PASS ${step}`);
  } else {
    console.log(`FAIL ${step}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
    failed = true;
  }
}

(async () => {
  const config = { server: '127.0.0.1', port: Number(port), user: 'sa', password, database: 'master',
                   options: { encrypt: false, trustServerCertificate: true } };
  let pool = await sql.connect(config);
  await pool.request().query("if db_id('NpmMssql') is not null drop database NpmMssql; create database NpmMssql");
  await pool.close();
  pool = await sql.connect({ ...config, database: 'NpmMssql' });
  await pool.request().batch(
    'create procedure Double @x int, @y int output, @note nvarchar(20) = N\'默认\' output as ' +
    'begin set @y = @x * 2; set @note = @note + N\'!\'; return 7 end');
  const r = await pool.request().input('x', sql.Int, 21).output('y', sql.Int).output('note', sql.NVarChar(20), '说明')
    .execute('Double');
  check('output parameters', r.output, { y: 42, note: '说明!' });
  check('return value', r.returnValue, 7);
  await pool.close();
  pool = await sql.connect(config);
  await pool.request().query('drop database NpmMssql');
  await pool.close();
  console.log('DONE');
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.log(`FAIL npm mssql: ${e.message}`);
  process.exit(1);
});
