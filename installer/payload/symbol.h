/* For the assembler files: the name a C or C++ symbol has in the object file. i686 Windows
   puts a leading underscore before it, x86_64 does not; the compiler says which through
   __USER_LABEL_PREFIX__. */
#pragma once
#define QV_SYMBOL_JOIN2(prefix, name) prefix##name
#define QV_SYMBOL_JOIN(prefix, name) QV_SYMBOL_JOIN2(prefix, name)
#define C_SYMBOL(name) QV_SYMBOL_JOIN(__USER_LABEL_PREFIX__, name)
