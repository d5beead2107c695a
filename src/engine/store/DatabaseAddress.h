#pragma once

#include <string>
#include <string_view>

namespace vekt {

// A database is named either by a file path (the embedded SQLite file) or by
// the address of a PostgreSQL server: "postgresql://user@host:port/name?...".

// The shared database every program uses when it is set: the environment
// variable VEKT_DATABASE_URL, read on each call; empty when unset.
std::string DatabaseAddressSetting();

// Whether the target names a database server ("postgresql://..." or
// "postgres://...") rather than a file path.
bool NamesServer(std::string_view target);

// The address with its password (in the user part or as a "password="
// parameter) replaced by "***", for messages, logs and the window. A file
// path comes back as it is.
std::string MaskedAddress(std::string_view target);

// The address with every byte of its password replaced by '*', the rest and
// the length unchanged: for overwriting the address where it stands, in the
// program's own argument list. A file path comes back as it is.
std::string PasswordBlanked(std::string_view target);

// `text` with every appearance of the address's password (as written and
// percent-decoded) and of the full address replaced by their masked forms:
// for error texts that might quote them.
std::string MaskSecrets(std::string_view text, std::string_view target);

}  // namespace vekt
