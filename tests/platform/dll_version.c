/*
 * dll_version.c - reads corvel.dll's version resource as Explorer does,
 * through GetFileVersionInfo: the fixed and the string file and product
 * versions must be the header's, the product name Corvel, and the
 * copyright the licence's.
 */
#include <windows.h>

#include <corvel.h>
#include <stdio.h>
#include <string.h>

/* Counts mismatches and absent strings, which let the run go on; main turns a nonzero count into
   exit code 1. */
static int failures;

/* A NULL expected value asks only that the string exists and is not empty. The value is not
   copied: it points into info, so info must stay alive and unchanged while it is read. */
static void ExpectString(const void *info, const char *name, const char *expected) {
  char path[96];
  char *value = NULL;
  UINT length = 0;
  /* Only the 040904B0 block is searched, so a string stored under another language or code page
     counts as missing. */
  snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
  if (!VerQueryValueA(info, path, (void **)&value, &length) || length == 0) {
    printf("FAILED: no %s in the version resource\n", name);
    ++failures;
    return;
  }
  printf("%s: %s\n", name, value);
  if (expected != NULL && strcmp(value, expected) != 0) {
    printf("FAILED: %s is '%s', not '%s'\n", name, value, expected);
    ++failures;
  }
}

int main(void) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA("corvel.dll", &ignored);
  static char info[16384];
  /* The size is tested before the read, so a resource larger than the buffer is never loaded into
     it. */
  if (size == 0 || size > sizeof info || !GetFileVersionInfoA("corvel.dll", 0, size, info)) {
    printf("FAILED: corvel.dll has no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT length = 0;
  if (!VerQueryValueA(info, "\\", (void **)&fixed, &length) || length < sizeof *fixed) {
    printf("FAILED: no fixed version information\n");
    return 1;
  }
  /* Each 32-bit half packs two 16-bit parts, the more significant one on top: 2.5 would give
     0x00020005. The fourth part is expected to be 0. */
  const DWORD high = (DWORD)CORVEL_VERSION_MAJOR << 16 | CORVEL_VERSION_MINOR;
  const DWORD low = (DWORD)CORVEL_VERSION_PATCH << 16;
  if (fixed->dwFileVersionMS != high || fixed->dwFileVersionLS != low ||
      fixed->dwProductVersionMS != high || fixed->dwProductVersionLS != low) {
    printf("FAILED: the fixed versions are not %s.0\n", CORVEL_VERSION_STRING);
    ++failures;
  }
  ExpectString(info, "FileVersion", CORVEL_VERSION_STRING);
  ExpectString(info, "ProductVersion", CORVEL_VERSION_STRING);
  ExpectString(info, "ProductName", "Corvel");
  ExpectString(info, "LegalCopyright", "Copyright (c) 2026 the Corvel authors. MIT licence.");
  ExpectString(info, "FileDescription", NULL);
  return failures == 0 ? 0 : 1;
}
