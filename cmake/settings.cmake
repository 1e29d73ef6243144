# Keys that are shared with the payment host or with the program that writes the record files.
# They are settings of the build: pass -DVORK_RECORD_FILE_KEY=... / -DVORK_SEED_TEXT_KEY=... for
# a real installation. The defaults are the values the deployed hosts use. Never log them.
set(VORK_RECORD_FILE_KEY "QWZRHJMD20615972" CACHE STRING "16-character Triple-DES key of the record files and the TD payload")
set(VORK_SEED_TEXT_KEY "WHARFLINGBOXPEAR" CACHE STRING "16-character SEED key and IV of the TS payload")
foreach(setting VORK_RECORD_FILE_KEY VORK_SEED_TEXT_KEY)
  string(LENGTH "${${setting}}" setting_length)
  if(NOT setting_length EQUAL 16)
    message(FATAL_ERROR "${setting} must be 16 characters")
  endif()
  if(NOT "${${setting}}" MATCHES "^[ -~]+$" OR "${${setting}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${setting} must be printable ASCII without quotes or backslashes")
  endif()
endforeach()
set(VORK_SETTINGS_SOURCE ${CMAKE_BINARY_DIR}/generated/settings.cpp)
configure_file(${CMAKE_SOURCE_DIR}/src/settings.cpp.in ${VORK_SETTINGS_SOURCE} @ONLY)
