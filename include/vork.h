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

/* VORK_API marks the exports. VORK_CALL is their calling convention: empty off Windows; on
 * 32-bit Windows __stdcall (what VB6, PowerBuilder and .NET's default P/Invoke call), or __cdecl
 * for a DLL built with VORK_WIN32_CALLCONV=cdecl, whose callers define VORK_WIN32_CDECL before
 * including this header. The names are exported undecorated in both forms. */
#if defined(_WIN32)
#if defined(VORK_BUILDING_DLL)
#define VORK_API __declspec(dllexport)
#else
#define VORK_API
#endif
#if defined(VORK_WIN32_CDECL)
#define VORK_CALL __cdecl
#else
#define VORK_CALL __stdcall
#endif
#else
#define VORK_API __attribute__((visibility("default")))
#define VORK_CALL
#endif

/* ======================================================================= local state */

/* The data folder: <documents>/VORK/VorkDLL/ (on POSIX <home>/Documents, created when missing;
 * on Windows the shell's documents folder, with '\' between the names), with vork.ini,
 * TRNO<section>.ini, the record files and LOG/log<YYYYMMDD>.txt. Files the
 * library creates are the user's own (0600, folders 0700). A file is replaced whole (a temporary
 * file beside it, flushed, renamed, the folder flushed), so that it survives a kill or a power
 * cut whole, old or new; temporary files left by a killed process (".<name>.tmp-<pid>-<n>") are
 * removed by the next write into that folder. Writes of vork.ini and TRNO<section>.ini by
 * several threads or POS processes take turns on the lock file ".<name>.lock" beside the file
 * (kept there), so none undoes another's; each log line is one write. Calls that keep state for
 * a request refuse it before sending when the data folder cannot be had. */

/* Main_GetPath (16): writes the folder of this library's file, with its trailing separator
 * ('\' on Windows, '/' elsewhere), and a NUL into out, which must hold 260 bytes; returns the
 * length written (0, with out = "", when the folder is unknown or would not fit). */
VORK_API int VORK_CALL Main_GetPath(char* out);

/* Main_GetPathA (27): as Main_GetPath for the loaded module whose file name is module_name
 * (ASCII case ignored); when no such module is loaded, the folder of the running program.
 * out must hold 260 bytes. */
VORK_API int VORK_CALL Main_GetPathA(const char* module_name, char* out);

/* DeleteLog (24): deletes the files "log*" of the folder "Log" of the current directory that
 * sort before "log" + the date `months` months back (YYYYMMDD) + ".txt". Returns the number of
 * files deleted; -1 for months outside 1..120; -2 when the folder cannot be listed. */
VORK_API int VORK_CALL DeleteLog(int months);

/* DelLog (161): deletes the daily log files of the data folder dated up to and including the
 * given day. Returns the number of files deleted; -1 for a date outside 1901..2099, 1..12,
 * 1..31; -2 when the log folder cannot be listed. */
VORK_API int VORK_CALL DelLog(int year, int month, int day);

/* GetRdata (40): reads the pending reversal record of the section (file rdat<section>.dat of
 * the data folder) into out, which holds capacity bytes; no NUL is added. Returns the record
 * length; -1 when there is none, when it does not fit capacity, or when the section name is
 * refused (more than 100 characters, a path separator, ':', "..", a control byte or * ? " < > |).
 * A record file that holds no readable record is deleted. */
VORK_API int VORK_CALL GetRdata(const char* section, unsigned char* out, int capacity);

/* Vork_DecTRLOG (115): writes '$' and the uppercase hex of the record of trlog.dat into out,
 * which holds 2,048 characters; no NUL (pass a cleared buffer). Returns the record length; -1,
 * with out = "$", when there is no record or it is longer than 1,023 bytes. */
VORK_API int VORK_CALL Vork_DecTRLOG(char* out);

/* Vork_TRollBack (150): deciphers the hex text of a record file (NUL-terminated) and writes the
 * uppercase hex of its record into out; no NUL. out must hold as many characters as hex_text.
 * Returns the record length; -1, out unchanged, when the text holds no record. */
VORK_API int VORK_CALL Vork_TRollBack(const char* hex_text, char* out);

/* Vork_SaveEncData (152): adds a record of length bytes (0..6,133) to the container encdata.dat,
 * enciphered under key (16 characters); append = 0 starts a new container. Returns 1 saved;
 * -1 file not written or negative length; -2 stored container damaged (file unchanged); -9 key
 * missing or shorter than 16 characters; -10 container full (6,144 bytes). */
VORK_API int VORK_CALL Vork_SaveEncData(const unsigned char* data, int length, const char* key, int append);

/* Vork_LoadEncData (153): copies record `index` (0 first) of encdata.dat into out, which must
 * hold 6,144 bytes; no NUL. Returns the record length; 0 no such record; -1 no readable file;
 * -2 stored container damaged; -3 negative index; -9 key missing or shorter than 16. */
VORK_API int VORK_CALL Vork_LoadEncData(const char* key, int index, unsigned char* out);

/* ======================================================================= ciphers, hashes, Base64 */

/* ---- DES and two-key Triple-DES (FIPS 46-3)
 *
 * key: 8 bytes for DES_*, 16 bytes for DES3_* / EncDES3 / DecDES3 (two-key Triple-DES, keying
 * option 2: E(K1) D(K2) E(K1) with K1 = key[0..7], K2 = key[8..15]). The low bit of each key
 * byte (parity) is ignored. Blocks are 8 bytes. iv: 8 bytes, read and never written; every CBC
 * call starts from the iv it is given.
 *
 * The buffer functions work in place and add no padding: they transform n = ceil(length / 8)
 * whole blocks, so buffer must hold 8n bytes; the bytes after length up to the end of the last
 * block are transformed with the data. They return 8n. A length of 0 or less, a length above
 * 2147483640 or a null pointer processes nothing and returns 0.
 *
 * The single-block functions return 0; a null pointer leaves everything unchanged.
 */

/* Enciphers / deciphers the 8-byte block in place with DES. Returns 0. */
VORK_API int VORK_CALL DES_Encrypt(const unsigned char* key, unsigned char* block);
VORK_API int VORK_CALL DES_Decrypt(const unsigned char* key, unsigned char* block);
/* DES in CBC mode over buffer, in place. Returns the bytes processed, 8 * ceil(length / 8). */
VORK_API int VORK_CALL DES_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                       unsigned char* buffer, int length);
VORK_API int VORK_CALL DES_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                       unsigned char* buffer, int length);
/* DES in ECB mode over buffer, in place. Returns the bytes processed, 8 * ceil(length / 8). */
VORK_API int VORK_CALL DES_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length);
VORK_API int VORK_CALL DES_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length);

/* Enciphers / deciphers the 8-byte block in place with two-key Triple-DES. Returns 0. */
VORK_API int VORK_CALL DES3_Encrypt(const unsigned char* key, unsigned char* block);
VORK_API int VORK_CALL DES3_Decrypt(const unsigned char* key, unsigned char* block);
/* Two-key Triple-DES in CBC mode over buffer, in place. Returns 8 * ceil(length / 8). */
VORK_API int VORK_CALL DES3_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                        unsigned char* buffer, int length);
VORK_API int VORK_CALL DES3_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                        unsigned char* buffer, int length);
/* Two-key Triple-DES in ECB mode over buffer, in place. Returns 8 * ceil(length / 8). */
VORK_API int VORK_CALL DES3_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length);
VORK_API int VORK_CALL DES3_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length);

