// Non-finite constants of Ostrand, built from their IEEE 754 bit patterns when the library is
// compiled: constants that no instance writes.
#pragma once

struct BlockNonFiniteConstants {
  double nan;
  float nanF;
  double infinity;
  float infinityF;
  double minusInfinity;
  float minusInfinityF;
};

extern const BlockNonFiniteConstants BlockNonFinite;

double MakeInfinity();
float MakeInfinityF();
double MakeMinusInfinity();
float MakeMinusInfinityF();
double MakeNaN();
float MakeNaNF();

int IsInfinite(double value);
int IsInfiniteF(float value);
int IsNotANumber(double value);
int IsNotANumberF(float value);
