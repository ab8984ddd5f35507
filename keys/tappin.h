// The exports of libtappin.so, the keystroke sender.
//
// Tappin(keys) turns a key string into key events and plays them into the
// window that has the keyboard focus, as if typed, and returns when all of
// them are played. Its result: 0 played; 1 a brace group without its end;
// 2 an unknown key name (or a character the keyboard cannot type); 3 a
// parenthesis group without ")"; 4 a repeat count of 0 or not a number;
// 5 more than 4096 queue entries; 6 the events could not be played (no
// display, or no XTest extension). A string with a syntax error sends
// nothing. Calls from several threads play one after another.
//
// PostVirtualKeyEvent(code, up) sends one key event for a virtual-key code:
// key-up when up is non-zero, else key-down. It returns 0, or 6 as above.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int Tappin(const char* keys);
int PostVirtualKeyEvent(int code, int up);

#ifdef __cplusplus
}
#endif
