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
# The mixing table of the sign key (sign data of the signature images): for each of the eight
# bytes of the mix, "<byte of A><operator><byte of B>" with bytes 0-7 and the operators ^ | &,
# eight groups separated by single blanks. Every producer and reader of sign data must use the
# same table; pass -DVORK_SIGN_KEY_MIX=... for a real installation. Never log it.
# The default pairs each byte of B with a distinct byte of A by XOR, so that every bit of both
# halves of the key text reaches the key (B is also a DES key, which drops the low bit of each of
# its bytes: with '|' or '&' in a group, key texts that differ there in a low bit decode alike).
set(VORK_SIGN_KEY_MIX "0^5 1^3 2^7 3^1 4^0 5^6 6^2 7^4" CACHE STRING "Mixing table of the sign-data key")
if(NOT "${VORK_SIGN_KEY_MIX}" MATCHES "^[0-7][|&^][0-7]( [0-7][|&^][0-7])( [0-7][|&^][0-7])( [0-7][|&^][0-7])( [0-7][|&^][0-7])( [0-7][|&^][0-7])( [0-7][|&^][0-7])( [0-7][|&^][0-7])$")
  message(FATAL_ERROR "VORK_SIGN_KEY_MIX must be eight groups like \"0^5\" separated by single blanks")
endif()
set(VORK_SETTINGS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/settings.cpp)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/settings.cpp.in ${VORK_SETTINGS_SOURCE} @ONLY)