/* Sets up the data folder, then enciphers (EncDES3) or deciphers (DecDES3) the 8-byte block in
 * with two-key Triple-DES into the 8 bytes of out; in and out may be the same block. Returns 0. */
VORK_API int VORK_CALL EncDES3(const unsigned char* in, const unsigned char* key, unsigned char* out);
VORK_API int VORK_CALL DecDES3(const unsigned char* in, const unsigned char* key, unsigned char* out);

/* ---- AES-128 and AES-256 (FIPS 197)
 *
 * key: 16 bytes for AES_128_*, 32 bytes for AES_256_*. Blocks are 16 bytes. iv: 16 bytes, read
 * and never written; every CBC call starts from the iv it is given. None of these functions
 * touches the data folder.
 *
 * The buffer functions work in place and add no padding: they transform n = ceil(length / 16)
 * whole blocks, so buffer must hold 16n bytes; the bytes after length up to the end of the last
 * block are transformed with the data. They return 16n. A length of 0 or less, a length above
 * 2147483632 or a null pointer processes nothing and returns 0.
 *
 * The single-block functions read the 16 bytes of in and write the 16 bytes of out (in and out
 * may be the same block) and return 0; a null pointer leaves everything unchanged.
 */

/* Enciphers / deciphers one block with AES-128. Returns 0. */
VORK_API int VORK_CALL AES_128_Encrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
VORK_API int VORK_CALL AES_128_Decrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
/* AES-128 in CBC mode / ECB mode over buffer, in place. Returns 16 * ceil(length / 16). */
VORK_API int VORK_CALL AES_128_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length);
VORK_API int VORK_CALL AES_128_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length);
VORK_API int VORK_CALL AES_128_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length);
VORK_API int VORK_CALL AES_128_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length);
/* Enciphers / deciphers one block with AES-256. Returns 0. */
VORK_API int VORK_CALL AES_256_Encrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
VORK_API int VORK_CALL AES_256_Decrypt(const unsigned char* key, const unsigned char* in, unsigned char* out);
/* AES-256 in CBC mode / ECB mode over buffer, in place. Returns 16 * ceil(length / 16). */
VORK_API int VORK_CALL AES_256_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length);
VORK_API int VORK_CALL AES_256_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length);
VORK_API int VORK_CALL AES_256_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length);
VORK_API int VORK_CALL AES_256_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length);

/* ---- SHA-1, SHA-224, SHA-256 (FIPS 180-4) and Base64 (RFC 4648) */

/* GetSHA1 (11): the SHA-1 digest of the length bytes at data: exactly 20 bytes into digest, no
 * NUL. Sets up the data folder first, as most calls do. A negative length, or data NULL,
 * hashes the empty message. Returns 0 (there is no error result). */
VORK_API int VORK_CALL GetSHA1(const unsigned char* data, int length, unsigned char* digest);
/* (For all three digests a NULL digest writes nothing.) */

/* VSHA224 (264): the SHA-224 digest: exactly 28 bytes into digest, no NUL. A negative length, or
 * data NULL, hashes the empty message. Returns 0. */
VORK_API int VORK_CALL VSHA224(const unsigned char* data, int length, unsigned char* digest);

/* VSHA256 (265): the SHA-256 digest: exactly 32 bytes into digest, no NUL. A negative length, or
 * data NULL, hashes the empty message. Returns 0. */
VORK_API int VORK_CALL VSHA256(const unsigned char* data, int length, unsigned char* digest);

/* BASE64_Encode (266): the Base64 text (RFC 4648, standard alphabet, '=' padding, no line
 * breaks) of the length bytes at data, followed by a NUL. Returns the number of characters,
 * 4 * ceil(length / 3), without the NUL; text must hold that plus one byte. A length of 0 or
 * less (or above 1,610,612,733, whose count an int cannot hold), or a NULL pointer, writes
 * nothing, not even the NUL, and returns 0. */
VORK_API int VORK_CALL BASE64_Encode(const unsigned char* data, int length, char* text);

/* BASE64_Decode (267): decodes the length characters at text. CR LF and a lone LF are skipped;
 * every group of four other characters gives 3 bytes, 2 when it ends in "=", 1 when in "==";
 * an incomplete last group gives nothing. Returns the number of bytes written to data (at most
 * 3 for every 4 characters of text: data must hold that many; no NUL is written), 0 for a
 * length of 0 or less or a NULL pointer. Errors, with nothing written:
 *   -2  a third "="
 *   -3  a character outside the alphabet and "=": a byte of 0x80 or above, a blank, a NUL,
 *       a CR that is not followed by LF
 *   -4  an alphabet character after "=" */
VORK_API int VORK_CALL BASE64_Decode(const char* text, int length, unsigned char* data);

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
VORK_API int VORK_CALL GetRsaKey(unsigned char* public_out, unsigned char* private_out);

/* GetRsaKeyC (23): reads the public blob (as far as its own byte counts say, each at most
 * 1,024: at most 2,056 bytes), makes a random 16-byte session key and wraps it with PKCS#1 v1.5
 * under that key. Writes the 16 key bytes into key_out and the wrapped block (the modulus
 * length, 128 bytes for a 1024-bit key, at most 1,024) into wrapped_out; returns the block
 * length. -1 for an unusable blob or a failed wrap or random generator; outputs untouched. */
VORK_API int VORK_CALL GetRsaKeyC(const unsigned char* public_blob, unsigned char* key_out,
                                  unsigned char* wrapped_out);

/* GetRsa3DesKey (18): GetRsaKeyC; the second argument is not used. */
VORK_API int VORK_CALL GetRsa3DesKey(const unsigned char* public_blob, const unsigned char* unused,
                                     unsigned char* key_out, unsigned char* wrapped_out);

/* GetRsaDecDesKey (21): sets up the data folder, then unwraps the length bytes of block
 * (PKCS#1 v1.5) with the process's key pair from GetRsaKey and writes the plain bytes into out
 * (16 for a session key; at most 117 with a 1024-bit pair). Returns their count; -1 without a
 * key pair, for a block that does not unwrap, or a length outside 1..1,024. The first two
 * arguments are not used. */
VORK_API int VORK_CALL GetRsaDecDesKey(const unsigned char* unused1, const unsigned char* unused2,
                                       const unsigned char* block, int length, unsigned char* out);

/* GetRasEncData (19): builds the secured packet of length data bytes (0..2,036) under the
 * 16-byte key with the tag's first 4 characters (fewer when the tag is shorter) and writes it
 * into out: 4 + 8 * ceil((length + 12) / 8) bytes (at most 2,052). Returns that length; -1 for
 * a length outside 0..2,036. */
VORK_API int VORK_CALL GetRasEncData(const char* tag, const unsigned char* data, int length,
                                     const unsigned char* key, unsigned char* out);

/* GetRasDecData (20): deciphers the length bytes of a packet (16..2,052; the first four, the
 * digits, are not read) under the 16-byte key, checks its data length and CRC-32 and writes
 * the data (at most length - 16 bytes) into out. Returns the data length; -1 for a packet
 * that is too short or too long, a length field the packet cannot hold, or a CRC-32 mismatch
 * (out untouched). The packet is not changed. */
VORK_API int VORK_CALL GetRasDecData(const unsigned char* packet, int length, const unsigned char* key,
                                     unsigned char* out);

/* ======================================================================= sign images and QR data */

