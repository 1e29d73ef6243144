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

/* Main_GetPath (16): writes the folder of this library's file, with its trailing '/', and a NUL
 * into out, which must hold 260 bytes; returns the length written (0, with out = "", when the
 * folder is unknown or would not fit). */
VORK_API int Main_GetPath(char* out);

/* Main_GetPathA (27): as Main_GetPath for the loaded module whose file name is module_name
 * (ASCII case ignored); when no such module is loaded, the folder of the running program.
 * out must hold 260 bytes. */
VORK_API int Main_GetPathA(const char* module_name, char* out);

/* DeleteLog (24): deletes the files "log*" of the folder "Log" of the current directory that
 * sort before "log" + the date `months` months back (YYYYMMDD) + ".txt". Returns the number of
 * files deleted; -1 for months outside 1..120; -2 when the folder cannot be listed. */
VORK_API int DeleteLog(int months);

/* DelLog (161): deletes the daily log files of the data folder dated up to and including the
 * given day. Returns the number of files deleted; -1 for a date outside 1901..2099, 1..12,
 * 1..31; -2 when the log folder cannot be listed. */
VORK_API int DelLog(int year, int month, int day);

/* ======================================================================= ciphers, hashes, Base64 */

/* GetSHA1 (11): the SHA-1 digest of the length bytes at data: exactly 20 bytes into digest, no
 * NUL. Sets up the data folder first, as most calls do. A negative length, or data NULL,
 * hashes the empty message. Returns 0 (there is no error result). */
VORK_API int GetSHA1(const unsigned char* data, int length, unsigned char* digest);
/* (For all three digests a NULL digest writes nothing.) */

/* VSHA224 (264): the SHA-224 digest: exactly 28 bytes into digest, no NUL. A negative length, or
 * data NULL, hashes the empty message. Returns 0. */
VORK_API int VSHA224(const unsigned char* data, int length, unsigned char* digest);

/* VSHA256 (265): the SHA-256 digest: exactly 32 bytes into digest, no NUL. A negative length, or
 * data NULL, hashes the empty message. Returns 0. */
VORK_API int VSHA256(const unsigned char* data, int length, unsigned char* digest);

/* BASE64_Encode (266): the Base64 text (RFC 4648, standard alphabet, '=' padding, no line
 * breaks) of the length bytes at data, followed by a NUL. Returns the number of characters,
 * 4 * ceil(length / 3), without the NUL; text must hold that plus one byte. A length of 0 or
 * less (or above 1,610,612,733, whose count an int cannot hold), or a NULL pointer, writes
 * nothing, not even the NUL, and returns 0. */
VORK_API int BASE64_Encode(const unsigned char* data, int length, char* text);

/* BASE64_Decode (267): decodes the length characters at text. CR LF and a lone LF are skipped;
 * every group of four other characters gives 3 bytes, 2 when it ends in "=", 1 when in "==";
 * an incomplete last group gives nothing. Returns the number of bytes written to data (at most
 * 3 for every 4 characters of text: data must hold that many; no NUL is written), 0 for a
 * length of 0 or less or a NULL pointer. Errors, with nothing written:
 *   -2  a third "="
 *   -3  a character outside the alphabet and "=": a byte of 0x80 or above, a blank, a NUL,
 *       a CR that is not followed by LF
 *   -4  an alphabet character after "=" */
VORK_API int BASE64_Decode(const char* text, int length, unsigned char* data);

/* ======================================================================= host link and RSA keys */

/* ======================================================================= sign images and QR data */

/* ======================================================================= telegrams */

/* ======================================================================= security bridge and shop information */

/* ======================================================================= approvals and request paths */

#ifdef __cplusplus
}
#endif

#endif /* VORK_H */
