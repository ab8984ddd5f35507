// Marks a function as part of libtamrin.so's interface. The engine is built
// with hidden visibility, so only functions carrying this mark can be
// exported; exports.map then decides which of them are. Every definition of
// a function declared in rexxsaa.h carries it.
#pragma once

#define TAMRIN_EXPORT __attribute__((visibility("default")))
