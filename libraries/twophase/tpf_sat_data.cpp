// The built-in saturation tables of the two-phase library, one per equation-of-state kind
// and table number: rows of (T, bubble p, dew p, liquid v, vapour v) in K, Pa and m3/kg, with
// the critical point returned beside them (Tc in K, pc in kPa, rhoc in mol/L). The rows are
// made by tools/tpf_satgen from the library's own equations and, for the blends, published
// bubble- and dew-point data (data/README.md).
#include "tpf_helmholtz.h"

namespace {

// One saturation table with its critical point. The struct owns nothing: it refers to one of the
// constant arrays below, which live as long as the program, so a Table can be copied or returned
// by reference freely. Instances are filled by position in braces, so the order of the fields has
// to match the order of values in the four lists further down.
struct Table {
  // Pointer to the first row, where a row is five doubles, so rows + 1 steps over 40 bytes with
  // the usual 8-byte double. Lookup flattens this to a plain double pointer before giving it out.
  const double (*rows)[5];
  // Number of rows, not of doubles; the flat data behind rows holds 5 * count values, and the last
  // valid flat index is 5 * count - 1.
  int count;
  // These do not share units with the rows. To compare pc with the pressure columns multiply by
  // 1000: 3395.8 kPa is 3395800 Pa. Comparing rhoc with the volume columns needs the molar mass:
  // for N2, 11.1839 mol/L times 28.0134 g/mol is about 313.3 kg/m3, or a critical volume near
  // 0.00319 m3/kg.
  double Tc, pc, rhoc;
};

// The .tbl text is pasted between the braces, so it has to be a comma-separated initialiser with
// five numbers to a row, in the column order T, bubble p, dew p, liquid v, vapour v. The first
// bound is left open, so rows can be added or removed in the .tbl without touching this source. A
// braced row with fewer than five numbers still compiles and gets zeros at its end, so a short row
// is not reported. The two-digit suffix equals the array's position in k_mbwr.
const double k_mbwr_00[][5] = {
#include "data/saturation/mbwr_00.tbl"
};
const double k_mbwr_01[][5] = {
#include "data/saturation/mbwr_01.tbl"
};
const double k_mbwr_02[][5] = {
#include "data/saturation/mbwr_02.tbl"
};
// Table 03 goes with the R134A entry of k_mbwr. Its critical values agree with those of
// k_helmholtz entry 5 to better than 1e-7 (374.1789999982298 against 374.179) but are not equal,
// so a test with == between the two kinds would fail.
const double k_mbwr_03[][5] = {
#include "data/saturation/mbwr_03.tbl"
};
const double k_mbwr_04[][5] = {
#include "data/saturation/mbwr_04.tbl"
};
const double k_mbwr_05[][5] = {
#include "data/saturation/mbwr_05.tbl"
};
const double k_mbwr_06[][5] = {
#include "data/saturation/mbwr_06.tbl"
};
const double k_mbwr_07[][5] = {
#include "data/saturation/mbwr_07.tbl"
};
const double k_mbwr_08[][5] = {
#include "data/saturation/mbwr_08.tbl"
};
const double k_mbwr_09[][5] = {
#include "data/saturation/mbwr_09.tbl"
};
const double k_mbwr_10[][5] = {
#include "data/saturation/mbwr_10.tbl"
};
const double k_mbwr_11[][5] = {
#include "data/saturation/mbwr_11.tbl"
};
const double k_mbwr_12[][5] = {
#include "data/saturation/mbwr_12.tbl"
};
// The last MBWR array. A new one needs three things together: its .tbl file, an array here and an
// entry at the end of k_mbwr; the accepted range of numbers then grows by itself, because Lookup
// takes it from the list's length.
const double k_mbwr_13[][5] = {
#include "data/saturation/mbwr_13.tbl"
};

// The Helmholtz arrays run from 00 to 46. Their numbering is separate from that of the other
// kinds, so the same number can mean another substance: 4 is CO2 in k_mbwr, R134A in k_helmholtz
// and O2 in k_peng_robinson.
const double k_helmholtz_00[][5] = {
#include "data/saturation/helmholtz_00.tbl"
};
const double k_helmholtz_01[][5] = {
#include "data/saturation/helmholtz_01.tbl"
};
const double k_helmholtz_02[][5] = {
#include "data/saturation/helmholtz_02.tbl"
};
const double k_helmholtz_03[][5] = {
#include "data/saturation/helmholtz_03.tbl"
};
const double k_helmholtz_04[][5] = {
#include "data/saturation/helmholtz_04.tbl"
};
const double k_helmholtz_05[][5] = {
#include "data/saturation/helmholtz_05.tbl"
};
// Tables 06 and 07 are both CO2, with critical temperatures of 304.1282 and 304.21 K. Between
// those two temperatures one table's fluid is already supercritical while the other's is not, so
// rows and critical point must be taken from the same number.
const double k_helmholtz_06[][5] = {
#include "data/saturation/helmholtz_06.tbl"
};
const double k_helmholtz_07[][5] = {
#include "data/saturation/helmholtz_07.tbl"
};
const double k_helmholtz_08[][5] = {
#include "data/saturation/helmholtz_08.tbl"
};
const double k_helmholtz_09[][5] = {
#include "data/saturation/helmholtz_09.tbl"
};
const double k_helmholtz_10[][5] = {
#include "data/saturation/helmholtz_10.tbl"
};
const double k_helmholtz_11[][5] = {
#include "data/saturation/helmholtz_11.tbl"
};
// N2 has tables 12, 13 and 45 in this kind. Entries 12 and 45 list the same critical point, yet
// each refers to its own array, so a change to one .tbl does not reach the other.
const double k_helmholtz_12[][5] = {
#include "data/saturation/helmholtz_12.tbl"
};
const double k_helmholtz_13[][5] = {
#include "data/saturation/helmholtz_13.tbl"
};
const double k_helmholtz_14[][5] = {
#include "data/saturation/helmholtz_14.tbl"
};
const double k_helmholtz_15[][5] = {
#include "data/saturation/helmholtz_15.tbl"
};
const double k_helmholtz_16[][5] = {
#include "data/saturation/helmholtz_16.tbl"
};
const double k_helmholtz_17[][5] = {
#include "data/saturation/helmholtz_17.tbl"
};
const double k_helmholtz_18[][5] = {
#include "data/saturation/helmholtz_18.tbl"
};
const double k_helmholtz_19[][5] = {
#include "data/saturation/helmholtz_19.tbl"
};
const double k_helmholtz_20[][5] = {
#include "data/saturation/helmholtz_20.tbl"
};
const double k_helmholtz_21[][5] = {
#include "data/saturation/helmholtz_21.tbl"
};
const double k_helmholtz_22[][5] = {
#include "data/saturation/helmholtz_22.tbl"
};
const double k_helmholtz_23[][5] = {
#include "data/saturation/helmholtz_23.tbl"
};
const double k_helmholtz_24[][5] = {
#include "data/saturation/helmholtz_24.tbl"
};
// Tables 25 and 26 are both C3H8, with critical densities of 4.9551406693 and 5 mol/L.
const double k_helmholtz_25[][5] = {
#include "data/saturation/helmholtz_25.tbl"
};
const double k_helmholtz_26[][5] = {
#include "data/saturation/helmholtz_26.tbl"
};
const double k_helmholtz_27[][5] = {
#include "data/saturation/helmholtz_27.tbl"
};
const double k_helmholtz_28[][5] = {
#include "data/saturation/helmholtz_28.tbl"
};
const double k_helmholtz_29[][5] = {
#include "data/saturation/helmholtz_29.tbl"
};
const double k_helmholtz_30[][5] = {
#include "data/saturation/helmholtz_30.tbl"
};
const double k_helmholtz_31[][5] = {
#include "data/saturation/helmholtz_31.tbl"
};
const double k_helmholtz_32[][5] = {
#include "data/saturation/helmholtz_32.tbl"
};
const double k_helmholtz_33[][5] = {
#include "data/saturation/helmholtz_33.tbl"
};
const double k_helmholtz_34[][5] = {
#include "data/saturation/helmholtz_34.tbl"
};
const double k_helmholtz_35[][5] = {
#include "data/saturation/helmholtz_35.tbl"
};
const double k_helmholtz_36[][5] = {
#include "data/saturation/helmholtz_36.tbl"
};
const double k_helmholtz_37[][5] = {
#include "data/saturation/helmholtz_37.tbl"
};
// The H2O2 table. Its critical temperature is the same as in k_peng_robinson entry 12, while the
// pressure (16201.745194 against 16168 kPa) and the density are not, so critical data cannot be
// carried over from one kind to another.
const double k_helmholtz_38[][5] = {
#include "data/saturation/helmholtz_38.tbl"
};
const double k_helmholtz_39[][5] = {
#include "data/saturation/helmholtz_39.tbl"
};
const double k_helmholtz_40[][5] = {
#include "data/saturation/helmholtz_40.tbl"
};
const double k_helmholtz_41[][5] = {
#include "data/saturation/helmholtz_41.tbl"
};
const double k_helmholtz_42[][5] = {
#include "data/saturation/helmholtz_42.tbl"
};
const double k_helmholtz_43[][5] = {
#include "data/saturation/helmholtz_43.tbl"
};
const double k_helmholtz_44[][5] = {
#include "data/saturation/helmholtz_44.tbl"
};
const double k_helmholtz_45[][5] = {
#include "data/saturation/helmholtz_45.tbl"
};
// The last Helmholtz array, matching the last entry of k_helmholtz. Inserting an array in the
// middle would shift the numbers after it, so new tables belong after this one.
const double k_helmholtz_46[][5] = {
#include "data/saturation/helmholtz_46.tbl"
};

// Peng-Robinson arrays 00 to 12, numbered on their own again: N2 is 06 here, 07 in k_mbwr and 12
// in k_helmholtz.
const double k_peng_robinson_00[][5] = {
#include "data/saturation/peng_robinson_00.tbl"
};
const double k_peng_robinson_01[][5] = {
#include "data/saturation/peng_robinson_01.tbl"
};
const double k_peng_robinson_02[][5] = {
#include "data/saturation/peng_robinson_02.tbl"
};
const double k_peng_robinson_03[][5] = {
#include "data/saturation/peng_robinson_03.tbl"
};
const double k_peng_robinson_04[][5] = {
#include "data/saturation/peng_robinson_04.tbl"
};
const double k_peng_robinson_05[][5] = {
#include "data/saturation/peng_robinson_05.tbl"
};
const double k_peng_robinson_06[][5] = {
#include "data/saturation/peng_robinson_06.tbl"
};
const double k_peng_robinson_07[][5] = {
#include "data/saturation/peng_robinson_07.tbl"
};
const double k_peng_robinson_08[][5] = {
#include "data/saturation/peng_robinson_08.tbl"
};
const double k_peng_robinson_09[][5] = {
#include "data/saturation/peng_robinson_09.tbl"
};
const double k_peng_robinson_10[][5] = {
#include "data/saturation/peng_robinson_10.tbl"
};
const double k_peng_robinson_11[][5] = {
#include "data/saturation/peng_robinson_11.tbl"
};
const double k_peng_robinson_12[][5] = {
#include "data/saturation/peng_robinson_12.tbl"
};

// Blends. At one temperature a blend can start to boil at a higher pressure than the one at which
// its vapour starts to condense, which is why a row has separate bubble and dew pressures; for a
// pure fluid the two coincide.
const double k_mixture_00[][5] = {
#include "data/saturation/mixture_00.tbl"
};
const double k_mixture_01[][5] = {
#include "data/saturation/mixture_01.tbl"
};
const double k_mixture_02[][5] = {
#include "data/saturation/mixture_02.tbl"
};
const double k_mixture_03[][5] = {
#include "data/saturation/mixture_03.tbl"
};

// The position in this list is the table number callers pass, so entries must not be reordered or
// removed. Each entry names its array three times, once for the pointer and twice for the count;
// if the names differ, the code still compiles but pairs the rows with another table's length. The
// count is the size of the whole array over the size of one row, for example 4000 bytes / 40 bytes
// = 100 rows. The trailing names are comments only and nothing reads them.
const Table k_mbwr[] = {
    {k_mbwr_00, int(sizeof k_mbwr_00 / sizeof k_mbwr_00[0]), 32.93800146213577, 1283.7877975132933,
     15.556000540334209},  // PH2
    {k_mbwr_01, int(sizeof k_mbwr_01 / sizeof k_mbwr_01[0]), 32.924215, 1281.141806,
     15.48069},  // H2
    {k_mbwr_02, int(sizeof k_mbwr_02 / sizeof k_mbwr_02[0]), 5.20141292970155, 227.45959521148427,
     17.398963952202628},  // HE
    {k_mbwr_03, int(sizeof k_mbwr_03 / sizeof k_mbwr_03[0]), 374.1789999982298, 4055.999999953293,
     5.030799999963325},                                                                    // R134A
    {k_mbwr_04, int(sizeof k_mbwr_04 / sizeof k_mbwr_04[0]), 304.21, 7384.32499963, 10.6},  // CO2
    {k_mbwr_05, int(sizeof k_mbwr_05 / sizeof k_mbwr_05[0]), 154.5830187667923, 5042.617749985117,
     13.629108096845775},  // O2
    {k_mbwr_06, int(sizeof k_mbwr_06 / sizeof k_mbwr_06[0]), 190.530000054327, 4597.970002131683,
     10.149999987902701},  // CH4
    {k_mbwr_07, int(sizeof k_mbwr_07 / sizeof k_mbwr_07[0]), 126.20000942729655, 3399.959952700733,
     11.209995899814132},                                                                 // N2
    {k_mbwr_08, int(sizeof k_mbwr_08 / sizeof k_mbwr_08[0]), 456.831, 3661.8, 3.596417},  // R123
    {k_mbwr_09, int(sizeof k_mbwr_09 / sizeof k_mbwr_09[0]), 386.41100000027456, 4516.750000116179,
     5.571450000765443},                                                            // R152A
    {k_mbwr_10, int(sizeof k_mbwr_10 / sizeof k_mbwr_10[0]), 398.07, 3200, 3.626},  // R236FA
    {k_mbwr_11, int(sizeof k_mbwr_11 / sizeof k_mbwr_11[0]), 369.8500005255364, 4247.660022980969,
     5.000000014662354},  // C3H8
    {k_mbwr_12, int(sizeof k_mbwr_12 / sizeof k_mbwr_12[0]), 407.85, 3639.9999947822316,
     3.86},                                                                        // C4H10
    {k_mbwr_13, int(sizeof k_mbwr_13 / sizeof k_mbwr_13[0]), 289.74, 5924.4, 11},  // XE
};

// Same layout and same position rule as k_mbwr. Blends occur here too, such as R407C at 33 and
// R410A at 34, so a blend is not always to be found in k_mixture alone.
const Table k_helmholtz[] = {
    {k_helmholtz_00, int(sizeof k_helmholtz_00 / sizeof k_helmholtz_00[0]), 32.938, 1283.77,
     15.6173762},  // PH2
    {k_helmholtz_01, int(sizeof k_helmholtz_01 / sizeof k_helmholtz_01[0]), 33.19, 1315,
     15.6173762},  // H2
    {k_helmholtz_02, int(sizeof k_helmholtz_02 / sizeof k_helmholtz_02[0]), 5.1953, 227.46,
     17.399},  // HE
    {k_helmholtz_03, int(sizeof k_helmholtz_03 / sizeof k_helmholtz_03[0]), 374.21, 4059.28,
     5.017053},  // R134A
    {k_helmholtz_04, int(sizeof k_helmholtz_04 / sizeof k_helmholtz_04[0]), 374.18, 4056.3,
     4.9788302},  // R134A
    {k_helmholtz_05, int(sizeof k_helmholtz_05 / sizeof k_helmholtz_05[0]), 374.179, 4056,
     5.0308},  // R134A
    {k_helmholtz_06, int(sizeof k_helmholtz_06 / sizeof k_helmholtz_06[0]), 304.1282, 7377.3,
     10.624858},  // CO2
    {k_helmholtz_07, int(sizeof k_helmholtz_07 / sizeof k_helmholtz_07[0]), 304.21, 7384.325,
     10.6},  // CO2
    {k_helmholtz_08, int(sizeof k_helmholtz_08 / sizeof k_helmholtz_08[0]), 154.581, 5043,
     13.63},  // O2
    {k_helmholtz_09, int(sizeof k_helmholtz_09 / sizeof k_helmholtz_09[0]), 190.53, 4597.97,
     10.15},  // CH4
    {k_helmholtz_10, int(sizeof k_helmholtz_10 / sizeof k_helmholtz_10[0]), 405.4, 11333,
     13.2117771543124},  // NH3
    {k_helmholtz_11, int(sizeof k_helmholtz_11 / sizeof k_helmholtz_11[0]), 647.096, 22064,
     17.87371609},  // H2O
    {k_helmholtz_12, int(sizeof k_helmholtz_12 / sizeof k_helmholtz_12[0]), 126.192, 3395.8,
     11.1839},  // N2
    {k_helmholtz_13, int(sizeof k_helmholtz_13 / sizeof k_helmholtz_13[0]), 126.26, 3399.08,
     13.3630620956},  // N2
    {k_helmholtz_14, int(sizeof k_helmholtz_14 / sizeof k_helmholtz_14[0]), 513.9, 6154.4,
     5.991},  // C2H6O
    {k_helmholtz_15, int(sizeof k_helmholtz_15 / sizeof k_helmholtz_15[0]), 282.35, 5042,
     7.6367006},  // C2H4
    {k_helmholtz_16, int(sizeof k_helmholtz_16 / sizeof k_helmholtz_16[0]), 369.28, 4988.5,
     6.013716},  // R22
    {k_helmholtz_17, int(sizeof k_helmholtz_17 / sizeof k_helmholtz_17[0]), 351.255, 5782,
     8.1500846},  // R32
    {k_helmholtz_18, int(sizeof k_helmholtz_18 / sizeof k_helmholtz_18[0]), 456.831, 3661.8,
     3.596417},  // R123
    {k_helmholtz_19, int(sizeof k_helmholtz_19 / sizeof k_helmholtz_19[0]), 339.165, 3629,
     4.7324657},  // R125
    {k_helmholtz_20, int(sizeof k_helmholtz_20 / sizeof k_helmholtz_20[0]), 345.857, 3761,
     5.12845},  // R143A
    {k_helmholtz_21, int(sizeof k_helmholtz_21 / sizeof k_helmholtz_21[0]), 386.411, 4516.75,
     5.57145},  // R152A
    {k_helmholtz_22, int(sizeof k_helmholtz_22 / sizeof k_helmholtz_22[0]), 412.44, 3501.98,
     3.70302},  // R236EA
    {k_helmholtz_23, int(sizeof k_helmholtz_23 / sizeof k_helmholtz_23[0]), 398.07, 3200,
     3.626},  // R236FA
    {k_helmholtz_24, int(sizeof k_helmholtz_24 / sizeof k_helmholtz_24[0]), 427.16, 3651,
     3.85},  // R245FA
    {k_helmholtz_25, int(sizeof k_helmholtz_25 / sizeof k_helmholtz_25[0]), 369.825, 4247.09,
     4.9551406693},  // C3H8
    {k_helmholtz_26, int(sizeof k_helmholtz_26 / sizeof k_helmholtz_26[0]), 369.85, 4247.66,
     5},  // C3H8
    {k_helmholtz_27, int(sizeof k_helmholtz_27 / sizeof k_helmholtz_27[0]), 407.85, 3640,
     3.86},  // C4H10
    {k_helmholtz_28, int(sizeof k_helmholtz_28 / sizeof k_helmholtz_28[0]), 540.13, 2736,
     2.315323},  // C7H16
    {k_helmholtz_29, int(sizeof k_helmholtz_29 / sizeof k_helmholtz_29[0]), 544, 2572,
     2.12},  // C8H18
    {k_helmholtz_30, int(sizeof k_helmholtz_30 / sizeof k_helmholtz_30[0]), 658.1, 1817,
     1.33},  // C12H26
    {k_helmholtz_31, int(sizeof k_helmholtz_31 / sizeof k_helmholtz_31[0]), 367.85, 3382,
     4.191438242},  // R1234YF
    {k_helmholtz_32, int(sizeof k_helmholtz_32 / sizeof k_helmholtz_32[0]), 345.857, 3761,
     5.12845},  // R404A
    {k_helmholtz_33, int(sizeof k_helmholtz_33 / sizeof k_helmholtz_33[0]), 359.345, 4631.7,
     5.26},  // R407C
    {k_helmholtz_34, int(sizeof k_helmholtz_34 / sizeof k_helmholtz_34[0]), 344.494, 4901.2,
     6.324},  // R410A
    {k_helmholtz_35, int(sizeof k_helmholtz_35 / sizeof k_helmholtz_35[0]), 343.765, 3704.9,
     4.964},  // R507A
    {k_helmholtz_36, int(sizeof k_helmholtz_36 / sizeof k_helmholtz_36[0]), 289.74, 5821,
     11},  // XE
    {k_helmholtz_37, int(sizeof k_helmholtz_37 / sizeof k_helmholtz_37[0]), 382.513, 3634.9,
     4.29},  // R1234ZE
    {k_helmholtz_38, int(sizeof k_helmholtz_38 / sizeof k_helmholtz_38[0]), 727.983243473,
     16201.745194, 13.6184747145},  // H2O2
    {k_helmholtz_39, int(sizeof k_helmholtz_39 / sizeof k_helmholtz_39[0]), 438.75, 3572.6,
     3.67},  // R1233ZD
    {k_helmholtz_40, int(sizeof k_helmholtz_40 / sizeof k_helmholtz_40[0]), 441.81, 1869,
     1.92},  // NOVEC649
    {k_helmholtz_41, int(sizeof k_helmholtz_41 / sizeof k_helmholtz_41[0]), 339.165, 3629,
     4.7324657},  // R125
    {k_helmholtz_42, int(sizeof k_helmholtz_42 / sizeof k_helmholtz_42[0]), 511.72, 4571.2,
     3.82},  // C5H10
    {k_helmholtz_43, int(sizeof k_helmholtz_43 / sizeof k_helmholtz_43[0]), 367.85, 3382,
     4.17},  // R1234YF
    {k_helmholtz_44, int(sizeof k_helmholtz_44 / sizeof k_helmholtz_44[0]), 412.44, 3420,
     3.71616644},  // R236EA
    {k_helmholtz_45, int(sizeof k_helmholtz_45 / sizeof k_helmholtz_45[0]), 126.192, 3395.8,
     11.1839},  // N2
    {k_helmholtz_46, int(sizeof k_helmholtz_46 / sizeof k_helmholtz_46[0]), 209.48, 5525,
     10.85},  // KR
};

const Table k_peng_robinson[] = {
    {k_peng_robinson_00, int(sizeof k_peng_robinson_00 / sizeof k_peng_robinson_00[0]), 340.15,
     3972, 4.9788302},  // R13B1
    {k_peng_robinson_01, int(sizeof k_peng_robinson_01 / sizeof k_peng_robinson_01[0]), 33.19, 1315,
     14.94},  // H2
    {k_peng_robinson_02, int(sizeof k_peng_robinson_02 / sizeof k_peng_robinson_02[0]), 5.1953,
     227.61, 15.55954},  // HE
    {k_peng_robinson_03, int(sizeof k_peng_robinson_03 / sizeof k_peng_robinson_03[0]), 374.21,
     4059.28, 5.017053},  // R134A
    {k_peng_robinson_04, int(sizeof k_peng_robinson_04 / sizeof k_peng_robinson_04[0]), 154.581,
     5043, 13.63},  // O2
    {k_peng_robinson_05, int(sizeof k_peng_robinson_05 / sizeof k_peng_robinson_05[0]), 647.096,
     22064, 14.18212762},  // H2O
    {k_peng_robinson_06, int(sizeof k_peng_robinson_06 / sizeof k_peng_robinson_06[0]), 126.192,
     3395.8, 11.1839},  // N2
    {k_peng_robinson_07, int(sizeof k_peng_robinson_07 / sizeof k_peng_robinson_07[0]), 513.9, 6148,
     4.777652553},  // C2H6O
    {k_peng_robinson_08, int(sizeof k_peng_robinson_08 / sizeof k_peng_robinson_08[0]), 351.255,
     5782, 6.691104106},  // R32
    {k_peng_robinson_09, int(sizeof k_peng_robinson_09 / sizeof k_peng_robinson_09[0]), 339.173,
     3617.7, 4.130032},  // R125
    {k_peng_robinson_10, int(sizeof k_peng_robinson_10 / sizeof k_peng_robinson_10[0]), 543.8, 2560,
     2.22},  // C8H18
    {k_peng_robinson_11, int(sizeof k_peng_robinson_11 / sizeof k_peng_robinson_11[0]), 658.1, 1817,
     1.080519},  // C12H26
    {k_peng_robinson_12, int(sizeof k_peng_robinson_12 / sizeof k_peng_robinson_12[0]),
     727.983243473, 16168, 8.715792027},  // H2O2
};

// R410A and R407C also have Helmholtz tables, with slightly different critical points: 344.49 K
// here against 344.494 K for R410A, and 359.29 K against 359.345 K for R407C.
const Table k_mixture[] = {
    {k_mixture_00, int(sizeof k_mixture_00 / sizeof k_mixture_00[0]), 344.49, 4901.2,
     6.325237719},  // R410A
    {k_mixture_01, int(sizeof k_mixture_01 / sizeof k_mixture_01[0]), 359.29, 4639.4,
     6.325237719},  // R407C
    {k_mixture_02, int(sizeof k_mixture_02 / sizeof k_mixture_02[0]), 374.5967, 4237.6,
     4.726380532},  // MIX39
    {k_mixture_03, int(sizeof k_mixture_03 / sizeof k_mixture_03[0]), 378.2, 4593.05,
     4.555722443},  // MIX40
};

// N is deduced from the array passed in, so the range check follows each list's length with no
// separate constant to maintain. This works only while the lists are passed as arrays; a plain
// pointer would not match the parameter. The results are pointers into constant data and plain
// copies, and nothing is kept between calls.
template <int N>
int Lookup(const Table (&tables)[N], const int* n, int* count, const double** rows, double* Tc,
           double* pc, double* rhoc) {
  // Valid numbers are 0 to N - 1. With the 14 entries of k_mbwr, 13 is accepted, while 14 and -1
  // are refused.
  if (*n < 0 || *n >= N) {
    *count = 0;
    // On refusal only count has been written; rows and the critical values keep whatever the
    // caller had in them, so the return value or a count of 0 must be checked before they are
    // used.
    return 2;
  }
  // A reference, so no row is copied. The caller receives a flat view of the constant array, which
  // it must neither free nor write to: column j of row i is at 5 * i + j, so the dew pressure of
  // row 2 is element 12.
  const Table& t = tables[*n];
  *count = t.count;
  *rows = &t.rows[0][0];
  *Tc = t.Tc;
  *pc = t.pc;
  *rhoc = t.rhoc;
  // Zero means that all five outputs have been set.
  return 0;
}

}  // namespace

// Accepts table numbers 0 to 13. The number is passed by address like the outputs, and it is
// dereferenced at once, so it must point to a valid int.
int mbwr_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                   double* rhoc) {
  return Lookup(k_mbwr, n, count, rows, Tc, pc, rhoc);
}

// Accepts table numbers 0 to 46.
int helmholtz_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                        double* rhoc) {
  return Lookup(k_helmholtz, n, count, rows, Tc, pc, rhoc);
}

// Accepts table numbers 0 to 12.
int peng_robinson_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                            double* rhoc) {
  return Lookup(k_peng_robinson, n, count, rows, Tc, pc, rhoc);
}

// Serves the k_mixture list, numbers 0 to 3, with the same results and return codes as the other
// three.
int cpexp_mix_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                        double* rhoc) {
  return Lookup(k_mixture, n, count, rows, Tc, pc, rhoc);
}
