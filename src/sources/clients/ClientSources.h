#pragma once

// Registers the mail-client and mail-file sources with the mail-source group's factory.
namespace ClientSources {
void Register();
}
