/* Brighten the mid-tones of 8-bit samples with a gamma of 2.2. */
#include <corvel.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  EnhanceSetting setting;
  memset(&setting, 0, sizeof setting);
  setting.StructSize = sizeof setting; /* 38 or 42 bytes: the width of a pointer decides */
  setting.Gain = 1.0f;
  setting.Gamma = 22; /* in tenths: a gamma of 2.2 */
  setting.InputHighlight = 255;
  setting.OutputHighlight = 255;

  uint16_t table[256]; /* one entry per input level */
  if (!CreateMappingTable(table, 256, 256, &setting, false, NULL)) return 1;

  uint8_t samples[] = {0, 1, 2, 8, 16, 32, 64, 128, 192, 254, 255};
  for (size_t i = 0; i < sizeof samples; i++) {
    samples[i] = (uint8_t)table[samples[i]];
    printf("%u%c", samples[i], i + 1 < sizeof samples ? ' ' : '\n');
  }
  return 0;
}
