#!/usr/bin/env bash
# Starts a private Dovecot (IMAP 10143, IMAPS 10993, POP3 10110, POP3S 10995 on loopback) inside the
# scratch folder $1 and appends its settings to $1/env.
# Log in as testuser/secret; any other user name with the password "secret" also logs in and gets a
# mailbox of its own under $TILLERBY_TEST_MAIL_ROOT/<user>/Maildir, so tests running side by side
# need not share one mailbox. The server's self-signed certificate (names localhost and 127.0.0.1)
# is the test CA. Dovecot also listens on 127.0.0.2, a name its certificate does not carry.
# A mailbox whose name starts with "Sealed" takes messages but cannot be read by its user (the
# server then names no UIDs for what it copies or moves there).
set -euo pipefail
scratch=$(cd "$1" && pwd)
D=$scratch/dovecot
conf=$D/dovecot.conf
ports=(10143 10993 10110 10995)

for p in "${ports[@]}"; do
  if ss -ltn | grep -q "127.0.0.1:$p "; then
    echo "start-dovecot: port $p is already in use (another test Dovecot?); stop it first" >&2
    exit 1
  fi
done

id vmail >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin vmail
mkdir -p "$D/run" "$D/state"
install -d -o vmail -g vmail "$scratch/mail"

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$D/key.pem" -out "$D/cert.pem" 2>"$D/openssl.log"
chmod 600 "$D/key.pem"
chmod 644 "$D/cert.pem"
echo 'testuser:{PLAIN}secret' > "$D/users"
echo 'Sealed* owner li' > "$D/acl"

cat > "$conf" <<CONF
base_dir  = $D/run
state_dir = $D/state
log_path  = $D/dovecot.log
instance_name = tillerby-test
protocols = imap pop3
listen = 127.0.0.1, 127.0.0.2
default_internal_user = dovecot
default_login_user    = dovenull
ssl = yes
ssl_cert = <$D/cert.pem
ssl_key  = <$D/key.pem
ssl_dh   = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $D/users
}
# Every other user name logs in with the same password and gets its own mailbox.
passdb {
  driver = static
  args = password=secret
}
userdb {
  driver = static
  args = uid=vmail gid=vmail home=$scratch/mail/%u
}
mail_location = maildir:~/Maildir
first_valid_uid = 100
mail_plugins = acl
plugin {
  acl = vfile:$D/acl
}
pop3_uidl_format = %08Xu%08Xv
service imap-login {
  inet_listener imap {
    port = 10143
  }
  inet_listener imaps {
    port = 10993
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    port = 10110
  }
  inet_listener pop3s {
    port = 10995
    ssl = yes
  }
}
CONF

dovecot -c "$conf"
for p in "${ports[@]}"; do
  for _ in $(seq 50); do
    ss -ltn | grep -q "127.0.0.1:$p " && break
    sleep 0.1
  done
  if ! ss -ltn | grep -q "127.0.0.1:$p "; then
    echo "start-dovecot: Dovecot is not listening on port $p (see $D/dovecot.log)" >&2
    doveadm -c "$conf" stop 2>/dev/null || true
    exit 1
  fi
done

# Create testuser's Maildir now so tests can read it before anything arrives.
doveadm -c "$conf" mailbox status -u testuser messages INBOX >/dev/null

cat >> "$scratch/env" <<ENV
TILLERBY_TEST_DOVECOT_CONF=$conf
TILLERBY_TEST_DOVECOT_HOST=localhost
TILLERBY_TEST_DOVECOT_WRONG_HOST=127.0.0.2
TILLERBY_TEST_DOVECOT_USER=testuser
TILLERBY_TEST_DOVECOT_PASSWORD=secret
TILLERBY_TEST_IMAP_PORT=10143
TILLERBY_TEST_IMAPS_PORT=10993
TILLERBY_TEST_POP3_PORT=10110
TILLERBY_TEST_POP3S_PORT=10995
TILLERBY_TEST_CA=$D/cert.pem
TILLERBY_TEST_MAIL_ROOT=$scratch/mail
TILLERBY_TEST_MAILDIR=$scratch/mail/testuser/Maildir
ENV
