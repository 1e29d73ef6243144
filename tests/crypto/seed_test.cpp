// SEED and its mode library: the RFC 4269 known answers through every entry point that
// enciphers a block, OpenSSL as a reference for random messages, streaming against one-shot
// calls, and the padding and length errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "support/home.h"
#include "support/oracle.h"
#include "support/vectors.h"

namespace vork {
namespace {

using test::FromHex;
using test::ToHex;
using ByteVec = std::vector<uint8_t>;

// Builds a context ready for Init. The 0xA5 fill comes first, so a field that set-up fails to
// write holds garbage rather than a lucky zero. An empty iv is passed on as a null pointer, which
// SEED_SetAlgInfo turns into the all-zero IV. Init is left to the caller; RunMessage does it for
// each message.
SeedContext MakeContext(uint32_t mode, uint32_t padding, const ByteVec& key, const ByteVec& iv) {
  SeedContext ctx;
  std::memset(&ctx, 0xA5, sizeof ctx);
  SEED_SetAlgInfo(mode, padding, iv.empty() ? nullptr : iv.data(), &ctx);
  EXPECT_EQ(SEED_KeySchedule(key.data(), static_cast<uint32_t>(key.size()), &ctx), 0u);
  return ctx;
}

// Result of a whole Init/Update/Final run. Equality covers the code and the bytes, so two runs
// that fail match only if they fail with the same code.
struct Outcome {
  uint32_t code = 0;  // of the first call that failed
  ByteVec out;        // everything written, when no call failed
  bool operator==(const Outcome& o) const { return code == o.code && out == o.out; }
};

// GoogleTest finds this by argument-dependent lookup when an assertion on an Outcome fails, so it
// has to stay in the same namespace as the struct.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "code " << o.code << " out " << ToHex(o.out);
}

// One message: Init, one Update per piece (cut at the given offsets), Final.
Outcome RunMessage(SeedContext& ctx, bool encipher, const ByteVec& data,
                   const std::vector<size_t>& cuts = {}) {
  Outcome r;
  // PKCS padding adds up to 16 bytes, so the slack covers the longest result. It also keeps
  // out.data() a real buffer when data is empty.
  ByteVec out(data.size() + 32);
  size_t written = 0, from = 0;
  EXPECT_EQ(encipher ? SEED_EncInit(&ctx) : SEED_DecInit(&ctx), 0u);
  // The cuts must ascend and stay within data, or the subtraction below wraps. For 48 bytes, cuts
  // {10, 20} give Updates of 10, 10 and 28 bytes; a repeated cut, or one at 0 or at the end, gives
  // an Update of length zero.
  std::vector<size_t> ends = cuts;
  ends.push_back(data.size());
  for (size_t to : ends) {
    uint32_t n = 0;
    const uint8_t* in = data.data() + from;
    auto len = static_cast<uint32_t>(to - from);
    r.code = encipher ? SEED_EncUpdate(&ctx, in, len, out.data() + written, &n)
                      : SEED_DecUpdate(&ctx, in, len, out.data() + written, &n);
    // Leaves r.out empty, although earlier Updates may already have written blocks. After an error
    // only the code can be compared.
    if (r.code != 0) return r;
    written += n;
    from = to;
  }
  uint32_t n = 0;
  r.code = encipher ? SEED_EncFinal(&ctx, out.data() + written, &n)
                    : SEED_DecFinal(&ctx, out.data() + written, &n);
  if (r.code != 0) return r;
  // Cuts the slack off: written counts what the Updates gave out and n what Final added.
  out.resize(written + n);
  r.out = out;
  return r;
}

// Runs one message on a fresh context with no cuts, so the data goes through a single Update.
// Empty data still makes that call, with length 0.
Outcome OneShot(uint32_t mode, uint32_t padding, const ByteVec& key, const ByteVec& iv,
                bool encipher, const ByteVec& data) {
  SeedContext ctx = MakeContext(mode, padding, key, iv);
  return RunMessage(ctx, encipher, data);
}

// ---------------------------------------------------------------- known answers

// Each entry point turns (key, block) into E(block) or D(block).
struct BlockEntry {
  const char* name;
  // Tells which way the block comes out, not which calls are made: the OFB and CFB deciphering
  // entries have true here because they yield E(block).
  bool encipher;
  std::function<ByteVec(const ByteVec& key, const ByteVec& block)> run;
};

// Keeps the first 16 bytes of the result. With PKCS padding a 16-byte block enciphers to 32 bytes,
// and only the first half is the known answer. If the run failed, the empty output grows to 16
// zeros, so the caller compares a full block after the failure is reported.
ByteVec ViaMode(uint32_t mode, uint32_t padding, bool encipher, const ByteVec& key,
                const ByteVec& iv, const ByteVec& data) {
  Outcome r = OneShot(mode, padding, key, iv, encipher, data);
  EXPECT_EQ(r.code, 0u);
  r.out.resize(16);
  return r.out;
}

const ByteVec kZeroBlock(16, 0);

std::vector<BlockEntry> BlockEntries() {
  auto direct = [](bool enc) {
    return [enc](const ByteVec& key, const ByteVec& block) {
      // The mode and padding given here have no bearing on the result: the block functions receive
      // nothing but the round keys.
      SeedContext ctx = MakeContext(kSeedModeEcb, kSeedNoPadding, key, {});
      // The block functions work in place, so the entry hands them a copy of the const input.
      ByteVec b = block;
      (enc ? SEED_EncryptBlock : SEED_DecryptBlock)(ctx.round_keys, b.data());
      return b;
    };
  };
  auto mode = [](uint32_t m, uint32_t padding, bool enc, bool zero_iv) {
    // Captures by value, because the returned function is stored in the table and runs after these
    // parameters are gone.
    return [=](const ByteVec& key, const ByteVec& block) {
      // CBC XORs the IV into the first block before enciphering, or after deciphering, so a zero
      // IV leaves plain E(block) or D(block). The empty vector reaches SEED_SetAlgInfo as null and
      // must give the same answer.
      return ViaMode(m, padding, enc, key, zero_iv ? kZeroBlock : ByteVec{}, block);
    };
  };
  // OFB and CFB: with the block as IV, a zero block comes out as E(block), both directions.
  auto stream = [](uint32_t m, bool enc) {
    // The first key stream block in both modes is E(IV), and XOR with zeros leaves it unchanged.
    // Deciphering also runs the cipher forwards on the IV, which is why it gives E and not D.
    return [=](const ByteVec& key, const ByteVec& block) {
      return ViaMode(m, kSeedNoPadding, enc, key, block, kZeroBlock);
    };
  };
  return {
      {"SEED_EncryptBlock", true, direct(true)},
      {"ECB", true, mode(kSeedModeEcb, kSeedNoPadding, true, false)},
      {"ECB with PKCS padding", true, mode(kSeedModeEcb, kSeedPkcsPadding, true, false)},
      {"CBC, zero IV", true, mode(kSeedModeCbc, kSeedNoPadding, true, true)},
      {"CBC, no IV given", true, mode(kSeedModeCbc, kSeedPkcsPadding, true, false)},
      {"OFB enciphering", true, stream(kSeedModeOfb, true)},
      {"OFB deciphering", true, stream(kSeedModeOfb, false)},
      {"CFB enciphering", true, stream(kSeedModeCfb, true)},
      {"CFB deciphering", true, stream(kSeedModeCfb, false)},
      {"SEED_DecryptBlock", false, direct(false)},
      {"ECB deciphering", false, mode(kSeedModeEcb, kSeedNoPadding, false, false)},
      {"CBC deciphering, zero IV", false, mode(kSeedModeCbc, kSeedNoPadding, false, true)},
  };
}

TEST(Seed, Rfc4269KnownAnswersThroughEveryEntryPoint) {
  for (const auto& v : test::LoadVectors("seed.vec", "SEED-ECB")) {
    ByteVec key = FromHex(v["Key"]), in = FromHex(v["In"]), out = FromHex(v["Out"]);
    // Deciphering entries take the vector the other way round, from Out back to In.
    for (const auto& e : BlockEntries()) {
      SCOPED_TRACE(v.where() + " " + e.name);
      if (e.encipher) {
        EXPECT_EQ(ToHex(e.run(key, in)), ToHex(out));
      } else {
        EXPECT_EQ(ToHex(e.run(key, out)), ToHex(in));
      }
    }
  }
}

// ---------------------------------------------------------------- OpenSSL as reference

struct OracleCase {
  // Name passed to OpenSSL. It is the same for both padding types, since padding goes to
  // OracleCipher as a separate flag.
  const char* cipher;
  uint32_t mode;
  uint32_t padding;
  bool whole_blocks;  // without padding, ECB and CBC take whole blocks only
};

// OFB and CFB are listed with PKCS padding too, and the expected result is the unpadded one: as
// stream modes they ignore the padding type.
const OracleCase kOracleCases[] = {
    {"SEED-ECB", kSeedModeEcb, kSeedNoPadding, true},
    {"SEED-ECB", kSeedModeEcb, kSeedPkcsPadding, false},
    {"SEED-CBC", kSeedModeCbc, kSeedNoPadding, true},
    {"SEED-CBC", kSeedModeCbc, kSeedPkcsPadding, false},
    {"SEED-OFB", kSeedModeOfb, kSeedNoPadding, false},
    {"SEED-OFB", kSeedModeOfb, kSeedPkcsPadding, false},
    {"SEED-CFB", kSeedModeCfb, kSeedNoPadding, false},
    {"SEED-CFB", kSeedModeCfb, kSeedPkcsPadding, false},
};

// Gives 16 to 384 bytes in whole blocks, or else 1 to 256 bytes. A random byte of 30 gives 16 * (1
// + 6) = 112 bytes or 31 bytes. Zero does not occur here; kLengthCases covers it.
size_t RandomLength(bool whole_blocks) {
  uint8_t r = test::RandomBytes(1)[0];
  return whole_blocks ? 16u * (1u + r % 24u) : 1u + r;
}

TEST(Seed, AgreesWithOpenSslOnRandomMessagesBothWays) {
  for (const auto& c : kOracleCases) {
    // OpenSSL is asked to pad only where the library does, in ECB and CBC. Going by c.padding
    // alone would make the OFB and CFB rows expect extra bytes.
    bool pkcs = c.padding == kSeedPkcsPadding && (c.mode == kSeedModeEcb || c.mode == kSeedModeCbc);
    for (int trial = 0; trial < 40; ++trial) {
      ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16);
      ByteVec plain = test::RandomBytes(RandomLength(c.whole_blocks));
      SCOPED_TRACE(std::string(c.cipher) + " padding " + std::to_string(c.padding) + " length " +
                   std::to_string(plain.size()));
      // ECB has no IV, so OpenSSL gets none. The library is still given the random one and has to
      // leave it out of the result.
      ByteVec oracle_iv = c.mode == kSeedModeEcb ? ByteVec{} : iv;

      ByteVec expected = test::OracleCipher(c.cipher, true, key, oracle_iv, plain, pkcs);
      Outcome enc = OneShot(c.mode, c.padding, key, iv, true, plain);
      EXPECT_EQ(enc.code, 0u);
      EXPECT_EQ(ToHex(enc.out), ToHex(expected));

      // Deciphering: OpenSSL's cipher text back to the message, and (where any cipher text is
      // valid) random cipher text to what OpenSSL makes of it.
      Outcome dec = OneShot(c.mode, c.padding, key, iv, false, expected);
      EXPECT_EQ(dec.code, 0u);
      EXPECT_EQ(ToHex(dec.out), ToHex(plain));
      if (!pkcs) {
        // Has the length of plain, so it stays in whole blocks for ECB and CBC. PKCS rows skip
        // this step because random text would seldom end in valid padding.
        ByteVec noise = test::RandomBytes(plain.size());
        Outcome d2 = OneShot(c.mode, c.padding, key, iv, false, noise);
        EXPECT_EQ(d2.code, 0u);
        EXPECT_EQ(ToHex(d2.out), ToHex(test::OracleCipher(c.cipher, false, key, oracle_iv, noise)));
      }
    }
  }
}

