// Mail profiles: which servers a session uses, as whom, and the aliases its
// recipients may be named by.
//
// Profiles are the sections of one INI file, "mapi.ini" in the configuration
// directory (${XDG_CONFIG_HOME:-~/.config}/zendrik/). A [MAPI] section may
// name the profile used when a logon gives none (DefaultProfile=); without
// it a file of a single profile uses that one. Keys of a profile (names
// ignore case):
//   SmtpUrl       smtp://host:port or smtps://host:port, for sending
//   ImapUrl       imap://host:port/MAILBOX or imaps://..., for reading
//                 (mailbox INBOX when the path is empty)
//   User          the login name on both servers
//   From          the sender's address; FromName its display name
//   PasswordFile  optional: a file whose first line is the password, used
//                 when the logon passes none; refused unless only its owner
//                 (the user running the program) may read or write it
//   Timeout       seconds to wait for a connection or a server's answer
//                 (default 30)
//   DocumentsTo   where documents sent without a dialog go (default From)
//   Alias.NAME    a recipient name: "address" or "Display Name <address>"
// A plain (not TLS) URL is allowed for a loopback host only; to any other
// host the connection must be upgraded to TLS (STARTTLS) or it fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/mapi/secret_text.h"

namespace mapi {

// Bounds of the Timeout key, in seconds.
constexpr long kDefaultTimeoutSeconds = 30;
constexpr long kMaxTimeoutSeconds = 600;

struct MailAlias {
    std::string name;     // as written after "Alias."
    std::string display;  // display name (the alias name when none is given)
    std::string address;
};

struct ServerUrl {
    std::string base;     // scheme://host[:port]/  (no mailbox)
    std::string mailbox;  // IMAP only: the mailbox, URL-encoded
    bool loopback = false;
    bool implicit_tls = false;  // smtps, imaps
};

struct MailProfile {
    std::string name;
    ServerUrl smtp, imap;
    std::string user, from, from_name, password_file, documents_to;
    long timeout_seconds = kDefaultTimeoutSeconds;
    std::vector<MailAlias> aliases;
};

// The directory profiles and the password files usually live in.
std::string mail_config_directory();

// Reads the profile named (the default profile when name is empty) from
// the profile file. Returns 0 or a MAPI_E_ code (MAPI_E_LOGON_FAILURE for a
// missing file, profile or server key).
unsigned long load_profile(std::string_view name, MailProfile* profile);

// Reads the password file of a profile. Returns 0, MAPI_E_ACCESS_DENIED when
// the file is not private to its owner, or MAPI_E_LOGON_FAILURE when it
// cannot be read.
unsigned long read_password_file(const std::string& path, SecretText* password);

// Parses a server URL of the two schemes given ("smtp"/"smtps" or
// "imap"/"imaps"); false when it is not one.
bool parse_server_url(std::string_view text, std::string_view plain, std::string_view tls,
                      ServerUrl* url);

}  // namespace mapi
