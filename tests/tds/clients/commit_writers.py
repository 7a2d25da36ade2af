# Concurrent writers for the crash test: each client commits transactions of two rows, one in CrashA and
# its partner in CrashB (and, every third one, a single autocommitted row in CrashC), and prints
# "ack <worker> <seq> <table>" on standard output only once the server has answered the commit. A client
# ends quietly when the server goes away. Prints "connected" once every client has logged in.
#   commit_writers.py PORT PASSWORD DATABASE FIRST_WORKER CLIENTS
import multiprocessing as mp
import os
import sys

import pymssql

port, password, database = int(sys.argv[1]), sys.argv[2], sys.argv[3]
first, clients = int(sys.argv[4]), int(sys.argv[5])


def say(line):
    os.write(1, (line + "\n").encode())  # one write: lines of several clients never mix


def writer(worker, barrier):
    try:
        c = pymssql.connect(server="127.0.0.1", port=port, user="sa", password=password, database=database,
                            autocommit=True, login_timeout=120)
        cur = c.cursor()
    except pymssql.Error:
        barrier.abort()
        return
    barrier.wait()
    try:
        for seq in range(1, 100000):
            pad = "x" * (seq % 50 * 40)  # rows of different sizes: commits of one page and of several
            if seq % 3 == 0:
                cur.execute("insert into CrashC (Worker, Seq, Pad) values (%s, %s, %s)", (worker, seq, pad))
                say(f"ack {worker} {seq} C")
            else:
                cur.execute("begin transaction "
                            "insert into CrashA (Worker, Seq, Pad) values (%s, %s, %s) "
                            "insert into CrashB (Worker, Seq) values (%s, %s) "
                            "commit transaction", (worker, seq, pad, worker, seq))
                say(f"ack {worker} {seq} AB")
    except (pymssql.Error, OSError):
        pass  # the server was killed


if __name__ == "__main__":
    barrier = mp.Barrier(clients + 1)
    procs = [mp.Process(target=writer, args=(first + i, barrier)) for i in range(clients)]
    for p in procs:
        p.start()
    try:
        barrier.wait(timeout=120)
        say("connected")
    except Exception:
        say("not connected")
    for p in procs:
        p.join()
