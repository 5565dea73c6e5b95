#!/usr/bin/env bash
# Starts a private D-Bus session bus with an unlocked gnome-keyring (Secret Service) on it,
# inside the scratch folder $1, and appends its address to $1/env.
set -euo pipefail
scratch=$1
dir=$scratch/secrets
mkdir -p "$dir/home"
# The keyring daemon insists on a private runtime folder.
install -d -m 700 "$dir/runtime"
rm -f "$dir/bus" "$dir/address" "$dir/dbus.pid" "$dir/keyring.pid"

# A keyring daemon the bus starts when first asked, once the one below has ended, finds the same
# keyrings.
env HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/runtime" \
  dbus-daemon --session --fork --nopidfile --address="unix:path=$dir/bus" \
  --print-address=3 --print-pid=4 3>"$dir/address" 4>"$dir/dbus.pid"
address=$(head -n 1 "$dir/address")
if [ -z "$address" ]; then
  echo "start-secrets: dbus-daemon gave no address" >&2
  exit 1
fi

# --unlock reads the login keyring's password from stdin and creates the keyring when missing.
# Its files go under $dir/home, also where the caller has a data folder of its own.
printf 'tillerby-test' | env HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/runtime" \
  DBUS_SESSION_BUS_ADDRESS="$address" \
  gnome-keyring-daemon --unlock --components=secrets >"$dir/keyring.out" 2>"$dir/keyring.log"

# Wait until the Secret Service owns its name, and keep the owner's pid for stop-secrets.sh.
pid=
for _ in $(seq 50); do
  pid=$(DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
          / org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null \
        | awk '/uint32/ {print $2}') || true
  [ -n "$pid" ] && break
  sleep 0.1
done
if [ -z "$pid" ]; then
  echo "start-secrets: the Secret Service did not appear on $address (see $dir/keyring.log)" >&2
  kill "$(cat "$dir/dbus.pid")" 2>/dev/null || true
  exit 1
fi
echo "$pid" > "$dir/keyring.pid"

echo "DBUS_SESSION_BUS_ADDRESS=$address" >> "$scratch/env"
