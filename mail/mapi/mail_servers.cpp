// SMTP and IMAP through libcurl. Options common to both (credentials, the
// TLS rule, the timeouts) are set in one place, configure_transfer.
#include "mail/mapi/mail_servers.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "mail/mapi/mapi.h"

namespace mapi {

// Below this many bytes a second for the whole timeout, a transfer is
// counted as stalled.
static constexpr long kStallBytesPerSecond = 1;

static void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

static unsigned long mapi_code(CURLcode result, long response) {
    switch (result) {
    case CURLE_OK:
        return SUCCESS_SUCCESS;
    case CURLE_LOGIN_DENIED:
        return MAPI_E_LOGON_FAILURE;
    case CURLE_OUT_OF_MEMORY:
        return MAPI_E_INSUFFICIENT_MEMORY;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_WEIRD_SERVER_REPLY:
        // A server that answered with a refusal is not a network failure.
        return response >= 400 ? MAPI_E_FAILURE : MAPI_E_NETWORK_FAILURE;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return MAPI_E_INVALID_MESSAGE;
    default:
        return MAPI_E_FAILURE;
    }
}

static size_t append_to_string(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct UploadCursor {
    const std::string* text;
    size_t offset;
};

static size_t read_upload(char* buffer, size_t size, size_t count, void* source) {
    auto* cursor = static_cast<UploadCursor*>(source);
    size_t n = std::min(size * count, cursor->text->size() - cursor->offset);
    memcpy(buffer, cursor->text->data() + cursor->offset, n);
    cursor->offset += n;
    return n;
}

static void configure_transfer(CURL* curl, const MailProfile& profile, const ServerUrl& server,
                               const SecretText& password, const char* protocols) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, profile.timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, profile.timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, profile.timeout_seconds);
    // Plain text is allowed to a loopback server only; elsewhere the
    // connection must become TLS, with the peer verified, before a login.
    if (!server.implicit_tls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, server.loopback ? long(CURLUSESSL_NONE) : long(CURLUSESSL_ALL));
    if (!profile.user.empty()) curl_easy_setopt(curl, CURLOPT_USERNAME, profile.user.c_str());
    if (!password.empty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
}

unsigned long smtp_send(const MailProfile& profile, const SecretText& password,
                        const std::string& sender, const std::vector<std::string>& recipients,
                        const std::string& message) {
    init_curl_once();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return MAPI_E_INSUFFICIENT_MEMORY;
    configure_transfer(curl.get(), profile, profile.smtp, password, "smtp,smtps");
    curl_easy_setopt(curl.get(), CURLOPT_URL, profile.smtp.base.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, sender.c_str());
    curl_slist* list = nullptr;
    for (const std::string& r : recipients) {
        curl_slist* grown = curl_slist_append(list, r.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            return MAPI_E_INSUFFICIENT_MEMORY;
        }
        list = grown;
    }
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, list);
    UploadCursor cursor{&message, 0};
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &cursor);
    CURLcode result = curl_easy_perform(curl.get());
    long response = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(list);
    return mapi_code(result, response);
}

ImapClient::ImapClient(const MailProfile& profile, const SecretText& password)
    : profile_(profile), password_(password) {
    init_curl_once();
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, profile.imap.mailbox.c_str(), int(profile.imap.mailbox.size()), &length);
    if (decoded) mailbox_name_.assign(decoded, size_t(length));
    curl_free(decoded);
    curl_ = curl_easy_init();
}

ImapClient::~ImapClient() {
    if (curl_) curl_easy_cleanup(curl_);
}

unsigned long ImapClient::perform(const std::string& url, const std::string& command, std::string* answer,
                                  const std::string* upload) {
    if (!curl_) return MAPI_E_INSUFFICIENT_MEMORY;
    // The handle keeps its connection between calls; every option a call
    // sets is set again (or reset) by the next one.
    curl_easy_reset(curl_);
    configure_transfer(curl_, profile_, profile_.imap, password_, "imap,imaps");
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, command.empty() ? nullptr : command.c_str());
    std::string ignored;
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, answer ? answer : &ignored);
    UploadCursor cursor{upload, 0};
    if (upload) {
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl_, CURLOPT_READFUNCTION, read_upload);
        curl_easy_setopt(curl_, CURLOPT_READDATA, &cursor);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload->size()));
    }
    CURLcode result = curl_easy_perform(curl_);
    long response = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response);
    return mapi_code(result, response);
}

// An IMAP quoted string.
static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The numbers after the first occurrence of keyword in an untagged answer.
static std::vector<unsigned long> numbers_after(const std::string& answer, const char* keyword) {
    std::vector<unsigned long> numbers;
    size_t at = answer.find(keyword);
    if (at == std::string::npos) return numbers;
    const char* p = answer.c_str() + at + strlen(keyword);
    for (;;) {
        while (*p == ' ') ++p;
        if (*p < '0' || *p > '9') break;
        char* end;
        numbers.push_back(strtoul(p, &end, 10));
        p = end;
    }
    return numbers;
}

