"""The server sources' work in Python, over one connection, fetching the mailbox newest first.

"batch", as a competent Python user writes it: IMAP fetches in UID sets of 32 (one UID FETCH per
set), POP3 sends the RETR of up to 32 messages at once before reading their replies (the server
announces PIPELINING). "one", the one-at-a-time line: each command waits for its reply before
the next (IMAP FETCH n BODY.PEEK[], POP3 RETR n).

Usage: python_fetch.py batch|one IMAP|POP3 HOST PORT USER PASSWORD
Prints its figures as "name value" lines.
"""
import imaplib
import poplib
import sys
import time
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from measure import peak_kb  # noqa: E402

BATCH = 32


def imap(batch, host, port, user, password):
    connection = imaplib.IMAP4(host, port)
    connection.login(user, password)
    connection.list('""', '"*"')
    _, data = connection.select('"INBOX"')
    fetched = 0
    if batch:
        _, data = connection.uid("SEARCH", None, "ALL")
        uids = data[0].split()[::-1]
        for first in range(0, len(uids), BATCH):
            _, reply = connection.uid("FETCH", b",".join(uids[first:first + BATCH]).decode(), "(BODY.PEEK[])")
            fetched += sum(1 for part in reply if isinstance(part, tuple) and part[1])
    else:
        for number in range(int(data[0]), 0, -1):
            _, reply = connection.fetch(str(number), "BODY.PEEK[]")
            if reply and isinstance(reply[0], tuple) and reply[0][1]:
                fetched += 1
    connection.close()
    connection.logout()
    return fetched


def pop3(batch, host, port, user, password):
    connection = poplib.POP3(host, port)
    connection.user(user)
    connection.pass_(password)
    if batch and "PIPELINING" not in connection.capa():
        raise SystemExit("the server does not announce PIPELINING")
    _, listing, _ = connection.list()
    numbers = [int(line.split()[0]) for line in listing][::-1]
    window = BATCH if batch else 1
    fetched = 0
    for first in range(0, len(numbers), window):
        part = numbers[first:first + window]
        connection.sock.sendall(b"".join(b"RETR %d\r\n" % n for n in part))
        for _ in part:
            _, lines, _ = connection._getlongresp()
            if lines:
                fetched += 1
    connection.quit()
    return fetched


def main():
    mode, protocol, host, port, user, password = sys.argv[1:7]
    run = imap if protocol == "IMAP" else pop3
    start = time.perf_counter()
    cpu = time.process_time()
    fetched = run(mode == "batch", host, int(port), user, password)
    seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
    peak = peak_kb()
    print(f"messages {fetched}\nseconds {seconds:.6f}\ncpu {cpu:.6f}\npeak_kb {peak}")


if __name__ == "__main__":
    main()
