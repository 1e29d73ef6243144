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

/* ======================================================================= host link and RSA keys */

/* RSA key blobs: for each key part "%04d" of its byte count, then its big-endian bytes without
 * leading zeros; the public blob holds n and e, the private blob p, q and d. Secured packets:
 * "%04d" of the cipher length, then the two-key Triple-DES ECB cipher (zero-padded) of the tag
 * (4 characters), "%04d" of the data length, the data and its CRC-32 (least significant byte
 * first). No function here writes a NUL. */

/* GetRsaKey (22): makes a new 1024-bit RSA key pair with public exponent 3, which replaces the
 * process's earlier pair (kept for GetRsaDecDesKey). Writes the public blob (137 bytes) into
 * public_out and the private blob (at most 268 bytes) into private_out. Returns public blob
 * length * 10000 + private blob length; -1 when no pair could be made (outputs untouched, the
 * earlier pair kept). */
VORK_API int GetRsaKey(unsigned char* public_out, unsigned char* private_out);

/* GetRsaKeyC (23): reads the public blob (as far as its own byte counts say, each at most
 * 1,024: at most 2,056 bytes), makes a random 16-byte session key and wraps it with PKCS#1 v1.5
 * under that key. Writes the 16 key bytes into key_out and the wrapped block (the modulus
 * length, 128 bytes for a 1024-bit key, at most 1,024) into wrapped_out; returns the block
 * length. -1 for an unusable blob or a failed wrap or random generator; outputs untouched. */
VORK_API int GetRsaKeyC(const unsigned char* public_blob, unsigned char* key_out,
                        unsigned char* wrapped_out);

/* GetRsa3DesKey (18): GetRsaKeyC; the second argument is not used. */
VORK_API int GetRsa3DesKey(const unsigned char* public_blob, const unsigned char* unused,
                           unsigned char* key_out, unsigned char* wrapped_out);

/* GetRsaDecDesKey (21): sets up the data folder, then unwraps the length bytes of block
 * (PKCS#1 v1.5) with the process's key pair from GetRsaKey and writes the plain bytes into out
 * (16 for a session key; at most 117 with a 1024-bit pair). Returns their count; -1 without a
 * key pair, for a block that does not unwrap, or a length outside 1..1,024. The first two
 * arguments are not used. */
VORK_API int GetRsaDecDesKey(const unsigned char* unused1, const unsigned char* unused2,
                             const unsigned char* block, int length, unsigned char* out);

/* GetRasEncData (19): builds the secured packet of length data bytes (0..2,036) under the
 * 16-byte key with the tag's first 4 characters (fewer when the tag is shorter) and writes it
 * into out: 4 + 8 * ceil((length + 12) / 8) bytes (at most 2,052). Returns that length; -1 for
 * a length outside 0..2,036. */
VORK_API int GetRasEncData(const char* tag, const unsigned char* data, int length,
                           const unsigned char* key, unsigned char* out);

/* GetRasDecData (20): deciphers the length bytes of a packet (16..2,052; the first four, the
 * digits, are not read) under the 16-byte key, checks its data length and CRC-32 and writes
 * the data (at most length - 16 bytes) into out. Returns the data length; -1 for a packet
 * that is too short or too long, a length field the packet cannot hold, or a CRC-32 mismatch
 * (out untouched). The packet is not changed. */
VORK_API int GetRasDecData(const unsigned char* packet, int length, const unsigned char* key,
                           unsigned char* out);

/* ======================================================================= sign images and QR data */

/* ======================================================================= telegrams */

/* ======================================================================= security bridge and shop information */

/* ======================================================================= approvals and request paths */

#ifdef __cplusplus
}
#endif

#endif /* VORK_H */