/* Signature pictures: Windows BMP, 1 bit per pixel, pixel data from byte 62, of three forms:
 * 128x64 (1,086 bytes), 128x32 (574 bytes) and 64x32 (318 bytes, read only). A picture is used
 * only when its header passes the test over the bytes actually read; the test's codes are
 *   -21 not "BM"; -22 not 1 bit per pixel; -23 first reserved byte not 0; -24 file size not
 *   1086, 574 or 318, or pixel data not at byte 62; -25 width not that of the size; -26 height
 *   not that of the size.
 * Sign data: "DK" data of a 128x64 picture (22 + 8n bytes, at most 1,046), "DJ" data of a
 * 128x32 picture (14 + 8n bytes, at most 526), or "DZ" and the run-length compressed form of
 * either; enciphered under a key derived from a 32-character key text. A SignBlock is GS, "GP",
 * the key text, 20 blanks, the sign data length n as two BCD bytes, then the n bytes of DK or DJ
 * data. Sign data and sign blocks given to these functions may be raw bytes or "$" followed by
 * two hex digits per byte. A key text made here is the key seed's first 8 characters (written
 * over "00000000") and the local YYMMDDHHMMSS twice. Paths hold at most 259 characters. */

/* Vork_SignData2Bmp (111): decodes sign data (length bytes, or "$" text of length characters;
 * at most 2,500 bytes, also after DZ expansion) under the first 32 characters of key_text, and
 * when bmp_path has 3 characters or more writes the picture (1,086 or 574 bytes) to that file
 * (replaced whole, mode 0600). Returns 0; -1 for a length below 1, data longer than 2,500 bytes
 * or a path of 260 characters or more; -2 for a key text shorter than 32 characters; -99 for
 * data that is neither DK nor DJ; -1 when the check value does not match; -2 when the data ends
 * before the tiles its bitmap announces (also a DZ stream cut in a run); -3 when the picture
 * could not be written (its folder missing or not writable, the path a folder; a file already
 * there stays as it was). No file is written on failure. */
VORK_API int VORK_CALL Vork_SignData2Bmp(const char* sign_data, int length, const char* key_text,
                               const char* bmp_path);

/* Vork_SignData2BmpN (113): as Vork_SignData2Bmp for a sign block (length bytes or "$" text):
 * the key text is block bytes 3-34, the sign data the bytes from 57 to the end. Sets up the data
 * folder and logs a separator line and the sign data as text (up to its first zero byte).
 * Returns 0; -1 for a length below 1, a block shorter than 57 bytes or longer than 2,500, or a
 * path of 260 characters or more; -99, -1, -2, -3 as Vork_SignData2Bmp. */
VORK_API int VORK_CALL Vork_SignData2BmpN(const char* sign_block, int length, const char* bmp_path);

/* Vork_Bmp2SignData (110): encodes the BMP file (128x64 as DK data, 128x32 as DJ data; bytes
 * missing at the end of the file read as white, bytes after the size its header declares are
 * not read) under a key text made from key_seed. Writes exactly 32 characters, no NUL, into
 * key_text_out, and "$" with the hex of the n sign data bytes (2n + 1 characters, at most 2,093,
 * no NUL) into hex_out. Returns 2n + 1; -1 for an empty path or one of 260 characters or more,
 * a file of another form (64x32) or too short (under 942 bytes for 128x64, under 500 for
 * 128x32), or a NULL output; -2 when the file does not open; -3 for an empty key seed; a header
 * code. Nothing is written on failure. */
VORK_API int VORK_CALL Vork_Bmp2SignData(const char* bmp_path, const char* key_seed, char* key_text_out,
                                         char* hex_out);

/* Vork_Bmp2SignDataN (112): as Vork_Bmp2SignData, and a 64x32 file (at least 286 bytes) is
 * doubled to 128x64 and encoded as DK data; hex_out receives "$", the hex of the SignBlock
 * (57 + n bytes) and a NUL: 2n + 116 bytes, at most 2,208. Returns 2n + 115, or the results of
 * Vork_Bmp2SignData. */
VORK_API int VORK_CALL Vork_Bmp2SignDataN(const char* bmp_path, const char* key_seed, char* key_text_out,
                                          char* block_hex_out);

/* Vork_BmpData2SignData (172): encodes a 128x64 picture held in memory: bmp_data is either "$"
 * text of 2,172 to 2,174 characters (length is that count; a missing last digit reads as white)
 * or the 1,086 raw bytes with length 1086. block_hex_out receives "$", the hex of the SignBlock
 * and a NUL (at most 2,208 bytes). Returns 2n + 115; -1 for input of another length or form or a
 * NULL output; -3 for an empty key seed; a header code (-24 also for a header of another form).
 * Nothing is written on failure. */
VORK_API int VORK_CALL Vork_BmpData2SignData(const char* bmp_data, int length, const char* key_seed,
                                             char* block_hex_out);

/* Vork_Bmp2RowData (114): the row image of a 128x64 or 128x32 BMP file: 64 rows of 16 bytes,
 * top row first, 1 bits for ink (a 128x32 picture fills rows 32-63, the rest is blank). Writes
 * the 1,024 bytes into rows_out and "$" with their 2,048 hex digits (2,049 characters, no NUL)
 * into hex_out. Returns 1024; -1 for an empty path or one of 260 characters or more, a 64x32
 * picture or a NULL output; -2 when the file does not open; a header code. */
VORK_API int VORK_CALL Vork_Bmp2RowData(const char* bmp_path, unsigned char* rows_out, char* hex_out);

/* DecryptDSC (25): sets up the data folder, then decodes DK or DJ sign data (length bytes, or
 * "$" text of length characters when length is above 1; at most 2,048 bytes; DZ is not read)
 * under the first 32 characters of key_text, and writes the raw picture, 1,086 (DK) or 574 (DJ)
 * bytes, no NUL, into bmp_out. Returns 1086 or 574; -1 for another form, a key text shorter than
 * 32 characters, a negative length, data longer than 2,048 bytes, a NULL pointer, or a check
 * value that does not match; -2 when the data ends before its tiles. */
VORK_API int VORK_CALL DecryptDSC(const char* key_text, const char* sign_data, int length,
                                  unsigned char* bmp_out);

/* EncryptDSC (26): sets up the data folder, then encodes the picture bytes under the first 32
 * characters of key_text: form "DK" reads 1,086 bytes of a 128x64 picture and writes at most
 * 1,046 bytes of DK data, form "DJ" reads 574 bytes of a 128x32 picture and writes at most 526
 * bytes of DJ data into sign_out (no NUL); the header is not tested. Returns the sign data
 * length; -1 for another form, a key text shorter than 32 characters or a NULL pointer. */
VORK_API int VORK_CALL EncryptDSC(const char* form, const char* key_text, const unsigned char* bmp,
                                  unsigned char* sign_out);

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
VORK_API int VORK_CALL GetQRChipData(const char* qr_text, int qr_length, const char* terminal_data,
                                     unsigned char* out, int mode);

/* GetUPLANData (301): the value of tag 9F60 in the first application template of the QR
 * payload (qr_text and qr_length as for GetQRChipData). out must hold 256 bytes; it receives the
 * value without a NUL (its first byte is set to 0 first). Returns the value length; 0 when the
 * payload holds no template or the first template no 9F60; -1 when the payload cannot be read.
 * Diagnostics go to standard output. */
VORK_API int VORK_CALL GetUPLANData(const char* qr_text, int qr_length, unsigned char* out);

/* ======================================================================= telegrams */

