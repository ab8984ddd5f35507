// The Simple MAPI calls over SMTP and IMAP.
//
// A session is a profile, the password given at logon (or read from the
// profile's password file) and one IMAP connection; the handle a logon
// returns names it until MAPILogoff, which wipes the password. Message ids
// are "UIDVALIDITY.UID" of the profile's mailbox, so an id stays valid as
// long as the server keeps the mailbox's UIDs. Buffers the calls hand out
// are kept in a table until MAPIFreeBuffer. There are no dialogs: the
// MAPI_LOGON_UI, MAPI_PASSWORD_UI and MAPI_DIALOG flags show none, and the
// calls that exist only to show one answer MAPI_E_NOT_SUPPORTED.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mail/mapi/mail_servers.h"
#include "mail/mapi/mapi.h"
#include "mail/mapi/mime_message.h"
#include "mail/mapi/profile.h"

namespace mapi {
namespace {

// Implements the exported mail calls on top of the profile, MIME and server code. A call finds its
// session by handle, or for some calls makes a temporary one, turns the caller's C records into an
// OutgoingMail or fetched text into such records, and returns a MAPI code. Two tables are shared
// by all threads, sessions and buffers, each with its own mutex held just for the table access.
// Server traffic on a session in the table runs under that session's own lock instead, so a slow
// server holds up one session and not the others.
constexpr size_t kMaxSessions = 64;
constexpr const char* kAddressPrefix = "SMTP:";

// The profile and password are filled before the session enters the table. The client is declared
// last and so is destroyed before the two it was made from.
struct Session {
    MailProfile profile;
    SecretText password;
    std::mutex lock;  // one call at a time on the connection
    std::unique_ptr<ImapClient> imap;
};

// Guards both the table and last_handle.
std::mutex sessions_lock;
std::map<LHANDLE, std::shared_ptr<Session>> sessions;
// Raised before use, so the first handle is 1 and 0 stays free to mean no session.
LHANDLE last_handle = 0;

// Returns a shared owner, so a session found here stays alive even if another thread logs it off
// in the meantime.
std::shared_ptr<Session> find_session(LHANDLE handle) {
    std::lock_guard<std::mutex> hold(sessions_lock);
    auto it = sessions.find(handle);
    return it == sessions.end() ? nullptr : it->second;
}

// A block handed to a caller: the record it points at and every text and
// array the record refers to.
struct Buffer {
    // The braces zero the record, so a field that is not filled in reads as null or 0.
    MapiMessage message{};
    MapiRecipDesc originator{};
    // These vectors may move their elements while growing, so a pointer into them is taken only
    // after the last push_back.
    std::vector<MapiRecipDesc> recipients;
    std::vector<MapiFileDesc> files;
    // A deque, because emplace_back leaves its existing elements where they are. In a vector,
    // growth would move the strings, and pointers to short texts stored inside them would dangle.
    std::deque<std::string> texts;
    char* keep(const std::string& text) { return texts.emplace_back(text).data(); }
};

std::mutex buffers_lock;
// The key is the pointer the caller received, which is what MAPIFreeBuffer is given back.
std::map<void*, std::unique_ptr<Buffer>> buffers;

// The head must point into the buffer. Moving the unique_ptr does not move the Buffer itself, so
// the head stays valid.
void* hand_out(std::unique_ptr<Buffer> buffer, void* head) {
    std::lock_guard<std::mutex> hold(buffers_lock);
    buffers[head] = std::move(buffer);
    return head;
}

bool same_text(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string text_or_empty(const char* s) { return s ? s : ""; }

// An address as a sender or recipient: user@host, nothing around it.
bool plain_address(const std::string& a) {
    // There must be exactly one '@' with something on both sides: "a@" and "a@b@c" are both
    // refused.
    size_t at = a.find('@');
    return at != std::string::npos && at > 0 && at + 1 < a.size() && a.find('@', at + 1) == std::string::npos &&
           a.find_first_of(" \t\r\n<>,;:\"()[]\\") == std::string::npos;
}

std::string strip_prefix(const std::string& address) {
    size_t n = strlen(kAddressPrefix);
    // "smtp:u@h" becomes "u@h". The prefix alone is left as it is, and plain_address then refuses
    // it for its colon.
    return address.size() > n && strncasecmp(address.c_str(), kAddressPrefix, n) == 0 ? address.substr(n) : address;
}

// A recipient name: an alias (its whole name, or the start of exactly one
// alias name), or an address as written.
unsigned long resolve(const MailProfile& profile, const std::string& name, MailAddress* out) {
    if (!header_safe(name) || name.empty()) return MAPI_E_UNKNOWN_RECIPIENT;
    // Whole names come first, so "Bob" finds the alias Bob even when there is also a Bobby.
    for (const MailAlias& a : profile.aliases)
        if (same_text(a.name, name)) {
            *out = {a.display, a.address};
            // Aliases come unchecked from the INI file, so their address is tested here. A bad one
            // ends the search; no other alias is tried.
            return plain_address(a.address) ? SUCCESS_SUCCESS : MAPI_E_UNKNOWN_RECIPIENT;
        }
    // Tested before the prefix search, so a complete address is never taken for the start of an
    // alias name.
    if (plain_address(name)) {
        *out = {"", name};
        return SUCCESS_SUCCESS;
    }
    const MailAlias* match = nullptr;
    // Only longer names can match here, as equal ones were handled above.
    for (const MailAlias& a : profile.aliases)
        if (a.name.size() > name.size() && strncasecmp(a.name.c_str(), name.c_str(), name.size()) == 0) {
            // With aliases Ann and Andy, "An" matches both and is refused instead of going to the
            // first.
            if (match) return MAPI_E_AMBIGUOUS_RECIPIENT;
            match = &a;
        }
    if (!match || !plain_address(match->address)) return MAPI_E_UNKNOWN_RECIPIENT;
    *out = {match->display, match->address};
    return SUCCESS_SUCCESS;
}

unsigned long resolve_recipient(const MailProfile& profile, const MapiRecipDesc& r, MailAddress* out) {
    // Null fields become empty texts. If both are empty, resolve answers with an unknown
    // recipient.
    std::string name = text_or_empty(r.lpszName), address = strip_prefix(text_or_empty(r.lpszAddress));
    if (!header_safe(name) || !header_safe(address)) return MAPI_E_INVALID_RECIPS;
    // A given address wins, and the name then serves only as display text. Without an address, the
    // name is looked up.
    if (!address.empty()) {
        if (!plain_address(address)) return MAPI_E_INVALID_RECIPS;
        *out = {name, address};
        return SUCCESS_SUCCESS;
    }
    return resolve(profile, name, out);
}

std::string message_id_domain(const MailProfile& profile) {
    size_t at = profile.from.rfind('@');
    // For a sender "u@h" this gives "h".
    return at == std::string::npos ? "localhost" : profile.from.substr(at + 1);
}

// The session of a call, or a session of the default profile for this call
// alone when the caller has none (handle 0).
unsigned long session_for_call(LHANDLE handle, std::shared_ptr<Session>* session) {
    if (handle != 0) {
        *session = find_session(handle);
        return *session ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
    }
    // This session is not put in the table: it has no handle, no other thread can reach it, and it
    // goes away with the caller's pointer.
    auto made = std::make_shared<Session>();
    unsigned long code = load_profile("", &made->profile);
    if (code != SUCCESS_SUCCESS) return code;
    // Without a password file the password stays empty, as there is no caller to supply one.
    if (!made->profile.password_file.empty()) {
        code = read_password_file(made->profile.password_file, &made->password);
        if (code != SUCCESS_SUCCESS) return code;
    }
    *session = made;
    return SUCCESS_SUCCESS;
}

// Fills in the sender from the profile, overwriting what mail held, then builds the text and sends
// it.
unsigned long send_mail(Session& s, OutgoingMail& mail) {
    mail.from = {s.profile.from_name, s.profile.from};
    mail.message_id_domain = message_id_domain(s.profile);
    std::string wire;
    unsigned long code = build_message(mail, &wire, nullptr);
    if (code != SUCCESS_SUCCESS) return code;
    std::vector<std::string> envelope;
    // This is where the bcc recipients take part: they are in the envelope but not in the text
    // built above.
    for (const auto* list : {&mail.to, &mail.cc, &mail.bcc})
        for (const MailAddress& a : *list) envelope.push_back(a.address);
    if (envelope.empty()) return MAPI_E_INVALID_RECIPS;
    return smtp_send(s.profile, s.password, s.profile.from, envelope, wire);
}

bool parse_message_id(const char* id, unsigned long* validity, unsigned long* uid) {
    if (!id) return false;
    char* end;
    // strtoul would accept leading spaces and a sign, so the first character must be a digit; the
    // same test follows the dot.
    if (*id < '0' || *id > '9') return false;
    *validity = strtoul(id, &end, 10);
    if (*end != '.' || end[1] < '0' || end[1] > '9') return false;
    *uid = strtoul(end + 1, &end, 10);
    // "12.345" gives 12 and 345. "12.345x" is refused for its tail and "12.0" because an IMAP UID
    // is never 0. The outputs may have been written even when the result is false.
    return *end == '\0' && *uid != 0;
}

// The client is made at first use, so a temporary session that only sends or resolves names never
// has one. For a session in the table the caller must hold its lock.
ImapClient& imap_of(Session& s) {
    if (!s.imap) s.imap = std::make_unique<ImapClient>(s.profile, s.password);
    return *s.imap;
}

// The id's message when it is still in the mailbox: 0, or
// MAPI_E_INVALID_MESSAGE for an id of another mailbox generation or of a
// message that is gone.
unsigned long locate(Session& s, const char* id, unsigned long* uid) {
    unsigned long validity, current;
    if (!parse_message_id(id, &validity, uid)) return MAPI_E_INVALID_MESSAGE;
    unsigned long code = imap_of(s).uid_validity(&current);
    if (code != SUCCESS_SUCCESS) return code;
    // A UID means something only together with its UIDVALIDITY. Under another value the same
    // number could name a different message, so this is tested before the UID is looked up.
    if (current != validity) return MAPI_E_INVALID_MESSAGE;
    bool found = false;
    code = imap_of(s).exists(*uid, &found);
    if (code != SUCCESS_SUCCESS) return code;
    return found ? SUCCESS_SUCCESS : MAPI_E_INVALID_MESSAGE;
}

std::string received_text(long long seconds) {
    time_t t = time_t(seconds);
    struct tm local;
    // Fills a local struct, unlike localtime, whose shared result another thread could overwrite.
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local);
    return text;
}

// A file name of a received attachment, safe to create in a directory of
// our own: its last path part, never empty, ".", or "..".
std::string safe_file_name(const std::string& name, size_t index) {
    // Both kinds of slash separate, whatever system the sender used: "a\b/c.txt" gives "c.txt".
    // With no slash, npos + 1 is 0 and the whole name is taken.
    std::string base = name.substr(name.find_last_of("/\\") + 1);
    // A name that cannot be used is replaced by a numbered one: "docs/" as the first attachment
    // becomes "attachment1".
    if (base.empty() || base == "." || base == ".." || !header_safe(base))
        base = "attachment" + std::to_string(index + 1);
    return base;
}

// The attachment directory while it is being filled: on a failure the files
// written so far and the directory are removed, so nothing partial stays in
// the temporary directory and no record names a file that is gone.
struct AttachmentDirectory {
    std::string path;
    std::vector<std::string> files;
    Buffer* buffer;
    // The number of file records the buffer had before this directory was started.
    size_t records;
    bool kept = false;
    ~AttachmentDirectory() {
        if (kept) return;
        // The files go first, since rmdir removes only an empty directory.
        for (const std::string& f : files) unlink(f.c_str());
        rmdir(path.c_str());
        buffer->files.resize(records);
    }
};

unsigned long write_attachments(const IncomingMail& mail, Buffer* buffer) {
    if (mail.files.empty()) return SUCCESS_SUCCESS;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/mapi-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real path from here on. The
    // directory it makes is open to its owner only.
    if (!mkdtemp(pattern.data())) return MAPI_E_ATTACHMENT_WRITE_FAILURE;
    // From here on each return cleans up through this object until kept is set.
    AttachmentDirectory dir{pattern, {}, buffer, buffer->files.size()};
    for (size_t i = 0; i < mail.files.size(); ++i) {
        // Two attachments of one name get two files.
        const std::string base = safe_file_name(mail.files[i].name, i);
        std::string path = pattern + "/" + base;
        // The x makes fopen fail if the file exists, where a plain "wb" would empty an attachment
        // already written.
        FILE* f = fopen(path.c_str(), "wbx");
        if (!f && errno == EEXIST) {
            // A second "a.txt" at index 1 is written as "2-a.txt".
            path = pattern + "/" + std::to_string(i + 1) + "-" + base;
            f = fopen(path.c_str(), "wbx");
        }
        if (!f) return MAPI_E_ATTACHMENT_WRITE_FAILURE;
        // Noted before the write, so a file that was only partly written is removed too.
        dir.files.push_back(path);
        bool ok = fwrite(mail.files[i].bytes.data(), 1, mail.files[i].bytes.size(), f) == mail.files[i].bytes.size();
        // fclose writes out what is still buffered, so a full disk may show only here. It stands
        // on the left of && so that the file is closed even when fwrite failed.
        ok = fclose(f) == 0 && ok;
        if (!ok) return MAPI_E_ATTACHMENT_WRITE_FAILURE;
        MapiFileDesc d{};
        // All bits set is the MAPI value for an attachment without a position in the note text.
        d.nPosition = ULONG(-1);
        d.lpszPathName = buffer->keep(path);
        // This is the name as the message gave it. It can differ from the last part of the path,
        // which was adapted for the file system.
        d.lpszFileName = buffer->keep(mail.files[i].name);
        buffer->files.push_back(d);
    }
    // From now on the files are the caller's: MAPIFreeBuffer frees the records but does not touch
    // the disk.
    dir.kept = true;
    return SUCCESS_SUCCESS;
}

MapiRecipDesc recipient_record(Buffer* buffer, ULONG recip_class, const MailAddress& a) {
    MapiRecipDesc r{};
    r.ulRecipClass = recip_class;
    // A sender or recipient without a display name is shown by address, so the name is not left
    // empty.
    r.lpszName = buffer->keep(a.name.empty() ? a.address : a.name);
    r.lpszAddress = buffer->keep(kAddressPrefix + a.address);
    return r;
}

std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) end = text.size();
        // Empty pieces are dropped: "a;;b" and "a;b;" both give a and b.
        if (end > start) parts.push_back(text.substr(start, end - start));
        // After the last piece this is one past the size, which ends the loop.
        start = end + 1;
    }
    return parts;
}

}  // namespace
}  // namespace mapi

