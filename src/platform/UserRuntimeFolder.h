#pragma once

// The user's runtime folder (/run/user/UID), which a login session names in XDG_RUNTIME_DIR and
// where the session bus listens while the user is logged in or their services linger. Cron names
// none, so the D-Bus libraries would find no bus and the secret store could not be asked.
namespace UserRuntimeFolder {
// Before any library reads the environment: where XDG_RUNTIME_DIR is unset or empty, names the
// user's runtime folder there, as a login session does, when it is a folder of the user's own
// with mode 0700 (not a link). The D-Bus libraries then find the bus in it themselves, checking
// that the socket is the user's; a bus address given in DBUS_SESSION_BUS_ADDRESS still goes first.
void Adopt();
}
