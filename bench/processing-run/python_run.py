"""The work of the processing run, in Python: fetch each message of a mailbox over IMAP, keep
those whose subject holds "Order", cut five values out of it with regular expressions, make a
sixth with a small function (the run's BASIC script: the sender in upper case), and insert one
record per message with a commit after each.

Usage: python_run.py sqlite|postgres HOST PORT USER PASSWORD TARGET TABLE
TARGET is the SQLite file, or the PostgreSQL connection text ("host=... port=... dbname=...").
Prints one line: "<messages> <seconds> <peak KB>".
"""
import email
import email.utils
import imaplib
import re
import resource
import sys
import time

CUTS = {
    "id": (r"Subject: Order (.*?)\r?\n", "header"),
    "customer": (r"Customer: (.*?)\r?\n", "body"),
    "total": (r"Total: (.*?)\r?\n", "body"),
    "postcode": (r"Postcode: (.*?)\r?\n", "body"),
    "reference": (r"Reference: (.*?)\r?\n", "body"),
}
PATTERNS = {name: re.compile(pattern, re.S | re.I) for name, (pattern, _) in CUTS.items()}


def connect(kind, target):
    if kind == "sqlite":
        import sqlite3
        return sqlite3.connect(target), "?"
    import psycopg2
    return psycopg2.connect(target), "%s"


def main():
    kind, host, port, user, password, target, table = sys.argv[1:8]
    db, mark = connect(kind, target)
    insert = "INSERT INTO %s (id, customer, total, postcode, reference, sender) VALUES (%s)" % (
        table, ", ".join([mark] * 6))
    start = time.perf_counter()
    imap = imaplib.IMAP4(host, int(port))
    imap.login(user, password)
    _, data = imap.select('"INBOX"')
    count = int(data[0])
    written = 0
    for number in range(count, 0, -1):
        _, reply = imap.fetch(str(number), "BODY.PEEK[]")
        raw = reply[0][1]
        message = email.message_from_bytes(raw)
        if "order" not in (message.get("Subject") or "").lower():
            continue
        header = "Subject: %s\n" % message.get("Subject")
        payload = message.get_payload(decode=True).decode("utf-8", "replace")
        values = []
        for name, (_, where) in CUTS.items():
            found = PATTERNS[name].search(header if where == "header" else payload)
            values.append(found.group(1) if found else "")
        values.append(email.utils.parseaddr(message.get("From") or "")[1].upper())
        cursor = db.cursor()
        cursor.execute(insert, values)
        db.commit()
        written += 1
    imap.logout()
    seconds = time.perf_counter() - start
    print("%d %.6f %d" % (written, seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))


if __name__ == "__main__":
    main()
