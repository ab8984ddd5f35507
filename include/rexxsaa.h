/* rexxsaa.h: the SAA REXX programming interface of libtamrin.so.

   Hosts include this header to run REXX programs in their own process
   (RexxStart), to reach a running program's variables (RexxVariablePool), to
   register subcommand handlers, external functions and system exits, and to
   use the external data queue. It is plain C (C99 or later) and C++.

   Types keep the conventional widths of SAA hosts on LP64 Linux: ULONG is
   unsigned long and LONG is long, so both are 64 bits wide; structures use
   natural alignment. Every structure keeps the SAA field names in the SAA
   order, so code written against the SAA interface compiles unchanged; their
   byte offsets are those the compiler gives on this platform. There are no
   calling-convention keywords: APIENTRY is empty.

   Memory: texts the library hands to a caller (the RexxStart result, an object
   image, a variable-pool fetch into a null buffer) are malloc storage. The
   caller releases them with RexxFreeMemory (or free). Texts in RXSTRINGs are
   counted, not NUL-terminated. */
#ifndef REXXSAA_H_INCLUDED
#define REXXSAA_H_INCLUDED

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------
   Basic types
   --------------------------------------------------------------------- */

#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef VOID
#define VOID void
#endif

typedef char CHAR;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef short SHORT;
typedef unsigned short USHORT;
typedef long LONG;
typedef unsigned long ULONG;
typedef ULONG APIRET;

typedef void *PVOID;
typedef char *PSZ;
typedef const char *PCSZ;
typedef char *PCH;
typedef CHAR *PCHAR;
typedef UCHAR *PUCHAR;
typedef BYTE *PBYTE;
typedef SHORT *PSHORT;
typedef USHORT *PUSHORT;
typedef LONG *PLONG;
typedef ULONG *PULONG;

/* A routine address handed to a registration call. Callers cast their
   handler to PFN; the library casts it back to the handler type of the
   registration's kind. void (*)(void) is the generic function pointer that
   compilers accept such casts to without complaint. */
typedef void (*PFN)(void);

/* The parameter block of an exit call, cast by the handler to the block of
   its exit and subfunction. */
typedef PUCHAR PEXIT;

/* ---------------------------------------------------------------------
   RXSTRING: a counted text
   --------------------------------------------------------------------- */

typedef struct RXSTRING_ {
    ULONG strlength; /* length of the text; for a result buffer, its size */
    PCH strptr;      /* the text; need not end in a NUL */
} RXSTRING;
typedef RXSTRING *PRXSTRING;

/* Size of the result buffer the library presets for handlers and functions. */
#define RXAUTOBUFLEN 256UL

#define RXNULLSTRING(r) (!(r).strptr)
#define RXZEROLENSTRING(r) ((r).strptr && !(r).strlength)
#define RXVALIDSTRING(r) ((r).strptr && (r).strlength)
#define RXSTRLEN(r) (RXNULLSTRING(r) ? 0UL : (r).strlength)
#define RXSTRPTR(r) ((r).strptr)
#define MAKERXSTRING(r, p, l)       \
    do {                            \
        (r).strptr = (PCH)(p);      \
        (r).strlength = (ULONG)(l); \
    } while (0)

/* ---------------------------------------------------------------------
   RexxStart
   --------------------------------------------------------------------- */

/* CallType */
#define RXCOMMAND 0
#define RXSUBROUTINE 1
#define RXFUNCTION 2

/* One entry of the exit list of a run; the list ends at the first entry
   whose code is RXENDLST. */
typedef struct RXSYSEXIT_ {
    PSZ sysexit_name; /* name of a registered exit */
    LONG sysexit_code; /* exit code: RXFNC .. RXTER */
} RXSYSEXIT;
typedef RXSYSEXIT *PRXSYSEXIT;

/* Runs one program. Instore is null or two RXSTRINGs: source text and
   object image. Returns 0 when the program ended normally, a negative REXX
   error number when it ended with an error, or one of the library's own
   codes. *Result receives malloc storage owned by the caller. */
