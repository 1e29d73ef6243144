#pragma once
// Signature pictures built by the tests, and an independent sign-data encoder on OpenSSL's DES:
// the BMP bytes come from the header tables written out here and from a pixel grid, the sign
// data from the page image taken straight from the grid, so that no library code makes the
// expected bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "settings.h"
#include "support/home.h"
#include "support/oracle.h"

namespace vork::test {

// A picture as a grid of pixels, true = ink, (x, y) from the top left.
struct Picture {
  int width = 128;
  int height = 64;
  std::vector<bool> ink = std::vector<bool>(static_cast<size_t>(width * height));
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), ink(static_cast<size_t>(w * h)) {}
  bool at(int x, int y) const { return ink[static_cast<size_t>(y * width + x)]; }
  void set(int x, int y, bool v = true) { ink[static_cast<size_t>(y * width + x)] = v; }
};

// The 62-byte headers of the three forms, byte for byte.
inline std::vector<uint8_t> GoldenHeader(int width, int height) {
  if (width == 128 && height == 64) {
    return FromHex("424D 3E040000 00000000 3E000000 28000000 80000000 40000000 0100 0100 "
                   "00000000 00040000 C40E0000 C40E0000 00000000 00000000 00000000 FFFFFF00");
  }
  if (width == 128 && height == 32) {
    return FromHex("424D 3E020000 00000000 3E000000 28000000 80000000 20000000 0100 0100 "
                   "00000000 00020000 C40E0000 C40E0000 00000000 00000000 00000000 FFFFFF00");
  }
  return FromHex("424D 3E010000 00000000 3E000000 28000000 40000000 20000000 0100 0100 "
                 "00000000 00010000 C40E0000 C40E0000 00000000 00000000 00000000 FFFFFF00");
}

// The BMP file of a picture: header, then rows bottom-up, MSB leftmost, 0 = ink.
inline std::vector<uint8_t> MakeBmp(const Picture& p) {
  std::vector<uint8_t> bmp = GoldenHeader(p.width, p.height);
  const int row_bytes = p.width / 8;
  for (int stored = 0; stored < p.height; ++stored) {
    const int y = p.height - 1 - stored;
    for (int b = 0; b < row_bytes; ++b) {
      uint8_t byte = 0xFF;
      for (int bit = 0; bit < 8; ++bit) {
        if (p.at(8 * b + bit, y)) byte = static_cast<uint8_t>(byte & ~(0x80 >> bit));
      }
      bmp.push_back(byte);
    }
  }
  return bmp;
}

// Ink with the given probability (per cent), from a fixed seed; or a few strokes.
inline Picture RandomPicture(int width, int height, unsigned seed, int percent) {
  Picture p(width, height);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.set(x, y, static_cast<int>(rng() % 100) < percent);
  }
  return p;
}

inline Picture Strokes(int width, int height) {
  Picture p(width, height);
  for (int x = 3; x < width - 5; ++x) p.set(x, (x * 7 / 5) % height);
  for (int y = 0; y < height; ++y) p.set(width / 3, y);
  return p;
}

// The 128x64 picture of a 64x32 one, every pixel a 2 x 2 block.
inline Picture Doubled(const Picture& small) {
  Picture p(2 * small.width, 2 * small.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) p.set(x, y, small.at(x / 2, y / 2));
  }
  return p;
}

// ---------------------------------------------------------------- the oracle encoder

inline std::vector<uint8_t> OracleDes(const std::vector<uint8_t>& key, const uint8_t* block,
                                      bool encipher) {
  return OracleCipher("DES-ECB", encipher, key, {}, std::vector<uint8_t>(block, block + 8));
}

inline uint8_t Nibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

inline std::vector<uint8_t> Pack16(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < 16; i += 2) {
    out.push_back(static_cast<uint8_t>(Nibble(text[i]) << 4 | Nibble(text[i + 1])));
  }
  return out;
}

