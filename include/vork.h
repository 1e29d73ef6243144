/*
 * vork.h - the C interface of the card-payment client library (libvork.so / Vork.dll 5.2.1.4).
 *
 * Every function is called on the caller's thread and works in caller-owned buffers. Results are
 * ints: zero or positive when the call did its work (a length, a count, a host answer code),
 * negative for an error, with the error's one-line text in the caller's answer or message buffer
 * where the function has one. Each declaration states its buffer contract: what it reads, what it
 * writes, how many bytes at most, and whether a NUL is written.
 *
 * Texts are bytes; messages for the POS are ASCII or code page 949.
 */
#ifndef VORK_H
#define VORK_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VORK_API __declspec(dllexport)
#else
#define VORK_API __attribute__((visibility("default")))
#endif

/* ======================================================================= local state */

/* ======================================================================= ciphers, hashes, Base64 */

/*
 * AES (FIPS 197) with a 128-bit key (16 bytes) or a 256-bit key (32 bytes). None of these
 * functions touches the data folder, and each may run on several threads at once.
 *
 * Single blocks: reads 16 bytes of in, writes 16 bytes of out; in and out may be the same
 * bytes. Returns 0, which carries no status. Null pointers: nothing is written.
 *
 * ECB and CBC: transform the buffer in place, without padding, in n = ceil(length / 16) whole
 * blocks: the buffer must hold 16 * n bytes, and the bytes from length up to 16 * n are
 * transformed and overwritten with the rest. Returns 16 * n, the bytes transformed. A length of
 * 0 or less (or above 2^31 - 16) and a null key, IV or buffer transform nothing and return 0.
 * CBC starts every call from the 16 bytes of iv, which are read and never written, so that
 * successive calls do not chain.
 */
VORK_API int AES_128_Encrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
VORK_API int AES_128_Decrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
VORK_API int AES_128_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                 unsigned char* buffer, int length);
VORK_API int AES_128_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                 unsigned char* buffer, int length);
VORK_API int AES_128_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length);
VORK_API int AES_128_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length);
VORK_API int AES_256_Encrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
VORK_API int AES_256_Decrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
VORK_API int AES_256_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                 unsigned char* buffer, int length);
VORK_API int AES_256_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                 unsigned char* buffer, int length);
VORK_API int AES_256_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length);
VORK_API int AES_256_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length);

/* ======================================================================= host link and RSA keys */

/* ======================================================================= sign images and QR data */

/* ======================================================================= telegrams */

/* ======================================================================= security bridge and shop information */

/* ======================================================================= approvals and request paths */

#ifdef __cplusplus
}
#endif

#endif /* VORK_H */