LONG APIENTRY RexxStart(LONG ArgCount, PRXSTRING ArgList, PSZ ProgramName,
                        PRXSTRING Instore, PSZ EnvName, LONG CallType,
                        PRXSYSEXIT Exits, PSHORT ReturnCode, PRXSTRING Result);

/* ---------------------------------------------------------------------
   Subcommand handlers
   --------------------------------------------------------------------- */

typedef ULONG APIENTRY RexxSubcomHandler(PRXSTRING Command, PUSHORT Flags,
                                         PRXSTRING Retstr);

/* DropAuth of a module registration */
#define RXSUBCOM_DROPPABLE 0x00
#define RXSUBCOM_NONDROP 0x01

/* Flag of RexxQuerySubcom; condition flags set by a handler */
#define RXSUBCOM_ISREG 0x01
#define RXSUBCOM_ERROR 0x01
#define RXSUBCOM_FAILURE 0x02

/* Results of the subcommand calls */
#define RXSUBCOM_OK 0
#define RXSUBCOM_DUP 10
#define RXSUBCOM_MAXREG 20
#define RXSUBCOM_NOTREG 30
#define RXSUBCOM_NOCANDROP 40
#define RXSUBCOM_LOADERR 50
#define RXSUBCOM_NOPROC 127
#define RXSUBCOM_BADENTRY 1001
#define RXSUBCOM_NOEMEM 1002
#define RXSUBCOM_BADTYPE 1003
#define RXSUBCOM_NOTINIT 1004

/* UserArea arguments point at 8 bytes. */
APIRET APIENTRY RexxRegisterSubcomDll(PSZ EnvName, PSZ ModuleName,
                                      PSZ ProcedureName, PUCHAR UserArea,
                                      ULONG DropAuth);
APIRET APIENTRY RexxRegisterSubcomExe(PSZ EnvName, PFN EntryPoint,
                                      PUCHAR UserArea);
APIRET APIENTRY RexxQuerySubcom(PSZ EnvName, PSZ ModuleName, PUSHORT Flag,
                                PUCHAR UserArea);
APIRET APIENTRY RexxDeregisterSubcom(PSZ EnvName, PSZ ModuleName);
APIRET APIENTRY RexxExecuteSubcom(PSZ EnvName, PSZ ModuleName,
                                  PRXSTRING Command, PUSHORT Flags,
                                  PUSHORT Retc, PRXSTRING Retstr);
APIRET APIENTRY RexxLoadSubcom(PSZ EnvName, PSZ ModuleName);

/* The library's own registration entries behind the subcommand and exit
   calls. Kind: 0 subcommand handler, 1 exit. */
APIRET APIENTRY RegisterDllScb(PSZ Name, PSZ ModuleName, PSZ ProcedureName,
                               PUCHAR UserArea, ULONG DropAuth, ULONG Kind);
APIRET APIENTRY RegisterExeScb(PSZ Name, PFN EntryPoint, PUCHAR UserArea,
                               ULONG Kind);

/* ---------------------------------------------------------------------
   External functions
   --------------------------------------------------------------------- */

typedef ULONG APIENTRY RexxFunctionHandler(PUCHAR Name, ULONG ArgCount,
                                           PRXSTRING ArgList, PSZ QueueName,
                                           PRXSTRING Retstr);

#define RXFUNC_DYNALINK 1
#define RXFUNC_CALLENTRY 2

#define RXFUNC_OK 0
#define RXFUNC_DEFINED 10
#define RXFUNC_NOMEM 20
#define RXFUNC_NOTREG 30
#define RXFUNC_MODNOTFND 40
#define RXFUNC_ENTNOTFND 50
#define RXFUNC_NOTINIT 60
#define RXFUNC_BADTYPE 70

APIRET APIENTRY RexxRegisterFunctionDll(PSZ FuncName, PSZ ModuleName,
                                        PSZ ProcedureName);