/* For a POS application that runs its own connection to the host: the library's request and
 * answer formats without its link. These calls do not set up the data folder: MSGNO is read
 * from section "VORK" of vork.ini only once another call of the process has set it up (until
 * then the message number is "0001"). */

/* Vork_GetVersion (100): writes the version code "D5214" and a NUL into out (at least 6 bytes)
 * and returns 5; a NULL out writes nothing and returns 0. */
VORK_API int VORK_CALL Vork_GetVersion(char* out);

/* Vork_MessageRecv (170): hex_answer holds the host's answer telegram as hex text (upper or
 * lower case, no "$"; its trailer's digits may be there or not), hex_length the number of hex
 * characters to read (the text ends at a NUL before that; an odd last digit is ignored). Writes
 * the answer as TaggedResponse text ("R01=...;" to "R31=...;", tag labels) into out, at most
 * 4,095 bytes and no NUL: pass a zero-filled buffer of 4,096 bytes. Returns the text's length.
 * A hex_length below 0 or above 18,384, or a NULL pointer, writes nothing and returns 0. */
VORK_API int VORK_CALL Vork_MessageRecv(const char* hex_answer, int hex_length, char* out);

/* Vork_MessageSend (171): builds the general request telegram of the key=value request text
 * (NUL-terminated "name=value;..." pairs) with the sign and EMV hex texts (NUL-terminated, "$"
 * optional, may be empty), appends its CRC-16 (high byte first) and writes it into out as
 * uppercase hex text: 2 x (telegram length + 2) characters, at most 8,192, and no NUL; out must
 * hold 8,200 bytes (zero-filled for a terminated text). reserved is not read. Returns the number
 * of hex characters written; -1001 for a BC-card QR payment request (answered by the library
 * without the host; that answer is logged) and -1002 when the telegram would pass 4,094 bytes,
 * both with out unchanged; 0 for a NULL out. The message number is read, never advanced: calls
 * in a row carry the same one. A request with SWNUMBER writes it to the security program's
 * registry value SWNO. */
VORK_API int VORK_CALL Vork_MessageSend(const char* request, const char* reserved, const char* sign_hex,
                                        const char* emv_hex, char* out);

/* ======================================================================= security bridge and shop information */

/* PK_Download_req (50): downloads the host's public key over the plain link (telegram "DL"
 * with the terminal id and the installation values of the security program's registry tree)
 * and stores the key, its length, the host's cipher mode, the terminal id and the key options
 * under HKEY_CURRENT_USER\SOFTWARE\DOV_ODU_VEZOZARU\1400. port is a decimal text. Returns 0;
 * -565 when the terminal id is refused (more than 14 characters, a backslash or a control
 * byte), the telegram would exceed 1,024 bytes, the exchange failed or the answer is unusable,
 * with nothing stored. */
VORK_API int VORK_CALL PK_Download_req(const char* terminal_id, const char* host, const char* port);

/* Main_PkChkDown (51): the SEED-mode key download for the terminal id, always on port 9250
 * (port is only logged): deletes the stored public key once the host answered and records the
 * SEED mode, the key length 1024, today's date and the download count. Returns 1, or -565. */
VORK_API int VORK_CALL Main_PkChkDown(const char* terminal_id, const char* host, const char* port);

/* Vork_DownShopInfo (103): downloads the shop information of the terminal id (at most 14
 * characters, no backslash or control byte; an id of 6 characters is stored as "0" + id) from
 * host:port and replaces the stored items with those of the answer. message must hold 16,384
 * bytes (pass it cleared): it receives " " (no NUL) when the answer was read, the host's answer
 * (no NUL, at most 16,384 bytes) when it refused (9999), or the link's error text and its NUL.
 * Returns 0 when at least one item was stored; -1 when none was (the old items are gone all the
 * same); -1 with message untouched and nothing deleted when the answer is shorter than 5 bytes,
 * the terminal id is refused or the telegram would exceed 4,096 bytes; 9999 when the host
 * refused; the link's negative error code when the exchange failed (stored items untouched). */
VORK_API int VORK_CALL Vork_DownShopInfo(const char* text1, const char* text2, const char* terminal_id,
                                         const char* text4, const char* text5, char* message,
                                         const char* host, int port);

/* Vork_GetShopInfo (104): reads the stored item item_code of the terminal id. value must hold
 * 1,024 bytes: it receives the value (up to 1,023 characters) and a NUL, message " " (no NUL);
 * returns 0. A missing item (or a refused terminal id): message receives "No Entry." and its
 * NUL (10 bytes), value " " (no NUL); returns -1. */
VORK_API int VORK_CALL Vork_GetShopInfo(const char* terminal_id, const char* item_code, char* value,
                                        char* message);

/* Vork_ClearShopInfo (105): deletes the shop information of every terminal. Returns 0 when it
 * is gone, else -1. */
VORK_API int VORK_CALL Vork_ClearShopInfo(void);

/* Vork_UpShopInfo (107): runs the SEED-mode key download (header mark "MC") on host:port.
 * Returns 0 when it succeeded, else -1. */
VORK_API int VORK_CALL Vork_UpShopInfo(const char* terminal_id, const char* host, int port);

/* Vork_ClearShopInfowithTid (108): deletes the shop information stored under the terminal id as
 * given (no "0" is put in front of a 6-character id). Returns 0; -1 when there was none or the
 * id is empty or refused. */
VORK_API int VORK_CALL Vork_ClearShopInfowithTid(const char* terminal_id);

/* ======================================================================= approvals and request paths */

/* The Main_* paths keep each request's reversal in the data folder (vork.ini keys RFLAG, LASTOK;
 * file rdat<section>.dat) and send nothing they could not keep. Results of their own, beside
 * the ones each path lists (none of them is used by another family: the link's -2001..-2099,
 * the Vork_* calls' -1001..-1142, -3002 / -3003, -555 / -565 / -999):
 *   -4101 " = STORE ERROR  =  Reversal not stored, not sent ": the request's reversal could
 *         not be written, read back and armed; nothing was sent, no older record is left armed.
 *   -4102 " = STORE ERROR  =  No data folder, not sent ": the data folder cannot be had;
 *         nothing was sent.
 *   -4103 " = STORE ERROR  =  Reversal not deleted ": a reversal that was to be deleted (after
 *         an answered resend, or by Main_Confirm) could not be; it stays armed (RFLAG "Y").
 *   -4104 " = COMMUNICATION ERROR =  Reversal refused (NAK) ": a resent reversal was answered
 *         with a lone NAK; it stays armed, as after any failed resend.
 * The texts go where each path puts its error texts (Main_Rtran*, Main_Confirm: the log). */

