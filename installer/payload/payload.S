/* The product archive as a byte set in read-only data: a 32-bit 1, a 32-bit length, then the
   archive's bytes, straight from the file the build packed (QV_PAYLOAD_ZIP_FILE).
   i686 Windows C symbols carry a leading underscore: this is PayloadArchive in C and C++. */
        .section .rdata,"dr"
        .balign 4
        .globl  _PayloadArchive
_PayloadArchive:
        .long   1
        .long   payload_end - payload_start
payload_start:
        .incbin QV_PAYLOAD_ZIP_FILE
payload_end:
