// Global parameters: named real, integer and text values shared by all submodels of a
// model, kept in the GlobalParams record of each system (global_param.h).
//
// The generated model declares each parameter with a default value text
// (DeclareGlobalParam); a master may then set values by name (Set*GlobalParam with
// declare 1); before the submodel parameters are read, EvaluateGlobalParams evaluates
// all numeric parameters in declaration order, then all text parameters in declaration
// order. A numeric value text is an expression that may use the numeric parameters
// evaluated before it and those set from outside; a text value may refer to the text
// parameters declared before it as "${name}" (any case), and a value that is exactly
// such a name stands for that parameter's value. The expression language sees the
// numeric parameters of the current system through the functions below.
//
// Operations without a system argument act on the current system; without one they
// find nothing.
#pragma once

#include "global_param.h"

// Message buffers handed to these functions hold at least this many bytes; longer
// messages are cut.
constexpr int KOR_GP_MESSAGE_SIZE = 2048;

// --- Declaration and evaluation -------------------------------------------------------
// type 1 real, 2 integer, 3 text. A name already declared (in either list) keeps its
// first declaration; any other type does nothing. 1, or 0 with the message
// "Memory error in reading global parameter file\n". Names that begin with
// "zz__HIDDEN_" are declared as given.
int DeclareGlobalParam(GlobalSystem* system, const char* name, const char* valueText, int type,
                       char* message);
int IsNameInList(const char* const* names, int count, const char* name);
// Evaluates parameter index of the numeric list (types 1, 2) or the text list (3). With
// keepSet 1 a value set from outside stays. 1, or 0 with "Unable to evaluate expression
// '%s'\n" (also for text references that never end expanding).
int EvaluateGlobalParam(GlobalSystem* system, int index, int type, int keepSet, char* message);
// 1 when every parameter evaluated. The message holds the messages of the parameters that
// failed (the last parameter's message when none failed).
int EvaluateGlobalParams(GlobalSystem* system, int keepSet, char* message);
// New texts with the "${name}" references to the first count parameters expanded; null
// for a null text and for references that keep expanding (a cycle of values set from
// outside).
char* ExpandGlobalTextValue(const char* text, const char* const* names, const char* const* values,
                            int count, int depth);
char* ExpandGlobalParamReferences(const char* text, const char* const* names,
                                  const char* const* values, int count);

// --- Access ---------------------------------------------------------------------------
const double* GetNumericGlobalParamValues(int* count);
const char* const* GetNumericGlobalParamNames(int* count);
int GetNumericGlobalParamCount();
// 1 when index is below the count and the parameter is evaluated or set from outside.
int IsNumericGlobalParamSet(int index);
const char* const* GetTextGlobalParamValues(int* count);
const char* const* GetTextGlobalParamNames(int* count);
int GetRealGlobalParamByName(const char* name, double* value);
// The expanded value, owned by the record.
int GetTextGlobalParamByName(const char* name, const char** text);
void SetGlobalParamsRead(int flag);
// Evaluates text as an expression over the numeric global parameters: 1 and the value,
// or 0 (a text that does not parse prints "\nUnable to interpret the value for
// expression '%s'.\n").
int EvaluateWithGlobalParams(const char* text, double* value);
// New text: the references to all text parameters expanded; null (after "Unable to
// evaluate expression '%s'\n") when the expansion does not end.
char* ExpandWithGlobalParams(const char* text);

// --- Setting by name ------------------------------------------------------------------
// The value of an existing parameter, marked as set from outside (status 2). An unknown
// name gives 0, or with declare 1 is declared (type 1 or 3, empty value text) and set.
// A name of the other list gives 0.
int SetRealGlobalParam(const char* name, double value, int declare);
int SetIntegerGlobalParam(const char* name, int value, int declare);
int SetTextGlobalParam(const char* name, const char* text, int declare);

// --- Global-parameter files -----------------------------------------------------------
// A master's file (path, and its run suffix or null) to be read before the circuit's.
GlobalParams* DeclareMasterGPsToBeRead(const char* path, const char* suffix);
// Reads the global-parameter file of the circuit (the master's first when pending) and
// declares its parameters, once per run. 1, or -1 after "Error in function
// KorReadGPFile\n%s\n".
int KorReadGPFile(GlobalSystem* system);
// 1 read, -1 not read; record is the system's GlobalParams.
int ReadGlobalParamFile(GlobalSystem* system, GlobalParams* record, int master, char* message);
// End-of-run callback registered by KorReadGPFile: empties the record of the current
// system.
void ResetGlobalParams(int exitCode, int argument);
void ResetGlobalParamsNow();
