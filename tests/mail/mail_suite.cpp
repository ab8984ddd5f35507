// The mail package (Postra) and its Simple MAPI provider against the private
// SMTP and IMAP servers of with_mail_servers.sh (see its header for the
// environment it hands over). REXX programs run in this process through
// RexxStart and call the package by its registration, as any program does;
// the provider is also called directly where the package shows too little
// (attachments).
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mail/mapi/mapi.h"
#include "mail/mapi/mime_message.h"
#include "mail/mapi/profile.h"
#include "tests/api/api_support.h"

namespace {

std::string env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

const std::string kDir = env("MAIL_TEST_DIR");
const std::string kPassword = env("MAIL_TEST_PASSWORD");
const std::string kMaildir = env("MAIL_TEST_MAILDIR");
// How long a test waits for a message to arrive before it fails.
constexpr int kDeliveryPolls = 150;
constexpr auto kPollPause = std::chrono::milliseconds(100);

std::string engine_dir() {
    Dl_info info;
    dladdr(reinterpret_cast<void*>(&RexxStart), &info);
    std::string path = info.dli_fname;
    return path.substr(0, path.rfind('/'));
}

void write_file(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return names;
}

// Every message file postfix has delivered.
std::vector<std::string> delivered_texts() {
    std::vector<std::string> texts;
    for (const char* sub : {"/new", "/cur"})
        for (const std::string& f : files_in(kMaildir + sub)) texts.push_back(read_file(f));
    return texts;
}

// A loopback port that accepts connections and never says a word.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), n);
        listen(fd, 8);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd); }
};

SilentServer* silent_server;

// The profile file: "test" (the default, password file 0600), "open" (its
// password file readable by all), "stalled" (servers that never answer).
void write_profiles() {
    const std::string config = kDir + "/config/zendrik";
    std::string mkdir_cmd = "mkdir -p " + config + " " + kDir + "/tmp";
    ASSERT_EQ(system(mkdir_cmd.c_str()), 0);
    write_file(config + "/test.password", kPassword + "\n", 0600);
    write_file(config + "/open.password", kPassword + "\n", 0644);
    const std::string smtp = "smtp://127.0.0.1:" + env("MAIL_TEST_SMTP_PORT");
    const std::string imap = "imap://127.0.0.1:" + env("MAIL_TEST_IMAP_PORT") + "/INBOX";
    const std::string common =
        "User=tester\nFrom=tester@example.test\nFromName=Test User\n"
        "Alias.me=Myself <tester@example.test>\nAlias.bob=bob@example.test\nAlias.bill=bill@example.test\n";
    const std::string silent = "127.0.0.1:" + std::to_string(silent_server->port);
    write_file(config + "/mapi.ini",
               "[MAPI]\nDefaultProfile=test\n\n"
               "[test]\nSmtpUrl=" + smtp + "\nImapUrl=" + imap + "\nPasswordFile=test.password\nTimeout=5\n" + common +
               "\n[open]\nSmtpUrl=" + smtp + "\nImapUrl=" + imap + "\nPasswordFile=open.password\n" + common +
               "\n[stalled]\nSmtpUrl=smtp://" + silent + "\nImapUrl=imap://" + silent + "/INBOX\nTimeout=1\n" + common,
               0600);
}

class MailEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_FALSE(kDir.empty()) << "run under with_mail_servers.sh";
        setenv("XDG_CONFIG_HOME", (kDir + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", kDir.c_str(), 1);
        setenv("ZENDRIK_REGISTRY_DIR", (kDir + "/registry").c_str(), 1);
        setenv("TMPDIR", (kDir + "/tmp").c_str(), 1);
        silent_server = new SilentServer;
        write_profiles();
        // The package registers its functions itself.
        void* postra = dlopen((engine_dir() + "/libpostra.so").c_str(), RTLD_NOW);
        ASSERT_NE(postra, nullptr) << dlerror();
        auto reg = reinterpret_cast<ULONG (*)()>(dlsym(postra, "PostraRexxRegister"));
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg(), 0UL);
        dlclose(postra);
    }
    void TearDown() override { delete silent_server; }
};

// Runs REXX clauses and returns what the program returns.
std::string rexx(const std::string& program) {
    Outcome out = run_text(program);
    EXPECT_EQ(out.rc, 0) << program;
    return out.result;
}