APIRET APIENTRY RexxRegisterFunctionExe(PSZ FuncName, PFN EntryPoint);
APIRET APIENTRY RexxQueryFunction(PSZ FuncName);
APIRET APIENTRY RexxDeregisterFunction(PSZ FuncName);
APIRET APIENTRY RexxCallFunction(PSZ FuncName, ULONG ArgCount,
                                 PRXSTRING ArgList, PUSHORT RetCode,
                                 PRXSTRING Result, PSZ QueueName);

/* ---------------------------------------------------------------------
   System exits
   --------------------------------------------------------------------- */

typedef LONG APIENTRY RexxExitHandler(LONG ExitCode, LONG Subfunction,
                                      PEXIT ParmBlock);

/* Exit handler results */
#define RXEXIT_HANDLED 0
#define RXEXIT_NOT_HANDLED 1
#define RXEXIT_RAISE_ERROR (-1)

/* DropAuth of a module registration */
#define RXEXIT_DROPPABLE 0x00
#define RXEXIT_NONDROP 0x01

/* Flag of RexxQueryExit */
#define RXEXIT_ISREG 0x01
#define RXEXIT_ERROR 0x01
#define RXEXIT_FAILURE 0x02

/* Results of the exit calls */
#define RXEXIT_OK 0
#define RXEXIT_DUP 10
#define RXEXIT_MAXREG 20
#define RXEXIT_NOTREG 30
#define RXEXIT_NOCANDROP 40
#define RXEXIT_LOADERR 50
#define RXEXIT_NOPROC 127
#define RXEXIT_BADENTRY 1001
#define RXEXIT_NOEMEM 1002
#define RXEXIT_BADTYPE 1003
#define RXEXIT_NOTINIT 1004

/* Exit codes and their subfunctions */
#define RXENDLST 0

#define RXFNC 2 /* external function call */
#define RXFNCCAL 1

#define RXCMD 3 /* host command */
#define RXCMDHST 1

#define RXMSQ 4 /* external data queue; accepted, never called */
#define RXMSQPLL 1
#define RXMSQPSH 2
#define RXMSQSIZ 3
#define RXMSQNAM 20

#define RXSIO 5 /* terminal and default stream I/O */
#define RXSIOSAY 1 /* SAY output: RXSIOSAY_PARM */
#define RXSIOTRC 2 /* trace and error output: RXSIOTRC_PARM */
#define RXSIOTRD 3 /* terminal read for PULL: RXSIOTRD_PARM */
#define RXSIODTR 4 /* interactive debug read: RXSIODTR_PARM */
#define RXSIOLIN 1001 /* line read from the default input stream: RXSIOTRD_PARM */
#define RXSIOLOT 1002 /* line written to the default output stream: RXSIOSAY_PARM */
#define RXSIOCIN 1003 /* characters read from the default input stream: RXSIOTRD_PARM */
#define RXSIOCOT 1004 /* characters written to the default output stream: RXSIOSAY_PARM */

#define RXHLT 7 /* halt test */
#define RXHLTCLR 1
#define RXHLTTST 2

#define RXTRC 8 /* trace test; accepted, never called */
#define RXTRCTST 1

#define RXINI 9  /* start of execution; the block is the registration's 8-byte user area */
#define RXINIEXT 1

#define RXTER 10 /* end of execution; the block is the registration's 8-byte user area */
#define RXTEREXT 1

#define RXNOOFEXITS 11 /* exit codes run from 0 to RXNOOFEXITS - 1 */

/* RXFNC, RXFNCCAL */
typedef struct {
    struct {
        unsigned rxfferr : 1;  /* set by the exit: incorrect call to the routine */
        unsigned rxffnfnd : 1; /* set by the exit: routine not found */
        unsigned rxffsub : 1;  /* set by the library: called as a subroutine */
    } rxfnc_flags;
    PUCHAR rxfnc_name;    /* routine name, NUL-terminated */
    USHORT rxfnc_namel;   /* its length */
    PUCHAR rxfnc_que;     /* current queue name */
    USHORT rxfnc_quel;    /* its length */
    USHORT rxfnc_argc;    /* number of arguments */
    PRXSTRING rxfnc_argv; /* the arguments, first argument first */
    RXSTRING rxfnc_retc;  /* result: preset to a buffer of RXAUTOBUFLEN bytes */
} RXFNCCAL_PARM;

