// Building and parsing the text of a mail message (MIME) through GMime.
//
// An outgoing message's header fields are checked before anything is
// built: a CR or LF in a name, an address, the subject or a file name is
// refused (MAPI_E_INVALID_RECIPS for a recipient or the sender, else
// MAPI_E_INVALID_MESSAGE), so no caller can add a header field. The note
// text's line ends (CR LF, CR or LF) all become CR LF, as does every line end
// of the built text.
#pragma once

#include <string>
#include <vector>

namespace mapi {

struct MailAddress {
    std::string name;     // display name, may be empty
    std::string address;  // user@host
};

struct MailAttachment {
    std::string path;  // the file to send, or where a received one was written
    std::string name;  // the name the recipient sees
};

struct OutgoingMail {
    MailAddress from;
    std::vector<MailAddress> to, cc, bcc;  // bcc goes on the envelope only
    std::string subject, text;
    std::vector<MailAttachment> files;
    std::string message_id_domain;
};

struct IncomingMail {
    MailAddress from;
    std::vector<MailAddress> to, cc;
    std::string subject, text, message_id;
    long long date_sent = 0;  // seconds since the epoch; 0 when none
    struct Part {
        std::string name;
        std::string bytes;
    };
    std::vector<Part> files;
};

// True when text may stand in a header field (no CR, LF or NUL).
bool header_safe(const std::string& text);

// Builds the whole message text with CR LF line ends. Returns 0 or a
// MAPI_E_ code (a file that cannot be read: MAPI_E_ATTACHMENT_OPEN_FAILURE).
unsigned long build_message(const OutgoingMail& mail, std::string* wire, std::string* message_id);

// Parses a message text. Returns 0 or MAPI_E_INVALID_MESSAGE.
unsigned long parse_message(const std::string& wire, IncomingMail* mail);

}  // namespace mapi
