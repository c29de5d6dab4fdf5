# Reads the export and import tables of a DLL with objdump -p: the DLL must
# export exactly EXPECTED by name and import only from system DLLs, so that a
# host can load it on a bare Windows without the compiler's runtime DLLs.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")

set(exported "")
set(imported "")
set(in_names OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names ON)
  elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names OFF)
  endif()
  if(line MATCHES "^\tDLL Name: (.+)$")
    list(APPEND imported "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The Export Address Table must hold no entry without a name either.
if(listing MATCHES "Export Address Table -- Ordinal Base [0-9]+\n(([^\n]*\n)*)\n")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\]" entries "${CMAKE_MATCH_1}")
  list(LENGTH entries address_count)
else()
  set(address_count -1)
endif()

list(SORT exported)
set(expected ${EXPECTED})
list(SORT expected)
list(LENGTH expected expected_count)
if(NOT exported STREQUAL expected OR NOT address_count EQUAL expected_count)
  message(FATAL_ERROR "exported by name: ${exported} (${address_count} addresses)\n"
                      "expected: ${expected}")
endif()

# Windows' own DLLs; the compiler's runtime (libgcc_s_dw2-1.dll,
# libstdc++-6.dll, libwinpthread-1.dll) must be linked in, not imported.
set(system_dll_pattern "^(kernel32|msvcrt|ntdll|user32|advapi32|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
if(NOT imported)
  message(FATAL_ERROR "no import table found in ${LIBRARY}")
endif()
foreach(dll IN LISTS imported)
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower MATCHES "${system_dll_pattern}")
    message(FATAL_ERROR "imports from a DLL that is not part of Windows: ${dll}\n"
                        "all imports: ${imported}")
  endif()
endforeach()
message(STATUS "exports: ${exported}; imports: ${imported}")
