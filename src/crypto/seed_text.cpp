// The SEED text codec, the payload cipher of the plain link's "TS" mode: a text becomes a frame
// of two length bytes and its SEED-CBC cipher text with PKCS padding, under kSeedTextKey as
// key and IV; a frame becomes the text again. Failures are printed on standard output.
#include <cstdio>
#include <cstring>

#include "crypto/crypto.h"
#include "platform/platform.h"
#include "settings.h"

namespace vork {
namespace {

constexpr size_t kWorkAreaSize = 8226;
constexpr size_t kMaxTextLength = 8192;
// The largest cipher length a frame may declare: what fits the work areas.
constexpr uint32_t kMaxFrameCipherLength = 8224;

constexpr char kUsageText[] =
    "Usage1 : -[T/S]   (Test Value/Test Speed)\n"
    "Usage2 : -[E/D] -[ECB/CBC/OFB/CFB/ECBPAD/CBCPAD/OFBPAD/CFBPAD] infile outfile\n"
    "            (file 'key.dat' contains UserKey and IV)\n";

enum class Direction { kEncipher, kDecipher };

// The work areas of one call: zeroed at the start, wiped on every exit (they hold the text,
// the cipher text and the key schedule).
struct WorkAreas {
  uint8_t input[kWorkAreaSize]{};
  uint8_t cipher[kWorkAreaSize]{};
  uint8_t result[kWorkAreaSize]{};
  SeedContext ctx{};

  WorkAreas() = default;
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;
  ~WorkAreas() { platform::SecureZero(this, sizeof *this); }
};

void SeedText_ReportError(uint32_t code, const char* step) {
  std::printf("ERROR(%s) :::: %s\n", SEED_ErrorName(code), step);
  if (code == kSeedUsageError) std::printf("\n%s", kUsageText);
  std::fflush(stdout);
}

// A text that begins with '-' has every letter a-z after it, up to the NUL (or size), turned
// into upper case in place.
void SeedText_UpcaseDashArg(char* text, size_t size) {
  if (size == 0 || text[0] != '-') return;
  for (size_t i = 1; i < size && text[i] != '\0'; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
}

size_t BoundedLength(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != '\0') ++n;
  return n;
}

// Runs the cipher over length bytes: enciphering a text (length 1..8192) into the frame in
// work.result, or deciphering length (0..8224) cipher bytes into the text in work.result.
// Returns the length of work.result, or -1 after reporting the failing step.
int32_t SeedText_Transform(Direction direction, uint32_t mode, uint32_t padding_type,
                           const uint8_t* data, uint32_t length, WorkAreas& work) {
  SeedContext* ctx = &work.ctx;
  const auto* key = reinterpret_cast<const uint8_t*>(kSeedTextKey);
  SEED_SetAlgInfo(mode, padding_type, key, ctx);
  uint32_t r = SEED_KeySchedule(key, 16, ctx);
  if (r != 0) {
    SeedText_ReportError(r, "SEED_KeySchedule() returns.");
    return -1;
  }
  uint32_t update_length = 0, final_length = 0;

  if (direction == Direction::kEncipher) {
    if ((r = SEED_EncInit(ctx)) != 0) {
      SeedText_ReportError(r, "SEED_EncInit() returns.");
      return -1;
    }
    std::memcpy(work.input, data, length);
    if ((r = SEED_EncUpdate(ctx, work.input, length, work.cipher, &update_length)) != 0) {
      SeedText_ReportError(r, "SEED_EncUpdate() returns.");
      return -1;
    }
    if ((r = SEED_EncFinal(ctx, work.cipher + update_length, &final_length)) != 0) {
      SeedText_ReportError(r, "SEED_EncFinal() returns.");
      return -1;
    }
    uint32_t n = update_length + final_length;
    work.result[0] = static_cast<uint8_t>(n >> 8);
    work.result[1] = static_cast<uint8_t>(n & 0xFFu);
    std::memcpy(work.result + 2, work.cipher, n);
    return static_cast<int32_t>(n + 2);
  }

  if ((r = SEED_DecInit(ctx)) != 0) {
    SeedText_ReportError(r, "SEED_DecInit() returns.");
    return -1;
  }
  if (length != 0) std::memcpy(work.input, data, length);
  if ((r = SEED_DecUpdate(ctx, work.input, length, work.cipher, &update_length)) != 0) {
    SeedText_ReportError(r, "SEED_DecUpdate() returns.");
    return -1;
  }
  // The updated part is taken as a string: bytes after a NUL stay zero.
  for (uint32_t i = 0; i < update_length && work.cipher[i] != 0; ++i) {
    work.result[i] = work.cipher[i];
  }
  if ((r = SEED_DecFinal(ctx, work.result + update_length, &final_length)) != 0) {
    SeedText_ReportError(r, "SEED_DecFinal() returns.");
    return -1;
  }
  return static_cast<int32_t>(update_length + final_length);
}

}  // namespace

int32_t SeedText_Codec(const char* mode, char* data, size_t data_size, char* output,
                       size_t output_size) {
  bool encipher = mode != nullptr && std::strcmp(mode, "E") == 0;
  bool decipher = mode != nullptr && std::strcmp(mode, "D") == 0;
  if (!encipher && !decipher) {
    SeedText_ReportError(kSeedUsageError, "Invalid Use of Argument");
    return -1;
  }

  if (encipher) {
    SeedText_UpcaseDashArg(data, data_size);
    size_t length = BoundedLength(data, data_size);
    if (length == 0) {
      std::printf("String is empty(size is %d)\n", 0);
      std::fflush(stdout);
      return -2;
    }
    if (length > kMaxTextLength) {
      std::printf("String size is larger than %d(bytes)\n", static_cast<int>(kMaxTextLength));
      std::fflush(stdout);
      return -3;
    }
    WorkAreas work;
    int32_t n = SeedText_Transform(Direction::kEncipher, kSeedModeCbc, kSeedPkcsPadding,
                                   reinterpret_cast<const uint8_t*>(data),
                                   static_cast<uint32_t>(length), work);
    if (n < 0 || static_cast<size_t>(n) > output_size) return -4;
    std::memcpy(output, work.result, static_cast<size_t>(n));
    return n;
  }

  // The frame's length bytes come from the host: they must fit the work areas and the frame.
  if (data_size < 2) return -4;
  const auto* frame = reinterpret_cast<const uint8_t*>(data);
  uint32_t cipher_length = static_cast<uint32_t>(frame[0]) << 8 | frame[1];
  if (cipher_length > kMaxFrameCipherLength || cipher_length > data_size - 2) return -4;
  WorkAreas work;
  int32_t n = SeedText_Transform(Direction::kDecipher, kSeedModeCbc, kSeedPkcsPadding, frame + 2,
                                 cipher_length, work);
  if (n < 0) return -4;
  size_t written = n < 4 ? 4 : static_cast<size_t>(n);
  if (written > output_size) return -4;
  std::memset(output, 0, 4);
  std::memcpy(output, work.result, static_cast<size_t>(n));
  return n;
}

}  // namespace vork
