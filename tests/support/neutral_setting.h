// The settings record that changes nothing, for every test that builds one.
#ifndef CORVEL_TESTS_NEUTRAL_SETTING_H
#define CORVEL_TESTS_NEUTRAL_SETTING_H

#include <corvel.h>

namespace corvel::testing {

// Brightness 0, Contrast 0, Gain 1, Gamma 10, points 0..255, no curve.
inline EnhanceSetting NeutralSetting() {
  EnhanceSetting setting = {};
  setting.StructSize = sizeof(EnhanceSetting);
  setting.Gain = 1.0f;
  setting.Gamma = 10;
  setting.InputHighlight = 255;
  setting.OutputHighlight = 255;
  return setting;
}

}  // namespace corvel::testing

#endif
