// The packaged Rydmoor: its model description names the outputs, the 15 variables with
// their description texts, the global parameters with their defaults, the state and the
// solver settings, all by value reference.
#include <string>

#include "fresh_rydmoor.h"
#include "model_description_text.h"

namespace {

// The checks work on the description text alone: the test calls neither Ready nor RunUntil, so the
// start values are those declared, not values read back from an instance.
TEST(RydmoorPackage, ModelDescriptionListsOutputsVariablesAndGlobalParameters) {
  FreshRydmoor unit;
  const std::string& xml = unit.fmu.modelDescription;
  EXPECT_EQ(unit.fmu.RootAttribute("modelName"), "Rydmoor");
  // Tells an importing tool that one process may hold only a single instance of this FMU.
  EXPECT_NE(xml.find("canBeInstantiatedOnlyOncePerProcess=\"true\""), std::string::npos);
  EXPECT_NE(xml.find("stopTime=\"10\""), std::string::npos) << xml.substr(0, 1500);
  // The rows sample each group; references 0, 8 and 14 are the first, middle and last of the 15
  // variables. The defaults must agree with the schedule test, where first gear ends at 3 s and
  // fifth gear's 50 s after the 16 s launch phase give the last end at 66 s.
  ExpectVariables(
      xml, {
               {"Clutch_action", kClutch, "causality=\"output\""},
               {"Engine_load", kLoad, "causality=\"output\""},
               {"Gear_position", kGear, "causality=\"output\""},
               {"Steering_angle", kSteering, "causality=\"output\""},
               {"ClutchAction.output", 0,
                "description=\"1 JUN3P instance 2 Steering angle in [degree] Param_Id=1052 "
                "Data_Path=output@Driver_for_QELN_FMI_Cosim_BM.ClutchAction\""},
               {"SteeringAngle.teta", 8,
                "description=\"1 VSIN0 instance 1 angle [degree] Param_Id=1013 "
                "Data_Path=teta@Driver_for_QELN_FMI_Cosim_BM.SteeringAngle\""},
               {"piecewiselinear_5.output", 14,
                "description=\"1 UD00 instance 8 user defined duty cycle output Param_Id=1143 "
                "Data_Path=output@Driver_for_QELN_FMI_Cosim_BM.piecewiselinear_5\""},
               {"globals.Duration_1st_gear__DRIVER_KORVIN_1", kDuration1st, "start=\"3\""},
               {"globals.Duration_5th_gear__DRIVER_KORVIN_1", Ref(5, 4), "start=\"50\""},
               {"globals.Tq_launch__DRIVER_KORVIN_1", Ref(5, 6), "start=\"40\""},
               {"globals.Throttle_shifting__DRIVER_KORVIN_1", Ref(5, 10), "start=\"0.02\""},
               {"globals.Thetamax_steering__DRIVER_KORVIN_1", kThetaMax, "start=\"45\""},
               {"UD00_2.stage1.end_value", Ref(3, 27 + 2), "start=\"0.04\""},
               {"UD00_1.number_of_stages", Ref(3, 25), "<Integer start=\"5\""},
               {"VSIN0_1.amplitude", Ref(3, 109), "start=\"45\""},
               {"solver.tolerance", Ref(4, 1), "start=\"1e-07\""},
               {"state_0", kAngleState, "causality=\"local\""},
           });
  // An empty element means the name is not declared, so the global has no second copy with the
  // suffix _1.
  EXPECT_EQ(VariableElement(xml, "globals.Duration_1st_gear__DRIVER_KORVIN_1_1"), "");
  size_t internal = 0;
  // Restarting at at + 1 steps past the current match, which would otherwise be found again
  // forever.
  for (size_t at = xml.find("valueReference="); at != std::string::npos;
       at = xml.find("valueReference=", at + 1)) {
    // 16 is the length of valueReference= plus its opening quote; stoul then stops at the closing
    // quote.
    unsigned long vr = std::stoul(xml.substr(at + 16));
    if (vr < 15) ++internal;
  }
  EXPECT_EQ(internal, 15u);
}

}  // namespace
