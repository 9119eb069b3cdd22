# DRENNO on a table written by a real dBASE writer (python3-dbf), and the
# emptied table read back by a real reader (python3-dbfread): no records,
# the same fields. Run with Debian's /usr/bin/python3, whose modules these are.
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread

drenno = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
path = os.path.join(work, "log.dbf")
rows = [
    ("19891101120000", "ANNA", "search tolva index"),
    ("19891102093011", "BERT", "reindex sample"),
    ("19891103170500", "CARL", "quit"),
]
table = dbf.Table(path, "stamp C(14); user C(8); action C(40)", dbf_type="db3")
table.open(mode=dbf.READ_WRITE)
for r in rows:
    table.append(r)
dbf.delete(table[1])  # a deleted record is dumped like any other
table.close()

before = dbfread.DBF(path)
fields = [(f.name, f.type, f.length) for f in before.fields]
with open(path, "rb") as f:
    original = f.read()

run = subprocess.run([drenno], cwd=work, stdout=subprocess.PIPE)
texts = ["%-14s%-8s%-40s" % r for r in rows]
texts = [t[1:] for t in texts]  # bytes 2 on of each record: the flag and one more go
want = "\nCopying 3 records to LOG.ASC\n\n" + "".join(
    "%d. %s\n" % (i + 1, t) for i, t in enumerate(texts))
ok = True


def check(what, got, expected):
    global ok
    if got != expected:
        print("%s:\n  got      %r\n  expected %r" % (what, got, expected))
        ok = False


check("exit code", run.returncode, 0)
check("screen", run.stdout.decode("latin-1"), want)
with open(os.path.join(work, "LOG.ASC"), "rb") as f:
    check("LOG.ASC", f.read().decode("latin-1"), "".join(t + "\r\n" for t in texts))

after = dbfread.DBF(os.path.join(work, "LOG.DBF"))
check("records after", len(list(after)), 0)
check("fields after", [(f.name, f.type, f.length) for f in after.fields], fields)
with open(os.path.join(work, "LOG.DBF"), "rb") as f:
    emptied = f.read()
headerlength = original[8] | original[9] << 8
ndesc = headerlength // 32 - 1
check("emptied table", emptied,
      original[:4] + b"\0\0\0\0" + original[8:32 + 32 * ndesc] + b"\r")
sys.exit(0 if ok else 1)
