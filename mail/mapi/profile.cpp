// Mail profiles from the INI file, password files, server URLs.
#include "mail/mapi/profile.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "mail/mapi/mapi.h"

namespace mapi {

// Finds a profile in the INI file and turns it into checked settings, and reads the password file
// it may name. load_profile reads the file into a flat list of entries, picks the section to use,
// copies its keys and then has parse_server_url split the two server URLs. The password is not
// read there: the caller passes the resulting password_file to read_password_file when it needs
// it. No state is kept between calls, so an edited file counts from the next load.
static constexpr const char* kProfileFile = "mapi.ini";
static constexpr const char* kMainSection = "MAPI";
static constexpr std::string_view kAliasPrefix = "alias.";
// A password file is one short line; anything longer is not one.
static constexpr size_t kMaxPasswordFile = 4096;

static bool same_text(std::string_view a, std::string_view b) {
    // The sizes are compared first because a view need not end in NUL; the count then keeps
    // strncasecmp inside both.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Returns a view into the caller's text, which must outlive it. A trailing CR goes as well, so a
// file with CR LF line ends reads the same.
static std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string mail_config_directory() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, since its meaning would change with the working
    // directory.
    if (xdg && *xdg == '/') return std::string(xdg) + "/zendrik";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config/zendrik";
}

namespace {

struct IniEntry {
    std::string section, key, value;
};

// The entries of an INI file in file order; false when it cannot be read.
bool read_ini(const std::string& path, std::vector<IniEntry>* entries) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line, section;
    while (std::getline(in, line)) {
        std::string_view text = trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            size_t end = text.find(']');
            // For "[Work]" the bracket is at 5, so 4 characters from position 1 give "Work". With
            // no closing bracket the rest of the line is the name.
            section = std::string(trim(text.substr(1, end == std::string_view::npos ? end : end - 1)));
            continue;
        }
        // Only the first '=' splits the line, so a value may contain more of them.
        size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        // Keys above the first section header get an empty section name. The texts are copied
        // because the views point into line, which the next getline overwrites.
        entries->push_back({section, std::string(trim(text.substr(0, eq))),
                            std::string(trim(text.substr(eq + 1)))});
    }
    return true;
}

bool is_loopback_host(std::string host) {
    // IPv6 hosts come from the URL in brackets, which inet_pton does not accept.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (same_text(host, "localhost")) return true;
    in_addr v4;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// "Display Name <address>" or a bare address.
MailAlias parse_alias(std::string name, std::string_view value) {
    MailAlias alias{name, name, std::string(value)};
    // The last '<' is used, so a display name may contain one. In "Ann <u@h>" it is at 4 of 9
    // characters, and 9 - 4 - 2 = 3 characters from position 5 give "u@h". The address is not
    // checked here; resolve does that when the alias is used.
    size_t open = value.rfind('<');
    if (open != std::string_view::npos && value.back() == '>') {
        std::string_view display = trim(value.substr(0, open));
        if (display.size() >= 2 && display.front() == '"' && display.back() == '"')
            display = display.substr(1, display.size() - 2);
        if (!display.empty()) alias.display = std::string(display);
        alias.address = std::string(trim(value.substr(open + 1, value.size() - open - 2)));
    }
    return alias;
}

}  // namespace

