// Signature pictures: the header written for 128x64 and 128x32, the header test with its codes
// (also over truncated and inconsistent headers), the page and row images, the doubling of the
// 64x32 form and the file writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/sign_pictures.h"
#include "signqr/signqr.h"
#include "support/home.h"

namespace vork::test {
namespace {

// Turns a picture into its page image by way of a BMP, choosing the converter by height. The area
// has one byte for each eight pixels, 1024 or 512, and starts as EE so that a byte the converter
// leaves out spoils the comparison.
std::vector<uint8_t> PagesOf(const Picture& p) {
  std::vector<uint8_t> bmp = MakeBmp(p);
  std::vector<uint8_t> pages(static_cast<size_t>(p.height / 8 * 128), 0xEE);
  if (p.height == 64) Sign_BmpToPages64(bmp.data(), pages.data());
  else Sign_BmpToPages32(bmp.data(), pages.data());
  return pages;
}

TEST(SignBmp, WrittenHeadersAreTheFormsHeadersByteForByte) {
  // All zeros means no ink. The BMP stores white as 1 bits, so the pixel area has to come out as
  // FF.
  std::vector<uint8_t> pages(kSignPages64Size, 0);
  // Eight bytes more than the picture, filled with a value that is neither ink nor white, to show
  // where writing stops.
  std::vector<uint8_t> bmp(kSignBmp64Size + 8, 0x5A);
  Sign_PagesToBmp64(pages.data(), bmp.data());
  EXPECT_EQ(ToHex(bmp.data(), kSignBmpHeaderSize), ToHex(GoldenHeader(128, 64)));
  // An empty page image is white everywhere; nothing is written after the picture.
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 62, bmp.begin() + kSignBmp64Size),
            std::vector<uint8_t>(1024, 0xFF));
  EXPECT_EQ(bmp[kSignBmp64Size], 0x5A);

  std::vector<uint8_t> small(kSignBmp32Size + 8, 0x5A);
  Sign_PagesToBmp32(pages.data(), small.data());
  EXPECT_EQ(ToHex(small.data(), kSignBmpHeaderSize), ToHex(GoldenHeader(128, 32)));
  // Half the height gives half the pixels: 128 x 32 / 8 = 512 bytes behind the 62 of the header.
  EXPECT_EQ(std::vector<uint8_t>(small.begin() + 62, small.begin() + kSignBmp32Size),
            std::vector<uint8_t>(512, 0xFF));
  EXPECT_EQ(small[kSignBmp32Size], 0x5A);
}

// A page is a band of eight rows with one byte per column, and the top row of the band is the
// lowest bit. The byte is y / 8 * 128 + x and the bit is y % 8: for (9, 13) that is page 1, byte
// 128 + 9, bit 5, which is 0x20.
TEST(SignBmp, SingleInkPixelsLandOnTheirPageBits) {
  struct Case {
    int x, y;
    size_t byte;
    uint8_t bit;
  };
  for (const Case& c : {Case{0, 0, 0, 0x01}, Case{0, 63, 896, 0x80}, Case{127, 0, 127, 0x01},
                        Case{127, 63, 1023, 0x80}, Case{9, 13, 128 + 9, 0x20}}) {
    Picture p;
    p.set(c.x, c.y);
    std::vector<uint8_t> expected(kSignPages64Size, 0);
    expected[c.byte] = c.bit;
    // The whole image is compared, so a second bit set elsewhere fails as well.
    EXPECT_EQ(PagesOf(p), expected) << c.x << "," << c.y;
  }
  Picture p(128, 32);
  p.set(5, 31);
  std::vector<uint8_t> expected(kSignPages32Size, 0);
  // Row 31 is the last of page 3, hence 3 * 128 + 5 and the top bit.
  expected[384 + 5] = 0x80;
  EXPECT_EQ(PagesOf(p), expected);
}

