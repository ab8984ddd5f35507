// The layout checks of header_layout.c, compiled as C++: rexxsaa.h must give
// C++ hosts the same structures, flag bits and numbers as C hosts.
#include "header_layout.c"