/* RXCMD, RXCMDHST */
typedef struct {
    struct {
        unsigned rxfcfail : 1; /* set by the exit: the command failed */
        unsigned rxfcerr : 1;  /* set by the exit: the command ended in error */
    } rxcmd_flags;
    PUCHAR rxcmd_address;   /* environment name, NUL-terminated */
    USHORT rxcmd_addressl;  /* its length */
    PUCHAR rxcmd_dll;       /* module of the handler, or null */
    USHORT rxcmd_dll_len;   /* its length, or 0 */
    RXSTRING rxcmd_command; /* the command text */
    RXSTRING rxcmd_retc;    /* return code: preset to a buffer of RXAUTOBUFLEN bytes */
} RXCMDHST_PARM;

/* RXMSQ, RXMSQPLL */
typedef struct {
    RXSTRING rxmsq_retc; /* the line pulled */
} RXMSQPLL_PARM;

/* RXMSQ, RXMSQPSH */
typedef struct {
    struct {
        unsigned rxfmlifo : 1; /* set: push (LIFO); clear: queue (FIFO) */
    } rxmsq_flags;
    RXSTRING rxmsq_value; /* the line */
} RXMSQPSH_PARM;

/* RXMSQ, RXMSQSIZ */
typedef struct {
    ULONG rxmsq_size; /* number of lines in the queue */
} RXMSQSIZ_PARM;

/* RXMSQ, RXMSQNAM */
typedef struct {
    RXSTRING rxmsq_name; /* name of the current queue */
} RXMSQNAM_PARM;

/* RXSIO, RXSIOSAY (and RXSIOLOT, RXSIOCOT) */
typedef struct {
    RXSTRING rxsio_string; /* the text written */
} RXSIOSAY_PARM;

/* RXSIO, RXSIOTRC */
typedef struct {
    RXSTRING rxsio_string; /* the line written */
} RXSIOTRC_PARM;

/* RXSIO, RXSIOTRD (and RXSIOLIN, RXSIOCIN) */
typedef struct {
    RXSTRING rxsiotrd_retc; /* preset to the library's buffer; the line read */
} RXSIOTRD_PARM;

/* RXSIO, RXSIODTR */
typedef struct {
    RXSTRING rxsiodtr_retc; /* preset to the library's buffer; the line read */
} RXSIODTR_PARM;

/* RXHLT, RXHLTTST */
typedef struct {
    struct {
        unsigned rxfhhalt : 1; /* set by the exit to halt the program */
    } rxhlt_flags;
} RXHLTTST_PARM;

/* RXTRC, RXTRCTST */
typedef struct {
    struct {
        unsigned rxftrace : 1; /* set by the exit to trace the program */
    } rxtrc_flags;
} RXTRCTST_PARM;

APIRET APIENTRY RexxRegisterExitDll(PSZ ExitName, PSZ ModuleName,
                                    PSZ ProcedureName, PUCHAR UserArea,
                                    ULONG DropAuth);
APIRET APIENTRY RexxRegisterExitExe(PSZ ExitName, PFN EntryPoint,
                                    PUCHAR UserArea);
APIRET APIENTRY RexxQueryExit(PSZ ExitName, PSZ ModuleName, PUSHORT Flag,
                              PUCHAR UserArea);
APIRET APIENTRY RexxDeregisterExit(PSZ ExitName, PSZ ModuleName);

/* ---------------------------------------------------------------------
   Variable pool
   --------------------------------------------------------------------- */

