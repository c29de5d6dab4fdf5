/* The demo's pipeline through the native library, for the browser test: an
 * RGBA image on stdin, a 256-level tone table on its colour samples, then the
 * hue and saturation adjustment; alpha is kept. The result goes to stdout.
 *
 *   native_reference WIDTH HEIGHT BRIGHTNESS CONTRAST GAIN_BITS GAMMA_TENTHS
 *                    IN_LO IN_HI OUT_LO OUT_HI HUE SATURATION [X:Y,X:Y...]
 *
 * GAIN_BITS is the gain's 32-bit float as an unsigned integer, so that no
 * decimal conversion stands between the two sides. */
#include <corvel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long Arg(char **argv, int i) { return strtol(argv[i], NULL, 10); }

int main(int argc, char **argv) {
  if (argc != 13 && argc != 14) {
    fprintf(stderr, "native_reference: wrong arguments\n");
    return 2;
  }
  const size_t width = (size_t)Arg(argv, 1), height = (size_t)Arg(argv, 2);
  EnhanceSetting setting;
  memset(&setting, 0, sizeof setting);
  setting.StructSize = sizeof setting;
  setting.Brightness = (int32_t)Arg(argv, 3);
  setting.Contrast = (int32_t)Arg(argv, 4);
  const uint32_t gainBits = (uint32_t)strtoul(argv[5], NULL, 10);
  memcpy(&setting.Gain, &gainBits, sizeof gainBits);
  setting.Gamma = (int8_t)Arg(argv, 6);
  setting.InputShadow = (uint32_t)Arg(argv, 7);
  setting.InputHighlight = (uint32_t)Arg(argv, 8);
  setting.OutputShadow = (uint32_t)Arg(argv, 9);
  setting.OutputHighlight = (uint32_t)Arg(argv, 10);
  CurvePoint points[10];
  if (argc == 14) {
    const char *p = argv[13];
    int count = 0;
    while (*p != '\0' && count < 10) {
      char *end;
      points[count].X = (int32_t)strtol(p, &end, 10);
      points[count].Y = (int32_t)strtol(end + 1, &end, 10);
      count++;
      p = *end == ',' ? end + 1 : end;
    }
    setting.CurvePointCount = (int8_t)count;
    setting.CurvePoints = points;
  }

  const size_t pixels = width * height;
  uint8_t *rgba = malloc(4 * pixels + 1);
  uint8_t *rgb = malloc(3 * pixels + 1);
  if (rgba == NULL || rgb == NULL) return 1;
  if (fread(rgba, 1, 4 * pixels, stdin) != 4 * pixels) {
    fprintf(stderr, "native_reference: short input\n");
    return 1;
  }
  uint16_t table[256];
  if (!CreateMappingTable(table, 256, 256, &setting, false, NULL)) return 1;
  for (size_t i = 0; i < pixels; i++) {
    for (int c = 0; c < 3; c++) rgb[3 * i + c] = (uint8_t)table[rgba[4 * i + c]];
  }
  /* One call per row: rows of the packed image have no gaps. */
  for (size_t y = 0; y < height; y++) {
    if (!HueSaturationAdjustment(rgb + 3 * width * y, 0, (uint16_t)width, 1, (int32_t)Arg(argv, 11),
                                 (int32_t)Arg(argv, 12))) {
      return 1;
    }
  }
  for (size_t i = 0; i < pixels; i++) memcpy(rgba + 4 * i, rgb + 3 * i, 3);
  fwrite(rgba, 1, 4 * pixels, stdout);
  return 0;
}
