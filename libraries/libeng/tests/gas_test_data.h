// Gas data files of the tests: the air, C8H18 fuel and burned-gas sets that the powertrain
// unit compiles in (constant, linear, PN and Janaf models; sources in data/README.md), and
// their registration in memory under the names the unit gives them.
#pragma once

#include <string>
#include <vector>

#include "engine_gas.h"
#include "table.h"

struct GasFile {
  std::string name;
  std::vector<double> values;
};

// In the order air, fuel, burned gas for each gas properties mode 1 to 4.
inline const std::vector<GasFile>& PowertrainGasFiles() {
  static const std::string kor = "$KOR/libeng/data/Data_gas_v2/Group_C8H18/";
  static const std::vector<GasFile> files = {
      {"data/air_cst.data", {301, 1067.4, 3.20103e-05, 0.0480227, 288.2979, 0}},
      {"data/C8H18_cst.Data", {301, 3500.8, 3.03932e-05, 0.113832, 72.9343, -208700}},
      {"data/BG_C8H18_cst.data", {301, 1290.66, 4.62476e-05, 0.0773485, 290.783, -83197}},
      {kor + "Linear/air_lin.data",
       {3001, 295, 700, 1011.53, 1081.79, 288.298, 1.81723e-05, 3.48566e-05, 0.0247504, 0.0517753,
        0}},
      {kor + "Linear/C8H18_lin.data",
       {3001, 295, 700, 1637.91, 3263.36, 72.9343, 5.42873e-06, 1.2751e-05, 0.0115623, 0.057229,
        -208700}},
      {kor + "Linear/BG_C8H18_lin.data",
       {3001, 295, 700, 1074.77, 1190.26, 290.783, 1.61438e-05, 3.26903e-05, 0.022129, 0.0513469,
        -83197}},
      {kor + "ThPN/air_thpn.data",
       {4, 100000, 300, 1011.74, 288.276, 1.84e-05, 0.0251071, 200, 2500, 0.992575, 0.000231235,
        -4.73062e-08, 0.0315593, 0.00060847, -1.64915e-07, 1, 0.00283914, -4.59238e-07, 0}},
      {kor + "ThPN/C8H18_thpn.data",
       {4, 100000, 300, 1663.06, 72.9343, 5.51623e-06, 0.0119366, 200, 2500, 1.17573, 0.00200899,
        -5.06942e-07, 0.0764533, 0.000722086, -1.51053e-07, 1, 0.00631011, 7.9399e-06, -208700}},
      {kor + "ThPN/BG_C8H18_thpn.data",
       {4, 100000, 300, 1076.01, 290.791, 1.636e-05, 0.0225131, 200, 2500, 0.995305, 0.000318756,
        -6.69422e-08, 0.0357875, 0.000650657, -1.76859e-07, 1, 0.00340958, -5.19237e-07, -83197}},
      {kor + "Janaf-Yaws/air_Janaf.data",
       {31,
        28.84,
        200,
        6000,
        1000,
        3.10130900254001,
        0.00124137471506081,
        -4.18815639414009e-07,
        6.64158045301612e-11,
        -3.91274004157294e-15,
        65.2635250945309,
        0,
        3.58377638120596,
        -0.000727005926044864,
        1.67057137771479e-06,
        -1.09206566722999e-10,
        -4.31764136282686e-13,
        0,
        0,
        0,
        150,
        1550,
        250,
        1500,
        42.33443,
        0.4980166,
        -8.649005e-05,
        0.002684611,
        7.820067e-05,
        -1.153014e-08}},
      {kor + "Janaf-Yaws/C8H18_Janaf.data",
       {31,
        114,
        0,
        5000,
        1000,
        19.396317,
        0.048813742,
        -1.5579804e-05,
        2.1783064e-09,
        -1.0839138e-13,
        -6687.43983066667,
        0,
        0.42935711,
        0.076576948,
        8.4130588e-06,
        -5.8660319e-08,
        2.7941371e-11,
        0,
        0,
        -208700,
        374,
        670,
        300,
        800,
        3.94,
        0.1664,
        1.447e-05,
        -0.00213,
        1.8456e-05,
        9.4775e-08}},
      {kor + "Janaf-Yaws/BG_C8H18_Janaf.data",
       {31,
        28.5935,
        200,
        6000,
        1000,
        3.1242308462348,
        0.00178647773974892,
        -5.95032496253929e-07,
        9.10453688695406e-11,
        -5.129013876456e-15,
        66.1032394128251,
        0,
        3.47810512140417,
        0.000745512258917589,
        -3.42780087436498e-07,
        1.32424157791445e-09,
        -8.0348643324938e-13,
        0,
        0,
        -83197,
        250,
        1600,
        250,
        1650,
        23.84412,
        0.4908086,
        -8.266815e-05,
        -0.001567021,
        8.377401e-05,
        -1.168964e-08}},
  };
  return files;
}

// The gas file of gas (0 air, 1 fuel, 2 burned gas) for gas properties mode 1 to 4.
inline const GasFile& PowertrainGasFile(int mode, int gas) {
  return PowertrainGasFiles()[3 * (mode - 1) + gas];
}

inline void RegisterPowertrainGasFiles() {
  for (const GasFile& f : PowertrainGasFiles())
    rtable0d_add_embedded(f.name.c_str(), static_cast<int>(f.values.size()), f.values.data());
}

// The data array of a gas file as a registration takes it: the file code replaced by the
// model code.
inline std::vector<double> GasData(int mode, int gas) {
  std::vector<double> v = PowertrainGasFile(mode, gas).values;
  const int code = static_cast<int>(v[0]);
  v[0] = code == 301 ? 300 : code == 3001 ? 3000 : code == 4 ? 3 : code == 31 ? 30 : -1;
  return v;
}

// Registers air, fuel and burned gas of a gas properties mode as gases 1 to 3 of mixture m,
// with the data of the files unchanged; true when all three were accepted.
inline bool RegisterFileMixture(int mode, int m) {
  const char* names[3] = {"Air", "Fuel", "Burned"};
  for (int g = 1; g <= 3; ++g)
    if (EngRegister3GasProp(GasData(mode, g - 1).data(), names[g - 1], &m, &g) != 0) return false;
  return true;
}