// ---------------------------------------------------------------- streaming

struct ModeCase {
  uint32_t mode;
  uint32_t padding;
};

const ModeCase kModeCases[] = {
    {kSeedModeEcb, kSeedNoPadding}, {kSeedModeEcb, kSeedPkcsPadding},
    {kSeedModeCbc, kSeedNoPadding}, {kSeedModeCbc, kSeedPkcsPadding},
    {kSeedModeOfb, kSeedNoPadding}, {kSeedModeOfb, kSeedPkcsPadding},
    {kSeedModeCfb, kSeedNoPadding}, {kSeedModeCfb, kSeedPkcsPadding},
};

// Deciphered: a valid cipher text of 48 bytes and one of 50 (ECB and CBC end with an error).
TEST(Seed, StreamingEqualsOneShotForEverySplit) {
  ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16);
  for (const auto& c : kModeCases) {
    // Relies on ECB and CBC being numbered below OFB and CFB. With padding, 40 bytes become 48;
    // without it the message is 48 bytes from the start, so cipher48 has the same size in each
    // mode.
    bool pads = c.padding == kSeedPkcsPadding && c.mode <= kSeedModeCbc;
    ByteVec cipher48 =
        OneShot(c.mode, c.padding, key, iv, true, test::RandomBytes(pads ? 40 : 48)).out;
    ASSERT_EQ(cipher48.size(), 48u);
    // 50 bytes leave 2 over after three blocks and 48 leave none, so Final meets both a partial
    // block and a block boundary.
    const std::vector<std::pair<bool, ByteVec>> messages = {{true, test::RandomBytes(50)},
                                                            {true, test::RandomBytes(48)},
                                                            {false, cipher48},
                                                            {false, test::RandomBytes(50)}};
    for (const auto& [encipher, data] : messages) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " padding " + std::to_string(c.padding) +
                   (encipher ? " enciphering " : " deciphering ") + std::to_string(data.size()));
      // One context serves all the runs below. Init has to clear whatever the run before left
      // behind, including one that ended in an error, or a later comparison fails.
      SeedContext ctx = MakeContext(c.mode, c.padding, key, iv);
      Outcome whole = RunMessage(ctx, encipher, data);
      // The cuts at 0 and at data.size() add an empty Update before or after the message, which
      // must change nothing.
      for (size_t i = 0; i <= data.size(); ++i) {
        ASSERT_EQ(RunMessage(ctx, encipher, data, {i}), whole) << "cut at " << i;
      }
      // 37 bytes are two blocks and 5 bytes, short enough to try each pair of cuts. Cuts {5, 21},
      // for example, give pieces of 5, 16 and 16 bytes, so both block boundaries fall inside a
      // piece. When j equals i the middle Update is empty.
      ByteVec head(data.begin(), data.begin() + 37);
      Outcome whole37 = RunMessage(ctx, encipher, head);
      // For ECB and CBC deciphering, 37 bytes end in a length error, so these runs check that the
      // error code does not depend on the split.
      for (size_t i = 0; i <= head.size(); ++i) {
        for (size_t j = i; j <= head.size(); ++j) {
          ASSERT_EQ(RunMessage(ctx, encipher, head, {i, j}), whole37) << "cuts " << i << ", " << j;
        }
      }
    }
  }
}