typedef struct SHVBLOCK_ {
    struct SHVBLOCK_ *shvnext; /* next request; null ends the list */
    RXSTRING shvname;          /* variable name */
    RXSTRING shvvalue;         /* value to set, or buffer for the value fetched */
    ULONG shvnamelen;          /* length of a name returned */
    ULONG shvvaluelen;         /* length of a value returned */
    UCHAR shvcode;             /* request code */
    UCHAR shvret;              /* result flags of this request */
} SHVBLOCK;
typedef SHVBLOCK *PSHVBLOCK;

/* Request codes */
#define RXSHV_SET 0x00   /* set, direct name */
#define RXSHV_FETCH 0x01 /* fetch, direct name */
#define RXSHV_DROPV 0x02 /* drop, direct name */
#define RXSHV_SYSET 0x03 /* set, symbolic name */
#define RXSHV_SYFET 0x04 /* fetch, symbolic name */
#define RXSHV_SYDRO 0x05 /* drop, symbolic name */
#define RXSHV_NEXTV 0x06 /* next variable */
#define RXSHV_PRIV 0x07  /* private information */
#define RXSHV_EXIT 0x08  /* not served: answered with RXSHV_BADF */

/* Result flags (shvret), and the combined result of RexxVariablePool */
#define RXSHV_OK 0x00    /* done */
#define RXSHV_NEWV 0x01  /* the variable had no value */
#define RXSHV_LVAR 0x02  /* NEXTV: no more variables */
#define RXSHV_TRUNC 0x04 /* text cut to the caller's buffer */
#define RXSHV_BADN 0x08  /* bad name */
#define RXSHV_MEMFL 0x10 /* no memory for the text returned */
#define RXSHV_BADF 0x80  /* bad request; seen only in shvret */
#define RXSHV_NOAVL 0x90 /* no program is running on the calling thread */

/* Carries out a list of requests against the innermost program running on
   the calling thread. Returns the OR of the requests' flags (without
   RXSHV_BADF), RXSHV_NOAVL, or (APIRET)-2 when an engine error stopped the
   list. */
APIRET APIENTRY RexxVariablePool(PSHVBLOCK RequestList);

/* ---------------------------------------------------------------------
   Halt and trace requests
   --------------------------------------------------------------------- */

/* Both apply to whichever program of the process reaches its next check;
   the ids are not looked at. */
APIRET APIENTRY RexxSetHalt(LONG ProcessId, LONG ThreadId);
APIRET APIENTRY RexxSetTrace(LONG ProcessId, LONG ThreadId);

/* ---------------------------------------------------------------------
   External data queue
   --------------------------------------------------------------------- */

#define RXQUEUE_FIFO 0
#define RXQUEUE_LIFO 1

#define RXQUEUE_OK 0
#define RXQUEUE_STORAGE 1
#define RXQUEUE_SIZE 2
#define RXQUEUE_DUP 3
#define RXQUEUE_NOEMEM 4
#define RXQUEUE_BADQNAME 5
#define RXQUEUE_PRIORITY 6
#define RXQUEUE_BADWAITFLAG 7
#define RXQUEUE_EMPTY 8
#define RXQUEUE_NOTREG 9
#define RXQUEUE_ACCESS 10
#define RXQUEUE_MAXREG 11
#define RXQUEUE_MEMFAIL 12

/* These calls serve the session queue only. RexxAddQueue and RexxPullQueue
   take QueueName "SESSION" in any letter case and return RXQUEUE_SIZE for
   any other; RexxQueryQueue counts the current queue; creating and deleting
   queues is done by the RXQUEUE built-in, so RexxCreateQueue always returns
   RXQUEUE_NOEMEM and RexxDeleteQueue RXQUEUE_BADQNAME. */
APIRET APIENTRY RexxCreateQueue(PSZ QueueName);
APIRET APIENTRY RexxDeleteQueue(PSZ QueueName);
APIRET APIENTRY RexxQueryQueue(PSZ QueueName, PULONG Count);
APIRET APIENTRY RexxAddQueue(PSZ QueueName, PRXSTRING EntryData,
                             ULONG AddFlag);
