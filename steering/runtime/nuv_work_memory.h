// Work-memory pools: bump allocation of model temporaries, rewound after every model call.
#pragma once

#include "nuv_model.h"

// Creation and release (slots 13, 14, 15 of the model-function table).
void NUV_CreateWorkMemory(NUV_WorkMemory* wm, NUV_AllocFn allocate, NUV_ReleaseFn release,
                          void* spare);
void NUV_ResetWorkMemory(NUV_WorkMemory* wm);
void NUV_FreeWorkMemory(NUV_WorkMemory* wm);
void NUV_ResetMemoryPool(NUV_WorkMemory* wm, int32_t type);
void NUV_FreeMemoryPool(NUV_WorkMemory* wm, int32_t type);

// Typed allocations. On a full pool they report "Out of memory (...)" through the current
// instance and fail the running model call; outside a model call they return null.
NUV_int* NUV_AllocIntMemory(NUV_WorkMemory* wm, int32_t n);
NUV_real* NUV_AllocRealMemory(NUV_WorkMemory* wm, int32_t n);
char* NUV_AllocCharMemory(NUV_WorkMemory* wm, int32_t n);                   // n + 1 bytes; slot 16
char** NUV_AllocCharPtrMemory(NUV_WorkMemory* wm, int32_t n);               // 8 n + 1 bytes
void* NUV_TryAllocMemory(NUV_WorkMemory* wm, int32_t type, int32_t bytes);  // null, silently
void* NUV_AllocMemory(NUV_WorkMemory* wm, int32_t type, int32_t bytes);
int32_t NUV_ReportOutOfMemory(void* spare, int32_t type);

// Block chain and marks.
NUV_MemoryBlock* NUV_NewMemoryBlock(NUV_WorkMemory* wm, int32_t type, int32_t size);
void* NUV_AllocMemoryGrowing(NUV_WorkMemory* wm, int32_t type, int32_t bytes, int32_t blockSize);
char* NUV_JoinMemoryBlocks(NUV_WorkMemory* wm, NUV_MemoryBlock* firstBlock);
void NUV_FreeJoinedMemory(NUV_WorkMemory* wm);
void NUV_SaveMemoryMark(NUV_WorkMemory* wm, int32_t type);
void NUV_RestoreMemoryMark(NUV_WorkMemory* wm, int32_t type);
NUV_MemoryBlock* NUV_GetCurrentBlock(NUV_WorkMemory* wm, int32_t type);
NUV_MemoryBlock* NUV_GetFirstBlock(NUV_WorkMemory* wm, int32_t type);
void NUV_SetCurrentBlock(NUV_WorkMemory* wm, int32_t type, NUV_MemoryBlock* block);
void NUV_SetFirstBlock(NUV_WorkMemory* wm, int32_t type, NUV_MemoryBlock* block);
int32_t NUV_InWorkMemory(const void* p, const NUV_WorkMemory* wm, int32_t type);
int32_t NUV_RoundUp(int32_t a, int32_t b);
int32_t NUV_ElementSize(int32_t type);

constexpr int32_t NUV_POOL_BLOCK_BYTES = 0x100000;
