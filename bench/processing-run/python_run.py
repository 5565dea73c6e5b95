"""The work of the processing run, in Python: fetch each message of a mailbox over IMAP or POP3,
keep those whose subject holds "Order", cut five values out of it with regular expressions, make
a sixth with a small function (the run's BASIC script: the sender in upper case), and insert one
record per message with a commit after each.

"batch" fetches as a competent user would: IMAP in UID sets of 32 (one UID FETCH per set), POP3
with the RETR of up to 32 messages sent before their replies are read (PIPELINING). "one" waits
for each message's reply before asking for the next: the one-at-a-time line.
SQLite syncs at the level of the program's driver (PRAGMA synchronous = NORMAL).

Usage: python_run.py batch|one imap|pop3 sqlite|postgres HOST PORT USER PASSWORD TARGET TABLE
TARGET is the SQLite file, or the PostgreSQL connection text ("host=... port=... dbname=...").
Prints its figures as "name value" lines.
"""
import email
import email.utils
import imaplib
import poplib
import re
import resource
import sys
import time

BATCH = 32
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
        db = sqlite3.connect(target)
        db.execute("PRAGMA synchronous = NORMAL")
        return db, "?"
    import psycopg2
    return psycopg2.connect(target), "%s"


def imap_messages(batch, host, port, user, password):
    connection = imaplib.IMAP4(host, port)
    connection.login(user, password)
    _, data = connection.select('"INBOX"')
    if batch:
        _, data = connection.uid("SEARCH", None, "ALL")
        uids = data[0].split()[::-1]
        for first in range(0, len(uids), BATCH):
            _, reply = connection.uid("FETCH", b",".join(uids[first:first + BATCH]).decode(), "(BODY.PEEK[])")
            for part in reply:
                if isinstance(part, tuple):
                    yield part[1]
    else:
        for number in range(int(data[0]), 0, -1):
            _, reply = connection.fetch(str(number), "BODY.PEEK[]")
            yield reply[0][1]
    connection.logout()


def pop3_messages(batch, host, port, user, password):
    connection = poplib.POP3(host, port)
    connection.user(user)
    connection.pass_(password)
    _, listing, _ = connection.list()
    numbers = [int(line.split()[0]) for line in listing][::-1]
    if batch and "PIPELINING" not in connection.capa():
        raise SystemExit("the server does not announce PIPELINING")
    window = BATCH if batch else 1
    for first in range(0, len(numbers), window):
        part = numbers[first:first + window]
        connection.sock.sendall(b"".join(b"RETR %d\r\n" % n for n in part))
        for _ in part:
            _, lines, _ = connection._getlongresp()
            yield b"\r\n".join(lines)
    connection.quit()


def main():
    mode, source, kind, host, port, user, password, target, table = sys.argv[1:10]
    db, mark = connect(kind, target)
    insert = "INSERT INTO %s (id, customer, total, postcode, reference, sender) VALUES (%s)" % (
        table, ", ".join([mark] * 6))
    fetch = imap_messages if source == "imap" else pop3_messages
    start = time.perf_counter()
    cpu = time.process_time()
    written = 0
    for raw in fetch(mode == "batch", host, int(port), user, password):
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
    seconds = time.perf_counter() - start
    print("messages %d\nseconds %.6f\ncpu %.6f\npeak_kb %d" % (
        written, seconds, time.process_time() - cpu, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))


if __name__ == "__main__":
    main()
