#pragma once
// The fixed-width road of Main_Vork: its request, answer and ColumnResponse (column_request.cpp,
// column_response.cpp).

#include <cstddef>
#include <cstdint>

namespace vork {

// The Main_Vork road takes fixed-width request text (a ColumnRequest: 89, 105, or 107 or more
// characters, positions from 0) or a telegram the POS framed itself, and sends the host
// STX, body, ETX and a one-byte LRC. The body's header is "JQYY", the time "hhmmss", the kind
// code, "= ", the message number and the terminal type (20 characters); the elements follow,
// each opened by FS. For a ColumnRequest the POS gets back a fixed-width answer, the
// ColumnResponse.
//
// The parsed request and answer fields live in ColumnFields, which the request path holds
// beside its RequestContext (link/link.h) and passes together with it. The context keeps what
// the rest of the path also uses: the message number (read into the header), the answer code
// (answer field 2), the message text (answer field 13, or an error text), the mode, the
// request kind, the reversal telegram and the telegram's kind code. Every field below holds a
// NUL-terminated text of at most its size-1 characters; longer input is cut to that.

struct RequestContext;

struct ColumnRequestFields {
  char header_text[11];    // "JQYY" and the time
  char kind_code[3];       // the kind code (MSGCD) the request kind maps to
  char separator[3];       // "= "
  char terminal_type[3];   // "75", "hp" or "BL"
  char terminal_id[11];    // element 1
  char entry_mode[2];      // the first byte of element 2
  char card_element[60];   // the rest of element 2
  char element3[3];
  char amount[18];         // element 4
  char element5[21];
  char element6[9];
  char element7[7];
  char element8[17];
  char element9[9];        // always empty
  char tax[51];            // element 10
  char extra_block[73];    // element 11
};

// The host's answer: STX, a 20-character header, fields after the 1st..15th FS (field 9 split
// by an SI), ETX, LRC. Field 2 (the answer code) goes to RequestContext::answer_code and field
// 13 (the message text) to RequestContext::message.
struct ColumnAnswerFields {
  char header[11];         // header bytes 0-9 (counted after STX)
  char kind_code[3];       // header bytes 10-11
  char control[3];         // header bytes 12-13
  char sequence[5];        // header bytes 14-17
  char terminal_type[3];   // header bytes 18-19
  char field1[11];
  char field3[4];
  char field4[5];
  char field5[14];
  char field6[15];
  char field7[10];
  char field8[17];
  char field9_head[17];    // field 9 up to the SI
  char field9_tail[15];    // field 9 after the SI
  char field10[16];
  char field11[15];
  char field12[2];
  char field14[9];
  char field15[62];        // up to the ETX
};

// The parsed fixed-width request and answer of one request. It holds card data: the
// destructor wipes it (Mem_Wipe) on every exit.
struct ColumnFields {
  ColumnFields() = default;
  ~ColumnFields();
  ColumnFields(const ColumnFields&) = delete;
  ColumnFields& operator=(const ColumnFields&) = delete;

  ColumnRequestFields request = {};
  ColumnAnswerFields answer = {};
};

// The longest body a ColumnFields prints (every field full, eleven FS) with its NUL.
constexpr size_t kColumnBodyCapacity = 301;
// The longest ColumnResponse (every value at its capacity, the '+' form) with its NUL.
constexpr size_t kColumnResponseCapacity = 233;
// Widths of the ColumnResponse: kind codes B1 and B2 use the wide layout. The '+' form adds
// up to 7 characters.
constexpr size_t kColumnResponseWidth = 183;
constexpr size_t kColumnResponseWidthWide = 220;
// Result of Tlg_FrameRequest, Tlg_ParseColumnRequest and Tlg_FormatColumnBody: the telegram
// or body does not fit its area (nothing is written but an empty text).
constexpr int kColumnTooLarge = -1;

// Builds the telegram of the Main_Vork road into out (out_capacity bytes) from the request
// text (NUL-terminated), by ctx->request_kind: 'S' a ColumnRequest (Tlg_ParseColumnRequest
// fills fields->request), any other kind a framed telegram, whose body is the bytes between
// its first byte and its first ETX (the bytes after that ETX are dropped). out receives STX,
// the body, ETX, the LRC of the body and ETX, and a NUL. A framed text without an ETX (within
// its first 2,048 characters) is copied unchanged, with its NUL.
// Sets ctx->kind_code (body bytes 10-11) and, for the approval kinds (D1, D2, D3, D4, d1, d2,
// e1, e2, E1, E2, B1, B2, M1-M6, M8) of a body of 13 bytes or more, the reversal telegram in
// ctx->reversal: the telegram with 'R' for body byte 12 and its LRC anew; otherwise the
// reversal stays empty. Returns the length written (without the NUL), or kColumnTooLarge when
// the telegram does not fit out (or a framed text without ETX is longer than 2,047 characters);
// then out is empty and so are the kind code and the reversal. section is not used.
int Tlg_FrameRequest(RequestContext* ctx, ColumnFields* fields, const char* request,
                     uint8_t* out, size_t out_capacity, const char* section);

// Reads a ColumnRequest (NUL-terminated; characters beyond its end count as absent) into
// fields->request with the header's time read once from the clock and the message number of
// ctx->message_number, and prints the body (Tlg_FormatColumnBody). Returns the body length.
int Tlg_ParseColumnRequest(RequestContext* ctx, ColumnFields* fields, const char* request,
                           char* body, size_t body_capacity);

// Prints the body: the header parts, then FS and each element. body receives the text and a
// NUL; kColumnBodyCapacity always suffices. Returns its length, or kColumnTooLarge.
int Tlg_FormatColumnBody(const RequestContext* ctx, const ColumnFields* fields, char* body,
                         size_t body_capacity);

// Copies the bytes from *cursor up to delimiter or end into out, at most out_capacity-1 of
// them (the rest of the run is passed over), NUL-terminates out (out may be null with
// capacity 0: nothing is copied) and moves *cursor past the delimiter, or to end when none
// comes. Returns the length of the run.
size_t Str_ReadUntil(const char** cursor, const char* end, char delimiter, char* out,
                     size_t out_capacity);

// Splits an answer (the first length bytes, at most 2,048, up to a NUL) into fields->answer,
// ctx->answer_code and ctx->message, each cut at its capacity. A separator that does not come
// leaves the fields after it empty.
void Tlg_ReadResponseFields(RequestContext* ctx, ColumnFields* fields, const uint8_t* answer,
                            int length);

// Tlg_ReadResponseFields, then the answer codes: "0000", "00  " and "00" give 1; "5024",
// "6023", "8433", "3201", "3202" and "3242" give 1 as "0000" (answer field 7 takes the
// request's element 6, the message text becomes two blanks, and the log says so, with the
// section); any other code gives -1.
int Tlg_CheckResponse(RequestContext* ctx, ColumnFields* fields, const uint8_t* answer,
                      int length, const char* section);

// Prints the ColumnResponse into out (kColumnResponseCapacity always suffices; a smaller area
// gets the first out_capacity-1 characters) with its NUL: twelve left-aligned columns, 183
// characters (220 for the request kind codes B1 and B2; longer values are written whole). The
// third character of mode (null: ctx->mode) '+' appends the answer header bytes 12-17 and
// field 12; 'S' rewrites the last column as field 14 (3) and field 15 (37, wide 57). The
// layout does not depend on result. Returns the length written.
int Tlg_FormatColumnResponse(const RequestContext* ctx, const ColumnFields* fields, int result,
                             char* out, size_t out_capacity, const char* mode);

}  // namespace vork