std::string unique_token(const char* what) {
    static std::mt19937_64 random{std::random_device{}()};
    return std::string(what) + "-" + std::to_string(random() % 1000000000);
}

// Walks the mailbox until a message with this subject is current (left so
// for the next call), waiting for delivery. True when it was found.
bool find_subject(const std::string& subject) {
    const std::string walk =
        "r = MailFindFirst()\n"
        "do while r = 0\n"
        "  call MailRead 'W'\n"
        "  if w.subject == '" + subject + "' then return 'found'\n"
        "  r = MailFindNext()\n"
        "end\n"
        "return r\n";
    for (int i = 0; i < kDeliveryPolls; ++i) {
        if (rexx(walk) == "found") return true;
        std::this_thread::sleep_for(kPollPause);
    }
    return false;
}

TEST(MailPackage, TextsWithoutSessionOrMessage) {
    // Package state left by an earlier test must not matter.
    rexx("call MailLogoff; return 0");
    struct Case {
        const char* call;
        const char* text;
    } cases[] = {
        {"MailLogoff()", "Warning: Attempt to Logoff with no active MAPI session."},
        {"MailFind()", "Error: Must MapiLogon() before MapiFind()."},
        {"MailFindFirst()", "Error: Must MapiLogon() before MapiFind()."},
        {"MailFindNext()", "Error: Must MapiLogon() before MapiFind()."},
        {"MailRead()", "Read requires a message ID, use MAPIfind"},
        {"MailReadMail('X')", "Read requires a message ID, use MAPIfind"},
        {"MailDelete()", "Delete requires a message ID, use MAPIfind"},
        {"MailDeleteMail()", "Delete requires a message ID, use MAPIfind"},
        {"MailNoSuch()", "Unknown MAPI Function Name."},
        {"MailLogon('no-such-profile', 'x')", "Error: MapiLogon returned 3."},
        {"MailLogon('test', 'wrong-password')", "Error: MapiLogon returned 3."},
        // A password file that others may read is refused.
        {"MailLogon('open')", "Error: MapiLogon returned 6."},
        // Nothing answers: the timeout of the profile ends the wait.
        {"MailLogon('stalled', 'x')", "Error: MapiLogon returned 23."},
    };
    rexx("call RxFuncAdd 'MailNoSuch', 'Postra', 'RxToMapi'; return 0");
    for (const Case& c : cases) EXPECT_EQ(rexx(std::string("return ") + c.call), c.text) << c.call;
}

