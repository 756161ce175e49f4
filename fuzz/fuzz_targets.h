// The fuzz targets: one entry for each reader of outside input and one for Quellmark's state
// images, named as its corpus folder (corpus/<name>, reproducers/<name>). Each takes the bytes
// of one file.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzTableFiles(const uint8_t* data, size_t size);
int FuzzUnitsText(const uint8_t* data, size_t size);
int FuzzGlobalParamXml(const uint8_t* data, size_t size);
int FuzzGlobalParamLegacy(const uint8_t* data, size_t size);
int FuzzParameterSet(const uint8_t* data, size_t size);
int FuzzResponseSurface(const uint8_t* data, size_t size);
int FuzzFluidTransfer(const uint8_t* data, size_t size);
int FuzzJacobianFiles(const uint8_t* data, size_t size);
int FuzzLinearAnalysis(const uint8_t* data, size_t size);
// Not a file: a change of a state image (state_image_fuzz.cpp says how the bytes read).
int FuzzStateImage(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;
  int (*entry)(const uint8_t* data, size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"table_files", FuzzTableFiles},           {"units_text", FuzzUnitsText},
    {"global_params_xml", FuzzGlobalParamXml}, {"global_params_legacy", FuzzGlobalParamLegacy},
    {"parameter_set", FuzzParameterSet},       {"response_surface", FuzzResponseSurface},
    {"fluid_transfer", FuzzFluidTransfer},     {"jacobian_files", FuzzJacobianFiles},
    {"linear_analysis", FuzzLinearAnalysis},   {"state_image", FuzzStateImage},
};
