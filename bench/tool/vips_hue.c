/* The hue turn of the tool's benchmark done by libvips in one pipeline:
 * sRGB to LCh, the hue angle turned, back to sRGB, saved by OUT's suffix.
 *   vips_hue IN OUT DEGREES */
#include <stdio.h>
#include <stdlib.h>
#include <vips/vips.h>

int main(int argc, char **argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  if (argc != 4) {
    fprintf(stderr, "usage: vips_hue IN OUT DEGREES\n");
    return 2;
  }
  double scale[3] = {1, 1, 1};
  double offset[3] = {0, 0, atof(argv[3])};
  VipsImage *in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  VipsImage *lch = NULL, *turned = NULL, *rgb = NULL;
  if (in == NULL || vips_colourspace(in, &lch, VIPS_INTERPRETATION_LCH, NULL) ||
      vips_linear(lch, &turned, scale, offset, 3, NULL) ||
      vips_colourspace(turned, &rgb, VIPS_INTERPRETATION_sRGB, NULL) ||
      vips_image_write_to_file(rgb, argv[2], NULL)) {
    vips_error_exit(NULL);
  }
  return 0;
}
