// The entry of the trap layer's SIGFPE handler on x86-64. It counts itself among the handlers
// running (the library is not unmapped while one runs) and asks the trap layer what to do with
// the signal. When the answer is a handler of the host's, the entry jumps to it with the
// kernel's arguments and the kernel's frame as it found them: the host's handler returns
// straight to the kernel, so that the unit may be unloaded while it runs, and it may leave by
// a jump of its own.
#if defined(__x86_64__)
        .text
        .p2align 4
        .globl nuv_fptraps_handler
        .hidden nuv_fptraps_handler
        .type nuv_fptraps_handler, @function
nuv_fptraps_handler:
        .cfi_startproc
        lock incl nuv_fptraps_handlers_running(%rip)
        pushq %rdi
        .cfi_adjust_cfa_offset 8
        pushq %rsi
        .cfi_adjust_cfa_offset 8
        pushq %rdx
        .cfi_adjust_cfa_offset 8
        call nuv_fptraps_on_sigfpe
        popq %rdx
        .cfi_adjust_cfa_offset -8
        popq %rsi
        .cfi_adjust_cfa_offset -8
        popq %rdi
        .cfi_adjust_cfa_offset -8
        lock decl nuv_fptraps_handlers_running(%rip)
        testq %rax, %rax
        jz 1f
        jmpq *%rax
1:
        ret
        .cfi_endproc
        .size nuv_fptraps_handler, .-nuv_fptraps_handler
#endif
        .section .note.GNU-stack,"",@progbits