/* Main_Vork (1): sends one approval request to the host and hands back its answer. request is
 * NUL-terminated: a telegram the POS framed itself (first byte STX; at most 1,999 characters,
 * the bytes behind its first ETX are dropped and ETX and the LRC computed anew) or fixed-width
 * request text (89, 105, or 107 to 1,999 characters). host is dotted IPv4 text. port is decimal
 * text in a buffer of at least 6 bytes: unless mode starts "TT+", a port below 6000 is raised
 * by 10100 and written back (80 becomes 10180). mode: first character 'T' the plain exchange
 * ("TD" and "TS" with their payload ciphers), else the secured exchange; 'T' with a second
 * character other than 'D' keeps the port, otherwise the ten ports from it are used in turn
 * (vork.ini key CPORT); "TT" skips the answer's LRC test; a third character '+' or 'S' shapes
 * the fixed-width answer. section is the vork.ini section, in a buffer of at least 5 bytes: an
 * empty one becomes "VORK" (written back); a section of more than 100 characters or with a path
 * separator, ':', "..", a control byte or * ? " < > | is refused (result -1, nothing changed).
 * Before the request, an armed reversal of the section (RFLAG "Y", file rdat<section>.dat) is
 * sent; the request's own reversal is stored and armed before the request goes out; LASTOK
 * records the outcome (see Main_Confirm).
 * answer must hold 1,042 bytes; it always receives a NUL-terminated text: for fixed-width
 * request text the fixed-width answer (183 characters, 220 for kinds B1 and B2, up to 7 more
 * with '+'; at most 190, or 227, characters), whose message column carries the error text on
 * failure; for a framed request the host's answer up to its first NUL (an answer of more than
 * 1,041 bytes fails after sending) or the error text; the empty text for -999.
 * Returns the answer's length (11 or more); 1 to 10 for an answer too short to test (failed);
 * -1 the request's length (or the section name) is refused; -2 the host refused the fixed-width
 * request's answer code; -99 the answer's LRC is wrong or the exchange broke after sending;
 * -999 the security program had no terminal id (a key download was started); -3002 / -3003
 * the card reader failed / is not authorised; -2001..-2099 the link's error; -4101..-4104 (see
 * above: a failed resend of the armed reversal, -4103 and -4104 included, sends no request).
 * -1 also when an argument is null (nothing done). */
VORK_API int VORK_CALL Main_Vork(const char* request, char* answer, const char* host, char* port,
                       const char* mode, char* section);

/* Main_Rtran (7): sends the armed reversal of the section (RFLAG "Y", rdat<section>.dat) to
 * the host now. host, port (used unchanged, or rotated as Main_Vork does) and mode as for
 * Main_Vork; section in a buffer of at least 5 bytes, an empty one becomes "VORK" (written
 * back). Returns 0 when no reversal is armed; the negative read result, or the length (0..9)
 * of a record shorter than 10 characters, when the record is missing or short (the reversal is
 * disarmed); the answer's length when the host answered (the reversal is disarmed and its
 * record deleted); the link's negative error when it did not (the reversal stays armed; an
 * answer of more than 1,041 bytes counts as not answered); -4104 when it was answered with a
 * lone NAK and -4103 when its record could not be deleted (both: it stays armed). -1 for a
 * refused section name (as
 * Main_Vork) or a null argument, nothing changed. No answer reaches the caller. */
VORK_API int VORK_CALL Main_Rtran(const char* host, const char* port, const char* mode, char* section);

/* Main_RtranDSC (8): as Main_Rtran for the records of the secure-reader paths: an empty
 * section becomes "DSC"; the record (up to 4,096 bytes) is sent whole as read, under the
 * ServiceTag "DSC "; a record that cannot be read is disarmed with result 0; answers of more
 * than 2,047 bytes count as not answered. */
VORK_API int VORK_CALL Main_RtranDSC(const char* host, const char* port, const char* mode, char* section);

/* Main_RtranEMV (13): as Main_RtranDSC with an empty section becoming "EMV", the ServiceTag
 * "NDCC" and answers of at most 1,023 bytes. */
VORK_API int VORK_CALL Main_RtranEMV(const char* host, const char* port, const char* mode, char* section);

/* Main_Confirm (5): the POS has finished the sale: unless LASTOK of the section is "9999" (the
 * last request failed after going out), the section's reversal is disarmed (RFLAG "N"), its
 * record deleted and LASTOK emptied. section in a buffer of at least 5 bytes; an empty one
 * becomes "VORK" (written back). Returns 1; -4103 when the record could not be deleted (it
 * stays armed, LASTOK unchanged); -1 for a refused section name (as Main_Vork) or a
 * null section, nothing changed. */
VORK_API int VORK_CALL Main_Confirm(char* section);

/* Main_VorkDSC (2): sends a host telegram of the secure card reader to the host and hands back
 * its answer. request: length bytes (NUL bytes allowed), STX, the header, FS fields (field 1 the
 * terminal id, expanded to the full terminal field when it holds no '#'), ETX and a two-byte
 * trailer slot; 14 to 4,094 bytes. The card reader's data for a "98" placeholder of the card
 * field (or of fields 12 and 13) is merged in, waiting for the security program, and the
 * telegram is closed with its CRC-16. host is dotted IPv4 text. port is decimal text in a
 * buffer of at least 6 bytes: unless mode starts "TT+", a port below 6000 is raised by 9950 and
 * written back (80 becomes 10030). mode: first character 'T' the plain exchange ("TD" and "TS"
 * with their payload ciphers), else the secured exchange with ServiceTag "DSC ", the
 * acknowledged one when the second character is '2'; 'T' with a second character other than
 * 'D' keeps the port, otherwise the ten ports from it are used in turn (CPORT); "TT" skips the
 * test of the answer's CRC-16. section as for Main_Vork (an empty one becomes "VORK", written
 * back). An armed reversal of the section goes out first; the request's reversal is stored and
 * armed before the request goes out; an accepted answer writes LASTOK "0000" and disarms the
 * reversal (RFLAG "N"; the record file stays until Main_Confirm or the next request).
 * answer must hold 2,048 bytes: for a result of 10 or more the answer's bytes and a NUL (the
 * answer may hold NUL bytes; at most 2,047 bytes, a longer answer fails after sending),
 * otherwise a NUL-terminated text (the error text, or an answer shorter than 10 bytes).
 * Returns the answer's length (11 or more); 1 to 10 for an answer too short to test (failed);
 * -1 a request of fewer than 14 or more than 4,094 bytes (also once its terminal field is
 * expanded) or a refused section name (as Main_Vork), nothing stored or sent, or a null
 * argument; -99 the answer's CRC is wrong (" = CRC ERROR  =  Please try again ") or the exchange
 * broke after sending; -3002 / -3003 the card reader failed / is not authorised (nothing stored
 * or sent); -2001..-2099 the link's error; -4101..-4104 as for Main_Vork. With the "TD" payload
 * cipher the answer arrives zero-padded to whole cipher blocks: when its CRC-16 does not hold as
 * received, the zero bytes behind ETX and the CRC are dropped and the test made again (the
 * result is then the length without them). */
VORK_API int VORK_CALL Main_VorkDSC(const char* request, int length, char* answer, const char* host,
                          char* port, const char* mode, char* section);

/* Main_VorkDSC_Byte (3): as Main_VorkDSC, and every result of 1 or more hands back that many
 * answer bytes and a NUL. answer must hold 2,048 bytes. */
VORK_API int VORK_CALL Main_VorkDSC_Byte(const char* request, int length, char* answer, const char* host,
                                         char* port, const char* mode, char* section);

/* Main_VorkDSC_SK (30): as Main_VorkDSC for a telegram that the POS built completely: nothing is
 * expanded or merged, and the telegram, its reversal and the answer carry CRC-16/XMODEM. An
 * accepted answer whose field 2 starts "4345" starts the key download of the request's terminal
 * id on port 9250 of the host (the result stays the answer's length); LASTOK "0000", the
 * reversal stays armed. answer must hold 2,048 bytes. */
VORK_API int VORK_CALL Main_VorkDSC_SK(const char* request, int length, char* answer, const char* host,
                                       char* port, const char* mode, char* section);

