/*
 * corvel.h - the public interface of Corvel, a small image-enhancement
 * library: tone-mapping tables and hue/saturation adjustment of 24-bit pixels.
 *
 * Every function is complete in itself: it takes what scratch memory it needs
 * from the heap, computes, releases that memory and reports the outcome as a
 * bool. The library keeps no state between calls, takes no locks, starts no
 * threads, reads no files and has no configuration. Calls on different data
 * may run at the same time on different threads; the caller keeps the data of
 * a running call (record, curve points, tables, pixel buffer) unchanged and
 * unshared until the call returns.
 *
 * Results are defined to the last bit and are the same on every platform the
 * library is built for.
 *
 * This header is valid C99 and C++.
 */
#ifndef CORVEL_H
#define CORVEL_H

#define CORVEL_VERSION_MAJOR 1
#define CORVEL_VERSION_MINOR 0
#define CORVEL_VERSION_PATCH 0
#define CORVEL_VERSION_STRING "1.0.0"

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/*
 * CORVEL_API marks the library's exported functions and nothing else. The
 * Windows DLL is built with CORVEL_BUILDING_DLL defined; users of the DLL need
 * no import marking for functions. Elsewhere the library is built with hidden
 * visibility, so these two functions are its only exported symbols.
 */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(CORVEL_BUILDING_DLL)
#define CORVEL_API __declspec(dllexport)
#else
#define CORVEL_API
#endif
#elif defined(__GNUC__)
#define CORVEL_API __attribute__((visibility("default")))
#else
#define CORVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/*
 * One tone-curve control point, 8 bytes: X then Y, each a signed 32-bit
 * integer on the 0..255 scale. An array of them has no gaps (record i starts
 * at byte 8 * i) and needs no alignment.
 */
typedef struct CurvePoint {
  int32_t X; /* input level of the point, 0..255 */
  int32_t Y; /* output level of the point, 0..255 */
} CurvePoint;

/* The most control points a record may carry in CurvePointCount. */
#define CORVEL_MAX_CURVE_POINTS 10

/*
 * The settings record of CreateMappingTable: packed, little-endian, without
 * padding. The library reads it byte by byte, so it may stand at any address.
 *
 *   offset  size  field
 *        0     4  StructSize       must equal sizeof(EnhanceSetting)
 *        4     4  Brightness       signed offset on the 0..255 scale
 *        8     4  Contrast         signed; < 0 compresses, > 0 stretches
 *       12     4  Gain             32-bit float factor on every level
 *       16     1  Gamma            signed, in tenths: 10 is a gamma of 1.0
 *       17     4  InputShadow      input black point, 0..255 scale
 *       21     4  InputHighlight   input white point, 0..255 scale
 *       25     4  OutputShadow     output black point, 0..255 scale
 *       29     4  OutputHighlight  output white point, 0..255 scale
 *       33     1  CurvePointCount  0 (no curve) or 1..10 control points
 *       34     P  CurvePoints      address of CurvePointCount CurvePoints
 *
 * P is the width of a pointer: the record is 38 bytes where pointers are 4
 * bytes wide (the 32-bit Windows DLL, 32-bit Linux) and 42 bytes where they
 * are 8 bytes wide. StructSize must hold exactly that size.
 *
 * Every setting value is accepted: values beyond the 0..255 scale are clipped
 * where the tone stages clip, and extreme values of Brightness and Contrast
 * (to the ends of the 32-bit range) and any Gain (NaN and infinities
 * included) give a well-defined table.
 */
typedef struct EnhanceSetting {
  uint32_t StructSize;
  int32_t Brightness;
  int32_t Contrast;
  float Gain;
  int8_t Gamma;
  uint32_t InputShadow;
  uint32_t InputHighlight;
  uint32_t OutputShadow;
  uint32_t OutputHighlight;
  int8_t CurvePointCount;
  const CurvePoint *CurvePoints;
} EnhanceSetting;

#pragma pack(pop)

/* Compile-time checks of the record layout (C99 has no static assertion). */
typedef char CorvelCheckCurvePointSize[sizeof(CurvePoint) == 8 ? 1 : -1];
typedef char CorvelCheckEnhanceSettingSize[sizeof(EnhanceSetting) == 34 + sizeof(void *) ? 1 : -1];
typedef char
    CorvelCheckEnhanceSetting32[sizeof(void *) != 4 || sizeof(EnhanceSetting) == 38 ? 1 : -1];
