// The store of flow-rate-against-pressure-drop descriptions of restrictions: a table (file or
// registered table) or an expression, set up once at initialisation and evaluated by index at
// every model evaluation. Before a table becomes a spline it is given zero flow at zero
// pressure drop; a symmetric orifice is mirrored to negative pressure drops and the table of
// the second direction of a two-table orifice is reversed.
//
//     int warning = 0;
//     int h = SetUpFlowdPTable("orifice.txt", &lpm, &kind, &direction, &rho, names, &one,
//                              units, &linear, &disc, &warning);   // -1: refused
//     double args[] = {dp}, flow;
//     get_flow_from_table_(&h, &lpm, &rho, args, &flow);
//
// Settings: flow-unit flag 1 means litres per minute, turned into a mass flow by the density
// (of the set-up for tables, of the evaluation for expressions). Orifice kinds: 1 symmetric,
// 2 unchanged (the only kind for expressions), 3 two tables (direction -1: the reverse one).
// Spline kinds: 1 cubic, 2 linear. Warning level (output): 0, 1 a zero point was added, 2
// refused for a non-zero flow at zero pressure drop.
//
// Evaluation arguments: pressure-drop family (dp, second variable); opening family
// (opening, dp, temperature). An expression receives them in the order of its names.
#pragma once

#include <cstdint>

struct FlowdPTableEntry {
  int32_t handle;         // expression, or n-dimensional, multiple or multiple 3-D spline
  int32_t isTable;        // 0 expression, 1 table
  int32_t format;         // table format code; -1 for an expression
  int32_t discontinuity;  // handed to the multiple-spline evaluators
};

struct FlowdPTableStore {
  FlowdPTableEntry* entries;
  int32_t count;
  int32_t capacity;  // grows by 10
};
FlowdPTableStore* GetFlowdPTableStore();

// Flow over the pressure drop (and one more variable). bcKinds, extModes and bcValues are
// handed to the spline constructors.
int SetUpFlowdPTable2(const char* text, const int* flowUnit, const int* orificeKind,
                      const int* direction, const double* density, char** names,
                      const int* nameCount, const int* splineKind, const int* bcKinds,
                      const int* extModes, const double* bcValues, const int* disc,
                      const char* const* units, int* warning);
// The same with the default spline settings (bcKinds 1, extModes 1, bcValues 0).
int SetUpFlowdPTable(const char* text, const int* flowUnit, const int* orificeKind,
                     const int* direction, const double* density, char** names,
                     const int* nameCount, const char* const* units, const int* splineKind,
                     const int* disc, int* warning);
// Flow over an opening and the pressure drop (and the temperature).
int SetUpFlowXdPTable(const char* text, const int* flowUnit, const int* orificeKind,
                      const double* density, char** names, const int* nameCount,
                      const int* splineKind, const int* bcKinds, const int* extModes,
                      const double* bcValues, const int* disc, const char* const* units,
                      int* warning);
void get_flow_from_table_(const int* index, const int* flowUnit, const double* density,
                          const double* args, double* result);
// End-of-run release of the store.
void FreeFlowdPTables(int exitCode, int argument);