/* Main_VorkDSCBMP (14): as Main_VorkDSC with the terminal field expanded and no card data
 * merged, the request's trailer computed anew (CRC-16), the ServiceTag "EMV " for the request
 * ("DSC " for an armed reversal), never the acknowledged exchange, the port used unchanged (no
 * remap), the answer's CRC-16 tested in every mode (" = CRC ERROR  =  Please try again. "), and
 * the reversal left armed by an accepted answer. Once a day (KEY_DATE of the security
 * program's 1400 key not today's date) it stores today's date and starts the key download of
 * the request's terminal id on port 9250 of the host; the request goes on whatever comes of it.
 * bmp_path (a signature BMP file) and emv_data (emv_length bytes, or "$" and hex text of
 * emv_length characters; at most 500 bytes, else -1) may be null; the telegram is sent without
 * them. reserved is not read. answer must hold 1,024 bytes, 2,047 when request starts with '$':
 * for a result of 10 or more it receives the answer's bytes and a NUL (at most 1,023 bytes,
 * a longer answer fails after sending); when request starts with '$' instead, for every result
 * of 1 or more, the hex text of the answer (2 characters a byte) and a NUL; every other result
 * leaves it unwritten. Returns as Main_VorkDSC without -3002 and -3003. */
VORK_API int VORK_CALL Main_VorkDSCBMP(const char* request, int length, const char* bmp_path,
                                       const char* reserved, const char* emv_data, int emv_length,
                                       char* answer, const char* host, char* port, const char* mode,
                                       char* section);

/* ---- key=value road: Vork_Approval and its variants, and their reversals.
 *
 * Common arguments. req_type: 1 a finished telegram (STX .. ETX, request_length bytes, never
 * read beyond them; the CRC-16 is added here), 2 a fixed request record, 3 and 4 key=value text of the general
 * telegram, 6 key=value text of the oil-station telegram (texts NUL-terminated; request_length
 * then only bounds the log copy). sign_hex, emv_hex: HexText (a leading '$' allowed) of the sign
 * data and of the EMV data, "" for none; trailing blanks of sign_hex are cut in the caller's
 * buffer. res_type: the answer's form, 1 the answer telegram's bytes, 2 the 1,238-character
 * fixed answer record, 3 tag=value text labelled R01.., 4 the same with Hangul labels, 6 the
 * oil-station tag=value text; 5 and any other value: the same number as req_type. ip: dotted
 * IPv4 text; port: the first of ten ports used in turn; link_type: 0 secured exchange, 1 plain
 * exchange. terminal_id names the INI section "R" + terminal_id ("VORK" when empty) of MSGNO,
 * CPORT and AUTOR, the reversal file rdat<section>.dat and TRNO<section>.ini; an id that cannot
 * name a file (more than 99 characters, a path separator, ':', "..", a control byte or
 * * ? " < > |) is refused. tr_no: the POS's transaction number, stored with the reversal.
 *
 * answer_out must hold 2,048 bytes (16,000 for Vork_Approval_LPAY) and be zeroed by the caller:
 * it receives at most that many bytes and no NUL. msg_out must hold 1,024 bytes: Vork_Approval,
 * _BIN and _Barcode zero its first 1,024 bytes, and every function writes its one-line text
 * there without a NUL, at most 1,023 bytes (a blank alone for success). Results: 0 approved; the
 * host's answer code (above 0) when it refused, with its message (answer field 14) in msg_out;
 * a negative code with its text: -1100 .. -1130 (call errors), -1140 .. -1142 (the stored
 * reversal, below), -1 .. -9 (an answer of 1 to 9 bytes: refused), -2001 .. -2099 (link
 * errors).
 *
 * The stored reversal (-1140 and the codes after it are this road's). Nothing goes out before
 * its reversal is stored and armed: -1140 " = CALL ERROR =    RDATA Store Error" when the reversal record or
 * its AUTOR "YES" could not be written (nothing sent; the section's record is deleted, so no
 * older one can be resent in this request's place), -1141 " = CALL ERROR =    No Data Folder"
 * when the data folder cannot be had (nothing sent). -1142 " = CALL ERROR =    RDATA Delete Error": the host answered a
 * reversal but its record could not be deleted (it stays stored with its TRNO). */

/* Vork_Approval (101): builds the telegram, stores its reversal (and tr_no) before sending it,
 * and sends it. When the section's last request may have reached the host without its answer
 * coming back (AUTOR "YES"), the stored reversal is sent first (Vork_RollBack), and a failure of
 * that ends the call with its result and text; the request goes on only when the host answered
 * the reversal or nothing is stored (a reversal refused with a single NAK byte, -1, stays stored
 * and stops the request too). AUTOR is armed once the reversal is stored, before the request is
 * sent, and disarmed when the outcome is known: it stays "YES" after a link failure from -2050
 * to -2099, and after a process that ended while it waited for the answer. Results besides the common ones: 0 to 6 for an answer the driver passed of at most
 * 6 bytes ("  Host denied  "); the answer length for a plain-link answer that does not start with
 * STX ("  Secure Type Error  ", the answer bytes in answer_out); 0 with the library's own answer
 * for a BC-card QR request. A refused answer (code above 0) deletes the stored reversal, an
 * approval keeps it for Vork_RollBack. */
VORK_API int VORK_CALL Vork_Approval(int req_type, const char* request, int request_length, char* sign_hex,
                                     const char* emv_hex, int res_type, char* answer_out, char* msg_out,
                                     const char* ip, int port, int link_type, const char* terminal_id,
                                     const char* tr_no);

/* Vork_Approval_BIN (163): as Vork_Approval without any reversal (no AUTOR, no stored record, no
 * MSGNO advance, no length or STX check), sent once on a random port of the ten that hold port.
 * Answers of 0 to 6 bytes give their length ("  Host denied  "); otherwise the result is 0 and
 * the answer code is not looked at. A BC-card QR request gives -1130; a null request with
 * req_type 1 gives -1100 " = CALL ERROR =    Request Message Error" (nothing sent). */
VORK_API int VORK_CALL Vork_Approval_BIN(int req_type, const char* request, int request_length,
                               char* sign_hex, const char* emv_hex, int res_type,
                               char* answer_out, char* msg_out, const char* ip, int port,
                               int link_type, const char* terminal_id, const char* tr_no);

/* Vork_Approval_Barcode (164): a barcode payment (req_type 3, S04 "ST", S06 "B T") in two
 * Vork_Approval calls: the first with message code D1 and amount 0, the second with the payment
 * data of the first answer's R22 item (res_type 3 is needed for it). Any other request is one
 * Vork_Approval call. The result and outputs are those of the last call. */
VORK_API int VORK_CALL Vork_Approval_Barcode(int req_type, const char* request, int request_length,
                                             char* sign_hex, const char* emv_hex, int res_type,
                                             char* answer_out, char* msg_out, const char* ip, int port,
                                             int link_type, const char* terminal_id, const char* tr_no);

/* Vork_Approval_LPAY (155): sends the POS's telegram (length bytes, with the trailer the POS
 * gave it; with sign_hex the sign bytes replace everything from its first ETX and are followed by
 * ETX, with no trailer) under the service tag "LPAY" on the given port, in section "VORK" (MSGNO
 * advanced, no reversal stored, AUTOR of "VORK" armed by a link failure from -2050 to -2099).
 * reserved is not read. answer_out (16,000 bytes) receives the answer's bytes; the result is 0,
 * or the answer length with "  Secure Type Error  " for a plain-link answer that does not start
 * with STX. Only the first 4 bytes of msg_out are zeroed. */
