// Lanto's exports: the I/O console window of the process, as the engine and
// the workbench call it. Every function is for the thread that owns the
// console (the one that created it); none is safe for concurrent use.
#pragma once

#include <cstdint>

#include "include/rexxsaa.h"
#include "platform/window_table.h"

extern "C" {

// The console window, created on first call; later calls return it whatever
// their arguments. style, x, y, width and height place a Qt window (x or y
// of kDefaultPosition: the system places it); parent is the owner window
// when the workbench is not there; instance is ignored. 0 when no console
// can be made.
ZwHandle CreateRxWindow(const char* title, uint32_t style, int x, int y, int width, int height,
                        ZwHandle parent, void* instance, int quit_on_destroy);
// Writes length bytes of text (negative or 0: up to its terminating zero).
// flags bit 0: do not create the console for this write. 1 when written or
// skipped, 0 when no console could be made.
int RxWinPuts(const char* text, int length, int flags);
// Waits for one typed line and stores it with a final LF (and one more LF
// after it, not counted) in buffer; returns the count, -2 when the console
// was closed (or input ended) during the wait, 0 without a console or with
// a capacity below 2.
int RxWinGets(ZwHandle caller_window, char* buffer, int capacity);
// During a wait: makes buffer (of capacity bytes) the input line's storage,
// the text typed so far moved into it, and returns its length. 0 when on is
// 0, capacity is below 2, or no wait is under way.
int RxWinGetsBack(char* buffer, int capacity, int on);
// External function RXWINCOLORS(which [, colour]): which is "Text" or
// "Back" (first four characters, any case); the result is that user colour
// as "red green blue"; a second argument's first character code becomes the
// new colour value.
ULONG RxWinColors(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
// The console's message procedure (close the log, re-read settings, close,
// characters and keys posted to it).
intptr_t RxIOWndProc(ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

}

// Window position meaning "let the system place it".
constexpr int kDefaultPosition = int(0x80000000u);