TEST(Seed, ContextServesSeveralMessages) {
  ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16), data = test::RandomBytes(48);
  for (const auto& c : kModeCases) {
    // The key and IV are set once for three messages. The second run equals the first only if Init
    // restarts the chaining from the stored IV, and the third shows that the same context can
    // change direction. 48 bytes are whole blocks, so the modes without padding accept them too.
    SeedContext ctx = MakeContext(c.mode, c.padding, key, iv);
    Outcome first = RunMessage(ctx, true, data);
    EXPECT_EQ(RunMessage(ctx, true, data), first);
    EXPECT_EQ(RunMessage(ctx, false, first.out).out, data);
  }
}

// DecUpdate cannot know whether a complete block is the last one, whose padding must be removed,
// so it keeps the block until more input or Final arrives. Here 5 bytes were padded with 11 to a
// single block: Update gives out 0 bytes and Final gives out 5.
TEST(Seed, DecUpdateHoldsBackAWholeLastBlock) {
  ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16);
  ByteVec cipher =
      OneShot(kSeedModeCbc, kSeedPkcsPadding, key, iv, true, FromHex("0102030405")).out;
  ASSERT_EQ(cipher.size(), 16u);
  SeedContext ctx = MakeContext(kSeedModeCbc, kSeedPkcsPadding, key, iv);
  uint8_t out[32];
  // Starts at a value no call here should produce, so the zero checked below must have been
  // written by DecUpdate.
  uint32_t n = 99;
  SEED_DecInit(&ctx);
  EXPECT_EQ(SEED_DecUpdate(&ctx, cipher.data(), 16, out, &n), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SEED_DecFinal(&ctx, out, &n), 0u);
  EXPECT_EQ(ToHex(out, n), "0102030405");
}