VORK_API int VORK_CALL Vork_Approval_LPAY(const char* telegram, int length, char* sign_hex,
                                          const char* reserved, char* answer_out, char* msg_out,
                                          const char* ip, int port, int link_type, const char* tr_no);

/* Vork_GetTRNO (106): the transaction number stored with the section's last reversal. tr_no_out
 * (zeroed by the caller) receives it without a NUL: at most 1,023 bytes, never longer than the
 * tr_no the POS stored. Returns 0, or -1 (tr_no_out untouched) when none is stored. */
VORK_API int VORK_CALL Vork_GetTRNO(const char* terminal_id, char* tr_no_out);

/* Vork_RollBack (102): sends the section's stored reversal. msg_out: 1,024 bytes, zeroed by the
 * caller; its text is written without a NUL, at most 1,023 bytes. Returns 0 (a blank in msg_out)
 * or the host's answer code above 0 (its message in msg_out) when the host answered: the record
 * is then deleted and TRNO cleared; -1142 when the record could not be deleted (both stay);
 * -1 " = CALL ERROR =    No RDATA" when nothing is stored; the exchange's negative result and
 * text when it failed (the reversal stays stored). */
VORK_API int VORK_CALL Vork_RollBack(char* msg_out, const char* ip, int port, int link_type,
                           const char* terminal_id);

/* Vork_RollBackA (116): Vork_RollBack when the stored TRNO begins with tr_no; -2 when no TRNO is
 * stored, -1 when it does not begin with tr_no (msg_out untouched in both cases). */
VORK_API int VORK_CALL Vork_RollBackA(char* msg_out, const char* ip, int port, int link_type,
                                      const char* terminal_id, const char* tr_no);

/* ---- pass-through approvals: telegrams the POS made complete, sent over the secured link on a
 * port drawn at random, with no INI state, no reversal and no log lines of their own.
 *
 * Common arguments. request: length bytes, or '$' followed by two hex digits per byte, length
 * then counting the text with its '$' (the text is read no further than its NUL, nor than
 * length); a request of fewer than 7 bytes or characters is refused. The bytes sent (with the DMLI suffix) may be at
 * most 4,096. host: dotted IPv4 text. port: a port of the block of ten ports that holds it
 * ((port / 10) * 10 ..), one of which is drawn at random (the C runtime's generator, seeded with
 * the time in seconds: calls within one second draw the same port).
 * answer must hold 16,000 bytes: an answer of more than 6 bytes is written there, no NUL (an
 * answer of 6 bytes or less leaves it untouched). message must hold 1,024 bytes: its first 4
 * bytes are zeroed, then a failure's text is written with its NUL (at most 1,023 characters),
 * or "  Host denied  " and a NUL for an answer of 0 to 6 bytes; on success it stays empty.
 * Results: the answer length (0 to 6: refused); -1102 " = CALL ERROR =    Shortness Request
 * Message"; -1103 no host address; -1104 a port below 1; a link error -2001 .. -2099 with the
 * link's text (-2030 " = COMMUNICATION ERROR =    Data Send Error         " also for a request
 * of more than 4,096 bytes, nothing sent). */

/* Vork_Approval_TCP5 (156): the request under the service tag "TCP5". */
VORK_API int VORK_CALL Vork_Approval_TCP5(const char* request, int length, char* answer, char* message,
                                          const char* host, int port);

/* Vork_Approval_KFTC (157): the request under the service tag "KFTC". */
VORK_API int VORK_CALL Vork_Approval_KFTC(const char* request, int length, char* answer, char* message,
                                          const char* host, int port);

/* Vork_Approval_DMLI (158): the request under the service tag "DMLI", followed by a suffix:
 * when flag starts with 'E', extra_length is above 0 and extra (a text) is not empty, 'Y', the
 * count m as four digits and the first m characters of extra (m = extra_length, or the text
 * length of extra when that is shorter); otherwise 'N' alone. */
VORK_API int VORK_CALL Vork_Approval_DMLI(const char* request, int length, const char* flag,
                                          const char* extra, int extra_length, char* answer,
                                          char* message, const char* host, int port);

/* Vork_Approval_RSA (159): the request under the caller's tag: its first four characters, a
 * shorter tag padded with blanks to four, "DSC " for an empty tag. The exchange logs its port
 * ("[SEND][5.2.1.4][tag][host][port]"), its result and, on a failure, the link's text. */
VORK_API int VORK_CALL Vork_Approval_RSA(const char* tag, const char* request, int length, char* answer,
                                         char* message, const char* host, int port);

/* Vork_Approval_RSA_PORT (162): as Vork_Approval_RSA, the port drawn from the port_count ports
 * (port / 10) * 10 .. (a count below 1 counts as 1). */
VORK_API int VORK_CALL Vork_Approval_RSA_PORT(const char* tag, const char* request, int length,
                                              char* answer, char* message, const char* host, int port,
                                              int port_count);

/* Vork_RSA (120): the secured exchange under the caller's tag (as Vork_Approval_RSA makes it)
 * on the ports port .. port + port_count - 1 in turn: the one after the port stored as CPORT in
 * section "VRSA" of vork.ini when that lies in port .. port + port_count - 2, else port; the
 * port used is stored. request: length bytes, or '$' and hex text, which counts by its own
 * length (length is then not read); at most 6,144 bytes. answer must hold 16,000 bytes: it
 * receives the answer bytes, no NUL, or the link's error text with its NUL. Returns the answer
 * length or the link's error (-2030, nothing sent, for a request of more than 6,144 bytes and
 * for a null request with a length above 0). No log lines. */
VORK_API int VORK_CALL Vork_RSA(const char* tag, const char* request, int length, char* answer,
                      const char* host, int port, int port_count);

/* Vork_SendSign (109): sends the sign upload telegram: STX, "ZK", "AAAAAAAA", "1", FS, field1,
 * FS, field2, FS, field3 cut or padded with blanks to 13 characters, the sign block, ETX and the
 * CRC-16 over the bytes after STX through ETX (high byte first). Trailing blanks of field1,
 * field2 and field3 are cut in the caller's own texts. sign_data: sign_length bytes, or '$' and
 * hex text, which counts by its own length; at most 2,048 bytes. Sign data that starts with GS
 * (0x1D) is the sign block itself; other sign data becomes the block GS, "GP", key_field cut or
 * padded with blanks to 52 characters, the data length as two BCD bytes, the data. The whole
 * telegram may be at most 2,048 bytes. link_type 0 sends over the secured link (service tag
 * "DSC "), any other value over the plain link. Returns 0 when the host answers six ACK bytes,
 * -1 for six NAK bytes, the answer length for any other answer (at most 128 bytes), or the
 * link's error (-2030, nothing sent, for sign data or a telegram that does not fit). Logs the
 * telegram up to its first zero byte and the answer. */
VORK_API int VORK_CALL Vork_SendSign(char* field1, char* field2, char* field3, const char* key_field,
                                     const char* sign_data, int sign_length, const char* host, int port,
                                     int link_type);

/* ---- approvals with a signature image: Vork_Approval with the sign data made from a BMP.
 * The other arguments, the buffers and the results are Vork_Approval's; key_seed is the id from
 * which the key text of the SignBlock is made (its first 8 characters and the clock's time). A
 * picture that gives no sign data returns -1107 with its text in msg_out (1,024 bytes, zeroed
 * here; no NUL written) and sends nothing. */

/* Vork_ApprovalBMP (151): the sign data from the BMP file at bmp_path (128x64, 128x32, or 64x32
 * doubled to 128x64; as Vork_Bmp2SignDataN reads it). -1107 " = CALL ERROR =    No SignData" when
 * the file gives none. */
