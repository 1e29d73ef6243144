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

/* ======================================================================= sign images and QR data */

/* GetQRChipData (300): reads an EMV consumer-presented QR code: qr_text is the Base64 text
 * (qr_length characters, NUL-terminated) of a payload that opens with the format indicator
 * 85 05 "CPV01". terminal_data is NUL-terminated text of at least 33 characters: [1] the
 * transaction type digit, [2..15] YYYYMMDDHHMMSS, [16..24] the amount in 9 digits, [25..32] the
 * terminal serial number. out must hold 304 bytes; it receives the record of one application
 * template (the first; with mode 1 the last one of brand letter "L" after the first, when there
 * is one), without a NUL: the 6-character AID record "Q  ?0u" (? the brand letter), the track-2
 * text in a 40-byte field padded with zero bytes, the chip-data length n as two BCD bytes, and n
 * (at most 256) bytes of chip data. Returns the record length (48 + n); 0 when the terminal
 * data is shorter than 33 characters or the payload holds no application template; -1 when the
 * payload cannot be read. The first byte of out is set to 0 first. Diagnostics go to standard
 * output. */
VORK_API int GetQRChipData(const char* qr_text, int qr_length, const char* terminal_data,
                           unsigned char* out, int mode);

/* GetUPLANData (301): the value of tag 9F60 in the first application template of the QR
 * payload (qr_text and qr_length as for GetQRChipData). out must hold 256 bytes; it receives the
 * value without a NUL (its first byte is set to 0 first). Returns the value length; 0 when the
 * payload holds no template or the first template no 9F60; -1 when the payload cannot be read.
 * Diagnostics go to standard output. */
VORK_API int GetUPLANData(const char* qr_text, int qr_length, unsigned char* out);

/* ======================================================================= telegrams */

/* ======================================================================= security bridge and shop information */

/* ======================================================================= approvals and request paths */

#ifdef __cplusplus
}
#endif

#endif /* VORK_H */