// Padding fills up to the next block boundary and is added even when the message already ends on
// one: 5 + 11 = 16 bytes, and 16 + 16 = 32.
TEST(Seed, CbcPkcsPadsFiveBytesToOneBlockAndSixteenToTwo) {
  ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16);
  EXPECT_EQ(OneShot(kSeedModeCbc, kSeedPkcsPadding, key, iv, true, ByteVec(5, 'a')).out.size(),
            16u);
  ByteVec two = OneShot(kSeedModeCbc, kSeedPkcsPadding, key, iv, true, ByteVec(16, 'a')).out;
  ASSERT_EQ(two.size(), 32u);
  // The second block is sixteen 0x10 bytes chained to the first.
  SeedContext ctx = MakeContext(kSeedModeEcb, kSeedNoPadding, key, {});
  uint8_t block[16];
  // In CBC the second cipher block is E(P2 XOR C1). P2 is all padding, so each byte is 0x10 XOR
  // the matching byte of the first cipher block; enciphering that directly must give the second
  // block.
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(0x10 ^ two[i]);
  SEED_EncryptBlock(ctx.round_keys, block);
  EXPECT_EQ(ToHex(block, 16), ToHex(two.data() + 16, 16));
}

TEST(Seed, FinalWipesTheBufferedText) {
  for (const auto& c : kModeCases) {
    // Seven bytes are less than a block, so without a wipe they could remain in ctx.buffer after
    // the message ends.
    SeedContext ctx = MakeContext(c.mode, c.padding, test::RandomBytes(16), {});
    uint8_t in[7] = {1, 2, 3, 4, 5, 6, 7}, out[32];
    uint32_t n = 0;
    SEED_EncInit(&ctx);
    ASSERT_EQ(SEED_EncUpdate(&ctx, in, sizeof in, out, &n), 0u);
    // The return code is left unchecked because ECB and CBC without padding refuse 7 bytes. The
    // buffer has to be zero after that error as well.
    SEED_EncFinal(&ctx, out, &n);
    EXPECT_EQ(ToHex(ctx.buffer, 16), std::string(32, '0')) << "mode " << c.mode;
  }
}

