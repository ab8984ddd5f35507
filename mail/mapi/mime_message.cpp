// MIME through GMime 3: one text/plain part, or multipart/mixed with the
// files as base64 attachments.
#include "mail/mapi/mime_message.h"

#include <gmime/gmime.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "mail/mapi/mapi.h"

namespace mapi {

// Turns an OutgoingMail into wire text, and wire text back into an IncomingMail. build_message
// refuses unfit header fields first, then creates the GMime objects, hangs the text and file parts
// on them and writes the tree to a memory stream. parse_message goes the other way: GMime parses
// the text, copy_addresses reads the address headers and collect_parts is called back for the
// parts of the tree. Both call this function before touching GMime, which must be initialised
// first; call_once makes threads that arrive together wait for the one doing it.
static void init_gmime_once() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
template <typename T>
struct GRef {
    T* p = nullptr;
    explicit GRef(T* object) : p(object) {}
    ~GRef() {
        // Null is allowed, because parse_message wraps the parser's result before it tests it.
        if (p) g_object_unref(p);
    }
    // A copy would release the same single reference a second time.
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
};

bool header_safe(const std::string& text) {
    // The length 3 is needed: without it the string would end at the NUL, and NUL would not be
    // searched for. A NUL matters because GMime takes the fields as C strings, which end there.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Every line end (CR LF, lone CR, lone LF) as LF; GMime writes them as CR LF.
static std::string unix_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Steps over the LF of a CR LF pair so that the pair gives one line end: "a\r\nb\rc"
            // becomes "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

static GMimePart* text_part(const std::string& text) {
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    // Passed as a C string, so the note ends at its first NUL if it has one.
    g_mime_text_part_set_text(part, unix_line_ends(text).c_str());
    GMimePart* as_part = GMIME_PART(part);
    // Comes after the text is set, since the choice depends on the content: short ASCII lines can
    // go as they are, while bytes above 127 need quoted-printable or base64 to keep the message
    // 7-bit.
    g_mime_part_set_content_encoding(
        as_part, g_mime_part_get_best_content_encoding(as_part, GMIME_ENCODING_CONSTRAINT_7BIT));
    return as_part;
}

// Reads the whole file into memory and builds its part. The result is set on success only, and the
// caller then owns that reference.
static unsigned long file_part(const MailAttachment& file, GMimePart** result) {
    std::ifstream in(file.path, std::ios::binary);
    if (!in) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    // DEFAULT says the bytes in the stream are not encoded yet; the base64 chosen below is applied
    // when the message is written.
    GRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.p);
    g_mime_part_set_filename(part, file.name.c_str());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    *result = part;
    return SUCCESS_SUCCESS;
}

unsigned long build_message(const OutgoingMail& mail, std::string* wire, std::string* message_id) {
    if (!header_safe(mail.from.name) || !header_safe(mail.from.address)) return MAPI_E_INVALID_RECIPS;
    // The bcc list is checked with the others although its addresses reach the envelope only.
    for (const auto* list : {&mail.to, &mail.cc, &mail.bcc})
        for (const MailAddress& a : *list)
            if (!header_safe(a.name) || !header_safe(a.address)) return MAPI_E_INVALID_RECIPS;
    if (!header_safe(mail.subject)) return MAPI_E_INVALID_MESSAGE;
    for (const MailAttachment& f : mail.files)
        if (!header_safe(f.name) || !header_safe(f.path)) return MAPI_E_INVALID_MESSAGE;

    init_gmime_once();
    GRef<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.p, GMIME_ADDRESS_TYPE_FROM, mail.from.name.c_str(), mail.from.address.c_str());
    for (const MailAddress& a : mail.to)
        g_mime_message_add_mailbox(message.p, GMIME_ADDRESS_TYPE_TO, a.name.c_str(), a.address.c_str());
    // No such loop exists for bcc: adding one would show the hidden recipients to everybody who
    // gets the message.
    for (const MailAddress& a : mail.cc)
        g_mime_message_add_mailbox(message.p, GMIME_ADDRESS_TYPE_CC, a.name.c_str(), a.address.c_str());
    g_mime_message_set_subject(message.p, mail.subject.c_str(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.p, now);
    // The message holds its own reference to the date, so ours is dropped.
    g_date_time_unref(now);
    char* id = g_mime_utils_generate_message_id(mail.message_id_domain.c_str());
    g_mime_message_set_message_id(message.p, id);
    // GMime takes and returns the id without angle brackets. They are added here so that the
    // caller gets the header's form, the same one parse_message gives.
    if (message_id) *message_id = std::string("<") + id + ">";
    g_free(id);

    if (mail.files.empty()) {
        GRef<GMimePart> body(text_part(mail.text));
        g_mime_message_set_mime_part(message.p, GMIME_OBJECT(body.p));
    } else {
        GRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        // The multipart takes its own reference to what is added, so the GRef gives up only ours.
        GRef<GMimePart> body(text_part(mail.text));
        g_mime_multipart_add(mixed.p, GMIME_OBJECT(body.p));
        for (const MailAttachment& f : mail.files) {
            GMimePart* part = nullptr;
            unsigned long code = file_part(f, &part);
            // Nothing has been written to wire yet; the GRefs free the message and the parts made
            // so far.
            if (code != SUCCESS_SUCCESS) return code;
            GRef<GMimePart> owned(part);
            g_mime_multipart_add(mixed.p, GMIME_OBJECT(part));
        }
        g_mime_message_set_mime_part(message.p, GMIME_OBJECT(mixed.p));
    }

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message.p), options, out.p);
    g_mime_format_options_free(options);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    // The byte array belongs to the stream, so it is copied before the stream is released.
    wire->assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    return SUCCESS_SUCCESS;
}