TEST(MailPackage, SendFindReadDeleteRoundTrip) {
    const std::string token = unique_token("round-trip");
    EXPECT_EQ(rexx("return MailLogon('test', '" + kPassword + "')"), "0");
    // Three lines apart by blank lines, with every kind of line end.
    EXPECT_EQ(rexx("return MailSend('me', '" + token + "', 'first line'||'0d0a0d0a'x||'second line'||'0a0a'x||"
                   "'third line'||'0d'x)"),
              "0");
    ASSERT_TRUE(find_subject(token));
    EXPECT_EQ(rexx("call MailRead 'Msg'\n"
                   "return msg.from '|' msg.to '|' msg.subject '|' msg.text.0 '|' msg.text.1 '|' msg.text.2 '|' "
                   "msg.text.3"),
              "Test User | Myself | " + token + " | 3 | first line | second line | third line");
    EXPECT_TRUE(std::regex_match(rexx("call MailRead 'Msg.'; return msg.date"),
                                 std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}")));
    // No stem: NEWMAIL.
    EXPECT_EQ(rexx("call MailRead; return newmail.subject newmail.text.0"), token + " 3");
    // A fresh walk finds the first message again, twice alike.
    EXPECT_EQ(rexx("call MailFindFirst; call MailRead 'A'; call MailFindFirst; call MailRead 'B'\n"
                   "return a.subject == b.subject"),
              "1");
    ASSERT_TRUE(find_subject(token));
    EXPECT_EQ(rexx("return MailDelete()"), "0");
    EXPECT_EQ(rexx("return MailRead()"), "Read requires a message ID, use MAPIfind");
    // The deleted message is gone from every later walk, which ends in
    // "No More Messages" and leaves no current message.
    EXPECT_EQ(rexx("r = MailFindFirst(); found = 0\n"
                   "do while r = 0\n"
                   "  call MailRead 'W'; if w.subject == '" + token + "' then found = 1\n"
                   "  r = MailFindNext()\n"
                   "end\n"
                   "return found '|' r '|' MailRead()"),
              "0 | No More Messages | Read requires a message ID, use MAPIfind");
    EXPECT_EQ(rexx("return MailLogoff()"), "0");
}

TEST(MailPackage, RecipientsAreResolvedOrRefused) {
    EXPECT_EQ(rexx("return MailLogon('test', '" + kPassword + "')"), "0");
    const std::string injected = unique_token("injected");
    const std::string file = kDir + "/" + injected + ".txt";
    write_file(file, "attached", 0600);
    struct Case {
        std::string call, text;
    } cases[] = {
        {"MailSend('zed', 's', 't')", "Unknown Recipient"},
        {"MailSend('b', 's', 't')", "Ambiguous Recipient"},
        {"MailSend('', 's', 't')", "Unknown Recipient"},
        // CR LF in a header field would add one: refused before anything is sent.
        {"MailSend('me', '" + injected + "'||'0d0a'x||'Bcc: bob@example.test', 't')", "Error: MapiSend returned 17."},
        {"MailSend('me'||'0a'x||'Bcc: bob@example.test', '" + injected + "', 't')", "Error: MapiSend returned 25."},
        {"MailSend('tester@example.test'||'0d'x||'Bcc: bob@example.test', '" + injected + "', 't')",
         "Error: MapiSend returned 25."},
        {"MailSendDocuments('" + file + "', 'name'||'0d0a'x||'Bcc: bob@example.test')",
         "Error: MapiSendDocuments returned 17."},
        // With no recipient the message would be completed in a dialog.
        {"MailSend()", "Error: MapiSend returned 26."},
    };
    for (const Case& c : cases) EXPECT_EQ(rexx("return " + c.call), c.text) << c.call;

    // A message sent after them arrives; the refused ones never do.
    const std::string marker = unique_token("after-refusals");
    EXPECT_EQ(rexx("return MailSend('tester@example.test', '" + marker + "', 'x')"), "0");
    ASSERT_TRUE(find_subject(marker));
    for (const std::string& text : delivered_texts()) {
        EXPECT_EQ(text.find(injected), std::string::npos);
        EXPECT_EQ(text.find("Bcc:"), std::string::npos);
    }
    EXPECT_EQ(rexx("return MailLogoff()"), "0");
}

TEST(MailPackage, NoteTextLineEndsBecomeOneKind) {
    // Whatever the line ends of the note, the built message has CR LF only.
    mapi::OutgoingMail mail;
    mail.from = {"Test User", "tester@example.test"};
    mail.to = {{"", "bob@example.test"}};
    mail.subject = "line ends";
    mail.text = "cr\rlf\ncrlf\r\n\r\nend";
    std::string wire;
    ASSERT_EQ(mapi::build_message(mail, &wire, nullptr), 0UL);
    for (size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\r') {
            EXPECT_EQ(wire[i + 1], '\n') << i;
        }
        if (wire[i] == '\n') {
            EXPECT_EQ(wire[i - 1], '\r') << i;
        }
    }
    EXPECT_NE(wire.find("cr\r\nlf\r\ncrlf\r\n\r\nend"), std::string::npos);
}

TEST(MailPackage, StateOfOneSessionOnly) {
    EXPECT_EQ(rexx("return MailLogon('test', '" + kPassword + "')"), "0");
    const std::string token = unique_token("state");
    EXPECT_EQ(rexx("return MailSend('me', '" + token + "', 'x')"), "0");
    ASSERT_TRUE(find_subject(token));
    // Logoff forgets the current message: nothing of the old session is read
    // in the next one.
    EXPECT_EQ(rexx("return MailLogoff() MailLogon('test', '" + kPassword + "') MailRead()"),
              "0 0 Read requires a message ID, use MAPIfind");
    // A second logon ends the first: one logoff ends them both.
    EXPECT_EQ(rexx("return MailLogon('test') MailLogoff() MailLogoff()"),
              "0 0 Warning: Attempt to Logoff with no active MAPI session.");
}

TEST(MailPackage, SendWithoutLogonLoadsTheProvider) {
    // No session: the default profile and its password file are used.
    rexx("call MailLogoff; return 0");
    const std::string token = unique_token("no-logon");
    EXPECT_EQ(rexx("return MailSendMail('me', '" + token + "', 'sent without a session')"), "0");
    EXPECT_EQ(rexx("return MailLogon()"), "0");
    ASSERT_TRUE(find_subject(token));
    EXPECT_EQ(rexx("return MailDelete() MailLogoff()"), "0 0");
}

