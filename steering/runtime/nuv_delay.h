// Delay buffers: the ring of (time, value) samples behind delay(expression, delayTime).
#pragma once

#include "nuv_model.h"

constexpr int32_t NUV_DELAY_MAX_CAPACITY = 0xA0000;

void NUV_AllocDelayBuffers(NUV_DelayBuffer* buffers, int32_t n, const NUV_DelayEntry* table,
                           NUV_AllocFn allocate);
void NUV_ResetDelayBuffers(NUV_DelayBuffer* buffers, int32_t n);
void NUV_FreeDelayBuffers(NUV_DelayBuffer* buffers, int32_t n, NUV_ReleaseFn release);

// The delay operator. Stores the current sample, returns the value at time - delayTime and,
// when distance is given, the distance to the nearest event point of the delayed signal.
double NUV_DelayReal(NUV_DelayBuffer* buffer, double value, double delayTime, double time,
                     const NUV_MessageData* md, double* distance);
int32_t NUV_DelayInt(NUV_DelayBuffer* buffer, int32_t value, double delayTime, double time,
                     const NUV_MessageData* md, double* distance);

// Commits the samples of an accepted step or event.
void NUV_AdvanceDelayBuffers(NUV_DelayBuffer* buffers, int32_t n);

// Lookup steps.
int32_t NUV_DelayNext(const NUV_DelayBuffer* buffer, int32_t i);
void NUV_DelayLocate(NUV_DelayBuffer* buffer, double t, int32_t bounded);
void NUV_DelayFindEvents(NUV_DelayBuffer* buffer);
double NUV_DelayEventDistance(const NUV_DelayBuffer* buffer, double t);
double NUV_DelayInterpolate(const NUV_DelayBuffer* buffer, double t);
