"""The work of the processing run, in Python: fetch each message of a mailbox over IMAP or POP3,
keep those whose subject holds "Order", cut five values out of it with regular expressions, make
a sixth with a small function (the run's BASIC script: the sender in upper case), and insert one
record per message with a commit after each.

"batch" fetches as a competent user would: IMAP in UID sets of 32 (one UID FETCH per set), POP3
with the RETR of up to 32 messages sent before their replies are read (PIPELINING). "one" waits
for each message's reply before asking for the next: the one-at-a-time line.
ACTION "move" (IMAP) or "delete" (POP3) takes each message out of the source after its record
is committed: "batch" once per set, for the set's committed messages (one UID MOVE of their UIDs,
or the DELEs pipelined; QUIT makes the deletions final), "one" after each commit. The records
are then added as the program's definition does for it: the key looked up first, no duplicates.
SQLite syncs at the level of the program's driver (PRAGMA synchronous = NORMAL).

Usage: python_run.py batch|one imap|pop3 sqlite|postgres HOST PORT USER PASSWORD TARGET TABLE [ACTION]
TARGET is the SQLite file, or the PostgreSQL connection text ("host=... port=... dbname=...").
Prints its figures as "name value" lines.
"""
import email
import email.utils
import imaplib
import poplib
import re
import sys
import time
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from measure import peak_kb  # noqa: E402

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


class Imap:
    """INBOX over IMAP; with "move", the messages whose records are committed go to Processed."""

    def __init__(self, batch, host, port, user, password, action):
        self.connection = imaplib.IMAP4(host, port)
        self.connection.login(user, password)
        self.connection.select('"INBOX"')
        # Asked again after the login: Dovecot announces MOVE only to a logged-in client.
        _, capabilities = self.connection.capability()
        self.moves = b"MOVE" in capabilities[0].upper().split()
        self.window = BATCH if batch else 1
        self.action = action
        self.committed = []

    def messages(self):
        _, data = self.connection.uid("SEARCH", None, "ALL")
        uids = data[0].split()[::-1]
        for first in range(0, len(uids), self.window):
            _, reply = self.connection.uid("FETCH", b",".join(uids[first:first + self.window]).decode(), "(BODY.PEEK[])")
            for part in reply:
                if isinstance(part, tuple):
                    yield re.search(rb"UID (\d+)", part[0]).group(1), part[1]
            # Every message of the set is committed (or passed over) once the loop asks for more.
            self.settle()
        self.connection.logout()

    def settle(self):
        if self.action != "move" or not self.committed:
            return
        uids = b",".join(self.committed).decode()
        self.committed = []
        if self.moves:
            status, reply = self.connection.uid("MOVE", uids, "Processed")
        else:
            status, reply = self.connection.uid("COPY", uids, "Processed")
            if status == "OK":
                self.connection.uid("STORE", uids, "+FLAGS.SILENT", r"(\Deleted)")
                status, reply = self.connection.uid("EXPUNGE", uids)
        if status != "OK":
            raise SystemExit("the move was refused: %r" % reply)


class Pop3:
    """The maildrop over POP3; with "delete", the messages whose records are committed are deleted."""

    def __init__(self, batch, host, port, user, password, action):
        self.connection = poplib.POP3(host, port)
        self.connection.user(user)
        self.connection.pass_(password)
        if batch and "PIPELINING" not in self.connection.capa():
            raise SystemExit("the server does not announce PIPELINING")
        self.window = BATCH if batch else 1
        self.action = action
        self.committed = []

    def messages(self):
        _, listing, _ = self.connection.list()
        numbers = [int(line.split()[0]) for line in listing][::-1]
        for first in range(0, len(numbers), self.window):
            part = numbers[first:first + self.window]
            self.connection.sock.sendall(b"".join(b"RETR %d\r\n" % n for n in part))
            for n in part:
                _, lines, _ = self.connection._getlongresp()
                yield n, b"\r\n".join(lines)
            self.settle()
        self.connection.quit()

    def settle(self):
        if self.action != "delete" or not self.committed:
            return
        numbers, self.committed = self.committed, []
        self.connection.sock.sendall(b"".join(b"DELE %d\r\n" % n for n in numbers))
        for _ in numbers:
            self.connection._getresp()


def main():
    mode, source, kind, host, port, user, password, target, table = sys.argv[1:10]
    action = sys.argv[10] if len(sys.argv) > 10 else "none"
    db, mark = connect(kind, target)
    insert = "INSERT INTO %s (id, customer, total, postcode, reference, sender) VALUES (%s)" % (
        table, ", ".join([mark] * 6))
    # With a source action the program's definition allows no duplicates: it looks the key up
    # in the transaction of the insert, so a run after a crash finds a message done by its record.
    lookup = "SELECT id FROM %s WHERE id = %s" % (table, mark) if action != "none" else None
    start = time.perf_counter()
    cpu = time.process_time()
    written = 0
    mailbox = (Imap if source == "imap" else Pop3)(mode == "batch", host, int(port), user, password, action)
    for key, raw in mailbox.messages():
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
        if lookup:
            cursor.execute(lookup, values[:1])
            if cursor.fetchone():
                db.rollback()
                continue
        cursor.execute(insert, values)
        db.commit()
        mailbox.committed.append(key)
        written += 1
    seconds = time.perf_counter() - start
    print("messages %d\nseconds %.6f\ncpu %.6f\npeak_kb %d" % (
        written, seconds, time.process_time() - cpu, peak_kb()))


if __name__ == "__main__":
    main()
