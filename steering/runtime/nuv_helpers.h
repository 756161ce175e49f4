// Numeric, trace and visualization helpers called by the generated equations.
#pragma once

#include "nuv_model.h"

double NUV_MaxReal(double a, double b);
double NUV_MinReal(double a, double b);
int32_t NUV_MaxInt(int32_t a, int32_t b);
int32_t NUV_MinInt(int32_t a, int32_t b);
double NUV_SignReal(double x);
double NUV_IntPower(double x, int32_t n);
double NUV_Power(double a, double b);
double NUV_DotProduct(const double* a, const double* b, uint32_t n);
int32_t NUV_IsFinite(double x);
void NUV_SwapReals(double* a, double* b);
void NUV_GatherRange(double* const* refs, double* values, int32_t from, int32_t to);
void NUV_ScatterRange(const double* values, double* const* refs, int32_t from, int32_t to);
void NUV_CopyRefsRange(double* const* srcRefs, double* const* dstRefs, int32_t from, int32_t to);

// Start time last set by the wrapper for the current instance (nuv_messages.h).
void NUV_SetStartTime(double t);
double NUV_GetStartTime();

int32_t NUV_ConstantTrue();
int32_t NUV_GetInitialFlag(const NUV_MessageData* md);
// Returns the step flag; when it is set, the terminate-requested flag that follows it becomes 1.
int32_t NUV_LatchModeFlag(NUV_MessageData* md);

double NUV_PackMaterial(double r, double g, double b, double specular);
double NUV_ShapeType(const char* name);

// Writes one line as an information report (shown during the output pass):
// text1 " " text2 "s: " text3, then the count texts that follow formatMode (a 16-bit value
// passed as the first variable argument). With formatMode set, the first of the texts is a
// format whose "%<digit>" placeholders select the texts after it. Always 1.
int32_t NUV_Trace(int32_t enabled, NUV_MessageData* md, const char* text1, const char* text2,
                  const char* text3, int32_t count, ...);