using namespace mapi;

extern "C" {

ULONG MAPILogon(ULONG_PTR, LPSTR lpszProfileName, LPSTR lpszPassword, FLAGS, ULONG, LPLHANDLE lplhSession) {
    if (!lplhSession) return MAPI_E_FAILURE;
    *lplhSession = 0;
    auto session = std::make_shared<Session>();
    unsigned long code = load_profile(text_or_empty(lpszProfileName), &session->profile);
    if (code != SUCCESS_SUCCESS) return code;
    // A password passed by the caller wins over the password file, which is then not read.
    if (lpszPassword && *lpszPassword) {
        session->password.assign(lpszPassword);
    } else if (!session->profile.password_file.empty()) {
        code = read_password_file(session->profile.password_file, &session->password);
        if (code != SUCCESS_SUCCESS) return code;
    }
    // Logs in before the session gets a handle, so wrong credentials show up here and not at the
    // first read. It runs without sessions_lock, because it waits for the server.
    code = imap_of(*session).check_login();
    if (code != SUCCESS_SUCCESS) return code;
    std::lock_guard<std::mutex> hold(sessions_lock);
    // The count is tested under the same lock as the insertion; otherwise two logons could both
    // take the last place.
    if (sessions.size() >= kMaxSessions) return MAPI_E_TOO_MANY_SESSIONS;
    *lplhSession = ++last_handle;
    sessions[last_handle] = session;
    return SUCCESS_SUCCESS;
}

ULONG MAPILogoff(LHANDLE lhSession, ULONG_PTR, FLAGS, ULONG) {
    // Declared before the locks so that it is destroyed after them: the session's mutex is
    // unlocked before the session that contains it can go.
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> hold(sessions_lock);
        auto it = sessions.find(lhSession);
        if (it == sessions.end()) return MAPI_E_INVALID_SESSION;
        // The session leaves the table before its own lock is waited for. New calls then get an
        // invalid session at once, and sessions_lock is not held while a running call finishes.
        session = std::move(it->second);
        sessions.erase(it);
    }
    // A call still running on the session finishes before the wipe.
    std::lock_guard<std::mutex> hold(session->lock);
    // The client was made with the password, so it is dropped before the password is wiped.
    session->imap.reset();
    session->password.wipe();
    return SUCCESS_SUCCESS;
}