// A round trip would not notice a mistake made the same way in both directions. The layout itself
// is fixed by the single pixels above; this adds dense pictures and the way back, header included.
TEST(SignBmp, PageImageRoundTripsThePixelsOfBothForms) {
  for (int height : {64, 32}) {
    Picture p = RandomPicture(128, height, 7u + static_cast<unsigned>(height), 30);
    std::vector<uint8_t> bmp = MakeBmp(p);
    std::vector<uint8_t> pages = PagesOf(p);
    std::vector<uint8_t> back(bmp.size());
    if (height == 64) Sign_PagesToBmp64(pages.data(), back.data());
    else Sign_PagesToBmp32(pages.data(), back.data());
    EXPECT_EQ(ToHex(back), ToHex(bmp)) << height;
  }
}

// The BMP keeps its bottom row first and has 1 for white; the row image starts at the top and has
// 1 for ink. Pixel (x, y) is in byte 16 * y + x / 8, with the leftmost pixel in the top bit. So
// (8, 1) is 0x80 in byte 17, and (127, 63) is 0x01 in byte 1023.
TEST(SignBmp, RowImageIsTopDownAndInverted) {
  Picture p;
  p.set(0, 0);
  p.set(127, 63);
  p.set(8, 1);
  std::vector<uint8_t> bmp = MakeBmp(p);
  std::vector<uint8_t> rows(kSignRowImageSize, 0xEE);
  Sign_BmpToRows(bmp.data(), rows.data());
  std::vector<uint8_t> expected(kSignRowImageSize, 0);
  expected[0] = 0x80;
  expected[16 + 1] = 0x80;
  expected[63 * 16 + 15] = 0x01;
  EXPECT_EQ(rows, expected);
}

TEST(SignBmp, SmallFormDoublesEveryPixel) {
  // Stored byte A5 gives CC 33, and each stored row is written twice.
  std::vector<uint8_t> small(kSignBmpSmallSize, 0xFF);
  // A5 is 1010 0101. Each bit written twice gives 1100 1100 0011 0011, which is CC 33.
  small[62] = 0xA5;
  std::vector<uint8_t> pixels(1024, 0xEE);
  Sign_DoubleSmallBmp(small.data(), pixels.data());
  EXPECT_EQ(ToHex(pixels.data(), 2), "CC33");
  // Eight stored bytes widen to 16, so the copy of the first row starts at 16 and the next stored
  // row at 32.
  EXPECT_EQ(ToHex(pixels.data() + 16, 2), "CC33");
  EXPECT_EQ(pixels[2], 0xFF);
  EXPECT_EQ(pixels[32], 0xFF);

  Picture p = RandomPicture(64, 32, 11u, 40);
  std::vector<uint8_t> from = MakeBmp(p);
  // Only the 1024 pixel bytes are produced, without a header, which is why the expected picture is
  // compared from byte 62 on.
  Sign_DoubleSmallBmp(from.data(), pixels.data());
  std::vector<uint8_t> expected = MakeBmp(Doubled(p));
  EXPECT_EQ(ToHex(pixels), ToHex(expected.data() + 62, 1024));
}

// ---------------------------------------------------------------- the header test

TEST(SignBmpHeader, AcceptsTheThreeForms) {
  EXPECT_EQ(Sign_CheckBmpHeader(GoldenHeader(128, 64).data(), 62), 0);
  EXPECT_EQ(Sign_CheckBmpHeader(GoldenHeader(128, 32).data(), 62), 0);
  // The small form is accepted with 2, not 0. Callers must tell a refusal by its negative sign and
  // treat 2 as the form that needs doubling.
  EXPECT_EQ(Sign_CheckBmpHeader(GoldenHeader(64, 32).data(), 62), 2);
}