bool parse_server_url(std::string_view text, std::string_view plain, std::string_view tls,
                      ServerUrl* url) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed) return false;
    std::string copy(text);
    // With no flags set, a URL without a scheme is refused instead of guessed. This also catches
    // an empty text, so a profile must have both server keys.
    if (curl_url_set(parsed.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return false;
    char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    curl_url_get(parsed.get(), CURLUPART_PORT, &port, 0);
    curl_url_get(parsed.get(), CURLUPART_PATH, &path, 0);
    bool ok = scheme && host && (same_text(scheme, plain) || same_text(scheme, tls));
    if (ok) {
        url->implicit_tls = same_text(scheme, tls);
        url->loopback = is_loopback_host(host);
        url->base = std::string(scheme) + "://" + host + (port ? std::string(":") + port : "") + "/";
        std::string_view mailbox = path ? std::string_view(path) : std::string_view();
        while (!mailbox.empty() && mailbox.front() == '/') mailbox.remove_prefix(1);
        while (!mailbox.empty() && mailbox.back() == '/') mailbox.remove_suffix(1);
        url->mailbox = mailbox.empty() ? "INBOX" : std::string(mailbox);
    }
    // curl_free accepts null, so parts the URL lacks need no test.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
    return ok;
}

unsigned long load_profile(std::string_view name, MailProfile* profile) {
    std::vector<IniEntry> entries;
    if (!read_ini(mail_config_directory() + "/" + kProfileFile, &entries)) return MAPI_E_LOGON_FAILURE;

    std::string chosen(name);
    if (chosen.empty()) {
        std::vector<std::string> sections;
        for (const IniEntry& e : entries) {
            if (same_text(e.section, kMainSection)) {
                // If the key is repeated, the last one wins.
                if (same_text(e.key, "DefaultProfile")) chosen = e.value;
            } else if (sections.empty() || !same_text(sections.back(), e.section)) {
                // Consecutive entries of one section are counted once. A section without keys has
                // no entries and so does not count.
                sections.push_back(e.section);
            }
        }
        // With two or more profiles and no default there is no choice to make, and the logon
        // fails.
        if (chosen.empty() && sections.size() == 1) chosen = sections.front();
        if (chosen.empty()) return MAPI_E_LOGON_FAILURE;
    }
    if (same_text(chosen, kMainSection)) return MAPI_E_LOGON_FAILURE;

    *profile = MailProfile();
    profile->name = chosen;
    std::string smtp_url, imap_url;
    bool found = false;
    // All entries of the section are applied in file order, so a repeated key takes its last value
    // and a section split in two is merged.
    for (const IniEntry& e : entries) {
        if (!same_text(e.section, chosen)) continue;
        found = true;
        std::string_view key = e.key;
        if (same_text(key, "SmtpUrl")) smtp_url = e.value;
        else if (same_text(key, "ImapUrl")) imap_url = e.value;
        else if (same_text(key, "User")) profile->user = e.value;
        else if (same_text(key, "From")) profile->from = e.value;
        else if (same_text(key, "FromName")) profile->from_name = e.value;
        else if (same_text(key, "PasswordFile")) profile->password_file = e.value;
        else if (same_text(key, "DocumentsTo")) profile->documents_to = e.value;
        else if (same_text(key, "Timeout")) {
            long seconds = strtol(e.value.c_str(), nullptr, 10);
            // A value outside 1 to 600 is ignored, not clamped: 601 and "abc" (read as 0) both
            // leave the default of 30.
            if (seconds >= 1 && seconds <= kMaxTimeoutSeconds) profile->timeout_seconds = seconds;
        } else if (key.size() > kAliasPrefix.size() && same_text(key.substr(0, kAliasPrefix.size()), kAliasPrefix)) {
            // The size test above needs at least one character after the prefix: "Alias.Bob" gives
            // the name "Bob", while "Alias." alone is ignored.
            profile->aliases.push_back(parse_alias(e.key.substr(kAliasPrefix.size()), e.value));
        }
    }
    if (!found || profile->from.empty()) return MAPI_E_LOGON_FAILURE;
    if (!parse_server_url(smtp_url, "smtp", "smtps", &profile->smtp)) return MAPI_E_LOGON_FAILURE;
    if (!parse_server_url(imap_url, "imap", "imaps", &profile->imap)) return MAPI_E_LOGON_FAILURE;
    // The value may be an address or an alias name; it is resolved when documents are sent.
    if (profile->documents_to.empty()) profile->documents_to = profile->from;
    if (!profile->password_file.empty() && profile->password_file.front() != '/')
        profile->password_file = mail_config_directory() + "/" + profile->password_file;
    return SUCCESS_SUCCESS;
}

unsigned long read_password_file(const std::string& path, SecretText* password) {
    // The file is opened first and examined through the descriptor, so the checks and the read
    // concern the same file even if the path is replaced meanwhile. O_NOFOLLOW refuses a path
    // whose last part is a symbolic link.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return MAPI_E_LOGON_FAILURE;
    struct stat st;
    unsigned long code = SUCCESS_SUCCESS;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) code = MAPI_E_LOGON_FAILURE;
    else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_uid != geteuid()) code = MAPI_E_ACCESS_DENIED;
    if (code != SUCCESS_SUCCESS) {
        close(fd);
        return code;
    }
    char buffer[kMaxPasswordFile];
    size_t have = 0;
    // read may return less than asked for, so it is repeated until the end of the file or a full
    // buffer.
    for (ssize_t n; have < sizeof buffer && (n = read(fd, buffer + have, sizeof buffer - have)) != 0;) {
        if (n < 0) {
            code = MAPI_E_LOGON_FAILURE;
            break;
        }
        have += size_t(n);
    }
    close(fd);
    std::string_view text(buffer, have);
    size_t end = text.find_first_of("\r\n");
    // A file that fills the buffer without a line end holds a password longer
    // than the limit: using its first part would only fail later, at the server.
    if (end == std::string_view::npos && have == sizeof buffer) code = MAPI_E_LOGON_FAILURE;
    // When there is no line end, npos keeps the whole text. Spaces are kept, as they may belong to
    // the password.
    text = text.substr(0, end);
    if (code == SUCCESS_SUCCESS) password->assign(text);
    // Must follow the assign, because text points into this buffer. It runs on the failure paths
    // of the read too, and unlike a plain memset it is not optimised away.
    explicit_bzero(buffer, sizeof buffer);
    return code;
}

}  // namespace mapi