unsigned long ImapClient::check_login() {
    return perform(profile_.imap.base, "NOOP", nullptr);
}

unsigned long ImapClient::uid_validity(unsigned long* validity) {
    if (mailbox_name_.find_first_of("\r\n") != std::string::npos) return MAPI_E_FAILURE;
    std::string answer;
    unsigned long code = perform(profile_.imap.base, "STATUS " + quoted(mailbox_name_) + " (UIDVALIDITY)", &answer);
    if (code != SUCCESS_SUCCESS) return code;
    std::vector<unsigned long> n = numbers_after(answer, "UIDVALIDITY");
    if (n.empty()) return MAPI_E_FAILURE;
    *validity = n.front();
    return SUCCESS_SUCCESS;
}

unsigned long ImapClient::search_after(unsigned long after, bool unseen_only, std::vector<unsigned long>* uids) {
    std::string answer;
    unsigned long code = perform(profile_.imap.base + profile_.imap.mailbox,
                                 "UID SEARCH UID " + std::to_string(after + 1) + ":* NOT DELETED" +
                                     (unseen_only ? " UNSEEN" : ""),
                                 &answer);
    if (code != SUCCESS_SUCCESS) return code;
    // "n:*" also matches the highest UID when n is above it.
    uids->clear();
    for (unsigned long uid : numbers_after(answer, "* SEARCH"))
        if (uid > after) uids->push_back(uid);
    std::sort(uids->begin(), uids->end());
    return SUCCESS_SUCCESS;
}

unsigned long ImapClient::exists(unsigned long uid, bool* found) {
    std::string answer;
    unsigned long code = perform(profile_.imap.base + profile_.imap.mailbox,
                                 "UID SEARCH UID " + std::to_string(uid) + " NOT DELETED", &answer);
    if (code != SUCCESS_SUCCESS) return code;
    std::vector<unsigned long> n = numbers_after(answer, "* SEARCH");
    *found = std::find(n.begin(), n.end(), uid) != n.end();
    return SUCCESS_SUCCESS;
}

unsigned long ImapClient::fetch(unsigned long uid, std::string* message) {
    message->clear();
    return perform(profile_.imap.base + profile_.imap.mailbox + ";UID=" + std::to_string(uid), "", message);
}

unsigned long ImapClient::arrival_time(unsigned long uid, long long* seconds) {
    std::string answer;
    unsigned long code = perform(profile_.imap.base + profile_.imap.mailbox,
                                 "UID FETCH " + std::to_string(uid) + " (INTERNALDATE)", &answer);
    if (code != SUCCESS_SUCCESS) return code;
    // INTERNALDATE "dd-Mon-yyyy hh:mm:ss +zzzz"
    size_t at = answer.find("INTERNALDATE \"");
    if (at == std::string::npos) return MAPI_E_INVALID_MESSAGE;
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int day, year, hour, minute, second, zone;
    char month[4] = {};
    if (sscanf(answer.c_str() + at + 14, "%d-%3s-%d %d:%d:%d %d", &day, month, &year, &hour, &minute,
               &second, &zone) != 7)
        return MAPI_E_INVALID_MESSAGE;
    int mon = 0;
    while (mon < 12 && strcasecmp(month, kMonths[mon]) != 0) ++mon;
    if (mon == 12) return MAPI_E_INVALID_MESSAGE;
    struct tm utc = {};
    utc.tm_year = year - 1900;
    utc.tm_mon = mon;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    int zone_minutes = (zone / 100) * 60 + (zone % 100);
    *seconds = (long long)timegm(&utc) - (long long)zone_minutes * 60;
    return SUCCESS_SUCCESS;
}

unsigned long ImapClient::remove(unsigned long uid) {
    const std::string url = profile_.imap.base + profile_.imap.mailbox;
    unsigned long code = perform(url, "UID STORE " + std::to_string(uid) + " +FLAGS.SILENT (\\Deleted)", nullptr);
    if (code != SUCCESS_SUCCESS) return code;
    return perform(url, "UID EXPUNGE " + std::to_string(uid), nullptr);
}

unsigned long ImapClient::append(const std::string& message) {
    return perform(profile_.imap.base + profile_.imap.mailbox, "", nullptr, &message);
}

unsigned long ImapClient::search_message_id(const std::string& id, std::vector<unsigned long>* uids) {
    if (id.find_first_of("\r\n") != std::string::npos) return MAPI_E_INVALID_MESSAGE;
    std::string answer;
    unsigned long code = perform(profile_.imap.base + profile_.imap.mailbox,
                                 "UID SEARCH HEADER Message-ID " + quoted(id), &answer);
    if (code != SUCCESS_SUCCESS) return code;
    *uids = numbers_after(answer, "* SEARCH");
    std::sort(uids->begin(), uids->end());
    return SUCCESS_SUCCESS;
}

}  // namespace mapi
