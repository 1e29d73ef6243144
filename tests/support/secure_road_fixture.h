#pragma once
// The world of the secure-reader path tests: the Main_* road's fixture (temporary home, short
// link waits, loopback hosts, vork.ini and record files seen from outside, the log scan for the
// test card numbers) with the security program's stand-in on the virtual clock, the paths'
// telegrams and answers written from their layouts, and their two trailers computed here: the
// telegrams' CRC-16 from the host's parameter model, CRC-16/XMODEM bit by bit.

#include <cstdint>
#include <string>
#include <vector>

#include "support/control_bytes.h"
#include "support/security_standin.h"
#include "support/main_road_fixture.h"

namespace vork::test {

enum class Check { kCrc16, kXmodem };
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, nothing reflected (check value 0x31C3).
uint16_t XmodemCrc(const std::string& bytes);
// The two trailer bytes of bytes: the telegrams' CRC-16 as the hosts carry it, or XMODEM high
// byte first.
std::string Trailer(Check check, const std::string& bytes);
// head (its first byte STX) followed by the trailer over every byte after the STX.
std::string CloseWith(Check check, const std::string& head);
// The trailer of telegram (its last two bytes) is right for the bytes after STX before it.
bool TrailerHolds(Check check, const std::string& telegram);

constexpr char kTid[] = "7012345678";
// Field 1 after the expansion of the secure-reader paths, with the POSCD "99" of an
// installation without the security program's value, or "P7" of the stand-in.
constexpr char kExpandedTid[] = "7012345678###99#001#000000000001";
constexpr char kExpandedTidP7[] = "7012345678###P7#001#000000000001";

// A request: STX, the header (kind code at bytes 11-12, '=' at byte 13), FS and fields 1 to 16
// (field 1, the card field, "f3".."f16" with the bonus-card field 12 given), ETX and a two-byte
// trailer slot.
std::string SecureRequest(const std::string& kind, const std::string& card,
                          const std::string& field1 = kTid, const std::string& field12 = "f12");
// Without the trailer slot (what the paths put in front of their own trailer).
std::string RequestHead(const std::string& request);
// The request with field 1 replaced.
std::string WithField1(const std::string& request, const std::string& from, const std::string& to);
// The reversal record of message m (with its trailer slot or trailer): byte 13 'R', the
// trailer of check over the rest.
std::string SecureReversal(const std::string& m, Check check);

// A host's answer: STX, the header, fields 1 to 36 (field 2 the code; fields 20 and 21, and 33
// and 34 unless only_20_21, carry the second test card number), ETX and the trailer of check.
std::string SecureAnswer(const std::string& code, Check check, bool only_20_21 = false);
// The answer with fields 20 and 21 (and 33 and 34) made 'X' as the log shows it.
std::string MaskedAnswer(const std::string& answer, bool more_fields);

// CRYPTO_DATA of the reader: eight bytes, the encryption type, then printable card data.
ByteString CryptoData(const char* type, size_t n = 45);

class SecureRoadTest : public MainRoadTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  enum class Export { kDsc, kByte, kSk, kBmp };
  struct Reply {
    int result = 0;
    std::vector<uint8_t> area;  // the caller's answer buffer as the call left it
    std::string port;           // the caller's port text afterwards
    std::string section;        // the caller's section text afterwards
    // The answer buffer up to its first NUL, and its first n bytes.
    std::string text() const;
    std::string bytes(size_t n) const { return std::string(area.begin(), area.begin() + n); }
    bool untouched() const;  // every byte still the fill byte
  };
  // The export with the documented buffers (the answer area of 2,048 or 1,024 bytes guarded
  // behind; 2,047 for a BMP request starting '$'). The BMP path gets bmp_path and emv_data.
  Reply Run(Export e, const std::string& request, const std::string& port, const std::string& mode,
            const std::string& section = "VORK", const char* bmp_path = nullptr,
            const std::string* emv_data = nullptr);
  Reply Dsc(const std::string& request, const std::string& port, const std::string& mode,
            const std::string& section = "VORK") {
    return Run(Export::kDsc, request, port, mode, section);
  }
  Reply Sk(const std::string& request, const std::string& port, const std::string& mode,
           const std::string& section = "VORK") {
    return Run(Export::kSk, request, port, mode, section);
  }
  Reply Bmp(const std::string& request, const std::string& port, const std::string& mode,
            const std::string& section = "VORK") {
    return Run(Export::kBmp, request, port, mode, section);
  }
  // A key-download host on the fixed port 9250 (through the port remap).
  hostsim::Host& StartKeyHost();
  // The registry value KEY_DATE of the security program's 1400 key ("<none>" when missing).
  static std::string KeyDate();
  static void SetKeyDate(const std::string& date);
  // The security program's static values, and the CRYPTO_DATA of card sub-key "01" arriving
  // at_ms into the reader's polls.
  void ReaderCard(uint64_t at_ms, const ByteString& crypto_data);

  SecurityStandin standin_;
};

}  // namespace vork::test
