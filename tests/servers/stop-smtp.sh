#!/usr/bin/env bash
# Stops the SMTP sink that start-smtp.sh started in the scratch folder $1.
pidfile=$1/smtp/smtp.pid
[ -e "$pidfile" ] || exit 0
kill "$(cat "$pidfile")" 2>/dev/null || true
rm -f "$pidfile"
for _ in $(seq 50); do
  ss -ltn | grep -q '127\.0\.0\.1:10025 ' || exit 0
  sleep 0.1
done