// Gives either the whole list or its first mailbox: with first set, out is not used and may be
// null; otherwise out must be given. A missing header leaves both as they were.
static void copy_addresses(InternetAddressList* list, std::vector<MailAddress>* out, MailAddress* first) {
    if (!list) return;
    int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        // An address group is not a mailbox and is passed over, its members included.
        if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
        const char* name = internet_address_get_name(a);
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
        MailAddress m{name ? name : "", addr ? addr : ""};
        if (first) {
            *first = m;
            return;
        }
        out->push_back(m);
    }
}

static std::string part_bytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    // Writing the wrapper out undoes the transfer encoding, so the result is the file's own bytes
    // and not base64 text.
    g_mime_data_wrapper_write_to_stream(content, out.p);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

static void collect_parts(GMimeObject* parent, GMimeObject* part, gpointer data) {
    (void)parent;
    auto* mail = static_cast<IncomingMail*>(data);
    // The walk also visits containers such as multipart/mixed, which hold no content of their own.
    if (!GMIME_IS_PART(part)) return;
    GMimePart* leaf = GMIME_PART(part);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    // The first text/plain part that is not an attachment and gives a non-empty text becomes the
    // note. After that, further text parts are kept only if they are attachments or have a file
    // name.
    if (!g_mime_part_is_attachment(leaf) && mail->text.empty() && g_mime_content_type_is_type(type, "text", "plain")) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        // The line end that closes the part's last line is the part's, not
        // the note's (a text part always ends in one).
        if (text) mail->text = unix_line_ends(text);
        if (!mail->text.empty() && mail->text.back() == '\n') mail->text.pop_back();
        g_free(text);
        return;
    }
    // An inline part with a file name counts as a file too; one without, such as an HTML version
    // of the note, is dropped.
    if (g_mime_part_is_attachment(leaf) || g_mime_part_get_filename(leaf)) {
        const char* name = g_mime_part_get_filename(leaf);
        mail->files.push_back({name ? name : "", part_bytes(leaf)});
    }
}

unsigned long parse_message(const std::string& wire, IncomingMail* mail) {
    init_gmime_once();
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(wire.data(), wire.size()));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    // The caller's record is cleared only after this test, so a failed parse leaves it unchanged.
    if (!message.p) return MAPI_E_INVALID_MESSAGE;
    *mail = IncomingMail();
    copy_addresses(g_mime_message_get_from(message.p), nullptr, &mail->from);
    copy_addresses(g_mime_message_get_to(message.p), &mail->to, nullptr);
    copy_addresses(g_mime_message_get_cc(message.p), &mail->cc, nullptr);
    const char* subject = g_mime_message_get_subject(message.p);
    if (subject) mail->subject = subject;
    const char* id = g_mime_message_get_message_id(message.p);
    if (id) mail->message_id = std::string("<") + id + ">";
    GDateTime* date = g_mime_message_get_date(message.p);
    if (date) mail->date_sent = g_date_time_to_unix(date);
    g_mime_message_foreach(message.p, collect_parts, mail);
    return SUCCESS_SUCCESS;
}

}  // namespace mapi
