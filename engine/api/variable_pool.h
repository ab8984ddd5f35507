// The variable pool: RexxVariablePool, through which a handler, exit or
// function that a running program called reaches that program's variables
// on the same thread, and asks a few facts of the run.
//
// Requests act on the current routine level of the innermost run of the
// calling thread. The position of the next-variable walk belongs to that run
// (TaskBlock::pool_walk): runs on other threads, and nested runs, walk on
// their own. Any request other than NEXTV starts the walk again; so do the
// program's commands and external calls, through varpool_reset_walk.
#pragma once

#include "include/rexxsaa.h"

struct TaskBlock;

// Starts the next-variable walk of a run again. Requires the engine lock.
void varpool_reset_walk(TaskBlock* task);

// The result when the list cannot be carried out because an engine error
// (memory exhaustion) stopped it.
constexpr APIRET kVarPoolEngineError = APIRET(-2);
// The private names are shorter than this.
constexpr unsigned kPrivateNameLimit = 20;
