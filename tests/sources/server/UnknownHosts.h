#pragma once

// Server addresses no lookup can resolve, with the network up, and the reason a connect to each
// fails with. Each name is one the resolver refuses before asking any name server (an empty
// label, brackets), so a test needs no network beyond loopback and gives the same answer on a
// machine that has none. A port typed after the address is not the way to set one: the reason says where it is.
struct UnknownHost {
    const char *host;
    const char *reason;
};

inline constexpr char kPortTyped[] = "the specified server address is not known (the address must not include a "
                                     "port: the ports are set in Preferences \u203A Advanced)";
inline constexpr UnknownHost kUnknownHosts[] = {
    {"no-such-host..invalid", "the specified server address is not known"},
    {"no-such-host..invalid:993", kPortTyped},
    // An IPv6 address in brackets is looked up as a name: only a port after it is a port.
    {"[::1]", "the specified server address is not known"},
    {"[::1]:993", kPortTyped},
};