// The rows with two faults pin the order: bits per pixel before file size, the reserved byte
// before file size, file size before width, width before height. The file size settles the form,
// so a width of 128 fails in a 64x32 file although other forms have it. Several values are right
// in their low bytes only: 257 is 0x0101, width 65664 is 0x10080 and height 65600 is 0x10040. They
// pass if a field is read too narrowly.
TEST(SignBmpHeader, EachFailedTestGivesItsCodeInOrder) {
  struct Edit {
    size_t at;
    int size;  // bytes written little-endian at offset at
    uint32_t value;
  };
  struct Case {
    const char* what;
    int width, height;
    std::vector<Edit> edits;
    int code;
  };
  const Case cases[] = {
      {"not BM", 128, 64, {{0, 2, 0x4142}}, -21},
      {"4 bits per pixel, before the size is looked at", 128, 64, {{28, 2, 4}, {2, 4, 1087}}, -22},
      {"bits per pixel 257", 128, 64, {{28, 2, 0x0101}}, -22},
      {"first reserved byte", 128, 64, {{6, 1, 1}, {2, 4, 1087}}, -23},
      {"file size 1087", 128, 64, {{2, 4, 1087}, {18, 4, 127}}, -24},
      {"file size 0", 128, 64, {{2, 4, 0}}, -24},
      {"file size with a high byte", 128, 64, {{2, 4, 0x0100043E}}, -24},
      {"form A width 127", 128, 64, {{18, 4, 127}, {22, 4, 7}}, -25},
      {"width 0", 128, 64, {{18, 4, 0}}, -25},
      {"width 65664", 128, 64, {{18, 4, 0x10080}}, -25},
      {"form C width 128", 64, 32, {{18, 4, 128}}, -25},
      {"form C height 64", 64, 32, {{22, 4, 64}}, -26},
      {"height 0", 128, 32, {{22, 4, 0}}, -26},
      {"top-down height -64", 128, 64, {{22, 4, 0xFFFFFFC0}}, -26},
      {"height 65600", 128, 64, {{22, 4, 0x10040}}, -26},
      {"pixel data at 66", 128, 64, {{10, 4, 66}}, -24},
      {"pixel data at 0", 128, 32, {{10, 4, 0}}, -24},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> h = GoldenHeader(c.width, c.height);
    for (const Edit& e : c.edits) {
      // Overwrites the field in place, lowest byte first, in an otherwise valid header.
      for (int i = 0; i < e.size; ++i) h[e.at + static_cast<size_t>(i)] = static_cast<uint8_t>(e.value >> (8 * i));
    }
    EXPECT_EQ(Sign_CheckBmpHeader(h.data(), 62), c.code) << c.what;
  }
}

TEST(SignBmpHeader, FieldsThatAreNotThereFailTheirTest) {
  const std::vector<uint8_t> full = GoldenHeader(128, 64);
  struct Case {
    int available;
    int code;
  };
  // Two bytes hold the letters but not the bits per pixel at 28 and 29, so from 2 up to 29 the
  // answer is -22, also at 21 where the width is cut as well. At 30 every field that is tested is
  // there, so the rest of the 62 bytes is not needed for a 0.
  for (const Case& c : {Case{0, -21}, Case{1, -21}, Case{2, -22}, Case{29, -22}, Case{30, 0},
                        Case{21, -22}}) {
    // Exactly the bytes present, on the heap: a read past them is caught by the sanitizer.
    std::vector<uint8_t> h(full.begin(), full.begin() + c.available);
    EXPECT_EQ(Sign_CheckBmpHeader(h.data(), c.available), c.code) << c.available;
  }
  // A null pointer is handled as a header without bytes, whatever length is claimed.
  EXPECT_EQ(Sign_CheckBmpHeader(nullptr, 62), -21);
}

// ---------------------------------------------------------------- the file writer

class SignFile : public HomeTest {};

TEST_F(SignFile, WritesTheBytesUnchangedAndReplacesTheFile) {
  const std::string path = home_->root() + "/sign.bmp";
  // Much longer than the new content, so a writer that did not cut the old file would leave its
  // tail behind.
  WriteFileText(path, std::string(5000, 'x'));
  // Line ends, a zero byte and 1A are the bytes that a text-mode or string-based writer would
  // change or stop at.
  const std::vector<uint8_t> bytes = {'B', 'M', '\r', '\n', 0, '\n', 0x1A, 0xFF};
  Sign_WriteFile(bytes.data(), static_cast<int>(bytes.size()), path.c_str());
  EXPECT_EQ(ReadFileText(path), Text(bytes));
  // A folder that does not exist: nothing happens, nothing is reported.
  Sign_WriteFile(bytes.data(), 8, (home_->root() + "/none/sign.bmp").c_str());
  EXPECT_EQ(ReadFileText(home_->root() + "/none/sign.bmp"), "");
}

}  // namespace
}  // namespace vork::test
