/* Turn the hue of a blue-green-red image by 120 degrees. Its rows are padded
 * to a multiple of 4 bytes, as 24-bit DIB rows are, so it takes one call per
 * row; an image whose rows follow each other without gaps takes one call. */
#include <corvel.h>
#include <stdio.h>

enum { Width = 3, Height = 2, Stride = (3 * Width + 3) / 4 * 4 };

int main(void) {
  uint8_t image[Height * Stride] = {
      /* blue, green, red: a red, a grey and an orange pixel, 3 bytes of padding */
      0,
      0,
      255,
      128,
      128,
      128,
      50,
      100,
      200,
      0xEE,
      0xEE,
      0xEE,
      /* a blue, a white and a black pixel */
      255,
      0,
      0,
      255,
      255,
      255,
      0,
      0,
      0,
      0xEE,
      0xEE,
      0xEE,
  };
  for (int y = 0; y < Height; y++) {
    if (!HueSaturationAdjustment(image + y * Stride, 1, Width, 1, 120, 0)) return 1;
  }
  for (int i = 0; i < Height * Stride; i++) {
    printf("%u%c", image[i], (i + 1) % Stride ? ' ' : '\n');
  }
  return 0;
}
