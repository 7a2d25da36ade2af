"""What the Python client scripts share: their report lines (PASS step, FAIL step: detail, exit 1) and
the connection string of FreeTDS's ODBC driver to the server under test."""
import glob
import sys


def fail(step, detail):
    print(f"FAIL {step}: {detail}")
    sys.exit(1)


def ok(step):
    print(f"PASS {step}", flush=True)


def odbc_connection_string(port, password, database, tds_version="7.4"):
    """FreeTDS's ODBC driver (Debian's tdsodbc) to 127.0.0.1:port as sa, texts in UTF-8."""
    drivers = glob.glob("/usr/lib/*/odbc/libtdsodbc.so")
    if not drivers:
        fail("setup", "FreeTDS's ODBC driver (tdsodbc) is not installed")
    return (f"DRIVER={{{drivers[0]}}};SERVER=127.0.0.1;PORT={port};UID=sa;PWD={{{password}}};"
            f"DATABASE={database};TDS_Version={tds_version};ClientCharset=UTF-8")