// ---------------------------------------------------------------- set-up and errors

TEST(Seed, KeyScheduleRefusesOtherLengthsAndLeavesTheContext) {
  // 32 bytes, so that the longest length tried below still lies within the key.
  ByteVec key = test::RandomBytes(32);
  SeedContext ctx =
      MakeContext(kSeedModeCbc, kSeedPkcsPadding, ByteVec(key.begin(), key.begin() + 16), {});
  for (uint32_t len : {0u, 15u, 17u, 24u, 32u}) {
    // Snapshot of a context with a valid schedule. A refused key must leave the earlier one
    // usable, so the two are compared byte for byte.
    SeedContext before = ctx;
    EXPECT_EQ(SEED_KeySchedule(key.data(), len, &ctx), kSeedInvalidUserKeyLen) << len;
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << len;
  }
}

TEST(Seed, SetAlgInfoWithoutIvGivesZeroIv) {
  SeedContext ctx;
  std::memset(&ctx, 0xA5, sizeof ctx);
  // Mode 7 and padding 9 are outside the defined values. SEED_SetAlgInfo reports nothing and
  // stores them as given; the errors come later, from Update or Final. The 0xA5 fill above shows
  // that the zero IV is really written.
  SEED_SetAlgInfo(7, 9, nullptr, &ctx);
  EXPECT_EQ(ctx.mode, 7u);
  EXPECT_EQ(ctx.padding_type, 9u);
  EXPECT_EQ(ToHex(ctx.iv, 16), std::string(32, '0'));
}

