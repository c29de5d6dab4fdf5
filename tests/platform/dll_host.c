/*
 * dll_host.c - loads corvel.dll the way a host does: by file name, both
 * functions by exported name, the settings record filled byte by byte.
 *
 * Built with a 4-byte stack boundary, as code from other compilers assumes,
 * and calling every function from frames at each 4-byte offset of a 16-byte
 * line, so that an export that forgot to realign its stack faults or
 * computes garbage here.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef unsigned char CorvelBool;
typedef CorvelBool (*CreateMappingTableFunction)(uint16_t *mapTable, uint32_t inCount,
                                                 uint32_t outCount, const void *setting,
                                                 CorvelBool useDarkTable,
                                                 const uint16_t *darkTable);
typedef CorvelBool (*HueSaturationAdjustmentFunction)(uint8_t *pixels, int32_t bgrOrder,
                                                      uint16_t width, uint16_t height,
                                                      int32_t hueShift, int32_t saturationShift);

enum { kRecordSize = 38 };

static CreateMappingTableFunction createMappingTable;
static HueSaturationAdjustmentFunction hueSaturationAdjustment;
static int failures;

static void Fail(const char *what, unsigned shift) {
  printf("FAILED: %s (stack shifted by %u bytes)\n", what, shift);
  ++failures;
}

static void PutU32(unsigned char *record, unsigned offset, uint32_t value) {
  record[offset + 0] = (unsigned char)(value & 0xFFu);
  record[offset + 1] = (unsigned char)((value >> 8) & 0xFFu);
  record[offset + 2] = (unsigned char)((value >> 16) & 0xFFu);
  record[offset + 3] = (unsigned char)((value >> 24) & 0xFFu);
}

/* Neutral settings, laid out as a host without the header would. */
static void FillNeutralRecord(unsigned char *record) {
  const uint32_t gainOne = 0x3F800000u; /* 1.0f */
  memset(record, 0xA5, kRecordSize);
  PutU32(record, 0, kRecordSize); /* StructSize */
  PutU32(record, 4, 0);           /* Brightness */
  PutU32(record, 8, 0);           /* Contrast */
  PutU32(record, 12, gainOne);    /* Gain */
  record[16] = 10;                /* Gamma: 1.0 */
  PutU32(record, 17, 0);          /* InputShadow */
  PutU32(record, 21, 255);        /* InputHighlight */
  PutU32(record, 25, 0);          /* OutputShadow */
  PutU32(record, 29, 255);        /* OutputHighlight */
  record[33] = 0;                 /* CurvePointCount */
  PutU32(record, 34, 0);          /* CurvePoints */
}

static void CheckMapping(unsigned shift) {
  /* One byte in front, so that the record stands at an odd address. */
  unsigned char storage[1 + kRecordSize];
  unsigned char *record = storage + 1;
  static uint16_t mapTable[256];
  unsigned i;

  FillNeutralRecord(record);

  memset(mapTable, 0xFF, sizeof mapTable);
  if (!createMappingTable(mapTable, 256, 256, record, 0, NULL)) {
    Fail("CreateMappingTable 256 -> 256 returned false", shift);
  } else {
    for (i = 0; i < 256; ++i) {
      if (mapTable[i] != i) {
        Fail("CreateMappingTable 256 -> 256 is not the identity", shift);
        break;
      }
    }
  }

  memset(mapTable, 0xFF, sizeof mapTable);
  if (!createMappingTable(mapTable, 256, 1024, record, 0, NULL)) {
    Fail("CreateMappingTable 256 -> 1024 returned false", shift);
  } else {
    for (i = 0; i < 256; ++i) {
      if (mapTable[i] != 4 * i + 2) {
        Fail("CreateMappingTable 256 -> 1024 is not 4 i + 2", shift);
        break;
      }
    }
  }

  /* A record of the wrong size is refused. */
  PutU32(record, 0, 42);
  memset(mapTable, 0xFF, sizeof mapTable);
  if (createMappingTable(mapTable, 256, 256, record, 0, NULL) || mapTable[0] != 0xFFFF) {
    Fail("CreateMappingTable accepted StructSize 42", shift);
  }
}

static void CheckHueRotation(unsigned shift) {
  uint8_t pixel[3] = {255, 0, 0};
  if (!hueSaturationAdjustment(pixel, 0, 1, 1, 120, 0)) {
    Fail("HueSaturationAdjustment returned false", shift);
  } else if (pixel[0] != 0 || pixel[1] != 255 || pixel[2] != 0) {
    Fail("HueSaturationAdjustment: 255,0,0 turned by 120 is not 0,255,0", shift);
  }
}

/*
 * Runs the checks from a frame of fixed size and reports where that frame
 * lies within a 16-byte line, so that the caller can shift it and see that
 * every 4-byte position was tried.
 */
static __attribute__((noinline)) unsigned RunChecks(unsigned shift) {
  unsigned position = (unsigned)((uintptr_t)__builtin_frame_address(0) & 15u);
  CheckMapping(shift);
  CheckHueRotation(shift);
  return position;
}

/* Calls RunChecks with the stack moved down by `shift` more bytes. */
static __attribute__((noinline)) unsigned RunShifted(unsigned shift) {
  volatile unsigned char *gap = (volatile unsigned char *)__builtin_alloca(shift + 4);
  gap[0] = 0;
  return RunChecks(shift);
}

int main(void) {
  HMODULE library = LoadLibraryA("corvel.dll");
  unsigned shift;
  unsigned positionsSeen = 0;
  if (library == NULL) {
    printf("FAILED: LoadLibrary(corvel.dll): error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  /* GetProcAddress hands out a generic function pointer: give it its type. */
  createMappingTable =
      (CreateMappingTableFunction)(void (*)(void))GetProcAddress(library, "CreateMappingTable");
  hueSaturationAdjustment = (HueSaturationAdjustmentFunction)(void (*)(void))GetProcAddress(
      library, "HueSaturationAdjustment");
  if (createMappingTable == NULL || hueSaturationAdjustment == NULL) {
    printf("FAILED: GetProcAddress: CreateMappingTable %s, HueSaturationAdjustment %s\n",
           createMappingTable != NULL ? "found" : "missing",
           hueSaturationAdjustment != NULL ? "found" : "missing");
    return 1;
  }

  for (shift = 0; shift < 16; shift += 4) {
    positionsSeen |= 1u << RunShifted(shift);
  }
  if (positionsSeen != (1u << 0 | 1u << 4 | 1u << 8 | 1u << 12)) {
    printf("FAILED: frames did not cover every 4-byte position (mask 0x%x)\n", positionsSeen);
    ++failures;
  }

  FreeLibrary(library);
  if (failures != 0) {
    printf("%d failures\n", failures);
    return 1;
  }
  printf("corvel.dll: both exports pass at stack offsets 0, 4, 8 and 12\n");
  return 0;
}
