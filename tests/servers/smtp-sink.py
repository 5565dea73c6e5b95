"""SMTP sink for the tests: stores every message it receives byte for byte.

Each message becomes <n>.eml (the DATA content as received, dots unstuffed, CR LF line
ends) and <n>.envelope (the HELO name, MAIL FROM and each RCPT TO, one per line), written
under temporary names and renamed into place, envelope first, so a reader that sees the
.eml file finds both complete.
"""
import asyncio
import itertools
import os
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder
        existing = [int(name.split('.')[0]) for name in os.listdir(folder) if name.split('.')[0].isdigit()]
        self.numbers = itertools.count(max(existing, default=0) + 1)

    def _write(self, name, data):
        temporary = os.path.join(self.folder, '.' + name + '.tmp')
        with open(temporary, 'wb') as out:
            out.write(data)
        os.rename(temporary, os.path.join(self.folder, name))

    async def handle_DATA(self, server, session, envelope):
        number = next(self.numbers)
        lines = ['HELO ' + (session.host_name or ''), 'MAIL FROM:' + (envelope.mail_from or '')]
        lines += ['RCPT TO:' + rcpt for rcpt in envelope.rcpt_tos]
        self._write('%d.envelope' % number, ('\n'.join(lines) + '\n').encode('utf-8'))
        self._write('%d.eml' % number, envelope.original_content)
        return '250 OK stored as %d' % number


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    # HELO without EHLO, and 8-bit text in the data, must both pass.
    controller = Controller(Store(folder), hostname='127.0.0.1', port=port,
                            decode_data=False, enable_SMTPUTF8=False)
    controller.start()
    try:
        asyncio.get_event_loop().run_forever()
    finally:
        controller.stop()


if __name__ == '__main__':
    main()
