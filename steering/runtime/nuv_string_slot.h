// String slots: the text of a String variable kept in pool storage with a per-slot capacity.
// The pre-value bookkeeping keeps discrete strings with it, in the persistent pool set.
#pragma once

#include "nuv_model.h"

// The slot receives the characters of t. A slot without a text takes text k of the caller's
// array; a text that does not fit the slot's capacity (or its current length, without
// capacities) is copied into new storage from the character pool, and capacity k grows to it.
// A null t leaves the slot as it is; an empty t empties it.
void SetStringSlot(NUV_WorkMemory* wm, char** slot, const char* t, char** texts,
                   uint64_t* capacities, int32_t k);
