#!/usr/bin/python3
"""Parses every message of the corpus folder with the email package and cuts the same ten values
out of each with re, as the Tillerby benchmark does; prints the rate and the peak memory."""
import argparse
import email
import email.policy
import email.utils
import html
import os
import re
import time

FLAGS = re.S | re.I | re.M


def cut(text, start, end, all_values=False):
    values = []
    while True:
        m = re.search(start, text, FLAGS)
        if not m:
            break
        rest = text[m.end():]
        e = re.search(end, rest, FLAGS)
        value = (rest[:e.start()] if e else rest).strip()
        if not all_values:
            return value
        values.append(value)
        text = rest
    return ",".join(values)


def address(value):
    return email.utils.parseaddr(value)[1]


def body(msg):
    part = msg.get_body(preferencelist=("plain", "html"))
    if part is None:
        return ""
    text = part.get_content()
    if part.get_content_subtype() == "html":
        text = re.sub(r"<(script|style).*?</\1>", "", text, flags=FLAGS)
        text = html.unescape(re.sub(r"<[^>]+>", "\n", text))
    return text


def values(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    text = body(msg)
    return [
        cut(str(msg["Subject"] or ""), "Order ", " "),
        address(str(msg["From"] or "")),
        address(str(msg["To"] or "")),
        email.utils.parsedate_to_datetime(str(msg["Date"])).strftime("%Y-%m-%d"),
        cut(text, "Customer:", "[\r\n]"),
        cut(text, "Amount: ", "[\r\n]"),
        cut(text, "Reference: ", "[\r\n]"),
        cut(text, "Item: ", "[\r\n]", True),
        str(msg["Message-ID"] or "").strip(),
        ",".join(part.get_filename() or "" for part in msg.iter_attachments()),
    ]


def rss_kb():
    # VmHWM: unlike getrusage's maximum, not inherited from the parent process.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--passes", type=int, default=2)
    args = parser.parse_args()
    files = sorted(os.path.join(args.folder, name) for name in os.listdir(args.folder))
    filled = 0
    first_pass_rss = 0
    start = time.perf_counter()
    cpu_start = time.process_time()
    # As many passes as the Tillerby side makes.
    for run in range(args.passes):
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            found = sum(1 for value in values(data) if value)
            if run == 0:
                filled += found
        if run == 0:
            first_pass_rss = rss_kb()
    elapsed = time.perf_counter() - start
    cpu = time.process_time() - cpu_start
    print(f"rate {args.passes * len(files) / elapsed:.1f}")
    print(f"cpu_rate {args.passes * len(files) / cpu:.1f}")
    print(f"rss_first_pass {first_pass_rss}")
    print(f"rss_end {rss_kb()}")
    print(f"filled {filled}")


if __name__ == "__main__":
    main()