struct LengthCase {
  uint32_t mode;
  uint32_t padding;
  bool encipher;
  size_t length;
  // Code of whichever call fails first, Update or Final; 0 when the whole run succeeds.
  uint32_t code;
  int out_length;  // -1: not checked (no meaning after an error)
};

// Each row is one OneShot run. Deciphering 17 bytes with PKCS padding gives the length error, not
// the padding error: one byte is left over after the only whole block, and the length is judged
// before the padding.
const LengthCase kLengthCases[] = {
    // Enciphering without padding: whole blocks only.
    {kSeedModeEcb, kSeedNoPadding, true, 0, 0, 0},
    {kSeedModeEcb, kSeedNoPadding, true, 5, kSeedDataLenError, -1},
    {kSeedModeCbc, kSeedNoPadding, true, 31, kSeedDataLenError, -1},
    {kSeedModeCbc, kSeedNoPadding, true, 32, 0, 32},
    // PKCS padding always adds 1..16 bytes.
    {kSeedModeEcb, kSeedPkcsPadding, true, 0, 0, 16},
    {kSeedModeCbc, kSeedPkcsPadding, true, 15, 0, 16},
    {kSeedModeCbc, kSeedPkcsPadding, true, 16, 0, 32},
    // Deciphering ECB and CBC: whole blocks; nothing at all is no message and no error.
    {kSeedModeEcb, kSeedNoPadding, false, 15, kSeedCipherLenError, -1},
    {kSeedModeCbc, kSeedPkcsPadding, false, 17, kSeedCipherLenError, -1},
    {kSeedModeCbc, kSeedNoPadding, false, 33, kSeedCipherLenError, -1},
    {kSeedModeEcb, kSeedPkcsPadding, false, 0, 0, 0},
    {kSeedModeCbc, kSeedNoPadding, false, 0, 0, 0},
    // A padding type outside its values fails in ECB and CBC Final; the empty decipher
    // stops before the padding is looked at.
    {kSeedModeEcb, 0, true, 3, kSeedFatalError, -1},
    {kSeedModeCbc, 3, true, 0, kSeedFatalError, -1},
    {kSeedModeCbc, 3, false, 16, kSeedFatalError, -1},
    {kSeedModeEcb, 0, false, 0, 0, 0},
    // A mode outside 1..4.
    {0, kSeedNoPadding, true, 32, kSeedFatalError, -1},
    {5, kSeedPkcsPadding, false, 32, kSeedFatalError, -1},
    {5, kSeedPkcsPadding, true, 0, kSeedFatalError, -1},
};

