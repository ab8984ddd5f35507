// The stream built-ins CHARIN, CHAROUT, CHARS, LINEIN, LINEOUT, LINES and
// STREAM over the stream table (stream_table.h).
//
// A failure of the system or the end of data never raises a REXX error: it
// sets the stream's state to NOTREADY or ERROR, raises the NOTREADY condition
// with the stream's name as description (the empty string for the console)
// and the function returns its neutral result. Faulty arguments are error 40.
#pragma once

#include "engine/builtins/bif.h"

void bif_charin(BifCall& call);
void bif_charout(BifCall& call);
void bif_chars(BifCall& call);
void bif_linein(BifCall& call);
void bif_lineout(BifCall& call);
void bif_lines(BifCall& call);
void bif_stream(BifCall& call);
