// Where each state and discrete state of the powertrain model lives in the variable array,
// in state-vector order, as the model's state pairing gives it.
#pragma once

#include <array>

constexpr std::array<int, 63> kStateHome = {
    12,  13,  129, 137, 143,  172,  187,  222,  267,  275,  293,  294,  304,  366,  367, 418,
    433, 434, 435, 436, 588,  589,  590,  591,  605,  619,  695,  696,  697,  698,  749, 750,
    751, 752, 808, 809, 810,  811,  849,  850,  851,  852,  890,  891,  892,  893,  931, 932,
    933, 934, 975, 999, 1023, 1047, 1104, 1109, 1114, 1119, 1124, 1149, 1153, 1159, 1164};
constexpr std::array<int, 5> kDiscreteHome = {128, 136, 142, 171, 186};