TEST(Seed, LengthAndPaddingErrors) {
  ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16);
  for (const auto& c : kLengthCases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " padding " + std::to_string(c.padding) +
                 (c.encipher ? " enciphering " : " deciphering ") + std::to_string(c.length));
    // Random data is enough, because the deciphering rows that expect success are empty; no row
    // needs cipher text with valid padding.
    Outcome r = OneShot(c.mode, c.padding, key, iv, c.encipher, test::RandomBytes(c.length));
    EXPECT_EQ(r.code, c.code);
    // A negative length must be skipped before the cast, which would turn -1 into a huge size.
    if (c.out_length >= 0) {
      EXPECT_EQ(r.out.size(), static_cast<size_t>(c.out_length));
    }
  }
}

// An unknown mode is refused by Update and by Final alike. The count must be set to 0, so a caller
// that adds it up regardless does not advance, and the output must stay as it was.
TEST(Seed, UnknownModeWritesNothing) {
  SeedContext ctx = MakeContext(5, kSeedNoPadding, test::RandomBytes(16), {});
  ByteVec in(48, 1);
  uint8_t out[64];
  std::memset(out, 0xEE, sizeof out);
  uint32_t n = 99;
  EXPECT_EQ(SEED_EncUpdate(&ctx, in.data(), 48, out, &n), kSeedFatalError);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SEED_DecFinal(&ctx, out, &n), kSeedFatalError);
  EXPECT_EQ(n, 0u);
  // 64 untouched bytes of 0xEE read as 128 letters E in hex.
  EXPECT_EQ(ToHex(out, sizeof out), std::string(128, 'E'));
}

// Stream modes neither pad nor check the padding type, so 0 and 7, outside the defined values,
// work here although such values fail in ECB and CBC. Lengths 0 to 50 cover the empty message,
// partial blocks and the boundaries at 16, 32 and 48.
TEST(Seed, OfbAndCfbTurnEveryLengthIntoTheSameLength) {
  ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16);
  for (uint32_t mode : {kSeedModeOfb, kSeedModeCfb}) {
    for (uint32_t padding : {0u, kSeedNoPadding, kSeedPkcsPadding, 7u}) {
      for (size_t n = 0; n <= 50; ++n) {
        ByteVec data = test::RandomBytes(n);
        Outcome enc = OneShot(mode, padding, key, iv, true, data);
        ASSERT_EQ(enc.code, 0u);
        ASSERT_EQ(enc.out.size(), n);
        Outcome dec = OneShot(mode, padding, key, iv, false, enc.out);
        ASSERT_EQ(dec.code, 0u);
        ASSERT_EQ(dec.out, data) << "mode " << mode << " padding " << padding << " length " << n;
      }
    }
  }
}

// The last deciphered block of a PKCS message, as hex; its padding decides the outcome.
struct PaddingCase {
  const char* last_block;
  uint32_t code;
  // Bytes of the last block that remain once the padding is removed; not looked at when code is an
  // error.
  size_t text_bytes;
};

// The last byte gives the count p, which must be 1 to 16, and the last p bytes must all equal p.
// Ending 030303 gives p = 3 and 13 bytes of text. Ending 0C040404 gives p = 4, but the fourth byte
// from the end is 0C, so it fails. 00, 11 and FF are out of range, and in the last row only the
// first of 16 padding bytes is wrong.
const PaddingCase kPaddingCases[] = {
    {"000102030405060708090A0B0C0D0E01", 0, 15},
    {"000102030405060708090A0B0C0D0202", 0, 14},
    {"10101010101010101010101010101010", 0, 0},
    {"000102030405060708090A0B0C0D0E00", kSeedPadCheckError, 0},
    {"000102030405060708090A0B0C0D0E11", kSeedPadCheckError, 0},
    {"000102030405060708090A0B0C0D0EFF", kSeedPadCheckError, 0},
    {"000102030405060708090A0B0C0D0302", kSeedPadCheckError, 0},
    {"000102030405060708090A0B0C030303", 0, 13},
    {"000102030405060708090A0B0C040404", kSeedPadCheckError, 0},
    {"0F101010101010101010101010101010", kSeedPadCheckError, 0},
};