/* DataBuf is the caller's buffer, its size in strlength; the line is cut to
   it and strlength set to the bytes copied. */
APIRET APIENTRY RexxPullQueue(PSZ QueueName, PRXSTRING DataBuf);

/* ---------------------------------------------------------------------
   Macro space (kept for the SAA interface: there is no macro space, and
   every call does nothing and returns RXMACRO_OK)
   --------------------------------------------------------------------- */

#define RXMACRO_SEARCH_BEFORE 1
#define RXMACRO_SEARCH_AFTER 2

#define RXMACRO_OK 0
#define RXMACRO_NO_STORAGE 1
#define RXMACRO_NOT_FOUND 2
#define RXMACRO_EXTENSION_REQUIRED 3
#define RXMACRO_ALREADY_EXISTS 4
#define RXMACRO_FILE_ERROR 5
#define RXMACRO_SIGNATURE_ERROR 6
#define RXMACRO_SOURCE_NOT_FOUND 7
#define RXMACRO_INVALID_POSITION 8

APIRET APIENTRY RexxAddMacro(PSZ FuncName, PSZ SourceFile, ULONG Position);
APIRET APIENTRY RexxDropMacro(PSZ FuncName);
APIRET APIENTRY RexxSaveMacroSpace(ULONG FuncCount, PSZ *FuncNames,
                                   PSZ MacroLibFile);
APIRET APIENTRY RexxLoadMacroSpace(ULONG FuncCount, PSZ *FuncNames,
                                   PSZ MacroLibFile);
APIRET APIENTRY RexxQueryMacro(PSZ FuncName, PUSHORT Position);
APIRET APIENTRY RexxReorderMacro(PSZ FuncName, ULONG Position);
APIRET APIENTRY RexxClearMacroSpace(VOID);

/* ---------------------------------------------------------------------
   The library's own entries
   --------------------------------------------------------------------- */

/* Runs ProgramName as a command. ArgString is split into words at blanks,
   at most 16 of them becoming arguments; Handler, when not null, serves
   EnvName for the run. The result text, cut to ResultBufLen - 1 bytes and
   ended with a NUL, goes to ResultBuf. Returns as RexxStart does; -27 when
   the thread is already running a program. */
LONG APIENTRY Rexx(PSZ ProgramName, PSZ ArgString, PSZ EnvName,
                   RexxSubcomHandler *Handler, PCH ResultBuf,
                   LONG ResultBufLen);

/* Attach (non-zero) or detach (zero) the calling thread; ThreadId must be
   the calling thread's id. */
LONG APIENTRY RexxThread(ULONG ThreadId, LONG Attach);

/* Writes a line as SAY does, and reads a line as PULL reads the terminal. */
LONG APIENTRY RexxStdOutput(PSZ Text);
LONG APIENTRY RexxStdInput(PCH Buffer, LONG BufferLength);

/* Saved object code behind a program's source text. FileHandle is an open
   file descriptor. RexxGetObjectFromFile returns the image size + 1 when the
   file holds object code (Image then holds a malloc copy, or is empty when
   the code is of an incompatible version), else 0. RexxAppendObjectToFile
   writes Image behind the source text, replacing object code already there,
   and returns the image size, or 0 when it failed. */
ULONG APIENTRY RexxGetObjectFromFile(int FileHandle, PRXSTRING Image);
ULONG APIENTRY RexxAppendObjectToFile(int FileHandle, PRXSTRING Image);

/* Memory that crosses the interface: storage the library hands out is
   released with RexxFreeMemory; a handler that replaces a result buffer by
   storage of its own takes it from RexxAllocateMemory (or malloc). */
PVOID APIENTRY RexxAllocateMemory(ULONG Size);
APIRET APIENTRY RexxFreeMemory(PVOID Memory);

#ifdef __cplusplus
}
#endif

#endif /* REXXSAA_H_INCLUDED */