// The provider's calls, for what the package does not show.
struct Provider {
    void* library = dlopen((engine_dir() + "/libmapi32.so").c_str(), RTLD_NOW);
    template <typename F>
    F entry(const char* name) {
        return reinterpret_cast<F>(dlsym(library, name));
    }
    ~Provider() {
        if (library) dlclose(library);
    }
};

TEST(MailPackage, DocumentsArriveByteForByte) {
    std::string binary(100 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : binary) c = char(random());
    const std::string text = "a text file\nof two lines\n";
    const std::string token = unique_token("docs");
    const std::string bin_path = kDir + "/" + token + ".bin", text_path = kDir + "/notes.txt";
    write_file(bin_path, binary, 0600);
    write_file(text_path, text, 0600);

    rexx("call MailLogoff; return 0");
    EXPECT_EQ(rexx("return MailSendDocuments('" + bin_path + ";" + text_path + "', '" + token + ".bin;notes.txt')"),
              "0");
    // Two documents of one name, and names that would leave the folder
    // they are written to.
    const std::string clash = unique_token("clash");
    EXPECT_EQ(rexx("return MailSendDocuments('" + text_path + ";" + text_path + ";" + text_path + "', '" + clash +
                   ";" + clash + ";../../" + clash + "')"),
              "0");
    EXPECT_EQ(rexx("return MailSendDocuments('" + kDir + "/missing.file', 'x')"),
              "Error: MapiSendDocuments returned 11.");

    Provider mapi;
    ASSERT_NE(mapi.library, nullptr);
    auto logon = mapi.entry<LPMAPILOGON>("MAPILogon");
    auto find_next = mapi.entry<LPMAPIFINDNEXT>("MAPIFindNext");
    auto read_mail = mapi.entry<LPMAPIREADMAIL>("MAPIReadMail");
    auto free_buffer = mapi.entry<LPMAPIFREEBUFFER>("MAPIFreeBuffer");
    auto logoff = mapi.entry<LPMAPILOGOFF>("MAPILogoff");
    LHANDLE session = 0;
    ASSERT_EQ(logon(0, nullptr, nullptr, 0, 0, &session), 0UL);
    // Walks the mailbox until a message of this subject has arrived or the
    // polls run out; the caller frees what it gets.
    auto find_by_subject = [&](const std::string& wanted, std::string* found_id) -> lpMapiMessage {
        for (int poll = 0; poll < kDeliveryPolls; ++poll) {
            char id[MAPI_MESSAGE_ID_SIZE] = "";
            char seed[MAPI_MESSAGE_ID_SIZE] = "";
            while (find_next(session, 0, nullptr, seed, 0, 0, id) == 0) {
                lpMapiMessage m = nullptr;
                if (read_mail(session, 0, id, 0, 0, &m) != 0) {
                    ADD_FAILURE() << "MAPIReadMail failed for " << id;
                    return nullptr;
                }
                if (m->lpszSubject == wanted) {
                    if (found_id) *found_id = id;
                    return m;
                }
                free_buffer(m);
                snprintf(seed, sizeof seed, "%s", id);
            }
            std::this_thread::sleep_for(kPollPause);
        }
        return nullptr;
    };
    const std::string subject = token + ".bin, notes.txt";
    std::string docs_id;
    lpMapiMessage found = find_by_subject(subject, &docs_id);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->nFileCount, 2UL);
    EXPECT_STREQ(found->lpFiles[0].lpszFileName, (token + ".bin").c_str());
    EXPECT_EQ(read_file(found->lpFiles[0].lpszPathName), binary);
    EXPECT_STREQ(found->lpFiles[1].lpszFileName, "notes.txt");
    EXPECT_EQ(read_file(found->lpFiles[1].lpszPathName), text);
    EXPECT_EQ(free_buffer(found), 0UL);

    const std::string clash_subject = clash + ", " + clash + ", ../../" + clash;
    found = find_by_subject(clash_subject, nullptr);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->nFileCount, 3UL);
    std::string folder = found->lpFiles[0].lpszPathName;
    folder = folder.substr(0, folder.rfind('/'));
    for (ULONG i = 0; i < 3; ++i) {
        std::string path = found->lpFiles[i].lpszPathName;
        EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/") << path;
        EXPECT_EQ(path.find(".."), std::string::npos) << path;
        EXPECT_EQ(read_file(path), text) << path;
        for (ULONG j = 0; j < i; ++j) EXPECT_STRNE(found->lpFiles[j].lpszPathName, path.c_str());
    }
    EXPECT_EQ(free_buffer(found), 0UL);

    // A document that cannot be written fails the read and leaves nothing
    // behind: no files written before it, no folder.
    {
        const size_t before = files_in(kDir + "/tmp").size();
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 1024;  // far below the binary document
        void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        lpMapiMessage m = nullptr;
        ULONG rc = read_mail(session, 0, docs_id.data(), 0, 0, &m);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, handler);
        EXPECT_EQ(rc, ULONG(MAPI_E_ATTACHMENT_WRITE_FAILURE));
        if (m) free_buffer(m);
        EXPECT_EQ(files_in(kDir + "/tmp").size(), before);
    }
    EXPECT_EQ(logoff(session, 0, 0, 0), 0UL);

    // The package reads such a message and leaves none of its files behind.
    const size_t before = files_in(kDir + "/tmp").size();
    EXPECT_EQ(rexx("return MailLogon()"), "0");
    ASSERT_TRUE(find_subject(subject));
    EXPECT_EQ(rexx("call MailRead 'D'; return d.subject"), subject);
    EXPECT_EQ(files_in(kDir + "/tmp").size(), before);
    EXPECT_EQ(rexx("return MailLogoff()"), "0");
}

