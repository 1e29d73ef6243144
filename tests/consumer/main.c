/* Uses the installed library through its header only: the version code and a SHA-256 digest
 * of "abc" (FIPS 180-4), which need neither a host nor the data folder. */
#include <stdio.h>
#include <string.h>

#include <vork.h>

int main(void) {
  static const unsigned char expected[32] = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  char version[8] = {0};
  unsigned char digest[32];
  if (Vork_GetVersion(version) != 5 || strcmp(version, "D5214") != 0) {
    fprintf(stderr, "vork_consumer: Vork_GetVersion gave \"%s\"\n", version);
    return 1;
  }
  VSHA256((const unsigned char*)"abc", 3, digest);
  if (memcmp(digest, expected, sizeof digest) != 0) {
    fprintf(stderr, "vork_consumer: VSHA256 gave a wrong digest\n");
    return 1;
  }
  printf("vork_consumer: %s, SHA-256 of \"abc\" as expected\n", version);
  return 0;
}
