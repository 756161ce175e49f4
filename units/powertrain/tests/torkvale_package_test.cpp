// The packaged Torkvale: its model description names the inputs and outputs, the variables
// with their description texts, the global parameters with their defaults and the solver
// settings, all by value reference.
#include <string>

#include "fresh_torkvale.h"
#include "model_description_text.h"

namespace {

// Checks the text of the unit's XML without stepping the model: root attributes first, then a
// table of sample variables, then counts over the whole text that catch additions and losses the
// table cannot show.
TEST(TorkvalePackage, ModelDescriptionListsInputsOutputsVariablesAndGlobalParameters) {
  FreshTorkvale unit;
  const std::string& xml = unit.fmu.modelDescription;
  EXPECT_EQ(unit.fmu.RootAttribute("modelName"), "Torkvale");
  // Only the length is checked: 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(unit.fmu.RootAttribute("guid").size(), 38u);
  EXPECT_NE(xml.find("canBeInstantiatedOnlyOncePerProcess=\"true\""), std::string::npos);
  // A failure prints at most the first 1500 characters, which keeps the log readable.
  EXPECT_NE(xml.find("stopTime=\"20\""), std::string::npos) << xml.substr(0, 1500);
  // Each row pairs a variable name with its value reference and a fragment of XML. The last
  // fragment leaves its quote open because the description goes on after the instance number.
  ExpectVariables(
      xml,
      {
          {"Npropshaft", kPropshaftSpeed, "causality=\"input\""},
          {"Gear_position", kGearPosition, "causality=\"input\""},
          {"Engine_load", kEngineLoad, "causality=\"input\""},
          {"Clutch_action", kClutchAction, "causality=\"input\""},
          {"Neng", kEngineSpeed, "causality=\"output\""},
          {"Nclutch", kClutchSpeed, "causality=\"output\""},
          {"Tqpropshaft", kPropshaftTorque, "causality=\"output\""},
          {"eng_fluid_data.AFR", kAirFuelRatio,
           "description=\"1 ENGMD02 instance 1 stoichiometric air/fuel ratio Param_Id=100916 "
           "Data_Path=AFR@Powertrain_Korvin.eng_fluid_data\""},
          {"Cylinder_1.press", kCylinderPressure[0],
           "description=\"1 ENGCCSI10 instance 1 pressure in the cylinder 1 [barA] Param_Id=101308 "
           "Data_Path=press@Powertrain_Korvin.Cylinder_1\""},
          {"globals.Nini_eng__POWERTRAIN_KORVIN_Model_1", kInitialEngineSpeed, "start=\"1000\""},
          {"globals.Spark_Advance__POWERTRAIN_KORVIN_Model_1", Ref(5, 34), "start=\"10\""},
          {"globals.Initial_state__RRCLDYN500_1", Ref(5, 35), "start=\"0\""},
          {"globals.damper_hys__POWERTRAIN_KORVIN_Model_1", Ref(5, 0),
           "<String start=\"data/damper_hys.data\""},
          {"globals.bg_prop__POWERTRAIN_KORVIN_Model_1", Ref(5, 5),
           "<String start=\"data/BG_C8H18_cst.data\""},
          {"solver.fixedStep", Ref(4, 2), "start=\"5e-05\""},
          {"solver.fixedStepOrder", Ref(4, 6), "<Integer start=\"4\""},
          {"state_62", Ref(6, 62), "causality=\"local\""},
          {"'2parts_rot_friction_new'.torq1", 266, "causality=\"local\""},
          {"hidden.TRIG001B_3[1]", 1, "description=\"1 HIDDEN Param_Id=100501\""},
          {"unused[1]", 11, "description=\"1 _DUMMY instance -1"},
      });
  // The table expects state_62, so an empty result here fixes 62 as the end of the numbered
  // states.
  EXPECT_EQ(VariableElement(xml, "state_63"), "");
  // The table names four inputs; a fifth anywhere in the text would fail here.
  EXPECT_EQ(Occurrences(xml, "causality=\"input\""), 4u);
  EXPECT_EQ(Occurrences(xml, "causality=\"output\""), 3u);
  // The table samples five of these 42. Matching from the opening of the name attribute leaves out
  // mentions inside descriptions.
  EXPECT_EQ(Occurrences(xml, "name=\"globals."), 42u);
}

}  // namespace