VORK_API int VORK_CALL Vork_ApprovalBMP(int req_type, const char* request, int request_length,
                                        const char* bmp_path, const char* key_seed, const char* emv_hex,
                                        int res_type, char* answer_out, char* msg_out, const char* ip,
                                        int port, int link_type, const char* terminal_id,
                                        const char* tr_no);

/* Vork_ApprovalBMPData (154): the sign data from a 128x64 picture in memory: bmp_data is its
 * 1,086 bytes (bmp_length 1086) or '$' and their hex (bmp_length the text's length), as
 * Vork_BmpData2SignData reads it. When bmp_length is below 2 or bmp_data holds fewer than 3
 * characters before a zero byte within bmp_length, the approval runs without sign data.
 * -1107 " = CALL ERROR =    SignData Error" when the data gives none. */
VORK_API int VORK_CALL Vork_ApprovalBMPData(int req_type, const char* request, int request_length,
                                            const char* bmp_data, int bmp_length, const char* key_seed,
                                            const char* emv_hex, int res_type, char* answer_out,
                                            char* msg_out, const char* ip, int port, int link_type,
                                            const char* terminal_id, const char* tr_no);

/* ---- EMV, sign, TRS, Trans and Down paths.
 *
 * host is dotted IPv4 text; a port text is decimal text, used as given (never rewritten). The
 * mode is a ModeString: first character 'T' the plain exchange ("TD" and "TS" with their payload
 * ciphers, which work on a copy: the caller's data is never changed), any other the secured
 * exchange. Data is length bytes (0: a NUL-terminated text). Data longer than a path's limit is
 * refused with -2030 and the link's send error text, nothing sent. Results: the answer's
 * length, or the link's error -2001..-2099 (its text handed back where the path says so). */

/* Main_VorkEMV (12): sends an approval telegram the POS built whole: message is length bytes
 * (14 to 2,048), STX, header, FS fields, usually an EmvBlock (FS, 0x19, "EM", two-byte BCD
 * length, chip data, FS), ETX and a two-byte trailer slot; it goes out whole with the CRC-16 of
 * the bytes after STX through ETX in the slot, under the ServiceTag "EMV ". Ports: mode 'T' with
 * a second character other than 'D' keeps the port, otherwise the ten ports from it are used in
 * turn (vork.ini key CPORT of the section). section is the vork.ini section, in a buffer of at
 * least 5 bytes: an empty one becomes "VORK" (written back); a name Main_Vork refuses is
 * refused here too (-1, nothing changed). Before the request an armed reversal of the section
 * (RFLAG "Y", rdat<section>.dat) is sent; when that fails, its result comes back and the message
 * is not sent. The request's own reversal (the message cut before the chip data, 'R' at byte 13,
 * its own CRC-16) is stored and armed before the request goes out; Main_RtranEMV resends and
 * Main_Confirm clears it. LASTOK becomes "0000" for an answer of 4 bytes or more, "9999" for a
 * failure after the reversal was stored. A result of 0 or less is tried once more (the second
 * attempt first resends the reversal the first one armed); a refusal (-1) is not. answer must hold 1,024 bytes: for a
 * result above 0 it receives that many answer bytes (at most 1,023; the answer's trailer and
 * code are not examined) and a NUL; otherwise it is not written. Returns the answer's length
 * (1 to 3: too short, LASTOK "9999"); -99 the exchange broke after sending; -1 a refused length
 * or section name, or a null argument; the link's error; -4101..-4104 as for Main_Vork (-4101
 * and -4102 are not tried again). */
VORK_API int VORK_CALL Main_VorkEMV(const unsigned char* message, int length, unsigned char* answer,
                          const char* host, const char* port, const char* mode, char* section);

/* Main_VorkSIGN (4): sends sign data (at most 2,048 bytes; typically the signature upload of a
 * finished sale) unchanged, secured under the ServiceTag "DSC ". Ports: a secured mode uses the
 * five ports from port in turn (CPORT of the section); a plain one keeps the port. section in a
 * buffer of at least 5 bytes; an empty one becomes "VORK" (written back). answer must hold 1,024
 * bytes: the answer's bytes (at most 1,023) and a NUL, or the link's error text and its NUL.
 * Returns the answer's length, the link's error, or -1 for a null argument. */
VORK_API int VORK_CALL Main_VorkSIGN(const unsigned char* data, int length, unsigned char* answer,
                                     const char* host, const char* port, const char* mode, char* section);

/* Main_VorkTRS (160): sends data (at most 16,384 bytes) unchanged under the ServiceTag "VITR"; a
 * mode whose second character is '2' uses the acknowledged secured exchange. port_count (1 to
 * 10; a smaller count acts as 1, a larger one as 10): with a secured mode or "TD" the ports
 * port .. port + port_count take turns (one port for a count of 1); CPORT and TRSOK live in
 * section "VORK" (TRSOK: the outcome of the last TRS exchange; LASTOK, which Main_Confirm
 * reads, is left to the approvals). timeout: 0 or less: the secured exchanges wait 30 seconds for their
 * acknowledgements, the plain exchange 30 seconds for the answer; above 0: the secured exchanges
 * wait that many milliseconds for their acknowledgements (the single one 15 seconds for a
 * timeout above 60,000), the plain exchange one second for the answer.
 * answer must hold 16,384 bytes: for a result of 10 or more the answer's bytes (at most 16,383)
 * and a NUL, otherwise the text of the answer area (the short answer or the link's error text)
 * and its NUL. TRSOK is "0000" after an answer of 11 bytes or more, else "9999". Returns the
 * answer's length, the link's error, or -1 for a null argument. */
VORK_API int VORK_CALL Main_VorkTRS(const unsigned char* data, int length, unsigned char* answer,
                                    const char* host, const char* port, int port_count, const char* mode,
                                    int timeout);

/* Main_Trans (15): sends data (at most 16,384 bytes) unchanged under the ServiceTag made of the
 * first four characters of tag ("DATA" when tag is shorter or null). port_count above 1: the
 * ports port .. port + port_count - 1 take turns in every mode (CPORT of section, used as given;
 * null reads as ""). answer must hold 16,384 bytes: the answer's bytes (at most 16,383) and a
 * NUL, or the link's error text and its NUL. Returns the answer's length, the link's error, or
 * -1 for a null data, answer, host or mode. */
VORK_API int VORK_CALL Main_Trans(const unsigned char* data, int length, unsigned char* answer,
                                  const char* host, int port, int port_count, const char* mode,
                                  const char* section, const char* tag);

/* Main_TransA (17): Main_Trans whose log lines carry sequence. */
VORK_API int VORK_CALL Main_TransA(const unsigned char* data, int length, unsigned char* answer,
                                   const char* host, int port, int port_count, const char* mode,
                                   const char* section, const char* tag, int sequence);

/* Main_Down (6): sends the NUL-terminated text data (at most 8,209 characters) over the plain
 * exchange whatever the mode (whose "TD" or "TS" still selects a payload cipher), on port,
 * with the exchange's default wait. answer must hold 8,210 bytes: the answer's text (up to its
 * first NUL) or the link's error text, and a NUL. Returns the answer's length, the link's error,
 * or -1 for a null argument. */
VORK_API int VORK_CALL Main_Down(const char* data, char* answer, const char* host, const char* port,
                                 const char* mode);

#ifdef __cplusplus
}
#endif

#endif /* VORK_H */