// The sign key: A and B packed, E = DES_B(A), T mixed by the build's table, key = DES_E(T).
inline std::vector<uint8_t> OracleSignKey(const std::string& key_text) {
  const std::vector<uint8_t> a = Pack16(key_text.substr(0, 16));
  const std::vector<uint8_t> b = Pack16(key_text.substr(16, 16));
  const std::vector<uint8_t> e = OracleDes(b, a.data(), true);
  std::vector<uint8_t> t(8);
  const std::string mix = kSignKeyMix;
  for (int i = 0; i < 8; ++i) {
    const uint8_t x = a[static_cast<size_t>(mix[4 * i] - '0')];
    const uint8_t y = b[static_cast<size_t>(mix[4 * i + 2] - '0')];
    const char op = mix[4 * i + 1];
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(op == '^' ? x ^ y : op == '|' ? x | y : x & y);
  }
  return OracleDes(e, t.data(), true);
}

// DK data (128x64) or DJ data (128x32) of a picture under the key text.
inline std::vector<uint8_t> OracleSignData(const Picture& p, const std::string& key_text) {
  const bool dk = p.height == 64;
  const int tiles = dk ? 128 : 64;
  const std::vector<uint8_t> key = OracleSignKey(key_text);
  std::vector<uint8_t> bitmap(static_cast<size_t>(tiles / 8));
  std::vector<uint8_t> body;
  for (int t = 0; t < tiles; ++t) {
    uint8_t tile[8] = {};
    const int page = t / 16;
    for (int c = 0; c < 8; ++c) {
      const int x = 8 * (t % 16) + c;
      for (int bit = 0; bit < 8; ++bit) {
        if (p.at(x, 8 * page + bit)) tile[c] = static_cast<uint8_t>(tile[c] | (1 << bit));
      }
    }
    bool present = false;
    for (uint8_t v : tile) present = present || v != 0;
    if (!present) continue;
    bitmap[static_cast<size_t>(t / 8)] |= static_cast<uint8_t>(0x80 >> (t % 8));
    body.insert(body.end(), tile, tile + 8);
  }
  uint8_t f[8];
  for (int i = 0; i < 8; ++i) f[i] = bitmap[static_cast<size_t>(i)] ^ (dk ? bitmap[static_cast<size_t>(i + 8)] : 0);
  for (size_t i = 0; i < body.size(); ++i) f[i % 8] ^= body[i];
  const std::vector<uint8_t> check = OracleDes(key, f, true);
  std::vector<uint8_t> out;
  out.reserve(22 + body.size());
  out.push_back('D');
  out.push_back(dk ? 'K' : 'J');
  for (size_t i = 4; i < check.size(); ++i) out.push_back(check[i]);
  for (size_t b = 0; b < bitmap.size(); b += 8) {
    for (uint8_t c : OracleDes(key, bitmap.data() + b, true)) out.push_back(c);
  }
  for (uint8_t c : body) out.push_back(c);
  return out;
}

// The SignBlock of sign data: GS "GP", key text, 20 blanks, BCD length, data.
inline std::vector<uint8_t> OracleBlock(const std::string& key_text, const std::vector<uint8_t>& sign) {
  // Built by push_back: GCC 12 warns wrongly on inserts into a short vector at -O3.
  std::vector<uint8_t> block;
  block.reserve(57 + sign.size());
  for (uint8_t c : {uint8_t{0x1D}, uint8_t{'G'}, uint8_t{'P'}}) block.push_back(c);
  for (char c : key_text) block.push_back(static_cast<uint8_t>(c));
  for (int i = 0; i < 20; ++i) block.push_back(' ');
  const int n = static_cast<int>(sign.size());
  block.push_back(static_cast<uint8_t>((n / 1000) << 4 | (n / 100 % 10)));
  block.push_back(static_cast<uint8_t>((n / 10 % 10) << 4 | (n % 10)));
  for (uint8_t c : sign) block.push_back(c);
  return block;
}

// A DZ stream of data: runs of three or more, and every byte whose high nibble is 7, escaped.
inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'D', 'Z'};
  for (size_t i = 0; i < data.size();) {
    const uint8_t c = data[i];
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == c && run < 255) ++run;
    const bool escape = (c >> 4) == 7;
    if (escape) {
      out.insert(out.end(), {0x70, c, static_cast<uint8_t>(run)});
    } else if (run >= 3) {
      run = std::min<size_t>(run, 15);
      out.insert(out.end(), {static_cast<uint8_t>(0x70 | run), c});
    } else {
      out.push_back(c);
      run = 1;
    }
    i += run;
  }
  return out;
}

inline std::string Text(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

}  // namespace vork::test
