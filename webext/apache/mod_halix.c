/* mod_halix: serves requests through a web-server extension library (such
   as Halix) loaded into httpd, driving it through the extension control
   block of isapi.h.

   Configuration:
     HalixExtension NAME    the library, by module name (server config; once)
     HalixTimeLimit SECONDS time a request's program may run (0: no limit)
     HalixMaxBody BYTES     the largest request body accepted (413 beyond)
     SetHandler halix-rexx  requests of a location or file kind go to it

   The library is loaded in the parent before the workers start, so every
   worker process has it; one request is served on one worker thread from the
   first to the last callback. The body is taken as announced by
   Content-Length (or dechunked whole, up to the limit); the first
   kPreReadBytes of it are handed in the control block and the rest is read
   by the extension through ReadClient. Values a callback reads are those of
   the request: the CGI variables, PATH_TRANSLATED as the file the URL maps to
   inside the document root, HTTP_* and ALL_HTTP from the request headers.
   The basic-authentication password is handed only for a user the server
   has authenticated. Header, status and redirect texts holding CR or LF are
   refused, so a program cannot split the response. */
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <string.h>

/* httpd.h comes first: the other server headers rely on its types. */
#include "httpd.h"

#include "apr_strings.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_protocol.h"
#include "http_request.h"
#include "util_script.h"

#include "isapi.h"

module AP_MODULE_DECLARE_DATA halix_module;

void* halix_open_extension(const char* name, char* error, size_t error_size);

#define HALIX_HANDLER "halix-rexx"
#define HALIX_DEFAULT_TIME_LIMIT 60
#define HALIX_DEFAULT_MAX_BODY (16 * 1024 * 1024)
#define HALIX_MAX_BODY_LIMIT 0xFFFFFFFFu /* the control block counts in 32 bits */
#define kPreReadBytes (48 * 1024)

typedef struct {
    const char* extension;
} halix_server_conf;

typedef struct {
    int time_limit; /* -1: not set here */
    apr_int64_t max_body;
} halix_dir_conf;

/* The loaded extension, one per server process. */
static struct {
    void* library;
    PFN_HTTPEXTENSIONPROC proc;
} extension;

/* One request while the extension serves it. */
typedef struct {
    request_rec* r;
    EXTENSION_CONTROL_BLOCK* ecb;
    int body_started; /* bytes went out: status and headers are fixed */
    int header_sent;
} halix_conn;

/* ---- Configuration ---------------------------------------------------------------------- */

static void* create_server_conf(apr_pool_t* p, server_rec* s) {
    (void)s;
    return apr_pcalloc(p, sizeof(halix_server_conf));
}

static void* create_dir_conf(apr_pool_t* p, char* dir) {
    (void)dir;
    halix_dir_conf* c = apr_pcalloc(p, sizeof *c);
    c->time_limit = -1;
    c->max_body = -1;
    return c;
}

static void* merge_dir_conf(apr_pool_t* p, void* base_, void* add_) {
    halix_dir_conf *base = base_, *add = add_, *c = apr_pcalloc(p, sizeof *c);
    c->time_limit = add->time_limit >= 0 ? add->time_limit : base->time_limit;
    c->max_body = add->max_body >= 0 ? add->max_body : base->max_body;
    return c;
}

static const char* set_extension(cmd_parms* cmd, void* dummy, const char* name) {
    (void)dummy;
    halix_server_conf* c = ap_get_module_config(cmd->server->module_config, &halix_module);
    c->extension = name;
    return NULL;
}

static const char* set_time_limit(cmd_parms* cmd, void* conf, const char* value) {
    (void)cmd;
    char* end;
    long seconds = strtol(value, &end, 10);
    if (*value == '\0' || *end != '\0' || seconds < 0 || seconds > 86400)
        return "HalixTimeLimit takes a number of seconds from 0 to 86400";
    ((halix_dir_conf*)conf)->time_limit = (int)seconds;
    return NULL;
}

static const char* set_max_body(cmd_parms* cmd, void* conf, const char* value) {
    (void)cmd;
    char* end;
    apr_int64_t bytes = apr_strtoi64(value, &end, 10);
    if (*value == '\0' || *end != '\0' || bytes < 0 || bytes > (apr_int64_t)HALIX_MAX_BODY_LIMIT)
        return "HalixMaxBody takes a number of bytes from 0 to 4294967295";
    ((halix_dir_conf*)conf)->max_body = bytes;
    return NULL;
}

