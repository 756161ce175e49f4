// Small text utilities of the integration layer: results tables, result file names, readers of
// numeric text tables, the root-switch file, event-iteration traces, the progress line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "nuv_model.h"

struct NUV_SolverStatistics;

constexpr int NUV_RESULT_NAME_SIZE = 260;

// Buffer of NUV_RESULT_NAME_SIZE characters; a negative index gives the name without number.
void NUV_ResultFileName(char* buffer, const char* base, int32_t index);
void NUV_WriteResultHeader(FILE* file, const char* base1, const char* base2, const char* base3,
                           int32_t count1, int32_t count2, int32_t count3);
void NUV_WriteVariableHeader(FILE* file, const NUV_OutputEntry* records, int32_t count);
void NUV_WriteResultLine(FILE* file, const double* values1, const double* values2,
                         const double* values3, int32_t count1, int32_t count2, int32_t count3,
                         int32_t decimals1, int32_t decimals2, int32_t decimals3);
void NUV_WriteVariableLine(FILE* file, const NUV_OutputEntry* records, const NUV_SystemData* sd,
                           int32_t count, int32_t timeDecimals, int32_t valueDecimals);
// Writes the counts by falling size and sets them to 0; the result of closing the file, or
// EOF when it could not be created.
int32_t NUV_WriteRootCounts(const char* fileName, int32_t* counts, int32_t n);
int32_t NUV_IndexOfMaximum(const int32_t* values, int32_t n);
int32_t NUV_DecimalPlaces(double x);

// Line readers. *buffer is a malloc'ed line buffer of *length bytes, grown as needed.
int32_t NUV_ReadLine(char** buffer, int32_t* length, FILE* file);
// Values: a new malloc'ed array of the result's count (null for 0).
int32_t NUV_ReadDataLine(char** buffer, int32_t* length, FILE* file, double** values,
                         int32_t* comment);
int32_t NUV_CountDataLines(FILE* file);

void NUV_PrintProgress(clock_t* last, double t, double tEnd, int32_t force);
int32_t NUV_TraceZeroSigns(const double* values, double* oldSigns, int32_t n, FILE* file,
                           uint32_t step);
int32_t NUV_TraceDiscreteValues(const NUV_SystemData* sd, int32_t nInt, int32_t nReal, FILE* file,
                                uint32_t step);
void NUV_ResetStatistics(NUV_SolverStatistics* stats, int32_t nStates);
int32_t NUV_FixedFour();
