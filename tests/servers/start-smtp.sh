#!/usr/bin/env bash
# Starts the SMTP sink (loopback port 10025) inside the scratch folder $1 and appends its
# settings to $1/env. Each message received is stored under $TILLERBY_TEST_SMTP_SINK as
# <n>.eml (the data byte for byte) and <n>.envelope (HELO, MAIL FROM, RCPT TO lines).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$1" && pwd)
D=$scratch/smtp
port=10025

if ss -ltn | grep -q "127.0.0.1:$port "; then
  echo "start-smtp: port $port is already in use (another test SMTP sink?); stop it first" >&2
  exit 1
fi
mkdir -p "$D/sink"
nohup /usr/bin/python3 "$here/smtp-sink.py" "$port" "$D/sink" >"$D/smtp.log" 2>&1 &
echo $! > "$D/smtp.pid"
for _ in $(seq 50); do
  ss -ltn | grep -q "127.0.0.1:$port " && break
  sleep 0.1
done
if ! ss -ltn | grep -q "127.0.0.1:$port "; then
  echo "start-smtp: the SMTP sink is not listening on port $port (see $D/smtp.log)" >&2
  kill "$(cat "$D/smtp.pid")" 2>/dev/null || true
  exit 1
fi

cat >> "$scratch/env" <<ENV
TILLERBY_TEST_SMTP_HOST=127.0.0.1
TILLERBY_TEST_SMTP_PORT=$port
TILLERBY_TEST_SMTP_SINK=$D/sink
ENV