TEST(MailPackage, PasswordsStayOutOfEveryText) {
    // Everything the process writes while logons fail and succeed.
    const std::string log = kDir + "/output.log";
    fflush(stdout);
    fflush(stderr);
    int saved_out = dup(1), saved_err = dup(2);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    std::string results = rexx("return MailLogon('test', 'Wrong-Secret-77') MailLogon('open')"
                               " MailLogon('stalled', 'Wrong-Secret-77') MailLogon('test', '" + kPassword + "')"
                               " MailFindFirst() MailLogoff()");
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    const std::string written = read_file(log);
    for (const std::string& secret : {std::string("Wrong-Secret-77"), kPassword}) {
        EXPECT_EQ(results.find(secret), std::string::npos);
        EXPECT_EQ(written.find(secret), std::string::npos);
    }
}

TEST(MailProvider, SavedMessagesAndBadIds) {
    Provider mapi;
    ASSERT_NE(mapi.library, nullptr);
    auto logon = mapi.entry<LPMAPILOGON>("MAPILogon");
    auto save_mail = mapi.entry<LPMAPISAVEMAIL>("MAPISaveMail");
    auto read_mail = mapi.entry<LPMAPIREADMAIL>("MAPIReadMail");
    auto delete_mail = mapi.entry<LPMAPIDELETEMAIL>("MAPIDeleteMail");
    auto free_buffer = mapi.entry<LPMAPIFREEBUFFER>("MAPIFreeBuffer");
    auto resolve = mapi.entry<LPMAPIRESOLVENAME>("MAPIResolveName");
    auto logoff = mapi.entry<LPMAPILOGOFF>("MAPILogoff");
    LHANDLE session = 0;
    ASSERT_EQ(logon(0, nullptr, nullptr, 0, 0, &session), 0UL);

    // A saved message is in the mailbox at once, under the id handed back.
    const std::string subject = unique_token("saved");
    MapiMessage draft{};
    draft.lpszSubject = const_cast<char*>(subject.c_str());
    draft.lpszNoteText = const_cast<char*>("kept, not sent");
    char id[MAPI_MESSAGE_ID_SIZE] = "";
    ASSERT_EQ(save_mail(session, 0, &draft, 0, 0, id), 0UL);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]+\\.[0-9]+"))) << id;
    lpMapiMessage m = nullptr;
    ASSERT_EQ(read_mail(session, 0, id, 0, 0, &m), 0UL);
    EXPECT_EQ(std::string(m->lpszSubject), subject);
    EXPECT_EQ(std::string(m->lpszNoteText), "kept, not sent");
    EXPECT_EQ(free_buffer(m), 0UL);
    EXPECT_EQ(free_buffer(m), 2UL);  // MAPI_E_FAILURE: not ours any more
    ASSERT_EQ(delete_mail(session, 0, id, 0, 0), 0UL);

    // Ids of a deleted message, of another mailbox generation, or not ids.
    std::string other_generation = "1" + std::string(id);
    for (const char* bad : std::initializer_list<const char*>{id, other_generation.c_str(), "", "12", "x.1", "1.0", "1.2.3"}) {
        lpMapiMessage none = nullptr;
        EXPECT_EQ(read_mail(session, 0, const_cast<char*>(bad), 0, 0, &none), 17UL) << bad;
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(delete_mail(session, 0, const_cast<char*>(bad), 0, 0), 17UL) << bad;
    }
    EXPECT_EQ(read_mail(session + 1000, 0, id, 0, 0, &m), 19UL);  // MAPI_E_INVALID_SESSION

    struct Name {
        const char* name;
        ULONG code;
        const char* display;
        const char* address;
    } names[] = {
        {"me", 0, "Myself", "SMTP:tester@example.test"},
        {"BO", 0, "bob", "SMTP:bob@example.test"},
        {"b", 21, nullptr, nullptr},
        {"carol", 14, nullptr, nullptr},
        {"carol@example.org", 0, "carol@example.org", "SMTP:carol@example.org"},
        {"carol@example.org>\r\nBcc: x@example.org", 14, nullptr, nullptr},
    };
    for (const Name& n : names) {
        lpMapiRecipDesc r = nullptr;
        EXPECT_EQ(resolve(session, 0, const_cast<char*>(n.name), 0, 0, &r), n.code) << n.name;
        if (n.code == 0 && r) {
            EXPECT_STREQ(r->lpszName, n.display);
            EXPECT_STREQ(r->lpszAddress, n.address);
            EXPECT_EQ(free_buffer(r), 0UL);
        }
    }
    EXPECT_EQ(logoff(session, 0, 0, 0), 0UL);
    EXPECT_EQ(logoff(session, 0, 0, 0), 19UL);
}

