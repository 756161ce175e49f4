// Byte image of the whole dynamic state of a steering-unit instance, for saving, restoring and
// serializing FMU states. Values are packed in machine byte order without padding.
//
// Integrator image: magic 0x464D4932 and the format version, the integrator's fields with the
// history vectors that exist for its method and maximum order, the linear-solver block (preceded
// by its byte count) and the model block of the solver instance. The wrapper's FMU image follows
// it with the slave's fields and input vectors, the settings in force (the experiment and the
// settings of value references) and where the model block's parameters lie, and ends in a
// checksum of all bytes before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cv_integrator.h"

struct NUV_SolverInstance;

constexpr uint32_t NUV_IMAGE_MAGIC = 0x464D4932u;
// Version 1 ended with the slave's input vectors; version 2 carries the settings and the place of
// the parameters after them, for an instance that is set up from the image alone.
constexpr int32_t NUV_IMAGE_VERSION = 2;

// Serialization modes.
enum { NUV_SERIAL_WRITE = 0, NUV_SERIAL_READ = 1, NUV_SERIAL_SIZE = 2 };

namespace steering_cv {
// Modes 0 and 1 give the bytes the cursor advanced, mode 2 the byte count. Mode 1 gives -1 for
// a wrong magic, -2 for a wrong version (having read those 8 bytes only) and -3 for a block
// that does not fit this memory. The read trusts the image's lengths: callers that take bytes
// from outside check them first (NUV_CheckFMUstate).
int CVodeSerialize(int mode, void* cvode_mem, char** cursor);
int CVodeWriteState(void* cvode_mem, char** cursor);
int CVodeReadState(void* cvode_mem, char** cursor);
int CVodeStateSize(void* cvode_mem);
}  // namespace steering_cv

// Model block of the solver instance: mode 2 gives the byte count, modes 0 and 1 give 0 (1 from
// a read that found a block not belonging to this instance).
int32_t NUV_SerializeModelState(int32_t mode, NUV_SolverInstance* si, char** cursor);
// The three as the integrator's user serialization hooks (owner = the solver instance).
int NUV_WriteModelStateHook(void* owner, char** cursor);
int NUV_ReadModelStateHook(void* owner, char** cursor);
int NUV_ModelStateSizeHook(void* owner);

// Vector blocks (int32 length, then the values) and dense-matrix blocks.
void NUV_WriteVectorBlock(char** cursor, N_Vector v);
// 0, or 1 (nothing read) when the stored length differs from the vector's.
int32_t NUV_ReadVectorBlock(char** cursor, N_Vector v);
void NUV_WriteDenseBlock(char** cursor, steering_cv::DenseMat a);
int32_t NUV_ReadDenseBlock(char** cursor, steering_cv::DenseMat a);

// 64-bit FNV-1a checksum of a byte range.
uint64_t NUV_ImageChecksum(const char* bytes, size_t size);
