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

/* ======================================================================= host link and RSA keys */

/* ======================================================================= sign images and QR data */

/* ======================================================================= telegrams */

/* ======================================================================= security bridge and shop information */

/* ======================================================================= approvals and request paths */

#ifdef __cplusplus
}
#endif

#endif /* VORK_H */