ULONG MAPISendMail(LHANDLE lhSession, ULONG_PTR, lpMapiMessage lpMessage, FLAGS flFlags, ULONG) {
    if (!lpMessage) return MAPI_E_FAILURE;
    // Completing a message in a dialog needs a user interface there is none of.
    if (flFlags & MAPI_DIALOG) return MAPI_E_NOT_SUPPORTED;
    std::shared_ptr<Session> session;
    // Handle 0 is accepted here, giving a session of the default profile for this one call.
    unsigned long code = session_for_call(lhSession, &session);
    if (code != SUCCESS_SUCCESS) return code;
    std::lock_guard<std::mutex> hold(session->lock);
    OutgoingMail mail;
    for (ULONG i = 0; i < lpMessage->nRecipCount; ++i) {
        const MapiRecipDesc& r = lpMessage->lpRecips[i];
        MailAddress a;
        // Recipients are resolved before anything is sent, so one bad entry stops the whole
        // message.
        code = resolve_recipient(session->profile, r, &a);
        if (code != SUCCESS_SUCCESS) return code;
        switch (r.ulRecipClass) {
        case MAPI_TO: mail.to.push_back(a); break;
        case MAPI_CC: mail.cc.push_back(a); break;
        case MAPI_BCC: mail.bcc.push_back(a); break;
        default: return MAPI_E_BAD_RECIPTYPE;
        }
    }
    mail.subject = text_or_empty(lpMessage->lpszSubject);
    mail.text = text_or_empty(lpMessage->lpszNoteText);
    for (ULONG i = 0; i < lpMessage->nFileCount; ++i) {
        const MapiFileDesc& f = lpMessage->lpFiles[i];
        if (!f.lpszPathName) return MAPI_E_ATTACHMENT_NOT_FOUND;
        std::string path = f.lpszPathName;
        // Without a given name, the part of the path after the last slash is used; with no slash,
        // npos + 1 is 0 and that is the whole path.
        std::string name = f.lpszFileName && *f.lpszFileName ? f.lpszFileName : path.substr(path.rfind('/') + 1);
        mail.files.push_back({path, name});
    }
    return send_mail(*session, mail);
}

