// The compatibility and system built-ins: the extended function set of the
// older product line (DOS-prefixed file functions and their aliases, PC
// hardware and screen queries, sound and delay, environment, directory and
// path-name functions).
//
// On Linux there are no drive letters: a query about a drive answers as for
// a drive that is not present, and "current drive" functions measure the
// file system of the current directory. File names are used exactly as
// written (case is never changed). The path-splitting functions (FILESPEC,
// PARSEFN) take "/" and "\" as separators and a leading "x:" as a drive, so
// programs written for the other system keep their results.
//
//   bif_system.cpp    fixed answers, refused functions, DELAY, SOUND, BEEP,
//                     USERID, environment, version and PC queries, drives
//                     and disks, DIRECTORY, SETLOCAL, ENDLOCAL
//   bif_dosfile.cpp   files and directories by name
//   bif_pathname.cpp  FILESPEC, PARSEFN, DOSFNAME, VALIDNAME, DOSPATHFIND
//   bif_dosdir.cpp    DOSDIR, DOSDIRPOS, DOSDIRCLOSE and their search table
#pragma once

#include "engine/builtins/bif.h"

// Refused at once: error 99 (not supported here) and error 98 (not available).
void bif_not_supported(BifCall& call);
void bif_not_available(BifCall& call);

// Fixed answers.
void bif_pcvideo(BifCall& call);
void bif_pctype(BifCall& call);
void bif_pcdisplay(BifCall& call);
void bif_scrmethod(BifCall& call);
void bif_stackstatus(BifCall& call);
void bif_emsmem(BifCall& call);
void bif_zero(BifCall& call);  // FCNPKG, TRXSWAP, DOSENVSIZE
void bif_trxversion(BifCall& call);

void bif_delay(BifCall& call);
void bif_sound(BifCall& call);
void bif_beep(BifCall& call);
void bif_userid(BifCall& call);
void bif_dosenv(BifCall& call);
void bif_dosversion(BifCall& call);
void bif_dospid(BifCall& call);
void bif_pckeyboard(BifCall& call);
void bif_pcfloppy(BifCall& call);
void bif_pcdisk(BifCall& call);
void bif_dosdisk(BifCall& call);
void bif_dosdrive(BifCall& call);
void bif_doscd(BifCall& call);
void bif_directory(BifCall& call);
void bif_dosvolume(BifCall& call);
void bif_setlocal(BifCall& call);
void bif_endlocal(BifCall& call);

void bif_doschdir(BifCall& call);
void bif_dosmkdir(BifCall& call);
void bif_dosrmdir(BifCall& call);
void bif_dosdel(BifCall& call);
void bif_doscreat(BifCall& call);
void bif_dosrename(BifCall& call);
void bif_doschmod(BifCall& call);
void bif_dosisdir(BifCall& call);
void bif_dosisdev(BifCall& call);
void bif_dosfdate(BifCall& call);

void bif_filespec(BifCall& call);
void bif_parsefn(BifCall& call);
void bif_dosfname(BifCall& call);
void bif_validname(BifCall& call);
void bif_dospathfind(BifCall& call);

void bif_dosdir(BifCall& call);
void bif_dosdirpos(BifCall& call);
void bif_dosdirclose(BifCall& call);

// End of a run: closes the directory searches the calling thread started in
// the current run and drops the run's SETLOCAL entries. The run driver calls
// it with stream_close_all, before the run's task block stops being current.
void system_bifs_run_end();

// Pieces shared by the files above.
namespace system_bif {
// Directory searches and SETLOCAL entries belong to the run that made them,
// identified by its task block (null outside any run).
const void* current_run();
void dosdir_run_end(const void* run);
void local_stack_run_end(const void* run);
// Whether a name holds a wildcard character.
bool has_wildcard(std::string_view name);
}  // namespace system_bif
