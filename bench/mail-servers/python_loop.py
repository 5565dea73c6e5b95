"""The same commands as the program's server sources, over one connection, in Python.

IMAP: LOGIN, LIST, SELECT, then FETCH n BODY.PEEK[] from the newest message down, LOGOUT.
POP3: USER, PASS, LIST, then RETR n from the newest message down, QUIT.
Prints one line: "<protocol> <messages> <seconds> <CPU seconds>".
"""
import imaplib
import poplib
import sys
import time


def imap(host, port, user, password):
    start = time.perf_counter()
    cpu = time.process_time()
    connection = imaplib.IMAP4(host, port)
    connection.login(user, password)
    connection.list('""', '"*"')
    _, data = connection.select('"INBOX"')
    count = int(data[0])
    fetched = 0
    for number in range(count, 0, -1):
        _, reply = connection.fetch(str(number), "BODY.PEEK[]")
        if reply and isinstance(reply[0], tuple) and reply[0][1]:
            fetched += 1
    connection.close()
    connection.logout()
    return fetched, time.perf_counter() - start, time.process_time() - cpu


def pop3(host, port, user, password):
    start = time.perf_counter()
    cpu = time.process_time()
    connection = poplib.POP3(host, port)
    connection.user(user)
    connection.pass_(password)
    _, listing, _ = connection.list()
    numbers = [int(line.split()[0]) for line in listing]
    fetched = 0
    for number in reversed(numbers):
        _, lines, _ = connection.retr(number)
        if lines:
            fetched += 1
    connection.quit()
    return fetched, time.perf_counter() - start, time.process_time() - cpu


def main():
    protocol, host, port, user, password = sys.argv[1:6]
    run = imap if protocol == "IMAP" else pop3
    fetched, seconds, cpu = run(host, int(port), user, password)
    print(f"{protocol} {fetched} {seconds:.6f} {cpu:.6f}")


if __name__ == "__main__":
    main()
