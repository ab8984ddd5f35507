// Command numbers of the workbench's menu and dialogs, the editor's control
// number and the workbench's own window messages. The numbers are fixed: a
// running program and the console post them to the main window, so they are
// part of the workbench's interface, not an implementation detail.
#pragma once

namespace orvane {

// File menu.
constexpr int IDM_NEW = 101;
constexpr int IDM_OPEN = 102;
constexpr int IDM_SAVE = 103;
constexpr int IDM_SAVEAS = 104;
constexpr int IDM_PRINT = 105;
constexpr int IDM_EXIT = 106;
constexpr int IDM_PRINTSETUP = 107;  // no menu item
constexpr int IDM_SAVEOBJECT = 108;  // present only while SaveObjectAlways is 0

// Edit and Search menus.
constexpr int IDM_UNDO = 200;
constexpr int IDM_CUT = 201;
constexpr int IDM_COPY = 202;
constexpr int IDM_PASTE = 203;
constexpr int IDM_CLEAR = 204;
constexpr int IDM_SELECTALL = 205;
constexpr int IDM_FIND = 206;
constexpr int IDM_FINDNEXT = 207;  // F3, no menu item
constexpr int IDM_REPLACE = 208;
constexpr int IDM_FINDPREV = 209;  // F4, no menu item

// Run menu.
constexpr int IDM_EXECUTE = 300;
constexpr int IDM_TRACE = 301;
constexpr int IDM_SHOWIO = 302;
constexpr int IDM_FROMDISK = 303;
constexpr int IDM_NOARGS = 305;
constexpr int IDM_SYNTAX = 306;
constexpr int IDM_STOP = 307;

// Options menu and its font submenus.
constexpr int IDM_OPTIONS = 601;
constexpr int IDM_OUTPUTOPTIONS = 604;
constexpr int IDM_APIOPTIONS = 605;
constexpr int IDM_CHOOSEFONT = 606;     // no menu item
constexpr int IDM_CHOOSEIOFONT = 607;   // no menu item
constexpr int IDM_FONT_OEM = 610;
constexpr int IDM_FONT_ANSI = 611;
constexpr int IDM_FONT_SYSTEM = 612;
constexpr int IDM_FONT_DEVICE = 613;
constexpr int IDM_IOFONT_SAME = 615;
constexpr int IDM_IOFONT_OEM = 616;
constexpr int IDM_IOFONT_ANSI = 617;
constexpr int IDM_IOFONT_SYSTEM = 618;
constexpr int IDM_IOFONT_DEVICE = 619;

// Help menu.
constexpr int IDM_HELP_CONTENTS = 3;
constexpr int IDM_HELP_USING = 4;
constexpr int IDM_HELP_LEARN = 906;
constexpr int IDM_HELP_API = 907;
constexpr int IDM_HELP_MESSAGES = 908;
constexpr int IDM_HELP_API32 = 909;
constexpr int IDM_ABOUT = 901;

// View menu: what the editor offers beyond the classic window.
constexpr int IDM_VIEW_COLOURS = 950;
constexpr int IDM_VIEW_LINENUMBERS = 951;
constexpr int IDM_VIEW_ERRORMARK = 952;
constexpr int IDM_REDO = 953;
constexpr int IDM_RECENT_FIRST = 960;  // 960..969: the recent files
constexpr int kRecentFiles = 10;

// Dialog templates (opened by 601, 604, 605).
constexpr int IDD_OPTIONSBOX = 1;
constexpr int IDD_OUTPUTOPTIONSBOX = 2;
constexpr int IDD_APIOPTIONSBOX = 3;

// The editor's control number.
constexpr int IDC_EDITOR = 401;

// Stock font numbers of the editor and console font settings.
constexpr int kStockOemFixed = 10;
constexpr int kStockAnsiFixed = 11;
constexpr int kStockSystemFixed = 16;
constexpr int kStockDeviceDefault = 14;

}  // namespace orvane