ULONG MAPISendDocuments(ULONG_PTR, LPSTR lpszDelimChar, LPSTR lpszFilePaths, LPSTR lpszFileNames, ULONG) {
    // Only the first character of the delimiter text counts.
    char delimiter = lpszDelimChar && *lpszDelimChar ? *lpszDelimChar : ';';
    std::vector<std::string> paths = split(text_or_empty(lpszFilePaths), delimiter);
    std::vector<std::string> names = split(text_or_empty(lpszFileNames), delimiter);
    if (paths.empty()) return MAPI_E_ATTACHMENT_NOT_FOUND;
    std::shared_ptr<Session> session;
    // There is no handle among the parameters, so the default profile is used. No lock is needed,
    // as this session is known to this call alone.
    unsigned long code = session_for_call(0, &session);
    if (code != SUCCESS_SUCCESS) return code;
    OutgoingMail mail;
    MailAddress to;
    code = resolve(session->profile, session->profile.documents_to, &to);
    if (code != SUCCESS_SUCCESS) return code;
    mail.to.push_back(to);
    for (size_t i = 0; i < paths.size(); ++i) {
        // Names belong to paths by position. Once they run out, the file's own name is used.
        std::string name = i < names.size() ? names[i] : paths[i].substr(paths[i].rfind('/') + 1);
        struct stat st;
        // A directory or device is refused as well as a missing file, and one such path stops the
        // whole send.
        if (stat(paths[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return MAPI_E_ATTACHMENT_NOT_FOUND;
        mail.files.push_back({paths[i], name});
        // The subject lists the names: "a.txt, b.txt".
        mail.subject += (i ? ", " : "") + name;
    }
    return send_mail(*session, mail);
}

ULONG MAPIFindNext(LHANDLE lhSession, ULONG_PTR, LPSTR, LPSTR lpszSeedMessageID, FLAGS flFlags, ULONG,
                   LPSTR lpszMessageID) {
    if (!lpszMessageID) return MAPI_E_FAILURE;
    std::shared_ptr<Session> session = find_session(lhSession);
    if (!session) return MAPI_E_INVALID_SESSION;
    std::lock_guard<std::mutex> hold(session->lock);
    unsigned long validity;
    // Asked for first, because it decides whether the seed is still usable and becomes part of the
    // new id.
    unsigned long code = imap_of(*session).uid_validity(&validity);
    if (code != SUCCESS_SUCCESS) return code;
    // A seed of another mailbox generation (or none) starts the walk over.
    unsigned long seed_validity = 0, after = 0;
    // A seed that does not parse may have set after already ("12.5x" leaves 5 in it), hence the
    // reset.
    if (lpszSeedMessageID && *lpszSeedMessageID &&
        (!parse_message_id(lpszSeedMessageID, &seed_validity, &after) || seed_validity != validity))
        after = 0;
    std::vector<unsigned long> uids;
    code = imap_of(*session).search_after(after, (flFlags & MAPI_UNREAD_ONLY) != 0, &uids);
    if (code != SUCCESS_SUCCESS) return code;
    // This is how a caller walking the mailbox learns that it has reached the end.
    if (uids.empty()) return MAPI_E_NO_MESSAGES;
    // The caller's buffer must have room for MAPI_MESSAGE_ID_SIZE characters. The result becomes
    // the seed of the next call.
    snprintf(lpszMessageID, MAPI_MESSAGE_ID_SIZE, "%lu.%lu", validity, uids.front());
    return SUCCESS_SUCCESS;
}

ULONG MAPIReadMail(LHANDLE lhSession, ULONG_PTR, LPSTR lpszMessageID, FLAGS flFlags, ULONG,
                   lpMapiMessage* lppMessage) {
    if (!lppMessage) return MAPI_E_FAILURE;
    *lppMessage = nullptr;
    std::shared_ptr<Session> session = find_session(lhSession);
    if (!session) return MAPI_E_INVALID_SESSION;
    std::lock_guard<std::mutex> hold(session->lock);
    unsigned long uid;
    // Turns an id from an earlier mailbox generation, or of a deleted message, into an error
    // before anything is fetched.
    unsigned long code = locate(*session, lpszMessageID, &uid);
    if (code != SUCCESS_SUCCESS) return code;
    std::string wire;
    long long arrived = 0;
    code = imap_of(*session).fetch(uid, &wire);
    if (code == SUCCESS_SUCCESS) code = imap_of(*session).arrival_time(uid, &arrived);
    if (code != SUCCESS_SUCCESS) return code;
    IncomingMail mail;
    code = parse_message(wire, &mail);
    if (code != SUCCESS_SUCCESS) return code;

    auto buffer = std::make_unique<Buffer>();
    // Kept as a plain pointer because buffer is moved from in the hand_out call below, where
    // buffer itself might already be empty when the other argument is evaluated.
    Buffer* b = buffer.get();
    MapiMessage& m = b->message;
    m.lpszSubject = b->keep(mail.subject);
    // The time the message arrived in the mailbox, not the date its sender wrote in the header.
    m.lpszDateReceived = b->keep(received_text(arrived));
    // A message without a usable sender address gets a null originator instead of an empty record.
    if (mail.from.address.empty()) {
        m.lpOriginator = nullptr;
    } else {
        b->originator = recipient_record(b, MAPI_ORIG, mail.from);
        m.lpOriginator = &b->originator;
    }
    for (const MailAddress& a : mail.to) b->recipients.push_back(recipient_record(b, MAPI_TO, a));
    for (const MailAddress& a : mail.cc) b->recipients.push_back(recipient_record(b, MAPI_CC, a));
    m.nRecipCount = ULONG(b->recipients.size());
    // Taken after both loops, since a later push_back could move the array.
    m.lpRecips = b->recipients.empty() ? nullptr : b->recipients.data();
    // With the envelope alone, the note text stays null and no files are written.
    // MAPI_SUPPRESS_ATTACH leaves out just the files.
    if (!(flFlags & MAPI_ENVELOPE_ONLY)) {
        m.lpszNoteText = b->keep(mail.text);
        if (!(flFlags & MAPI_SUPPRESS_ATTACH)) {
            code = write_attachments(mail, b);
            // The buffer is still owned here, so returning frees it, and *lppMessage stays null.
            if (code != SUCCESS_SUCCESS) return code;
        }
    }
    m.lpszConversationID = b->keep(mail.message_id);
    // Set after write_attachments, which adds the records that are counted.
    m.nFileCount = ULONG(b->files.size());
    m.lpFiles = b->files.empty() ? nullptr : b->files.data();
    *lppMessage = static_cast<lpMapiMessage>(hand_out(std::move(buffer), &b->message));
    return SUCCESS_SUCCESS;
}

ULONG MAPISaveMail(LHANDLE lhSession, ULONG_PTR, lpMapiMessage lpMessage, FLAGS, ULONG, LPSTR lpszMessageID) {
    if (!lpMessage || !lpszMessageID) return MAPI_E_FAILURE;
    std::shared_ptr<Session> session = find_session(lhSession);
    if (!session) return MAPI_E_INVALID_SESSION;
    std::lock_guard<std::mutex> hold(session->lock);
    // 0 stands for no message to replace; parse_message_id never accepts 0 as a UID.
    unsigned long old_uid = 0, code;
    // An empty id saves a new message. Any other must name an existing one, and that is checked
    // before the mailbox is changed.
    if (*lpszMessageID) {
        code = locate(*session, lpszMessageID, &old_uid);
        if (code != SUCCESS_SUCCESS) return code;
    }
    OutgoingMail mail;
    mail.from = {session->profile.from_name, session->profile.from};
    mail.message_id_domain = message_id_domain(session->profile);
    for (ULONG i = 0; i < lpMessage->nRecipCount; ++i) {
        MailAddress a;
        code = resolve_recipient(session->profile, lpMessage->lpRecips[i], &a);
        if (code != SUCCESS_SUCCESS) return code;
        (lpMessage->lpRecips[i].ulRecipClass == MAPI_CC ? mail.cc : mail.to).push_back(a);
    }
    mail.subject = text_or_empty(lpMessage->lpszSubject);
    mail.text = text_or_empty(lpMessage->lpszNoteText);
    std::string wire, message_id;
    // The generated message id is kept this time, because the search below uses it to find the
    // appended copy.
    code = build_message(mail, &wire, &message_id);
    if (code != SUCCESS_SUCCESS) return code;
    ImapClient& imap = imap_of(*session);
    unsigned long validity;
    std::vector<unsigned long> uids;
    // The new text is stored before the old message is removed, so a failure on the way leaves the
    // old one in place.
    code = imap.append(wire);
    if (code == SUCCESS_SUCCESS) code = imap.uid_validity(&validity);
    if (code == SUCCESS_SUCCESS) code = imap.search_message_id(message_id, &uids);
    if (code != SUCCESS_SUCCESS) return code;
    if (uids.empty()) return MAPI_E_FAILURE;
    // Reached only once the new copy has been found. If the removal fails, the caller's id still
    // names the old message.
    if (old_uid && (code = imap.remove(old_uid)) != SUCCESS_SUCCESS) return code;
    // Overwrites the caller's id, since the saved message has a new UID.
    snprintf(lpszMessageID, MAPI_MESSAGE_ID_SIZE, "%lu.%lu", validity, uids.back());
    return SUCCESS_SUCCESS;
}

ULONG MAPIDeleteMail(LHANDLE lhSession, ULONG_PTR, LPSTR lpszMessageID, FLAGS, ULONG) {
    std::shared_ptr<Session> session = find_session(lhSession);
    if (!session) return MAPI_E_INVALID_SESSION;
    std::lock_guard<std::mutex> hold(session->lock);
    unsigned long uid;
    // A null id is refused in here too, as one that does not parse.
    unsigned long code = locate(*session, lpszMessageID, &uid);
    if (code != SUCCESS_SUCCESS) return code;
    return imap_of(*session).remove(uid);
}

ULONG MAPIFreeBuffer(LPVOID pv) {
    if (!pv) return SUCCESS_SUCCESS;
    // Declared before the lock so that it is destroyed after it: the memory is freed with the
    // table already unlocked.
    std::unique_ptr<Buffer> gone;
    std::lock_guard<std::mutex> hold(buffers_lock);
    auto it = buffers.find(pv);
    // A pointer that was not handed out, or was already freed, is reported instead of being freed
    // again.
    if (it == buffers.end()) return MAPI_E_FAILURE;
    gone = std::move(it->second);
    buffers.erase(it);
    return SUCCESS_SUCCESS;
}

ULONG MAPIAddress(LHANDLE, ULONG_PTR, LPSTR, ULONG, LPSTR, ULONG, lpMapiRecipDesc, FLAGS, ULONG,
                  LPULONG lpnNewRecips, lpMapiRecipDesc* lppNewRecips) {
    // An address book is a dialog.
    if (lpnNewRecips) *lpnNewRecips = 0;
    // Cleared so that a caller who ignores the result finds no recipients.
    if (lppNewRecips) *lppNewRecips = nullptr;
    return MAPI_E_NOT_SUPPORTED;
}

ULONG MAPIDetails(LHANDLE, ULONG_PTR, lpMapiRecipDesc, FLAGS, ULONG) {
    // Details of a recipient are shown in a dialog.
    return MAPI_E_NOT_SUPPORTED;
}

ULONG MAPIResolveName(LHANDLE lhSession, ULONG_PTR, LPSTR lpszName, FLAGS, ULONG, lpMapiRecipDesc* lppRecip) {
    if (!lppRecip) return MAPI_E_FAILURE;
    *lppRecip = nullptr;
    std::shared_ptr<Session> session;
    unsigned long code = session_for_call(lhSession, &session);
    if (code != SUCCESS_SUCCESS) return code;
    MailAddress a;
    // Only the profile is read, which is complete before a session enters the table, so the
    // session's lock is not taken.
    code = resolve(session->profile, text_or_empty(lpszName), &a);
    if (code != SUCCESS_SUCCESS) return code;
    auto buffer = std::make_unique<Buffer>();
    Buffer* b = buffer.get();
    // The record must be in the vector before data() is taken below: that element is the head the
    // caller later gives to MAPIFreeBuffer.
    b->recipients.push_back(recipient_record(b, MAPI_TO, a));
    *lppRecip = static_cast<lpMapiRecipDesc>(hand_out(std::move(buffer), b->recipients.data()));
    return SUCCESS_SUCCESS;
}

}  // extern "C"
