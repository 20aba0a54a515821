/* The product archive as a byte set in read-only data: a 32-bit 1, a 32-bit length, then the
   archive's bytes, straight from the file the build packed (QV_PAYLOAD_ZIP_FILE). */
#include "symbol.h"

        .section .rdata,"dr"
        .balign 4
        .globl  C_SYMBOL(PayloadArchive)
C_SYMBOL(PayloadArchive):
        .long   1
        .long   payload_end - payload_start
payload_start:
        .incbin QV_PAYLOAD_ZIP_FILE
payload_end:
