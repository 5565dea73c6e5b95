#!/usr/bin/env bash
# Stops the Dovecot that start-dovecot.sh started in the scratch folder $1.
conf=$1/dovecot/dovecot.conf
[ -e "$conf" ] || exit 0
doveadm -c "$conf" stop 2>/dev/null || true
# Wait for the ports to be free so a following start does not find them taken.
for _ in $(seq 50); do
  ss -ltn | grep -qE '127\.0\.0\.1:(10143|10993|10110|10995) ' || exit 0
  sleep 0.1
done
