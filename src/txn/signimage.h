#pragma once
// The approvals with a signature image (signimage_approval.cpp).

#include <cstddef>
#include <cstdint>

namespace vork {

// Vork_ApprovalBMP and Vork_ApprovalBMPData turn the picture into the hex of a SignBlock and run
// Vork_Approval with it; results and buffers are Vork_Approval's (msg_out kKvMessageCapacity
// bytes, zeroed here), besides -1107 when the picture gives no sign data.
int Vork_ApprovalBMPImpl(int req_type, const char* request, int request_length,
                         const char* bmp_path, const char* key_seed, const char* emv_hex,
                         int res_type, uint8_t* answer_out, char* msg_out, const char* ip,
                         int port, int link_type, const char* terminal_id, const char* tr_no);
// bmp_data: the picture's bytes or '$' and their hex, bmp_length bytes (read no further).
int Vork_ApprovalBMPDataImpl(int req_type, const char* request, int request_length,
                             const char* bmp_data, int bmp_length, const char* key_seed,
                             const char* emv_hex, int res_type, uint8_t* answer_out,
                             char* msg_out, const char* ip, int port, int link_type,
                             const char* terminal_id, const char* tr_no);

}  // namespace vork
