#!/usr/bin/python3
"""Writes a corpus of generated messages (plain, HTML, with attachments; 1 KB to 5 MB) into a
folder, one .eml file each, made with Python's email package. The same seed gives the same corpus."""
import argparse
import os
import random
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid
from datetime import datetime, timedelta, timezone

WORDS = ("order invoice parcel delivery customer amount total reference account payment shipped "
         "warehouse ticket support request urgent thanks regards kind please confirm details").split()


def filler(rng, size):
    lines = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 14)))
        lines.append(line)
        total += len(line) + 1
    return "\n".join(lines)


def body_text(rng, i, size):
    items = "\n".join(f"Item: SKU-{rng.randint(1000, 9999)} x{rng.randint(1, 9)}" for _ in range(rng.randint(1, 6)))
    return (f"Dear team,\n\nCustomer: Customer {i} Müller\nAmount: {rng.randint(1, 99999) / 100:.2f} EUR\n"
            f"Reference: REF-{i:06d}\n{items}\n\n{filler(rng, size)}\n\nKind regards\n")


def html_of(text):
    paragraphs = "".join(f"<p>{line}</p>\n" for line in text.split("\n"))
    return f"<html><head><style>p {{ margin: 0 }}</style></head><body>{paragraphs}</body></html>"


def size_for(rng, i):
    # Mostly small messages, every 50th a large one: 1 KB to 5 MB in all.
    if i % 50 == 49:
        return rng.randint(1 << 20, 5 << 20)
    return int(1024 * 2 ** rng.uniform(0, 6))


def message(rng, i):
    msg = EmailMessage()
    msg["From"] = f"Customer {i} <customer{i}@example.com>"
    msg["To"] = "Orders <orders@example.org>"
    msg["Subject"] = f"Order {100000 + i} received"
    msg["Date"] = format_datetime(datetime(2026, 1, 1, tzinfo=timezone.utc) + timedelta(minutes=37 * i))
    msg["Message-ID"] = make_msgid(idstring=str(i), domain="example.com")
    size = size_for(rng, i)
    kind = i % 7
    if kind < 4:
        msg.set_content(body_text(rng, i, size))
    elif kind < 6:
        text = body_text(rng, i, size)
        msg.set_content(text)
        msg.add_alternative(html_of(text), subtype="html")
    else:
        msg.set_content(body_text(rng, i, min(size, 4096)))
        data = rng.randbytes(max(size - 4096, 512))
        msg.add_attachment(data, maintype="application", subtype="octet-stream", filename=f"scan-{i}.bin")
        msg.add_attachment(filler(rng, 2048).encode(), maintype="text", subtype="csv", filename=f"lines-{i}.csv")
    return msg


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    rng = random.Random(20261214)
    os.makedirs(args.out, exist_ok=True)
    for i in range(args.count):
        data = message(rng, i).as_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        with open(os.path.join(args.out, f"{i:06d}.eml"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