typedef char
    CorvelCheckEnhanceSetting64[sizeof(void *) != 8 || sizeof(EnhanceSetting) == 42 ? 1 : -1];

/*
 * CreateMappingTable - build a tone-mapping lookup table.
 *
 * Turns the settings in *setting into one output level for every input
 * level: mapTable[i] is the level, on a scale of outCount levels, that input
 * level i (on a scale of inCount levels) becomes. The stages run in a fixed
 * order: contrast, gain, brightness, the tone curve through the control
 * points, input black and white points with gamma, output black and white
 * points, and the change of bit depth between the two scales.
 *
 *   mapTable      the caller's array of inCount entries. Written only when the
 *                 call succeeds, and then exactly entries 0..inCount-1, each
 *                 within 0..outCount-1.
 *   inCount       number of input levels and of table entries, 1..65536.
 *   outCount      number of output levels, 1..65536.
 *   setting       the settings record, read only; any alignment.
 *   useDarkTable  when true and inCount is 256, the darkest gamma steps
 *                 (where the gamma curve is below 1/8 of its way) come from
 *                 darkTable instead of the curve.
 *   darkTable     32 levels on the 0..255 scale (entries 1..31 are read,
 *                 entry 0 never). Read only when useDarkTable is true and
 *                 inCount is 256; may be null otherwise.
 *
 * The counts need not be powers of two. With control points and a count that
 * is not a power of two, input level L reads the curve at level
 * L * 256 / inCount and scales its value by inCount / 256 (integer divisions).
 *
 * Returns true when mapTable has been filled. Returns false, writing nothing
 * to mapTable and keeping no memory, when:
 *   - mapTable or setting is null;
 *   - setting->StructSize is not sizeof(EnhanceSetting);
 *   - inCount or outCount is 0 or above 65536;
 *   - setting->CurvePointCount is negative or above 10;
 *   - setting->CurvePointCount is not 0 and setting->CurvePoints is null;
 *   - useDarkTable is true, inCount is 256 and darkTable is null;
 *   - scratch memory cannot be obtained.
 *
 * Control points need distinct X values strictly between 0 and 255 to give a
 * meaningful curve; other points still give true and a table within range.
 * Allocates scratch memory (a few tables of inCount and outCount entries) and
 * releases all of it before returning. Safe to call from several threads on
 * different data.
 */
CORVEL_API bool CreateMappingTable(uint16_t *mapTable, uint32_t inCount, uint32_t outCount,
                                   const EnhanceSetting *setting, bool useDarkTable,
                                   const uint16_t *darkTable);

/*
 * HueSaturationAdjustment - rotate the hue and shift the saturation of a
 * 24-bit image in place.
 *
 * Every pixel is converted to hue, saturation and lightness, its hue (cut to
 * whole degrees) is turned by hueShift degrees, its saturation is shifted by
 * saturationShift / 200 of the full range and clipped to 0..1, and it is
 * converted back; its lightness is kept. Each pixel is computed from its own
 * three bytes alone. Even a whole turn changes many colours by a few levels,
 * since both conversions truncate.
 *
 *   pixels           width * height pixels of 3 bytes each, rows following
 *                    each other without gaps (row y starts at byte
 *                    3 * width * y). A host whose rows are padded, as 24-bit
 *                    DIB rows are to 4 bytes, calls once per row.
 *   bgrOrder         0: red, green, blue; any other value: blue, green, red.
 *   width, height    the image size in pixels, 0..65535 each.
 *   hueShift         degrees added to every hue; any value, taken modulo 360.
 *   saturationShift  saturation change in 1/200 of the full range: 200 makes
 *                    every pixel fully saturated, -200 makes it grey. Any
 *                    value; the result is clipped to 0..1.
 *
 * Returns true, without reading or writing the buffer, when both shifts are
 * 0 or the image is empty (width or height 0). Returns false, touching
 * nothing, when pixels is null and there is work to do. Otherwise rewrites
 * all 3 * width * height bytes and returns true; the buffer must hold that
 * many bytes. Allocates nothing. Safe to call from several threads on
 * different buffers.
 */
CORVEL_API bool HueSaturationAdjustment(uint8_t *pixels, int32_t bgrOrder, uint16_t width,
                                        uint16_t height, int32_t hueShift, int32_t saturationShift);

#ifdef __cplusplus
}
#endif

#endif /* CORVEL_H */