static const command_rec halix_commands[] = {
    AP_INIT_TAKE1("HalixExtension", set_extension, NULL, RSRC_CONF, "the extension library to load"),
    AP_INIT_TAKE1("HalixTimeLimit", set_time_limit, NULL, RSRC_CONF | ACCESS_CONF,
                  "seconds a request's program may run; 0 for no limit"),
    AP_INIT_TAKE1("HalixMaxBody", set_max_body, NULL, RSRC_CONF | ACCESS_CONF,
                  "the largest request body accepted, in bytes"),
    {NULL},
};

/* ---- Loading ------------------------------------------------------------------------------ */

static apr_status_t unload_extension(void* data) {
    (void)data;
    if (extension.library) dlclose(extension.library);
    extension.library = NULL;
    extension.proc = NULL;
    return APR_SUCCESS;
}

static int post_config(apr_pool_t* pconf, apr_pool_t* plog, apr_pool_t* ptemp, server_rec* s) {
    (void)plog;
    (void)ptemp;
    halix_server_conf* c = ap_get_module_config(s->module_config, &halix_module);
    if (!c->extension || extension.library) return OK;
    char error[512];
    void* library = halix_open_extension(c->extension, error, sizeof error);
    if (!library) {
        ap_log_error(APLOG_MARK, APLOG_CRIT, 0, s, "halix: cannot load the extension %s", error);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    PFN_GETEXTENSIONVERSION version = (PFN_GETEXTENSIONVERSION)dlsym(library, "GetExtensionVersion");
    PFN_HTTPEXTENSIONPROC proc = (PFN_HTTPEXTENSIONPROC)dlsym(library, "HttpExtensionProc");
    HSE_VERSION_INFO info;
    memset(&info, 0, sizeof info);
    if (!version || !proc || !version(&info)) {
        ap_log_error(APLOG_MARK, APLOG_CRIT, 0, s, "halix: the extension %s refused to load", c->extension);
        dlclose(library);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    info.lpszExtensionDesc[sizeof info.lpszExtensionDesc - 1] = '\0';
    ap_log_error(APLOG_MARK, APLOG_INFO, 0, s, "halix: loaded %s (%s, version %u.%u)", c->extension,
                 info.lpszExtensionDesc, (unsigned)(info.dwExtensionVersion >> 16),
                 (unsigned)(info.dwExtensionVersion & 0xFFFF));
    extension.library = library;
    extension.proc = proc;
    apr_pool_cleanup_register(pconf, NULL, unload_extension, apr_pool_cleanup_null);
    return OK;
}

/* ---- Server variables --------------------------------------------------------------------- */

static int has_line_break(const char* text, size_t length) {
    return memchr(text, '\r', length) != NULL || memchr(text, '\n', length) != NULL;
}

/* Names the server knows even when a request has no value for them. */
static const char* const known_variables[] = {
    "AUTH_TYPE",       "AUTH_PASSWORD",   "AUTH_PASS",      "AUTH_USER",       "CONTENT_LENGTH",
    "CONTENT_TYPE",    "DOCUMENT_ROOT",   "GATEWAY_INTERFACE", "LOGON_USER",   "PATH_INFO",
    "PATH_TRANSLATED", "QUERY_STRING",    "REMOTE_ADDR",    "REMOTE_HOST",     "REMOTE_PORT",
    "REMOTE_USER",     "REQUEST_METHOD",  "REQUEST_URI",    "SCRIPT_FILENAME", "SCRIPT_NAME",
    "SERVER_ADDR",     "SERVER_NAME",     "SERVER_PORT",    "SERVER_PORT_SECURE", "SERVER_PROTOCOL",
    "SERVER_SOFTWARE", "URL",             "ALL_HTTP",       "ALL_RAW",         "HALIX_TIME_LIMIT",
    NULL,
};

static int known_variable(const char* name) {
    for (const char* const* k = known_variables; *k; ++k)
        if (strcmp(*k, name) == 0) return 1;
    return strncmp(name, "HTTP_", 5) == 0;
}

struct all_http {
    apr_pool_t* pool;
    char* text;
    int raw;
};

static int add_header(void* data, const char* key, const char* value) {
    struct all_http* all = data;
    if (all->raw) {
        all->text = apr_pstrcat(all->pool, all->text, key, ": ", value, "\r\n", NULL);
        return 1;
    }
    char* name = apr_pstrdup(all->pool, key);
    for (char* c = name; *c; ++c) *c = *c == '-' ? '_' : (char)toupper((unsigned char)*c);
    all->text = apr_pstrcat(all->pool, all->text, "HTTP_", name, ":", value, "\n", NULL);
    return 1;
}

static int basic_user(request_rec* r) {
    const char* type = ap_auth_type(r);
    return r->user && *r->user && type && strcasecmp(type, "Basic") == 0;
}

/* The value of a variable for this request: NULL when the server has no such
   name, "" (with *absent set) when it knows the name and the request has no value. */
static const char* variable_value(halix_conn* hc, const char* name, int* absent) {
    request_rec* r = hc->r;
    const char* v = NULL;
    *absent = 0;
    if (strcmp(name, "PATH_TRANSLATED") == 0 || strcmp(name, "SCRIPT_FILENAME") == 0) {
        v = r->filename;
    } else if (strcmp(name, "ALL_HTTP") == 0 || strcmp(name, "ALL_RAW") == 0) {
        struct all_http all = {r->pool, "", name[4] == 'R'};
        apr_table_do(add_header, &all, r->headers_in, NULL);
        v = all.text;
    } else if (strcmp(name, "AUTH_PASSWORD") == 0 || strcmp(name, "AUTH_PASS") == 0) {
        const char* password = NULL;
        if (basic_user(r) && ap_get_basic_auth_pw(r, &password) == OK) v = password;
    } else if (strcmp(name, "AUTH_TYPE") == 0) {
        v = r->user ? ap_auth_type(r) : NULL;
    } else if (strcmp(name, "REMOTE_USER") == 0 || strcmp(name, "AUTH_USER") == 0 ||
               strcmp(name, "LOGON_USER") == 0) {
        v = r->user;
    } else if (strcmp(name, "REMOTE_HOST") == 0) {
        v = ap_get_useragent_host(r, REMOTE_NAME, NULL);
    } else if (strcmp(name, "URL") == 0) {
        v = r->uri;
    } else if (strcmp(name, "SERVER_PORT_SECURE") == 0) {
        v = ap_http_scheme(r) && strcmp(ap_http_scheme(r), "https") == 0 ? "1" : "0";
    } else if (strcmp(name, "SERVER_SOFTWARE") == 0) {
        v = ap_get_server_banner();
    } else if (strcmp(name, "HALIX_TIME_LIMIT") == 0) {
        halix_dir_conf* c = ap_get_module_config(r->per_dir_config, &halix_module);
        v = apr_itoa(r->pool, c->time_limit >= 0 ? c->time_limit : HALIX_DEFAULT_TIME_LIMIT);
    } else {
        v = apr_table_get(r->subprocess_env, name);
    }
    if (v) return v;
    if (!known_variable(name)) return NULL;
    *absent = 1;
    return "";
}

static BOOL get_server_variable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
    halix_conn* hc = conn;
    if (!hc || !name || !size) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    int absent = 0;
    const char* value = variable_value(hc, name, &absent);
    if (!value) {
        errno = ERROR_INVALID_INDEX;
        return FALSE;
    }
    if (absent) {
        errno = ERROR_NO_DATA;
        return FALSE;
    }
    size_t need = strlen(value) + 1;
    if (need > HALIX_MAX_BODY_LIMIT || !buffer || *size < need) {
        *size = (DWORD)need;
        errno = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    memcpy(buffer, value, need);
    *size = (DWORD)need;
    return TRUE;
}

/* ---- Writing, reading, support functions ---------------------------------------------------- */

static BOOL write_client(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD reserved) {
    (void)reserved;
    halix_conn* hc = conn;
    if (!hc || !bytes || (!buffer && *bytes)) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    request_rec* r = hc->r;
    if (r->connection->aborted) {
        errno = ERROR_BROKEN_PIPE;
        return FALSE;
    }
    if (*bytes == 0) return TRUE;
    hc->body_started = 1;
    if (ap_rwrite(buffer, (int)*bytes, r) < 0 || r->connection->aborted) {
        errno = ERROR_BROKEN_PIPE;
        return FALSE;
    }
    return TRUE;
}

static BOOL read_client(HCONN conn, LPVOID buffer, LPDWORD size) {
    halix_conn* hc = conn;
    if (!hc || !size || !buffer) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    long n = ap_get_client_block(hc->r, buffer, *size);
    if (n < 0) {
        *size = 0;
        errno = ERROR_BROKEN_PIPE;
        return FALSE;
    }
    *size = (DWORD)n;
    return TRUE;
}

/* Status text such as "302 Found": the code must lead, three digits. */
static int set_status(request_rec* r, const char* status, size_t length) {
    if (length < 3 || !isdigit((unsigned char)status[0]) || !isdigit((unsigned char)status[1]) ||
        !isdigit((unsigned char)status[2]) || (length > 3 && status[3] != ' ') || has_line_break(status, length))
        return 0;
    int code = (status[0] - '0') * 100 + (status[1] - '0') * 10 + (status[2] - '0');
    if (code < 100 || code > 599) return 0;
    r->status = code;
    r->status_line = length > 3 ? apr_pstrndup(r->pool, status, length) : NULL;
    return 1;
}

/* "Name: value" lines ended by an empty line; what follows is body. */
static int set_headers(halix_conn* hc, const char* text) {
    request_rec* r = hc->r;
    const char* p = text;
    while (*p) {
        const char* end = strstr(p, "\r\n");
        const char* next = end ? end + 2 : p + strlen(p);
        if (!end) end = p + strlen(p);
        if (end == p) {  /* the empty line: the rest is body */
            p = next;
            break;
        }
        const char* colon = memchr(p, ':', (size_t)(end - p));
        if (!colon || colon == p || memchr(p, '\n', (size_t)(end - p)) || memchr(p, '\r', (size_t)(end - p)))
            return 0;
        char* name = apr_pstrndup(r->pool, p, (size_t)(colon - p));
        const char* v = colon + 1;
        while (v < end && (*v == ' ' || *v == '\t')) ++v;
        char* value = apr_pstrndup(r->pool, v, (size_t)(end - v));
        if (strcasecmp(name, "Content-Type") == 0)
            ap_set_content_type(r, value);
        else if (strcasecmp(name, "Content-Length") != 0)
            apr_table_add(r->headers_out, name, value);
        p = next;
    }
    if (*p) {
        DWORD n = (DWORD)strlen(p);
        return write_client(hc, (LPVOID)p, &n, HSE_IO_SYNC);
    }
    return 1;
}

static BOOL fail(DWORD error) {
    errno = (int)error;
    return FALSE;
}

static BOOL server_support(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size, LPDWORD data_type) {
    halix_conn* hc = conn;
    if (!hc) return fail(ERROR_INVALID_PARAMETER);
    request_rec* r = hc->r;
    switch (request) {
    case HSE_REQ_SEND_URL_REDIRECT_RESP:
    case HSE_REQ_SEND_URL: {
        /* Both answer with a redirect: a local URL is fetched by the client
           again, never served inside this request's thread. */
        if (!buffer || hc->body_started) return fail(ERROR_INVALID_PARAMETER);
        size_t length = size && *size ? strnlen(buffer, *size) : strlen(buffer);
        if (length == 0 || has_line_break(buffer, length)) return fail(ERROR_INVALID_PARAMETER);
        apr_table_set(r->headers_out, "Location", apr_pstrndup(r->pool, buffer, length));
        r->status = HTTP_MOVED_TEMPORARILY;
        r->status_line = NULL;
        hc->header_sent = 1;
        return TRUE;
    }
    case HSE_REQ_SEND_RESPONSE_HEADER: {
        if (hc->body_started) return fail(ERROR_INVALID_PARAMETER);
        const char* status = buffer ? buffer : "200 OK";
        size_t length = buffer && size && *size ? strnlen(status, *size) : strlen(status);
        if (!set_status(r, status, length)) return fail(ERROR_INVALID_PARAMETER);
        if (data_type && !set_headers(hc, (const char*)data_type)) return fail(ERROR_INVALID_PARAMETER);
        hc->header_sent = 1;
        return TRUE;
    }
    case HSE_REQ_DONE_WITH_SESSION:
        return TRUE;
    case HSE_REQ_IS_KEEP_CONN:
        if (!buffer) return fail(ERROR_INVALID_PARAMETER);
        *(BOOL*)buffer = r->connection->keepalive != AP_CONN_CLOSE;
        return TRUE;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
}

/* ---- The handler ------------------------------------------------------------------------------ */

static int halix_handler(request_rec* r) {
    if (!r->handler || strcmp(r->handler, HALIX_HANDLER) != 0) return DECLINED;
    if (!extension.proc) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "halix: no extension loaded (HalixExtension)");
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    halix_dir_conf* conf = ap_get_module_config(r->per_dir_config, &halix_module);
    apr_int64_t max_body = conf->max_body >= 0 ? conf->max_body : HALIX_DEFAULT_MAX_BODY;

    int rc = ap_setup_client_block(r, REQUEST_CHUNKED_DECHUNK);
    if (rc != OK) return rc;
    DWORD total = 0, available = 0;
    char* data = NULL;
    if (ap_should_client_block(r)) {
        if (r->read_chunked) {
            /* No length announced: the body is taken whole, up to the limit. */
            apr_size_t room = 64 * 1024, got = 0;
            data = apr_palloc(r->pool, room);
            for (;;) {
                if (got == room) {
                    char* bigger = apr_palloc(r->pool, room * 2);
                    memcpy(bigger, data, got);
                    data = bigger;
                    room *= 2;
                }
                long n = ap_get_client_block(r, data + got, room - got);
                if (n < 0) return HTTP_BAD_REQUEST;
                if (n == 0) break;
                got += (apr_size_t)n;
                if ((apr_int64_t)got > max_body) return HTTP_REQUEST_ENTITY_TOO_LARGE;
            }
            total = available = (DWORD)got;
        } else {
            if (r->remaining > max_body) return HTTP_REQUEST_ENTITY_TOO_LARGE;
            total = (DWORD)r->remaining;
            apr_size_t want = total < kPreReadBytes ? total : kPreReadBytes;
            data = apr_palloc(r->pool, want ? want : 1);
            while (available < want) {
                long n = ap_get_client_block(r, data + available, want - available);
                if (n < 0) return HTTP_BAD_REQUEST;
                if (n == 0) break;
                available += (DWORD)n;
            }
        }
    }

    ap_add_common_vars(r);
    ap_add_cgi_vars(r);

    EXTENSION_CONTROL_BLOCK ecb;
    halix_conn hc = {r, &ecb, 0, 0};
    memset(&ecb, 0, sizeof ecb);
    ecb.cbSize = sizeof ecb;
    ecb.dwVersion = HSE_MAKE_VERSION(HSE_VERSION_MAJOR, HSE_VERSION_MINOR);
    ecb.ConnID = &hc;
    ecb.lpszMethod = (LPSTR)r->method;
    ecb.lpszQueryString = r->args ? r->args : "";
    ecb.lpszPathInfo = r->path_info ? r->path_info : "";
    ecb.lpszPathTranslated = r->filename ? r->filename : "";
    ecb.cbTotalBytes = total;
    ecb.cbAvailable = available;
    ecb.lpbData = (LPBYTE)data;
    const char* type = apr_table_get(r->headers_in, "Content-Type");
    ecb.lpszContentType = (LPSTR)(type ? type : "");
    ecb.GetServerVariable = get_server_variable;
    ecb.WriteClient = write_client;
    ecb.ReadClient = read_client;
    ecb.ServerSupportFunction = server_support;

    DWORD status = extension.proc(&ecb);
    if (status == HSE_STATUS_ERROR && !hc.header_sent && !hc.body_started) {
        DWORD code = ecb.dwHttpStatusCode;
        return code >= 400 && code <= 599 ? (int)code : HTTP_INTERNAL_SERVER_ERROR;
    }
    return OK;
}

static void register_hooks(apr_pool_t* p) {
    (void)p;
    ap_hook_post_config(post_config, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_handler(halix_handler, NULL, NULL, APR_HOOK_MIDDLE);
}

AP_DECLARE_MODULE(halix) = {
    STANDARD20_MODULE_STUFF, create_dir_conf, merge_dir_conf, create_server_conf, NULL, halix_commands,
    register_hooks,
    AP_MODULE_FLAG_NONE,
};
