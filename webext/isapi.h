/* isapi.h: the web-server extension interface, written from its published
   contract, for the server module (mod_halix) and the extensions it loads.

   A server loads an extension library, calls GetExtensionVersion once and
   HttpExtensionProc once per request with an EXTENSION_CONTROL_BLOCK. The
   block carries the request's facts and four callbacks into the server; the
   connection id is handed back to every callback.

   Widths: DWORD is 32 bits, BOOL an int, as in the contract. There is no
   GetLastError on this platform: a callback that returns FALSE leaves the
   reason, a Windows error number (ERROR_... below), in errno of the calling
   thread. Strings are NUL-terminated unless a byte count comes with them. */
#ifndef HALIX_ISAPI_H_INCLUDED
#define HALIX_ISAPI_H_INCLUDED

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t DWORD;
typedef DWORD *LPDWORD;
typedef int BOOL;
typedef char *LPSTR;
typedef unsigned char *LPBYTE;
typedef void *LPVOID;
typedef void *HCONN;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define HSE_VERSION_MAJOR 1
#define HSE_VERSION_MINOR 0
#define HSE_LOG_BUFFER_LEN 80
#define HSE_MAX_EXT_DLL_NAME_LEN 256
#define HSE_MAKE_VERSION(major, minor) (((DWORD)(major) << 16) | (DWORD)(minor))

/* Results of HttpExtensionProc */
#define HSE_STATUS_SUCCESS 1
#define HSE_STATUS_SUCCESS_AND_KEEP_CONN 2
#define HSE_STATUS_PENDING 3
#define HSE_STATUS_ERROR 4

/* Request codes of ServerSupportFunction */
#define HSE_REQ_BASE 0
#define HSE_REQ_SEND_URL_REDIRECT_RESP 1
#define HSE_REQ_SEND_URL 2
#define HSE_REQ_SEND_RESPONSE_HEADER 3
#define HSE_REQ_DONE_WITH_SESSION 4
#define HSE_REQ_END_RESERVED 1000
#define HSE_REQ_MAP_URL_TO_PATH 1001
#define HSE_REQ_TRANSMIT_FILE 1006
#define HSE_REQ_IS_KEEP_CONN 1008

/* dwReserved of WriteClient */
#define HSE_IO_SYNC 0x00000001
#define HSE_IO_ASYNC 0x00000002

/* The Windows error numbers the callbacks report. */
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BROKEN_PIPE 109
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_NO_DATA 232
#define ERROR_INVALID_INDEX 1413

typedef struct _HSE_VERSION_INFO {
    DWORD dwExtensionVersion;
    char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
} HSE_VERSION_INFO, *LPHSE_VERSION_INFO;

typedef struct _EXTENSION_CONTROL_BLOCK {
    DWORD cbSize;            /* size of this block */
    DWORD dwVersion;         /* version of the contract the server speaks */
    HCONN ConnID;            /* the server's own handle of the request */
    DWORD dwHttpStatusCode;  /* set by the extension */
    char lpszLogData[HSE_LOG_BUFFER_LEN]; /* text the server adds to its log */
    LPSTR lpszMethod;        /* REQUEST_METHOD */
    LPSTR lpszQueryString;   /* QUERY_STRING */
    LPSTR lpszPathInfo;      /* PATH_INFO */
    LPSTR lpszPathTranslated; /* PATH_TRANSLATED */
    DWORD cbTotalBytes;      /* Content-Length of the body */
    DWORD cbAvailable;       /* bytes of it already read into lpbData */
    LPBYTE lpbData;          /* the first cbAvailable bytes of the body */
    LPSTR lpszContentType;   /* CONTENT_TYPE */

    /* Copies the variable's value and its NUL into the buffer; *lpdwSize is
       the buffer size on entry and the bytes stored (NUL included) on exit.
       Too small: FALSE, ERROR_INSUFFICIENT_BUFFER, *lpdwSize the size needed.
       Unknown name: FALSE, ERROR_INVALID_INDEX. */
    BOOL (*GetServerVariable)(HCONN hConn, LPSTR lpszVariableName, LPVOID lpvBuffer,
                              LPDWORD lpdwSize);
    /* Sends *lpdwBytes bytes to the client; FALSE when the client has gone. */
    BOOL (*WriteClient)(HCONN ConnID, LPVOID Buffer, LPDWORD lpdwBytes, DWORD dwReserved);
    /* Reads up to *lpdwSize bytes of the body past those in lpbData; *lpdwSize
       becomes the count read, 0 at the end of the body. */
    BOOL (*ReadClient)(HCONN ConnID, LPVOID lpvBuffer, LPDWORD lpdwSize);
    BOOL (*ServerSupportFunction)(HCONN hConn, DWORD dwHSERequest, LPVOID lpvBuffer,
                                  LPDWORD lpdwSize, LPDWORD lpdwDataType);
} EXTENSION_CONTROL_BLOCK, *LPEXTENSION_CONTROL_BLOCK;

/* The two entries every extension exports. */
typedef BOOL (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO *pVer);
typedef DWORD (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK *pECB);

#ifdef __cplusplus
}
#endif

#endif /* HALIX_ISAPI_H_INCLUDED */
