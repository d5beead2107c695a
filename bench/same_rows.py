#!/usr/bin/env python3
"""Do two harvest databases hold the same rows?

Compares every snapshot table of two databases harvested from the same demo
shop (same seed), ignoring what differs from run to run by nature: row ids,
snapshot ids, and the times rows were written. Rows are compared as
multisets, since downloaders finish in a different order each run. Prints
the differences and exits 1 when there are any.

    same_rows.py OLD.hdb NEW.hdb
"""

import sqlite3
import sys
from collections import Counter

TABLES = ["ShopList", "ItemList", "BuyerList", "RateList", "ItemIssue", "RunInfo"]
# Differ from run to run by nature (Owner names the harvesting process).
IGNORED = {"id", "sid", "addtime", "updatetime", "startedat", "endedat", "owner"}


def rows(path, table):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        columns = [c[1] for c in db.execute("pragma table_info(%s)" % table)]
    except sqlite3.DatabaseError:
        return None, Counter()
    kept = [c for c in columns if c.lower() not in IGNORED]
    if not kept:
        return kept, Counter()
    query = "select %s from %s" % (", ".join('"%s"' % c for c in kept), table)
    return kept, Counter(db.execute(query).fetchall())


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    differences = 0
    for table in TABLES:
        old_columns, old_rows = rows(old, table)
        new_columns, new_rows = rows(new, table)
        if old_columns != new_columns:
            print("%s: columns differ: %s / %s" % (table, old_columns, new_columns))
            differences += 1
            continue
        only_old = old_rows - new_rows
        only_new = new_rows - old_rows
        status = "same" if not only_old and not only_new else "DIFFERENT"
        print("%-10s %7d rows old, %7d new: %s" % (table, sum(old_rows.values()),
                                                   sum(new_rows.values()), status))
        for row in list(only_old.elements())[:5]:
            print("   only old:", row)
        for row in list(only_new.elements())[:5]:
            print("   only new:", row)
        differences += len(only_old) + len(only_new)
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
