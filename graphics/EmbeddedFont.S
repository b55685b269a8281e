// The font file named by VELMORA_EMBEDDED_FONT, as read-only data.
    .section .rodata
    .balign 16
    .globl velmora_embedded_font_begin
    .hidden velmora_embedded_font_begin
velmora_embedded_font_begin:
    .incbin VELMORA_EMBEDDED_FONT
    .globl velmora_embedded_font_end
    .hidden velmora_embedded_font_end
velmora_embedded_font_end:
    .byte 0

    .section .note.GNU-stack,"",@progbits
