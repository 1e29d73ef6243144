#pragma once
// What the loopback host knows of the key download ("DL") and the shop-information telegrams:
// it reads the library's telegrams apart and checks them, and it forms the answers. Written
// from the telegram layouts, not from the library; the CRC-16 comes from its parameter model.

#include <cstdint>
#include <string>
#include <vector>

namespace vork::hostsim {

constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kFs = 0x1C;

// The host telegrams' CRC-16 in its parameter model: width 16, polynomial 0xA001, input and
// output reflected, initial value 0xFFFF, final XOR 0xFFFF (check value 0xC284). The trailer
// carries it least significant byte first.
uint16_t ModelCrc16(const uint8_t* data, size_t length);
// The two trailer bytes for the bytes data[0..length).
std::vector<uint8_t> Crc16Trailer(const uint8_t* data, size_t length);

// A "DL" telegram as received: STX, 20 header bytes, FS, fields 1 to 16, ETX, CRC-16.
struct KeyDownloadTelegram {
  std::string header;                // the 20 header bytes
  std::vector<std::string> fields;   // fields 1 to 16 (index 0 is field 1), bytes as sent
  std::vector<uint8_t> body;         // from the byte after STX through the ETX
  std::vector<std::string> problems; // what does not match the layout
};
KeyDownloadTelegram ReadKeyDownload(const std::vector<uint8_t>& telegram);

// The host's answer to a "DL" request. Field 5 starts with the key length, field 7 is the
// mode, field 9 is SI, the four digits of the key's byte count and the key.
struct KeyDownloadAnswer {
  std::string key_length = "1024";
  std::string key_count;  // the digits after SI; empty: the key's byte count as "%04d"
  std::vector<uint8_t> key = {0x30, 0x82, 0x00, 0x1C, 0x0F};
  std::string mode = "SEED";
  int fields = 10;  // how many FS the answer holds (fewer cut the fields above)
};
std::vector<uint8_t> KeyDownloadAnswerBytes(const KeyDownloadAnswer& answer);

// A shop-information telegram as received: STX 'P' FS 'I' FS host "/" port FS text1 FS text2
// FS terminal id FS identifier FS "POS" FS "ZZ      " FS text4 FS text5 ETX CRC-16.
struct ShopTelegram {
  std::vector<std::string> fields;  // the 11 FS-separated parts between STX and ETX
  std::vector<std::string> problems;
};
ShopTelegram ReadShopRequest(const std::vector<uint8_t>& telegram);
// The telegram the library must send for these arguments.
std::vector<uint8_t> ExpectedShopRequest(const std::string& text1, const std::string& text2,
                                         const std::string& stored_id, const std::string& text4,
                                         const std::string& text5, const std::string& host,
                                         int port);

// A shop-information answer: STX, the four-character answer code, then FS and each field in
// turn (an item: its four-character code and its value), ETX and the CRC-16 of everything
// after the STX. The last field is the text after the last FS.
std::vector<uint8_t> ShopAnswer(const std::string& code, const std::vector<std::string>& fields);

// Problems found in a received telegram by the script that serves it.
std::vector<std::string> CheckKeyDownloadRequest(const std::vector<uint8_t>& request);
std::vector<std::string> CheckShopRequest(const std::vector<uint8_t>& request);

}  // namespace vork::hostsim
