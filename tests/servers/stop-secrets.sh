#!/usr/bin/env bash
# Stops the keyring daemon and the session bus that start-secrets.sh started in $1.
dir=$1/secrets
for f in keyring.pid dbus.pid; do
  if [ -s "$dir/$f" ]; then
    kill "$(cat "$dir/$f")" 2>/dev/null || true
    rm -f "$dir/$f"
  fi
done