TEST(MailProvider, PlainTextOnlyToLoopback) {
    struct Case {
        const char* url;
        bool valid, loopback, tls;
        const char* mailbox;
    } cases[] = {
        {"imap://127.0.0.1:1143", true, true, false, "INBOX"},
        {"imap://127.9.8.7/Archive", true, true, false, "Archive"},
        {"imap://localhost/INBOX", true, true, false, "INBOX"},
        {"imap://[::1]:143/", true, true, false, "INBOX"},
        {"imaps://mail.example.org/Sent%20Items", true, false, true, "Sent%20Items"},
        {"imap://mail.example.org", true, false, false, "INBOX"},
        {"imap://10.0.0.1", true, false, false, "INBOX"},
        {"imap://[::ffff:127.0.0.1]", true, false, false, "INBOX"},
        {"imap://127.0.0.1.example.org", true, false, false, "INBOX"},
        {"smtp://127.0.0.1", false, false, false, ""},
        {"http://127.0.0.1", false, false, false, ""},
        {"not a url", false, false, false, ""},
    };
    for (const Case& c : cases) {
        mapi::ServerUrl url;
        ASSERT_EQ(mapi::parse_server_url(c.url, "imap", "imaps", &url), c.valid) << c.url;
        if (!c.valid) continue;
        EXPECT_EQ(url.loopback, c.loopback) << c.url;
        EXPECT_EQ(url.implicit_tls, c.tls) << c.url;
        EXPECT_EQ(url.mailbox, c.mailbox) << c.url;
    }
}

// Last, in a suite of its own (suites run in the order they first appear): it
// stops the servers.
TEST(ServersStopped, EveryCallIsANetworkFailure) {
    EXPECT_EQ(rexx("return MailLogon('test', '" + kPassword + "')"), "0");
    ASSERT_EQ(system(env("MAIL_TEST_STOP").c_str()), 0);
    EXPECT_EQ(rexx("return MailFindFirst()"), "Error: MapiFind returned 23.");
    EXPECT_EQ(rexx("return MailLogoff()"), "0");
    EXPECT_EQ(rexx("return MailLogon('test', '" + kPassword + "')"), "Error: MapiLogon returned 23.");
    EXPECT_EQ(rexx("return MailSend('me', 's', 't')"), "Error: MapiSend returned 23.");
    EXPECT_EQ(rexx("return MailSendDocuments('" + kDir + "/notes.txt', 'n')"), "Error: MapiSendDocuments returned 23.");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new MailEnvironment);
    return RUN_ALL_TESTS();
}