TEST(Seed, PkcsPaddingIsCheckedByteForByte) {
  ByteVec key = test::RandomBytes(16), iv = test::RandomBytes(16);
  ByteVec first = test::RandomBytes(16);
  for (uint32_t mode : {kSeedModeEcb, kSeedModeCbc}) {
    for (const auto& c : kPaddingCases) {
      SCOPED_TRACE(std::string(c.last_block) + " mode " + std::to_string(mode));
      ByteVec plain = first, last = FromHex(c.last_block);
      plain.insert(plain.end(), last.begin(), last.end());
      // Enciphered without padding, so the chosen block stays the last one. With PKCS padding a
      // further, valid block would follow and the case would not be tested.
      ByteVec cipher = OneShot(mode, kSeedNoPadding, key, iv, true, plain).out;
      Outcome r = OneShot(mode, kSeedPkcsPadding, key, iv, false, cipher);
      EXPECT_EQ(r.code, c.code);
      if (c.code == 0) {
        // The first block always remains, followed by text_bytes of the second: 16 + 13 = 29 bytes
        // for the 030303 row, and 16 for the block that is all padding.
        EXPECT_EQ(ToHex(r.out), ToHex(ByteVec(plain.begin(), plain.begin() + 16 + c.text_bytes)));
      }
    }
  }
}

// Input and output must be separate buffers. The clash is reported only when a block would be
// written: 15 bytes are merely buffered and pass, and the 16th completes a block and fails.
TEST(Seed, SameBufferForInputAndOutputFailsOnceABlockIsDue) {
  SeedContext ctx = MakeContext(kSeedModeCbc, kSeedPkcsPadding, test::RandomBytes(16), {});
  uint8_t buf[64] = {};
  uint32_t n = 0;
  SEED_EncInit(&ctx);
  EXPECT_EQ(SEED_EncUpdate(&ctx, buf, 15, buf, &n), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SEED_EncUpdate(&ctx, buf, 1, buf, &n), kSeedFatalError);

  // Init makes the context usable again after the error. Deciphering fails one byte later than
  // enciphering, at the 17th, because the first whole block is held back until more input follows.
  SEED_DecInit(&ctx);
  EXPECT_EQ(SEED_DecUpdate(&ctx, buf, 16, buf, &n), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SEED_DecUpdate(&ctx, buf, 1, buf, &n), kSeedFatalError);
}

// A code without a name, including 0 for success, gives an empty string and not null; EXPECT_STREQ
// tells the two apart.
TEST(Seed, ErrorNames) {
  const std::pair<uint32_t, const char*> names[] = {
      {kSeedFatalError, "CTR_FATAL_ERROR"},
      {kSeedInvalidUserKeyLen, "CTR_INVALID_USERKEYLEN"},
      {kSeedPadCheckError, "CTR_PAD_CHECK_ERROR"},
      {kSeedDataLenError, "CTR_DATA_LEN_ERROR"},
      {kSeedCipherLenError, "CTR_CIPHER_LEN_ERROR"},
      {kSeedUsageError, "CTR_USAGE_ERROR"},
      {kSeedKeyFileError, "CTR_KEYFILE_ERROR"},
      {0x1006, ""},
      {0, ""},
  };
  for (const auto& [code, name] : names) EXPECT_STREQ(SEED_ErrorName(code), name) << code;
}

}  // namespace
}  // namespace vork
