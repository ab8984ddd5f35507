// The conversation with the mail servers: SMTP to send, IMAP to find, read
// and delete, both through libcurl.
//
// Every failure is reported as a MAPI_E_ code: a refused login as
// MAPI_E_LOGON_FAILURE; a server that cannot be reached, or that does not
// answer within the profile's timeout, as MAPI_E_NETWORK_FAILURE. No
// password or server text reaches a log or a message.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "mail/mapi/profile.h"
#include "mail/mapi/secret_text.h"

namespace mapi {

// Sends one message (its whole text, CR LF line ends) from the envelope
// sender to the envelope recipients.
unsigned long smtp_send(const MailProfile& profile, const SecretText& password,
                        const std::string& sender, const std::vector<std::string>& recipients,
                        const std::string& message);

// One IMAP connection of a session, kept open between calls (reopened by
// libcurl when the server has dropped it). All calls act on the profile's
// mailbox. Not thread-safe: the session's lock guards it.
class ImapClient {
public:
    ImapClient(const MailProfile& profile, const SecretText& password);
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    unsigned long check_login();
    unsigned long uid_validity(unsigned long* validity);
    // UIDs above after, of messages not marked deleted (and not yet seen,
    // when unseen_only), ascending.
    unsigned long search_after(unsigned long after, bool unseen_only, std::vector<unsigned long>* uids);
    unsigned long exists(unsigned long uid, bool* found);
    unsigned long fetch(unsigned long uid, std::string* message);
    // The server's arrival time of a message, as seconds since the epoch.
    unsigned long arrival_time(unsigned long uid, long long* seconds);
    unsigned long remove(unsigned long uid);
    unsigned long append(const std::string& message);
    // UIDs of messages whose Message-ID header holds id.
    unsigned long search_message_id(const std::string& id, std::vector<unsigned long>* uids);

private:
    unsigned long perform(const std::string& url, const std::string& command, std::string* answer,
                          const std::string* upload = nullptr);

    const MailProfile& profile_;
    const SecretText& password_;
    std::string mailbox_name_;  // decoded, for commands that name it
    CURL* curl_ = nullptr;
};

}  // namespace mapi
