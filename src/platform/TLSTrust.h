#pragma once

// The certificate authorities that every TLS connection of the program trusts.
class TLSTrust {
public:
    // Adds the authorities named the way OpenSSL's own tools take them - SSL_CERT_FILE, one PEM
    // file, and SSL_CERT_DIR, folders of PEM files separated by ':' - to the system's store, so
    // that a user can trust an authority of their own without changing the system's.
    // Returns how many certificates were added.
    static int AddAuthoritiesFromEnvironment();
};
