// Reading key=value request text into the request dictionary, the lookup of one field, the wipe
// of the card values, and input larger than the slots and the text work area.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "telegram/fields.h"

namespace vork {
namespace {

enum class Set { kGeneral, kOil };

// The dictionary lives on the heap, so that the sanitizer sees a write past its end.
class KvText : public ::testing::Test {
 protected:
  void Load(const std::string& text, Set set = Set::kGeneral) {
    dict_ = std::make_unique<RequestDictionary>();
    if (set == Set::kGeneral) {
      Fld_InitRequestTable(*dict_);
      Fld_ParseRequestText(*dict_, text.c_str());
    } else {
      Fld_InitOilRequestTable(*dict_);
      Fld_ParseOilRequestText(*dict_, text.c_str());
    }
    set_ = set;
  }

  // The value of a field as the builders read it: into a zero-filled out of the largest slot,
  // whose last byte must stay untouched.
  std::string Value(int field) const {
    std::vector<char> out(kMaxValueCapacity + 1, '\0');
    out.back() = '#';
    const int n = set_ == Set::kGeneral
                      ? Fld_GetRequestValue(*dict_, field, out.data(), kMaxValueCapacity)
                      : Fld_GetOilRequestValue(*dict_, field, out.data(), kMaxValueCapacity);
    EXPECT_EQ(out.back(), '#');
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)),
              std::string(Fld_RequestValue(*dict_, field)));
    // Nothing is written after the value: the rest of out stays zero.
    for (size_t i = static_cast<size_t>(n); i < kMaxValueCapacity; ++i) {
      if (out[i] != '\0') {
        ADD_FAILURE() << "byte " << i << " written after the value of field " << field;
        break;
      }
    }
    return std::string(out.data(), static_cast<size_t>(n));
  }

  // Every field of the set that holds a value, as "field=value".
  std::vector<std::string> Filled() const {
    std::vector<std::string> filled;
    for (int field = 1; field <= static_cast<int>(dict_->rows.size()); ++field) {
      const std::string v = Value(field);
      if (!v.empty()) filled.push_back(std::to_string(field) + "=" + v);
    }
    return filled;
  }

  std::unique_ptr<RequestDictionary> dict_;
  Set set_ = Set::kGeneral;
};

struct LookupCase {
  const char* text;
  Set set;
  int field;
  const char* value;
};

TEST_F(KvText, PairsAreFiledUnderTheNameThePosUsed) {
  const LookupCase cases[] = {
      {"S01=ZK;MSGCD=D1;", Set::kGeneral, 1, "ZK"},
      {"S01=ZK;MSGCD=D1;", Set::kGeneral, 2, "D1"},
      {"S01=ZK;MSGCD=D1;", Set::kGeneral, 5, ""},
      // The tag's slot wins over the key's, in either order.
      {"CARDDATA=222;S09=111;", Set::kGeneral, 9, "111"},
      {"S09=111;CARDDATA=222;", Set::kGeneral, 9, "111"},
      // The key's slot wins over the label's: 금액 is row 12's label.
      {"\xB1\xDD\xBE\xD7=1004;", Set::kGeneral, 12, "1004"},
      {"\xB1\xDD\xBE\xD7=1004;AMOUNT=5;", Set::kGeneral, 12, "5"},
      {"\xB1\xDD=7;", Set::kGeneral, 12, "7"},  // 금, the label's first syllable
      // A name files its value under the first dictionary name that begins with it.
      {"CARD=4111;", Set::kGeneral, 9, "4111"},
      {"S09=111;CARD=4111;", Set::kGeneral, 9, "111"},  // CARD went to the key's slot
      {"S1=x;", Set::kGeneral, 10, "x"},
      {"APPR=y;", Set::kGeneral, 14, "y"},
      {"=9;", Set::kGeneral, 1, "9"},  // the empty name begins every name: row 1's tag
      // A name longer than every dictionary name it begins matches none of them.
      {"S012=1;AMOUNTS=2;", Set::kGeneral, 1, ""},
      {"S012=1;AMOUNTS=2;", Set::kGeneral, 12, ""},
      // The later pair replaces the whole slot, also the shared buffer of EXTRA.
      {"S05=123;S05=9;", Set::kGeneral, 5, "9"},
      {"EXTRA=abcdef;EXTRA=xy;", Set::kGeneral, 26, "xy"},
      {"S26=abcdef;\xC3\xDF\xB0\xA1\xC7\xCA\xB5\xE5=xy;", Set::kGeneral, 26, "xy"},  // 추가필드
      {"S12=5;S12=;", Set::kGeneral, 12, ""},
      // Pairs without '=' are passed over; the value is everything after the first '='.
      {"NOPE;S12=1004;", Set::kGeneral, 12, "1004"},
      {"S12=10=04;", Set::kGeneral, 12, "10=04"},
      {" S12=1;", Set::kGeneral, 12, ""},
      {";S12=1;", Set::kGeneral, 12, "1"},
      {"S12=1", Set::kGeneral, 12, "1"},
      {"S12=1;;S13=2", Set::kGeneral, 13, "2"},
      // Names are compared byte for byte: case and blanks count.
      {"amount=1;AMOUNT =2;", Set::kGeneral, 12, ""},
      // Fields outside the set read row 1.
      {"S01=ZK;", Set::kGeneral, 0, "ZK"},
      {"S01=ZK;", Set::kGeneral, -1, "ZK"},
      {"S01=ZK;", Set::kGeneral, 42, "ZK"},
      {"S01=ZK;", Set::kOil, 41, "ZK"},
      {"S41=H1;", Set::kGeneral, 41, "H1"},
      // The oil-station set has rows of its own from 34 on; XO is its row 40.
      {"XO=X1;", Set::kOil, 40, "X1"},
      {"XO=X1;", Set::kGeneral, 34, "X1"},
      {"OILTYPE=1;S35=07;", Set::kOil, 34, "1"},
      {"OILTYPE=1;S35=07;", Set::kOil, 35, "07"},
      {"OILTYPE=1;", Set::kGeneral, 34, ""},
  };
  for (const LookupCase& c : cases) {
    Load(c.text, c.set);
    EXPECT_EQ(Value(c.field), c.value) << c.text << " field " << c.field;
  }
}

TEST_F(KvText, TextsThatFileNothing) {
  for (const char* text : {"", ";", ";;;", "ZZZ=1;", "S12", "S12;S13", " S12=1;", "S 12=1"}) {
    Load(text);
    EXPECT_EQ(Filled(), std::vector<std::string>{}) << text;
  }
  Load("");
  Fld_ParseRequestText(*dict_, nullptr);
  EXPECT_EQ(Filled(), std::vector<std::string>{});
}

TEST_F(KvText, UninitialisedDictionaryFilesAndGivesNothing) {
  RequestDictionary dict;
  Fld_ParseRequestText(dict, "S01=ZK;");
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(Fld_GetRequestValue(dict, 1, out, sizeof out), 0);
  EXPECT_EQ(out[0], '#');
}

// Every name of every row reaches its own field: no earlier name begins with it.
TEST_F(KvText, EveryNameOfEveryRowFilesItsField) {
  for (Set set : {Set::kGeneral, Set::kOil}) {
    const auto rows = set == Set::kGeneral ? Fld_GeneralRequestRows() : Fld_OilRequestRows();
    for (size_t i = 0; i < rows.size(); ++i) {
      for (int kind = 0; kind < kNameKinds; ++kind) {
        const std::string name = rows[i].names.name[kind];
        Load(name + "=v" + std::to_string(i + 1) + ";", set);
        EXPECT_EQ(Filled(), std::vector<std::string>{std::to_string(i + 1) + "=v" +
                                                     std::to_string(i + 1)})
            << name;
      }
    }
  }
}

TEST_F(KvText, CardWipeEmptiesTheCardRowsUnderEveryNameAndKeepsTheRest) {
  for (Set set : {Set::kGeneral, Set::kOil}) {
    const auto rows = set == Set::kGeneral ? Fld_GeneralRequestRows() : Fld_OilRequestRows();
    // Every field under its tag; the card fields also under key and label, where the lookup
    // would show them once the tag's slot is empty.
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
      text += std::string(rows[i].names.name[kTagName]) + "=v" + std::to_string(i + 1) + ";";
      if (rows[i].card) {
        text += std::string(rows[i].names.name[kKeyName]) + "=k;";
        text += std::string(rows[i].names.name[kLabelName]) + "=l;";
      }
    }
    Load(text, set);
    Fld_WipeCardValues(*dict_);
    for (size_t i = 0; i < rows.size(); ++i) {
      const int field = static_cast<int>(i) + 1;
      const bool card = field == req::kCardData || field == req::kExpire ||
                        field == req::kBCardData || field == req::kBExpire ||
                        field == req::kDgLogon2;
      std::string kept;
      if (!card) kept.append("v").append(std::to_string(field));
      EXPECT_EQ(Value(field), kept) << field;
    }
    // The slots are cleared, not just their first bytes.
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].card) continue;
      for (const auto& slot : dict_->value[i]) {
        EXPECT_EQ(std::string(slot, sizeof slot), std::string(sizeof slot, '\0'));
      }
    }
  }
}

TEST_F(KvText, ReleasedDictionaryIsWipedWhole) {
  alignas(RequestDictionary) static unsigned char storage[sizeof(RequestDictionary)];
  auto* dict = new (storage) RequestDictionary;
  Fld_InitRequestTable(*dict);
  Fld_ParseRequestText(*dict, "S09=4111111111111111;S16=1234;SIGN=00AABB;EMV=1945;TID=7");
  Fld_WipeCardValues(*dict);
  const unsigned char* values = reinterpret_cast<const unsigned char*>(dict->value);
  const unsigned char* shared = reinterpret_cast<const unsigned char*>(dict->shared);
  dict->~RequestDictionary();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(values), sizeof dict->value),
            std::string(sizeof dict->value, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared), sizeof dict->shared),
            std::string(sizeof dict->shared, '\0'));
}

// ---------------------------------------------------------------- input larger than its room

struct LongValueCase {
  std::string name;
  int field;
  size_t capacity;  // NUL included
  int neighbour;    // the field whose slot follows in memory: it stays empty
};

TEST_F(KvText, ValuesLongerThanTheirSlotAreCutAtItsCapacity) {
  // Label slots are the last of their row, so the next row's tag slot follows them.
  const LongValueCase cases[] = {
      {"S09", req::kCardData, 256, req::kExpire},
      // 신용카드번호
      {"\xBD\xC5\xBF\xEB\xC4\xAB\xB5\xE5\xB9\xF8\xC8\xA3", req::kCardData, 256, req::kExpire},
      {"\xC7\xD2\xBA\xCE\xB0\xB3\xBF\xF9", req::kInstall, 256, req::kAmount},  // 할부개월
      {"\xC8\xAE\xC0\xE5\xB0\xC5\xB7\xA1", req::kXo, 256, req::kPosPgKind},    // 확장거래
      // HW인증번호, the last per-name slot; the shared buffers follow it.
      {"HW\xC0\xCE\xC1\xF5\xB9\xF8\xC8\xA3", req::kHwNumber, 256, req::kExtra},
      {"EXTRA", req::kExtra, 1024, req::kSign},
      {"S30", req::kSign, 2300, req::kEmv},
      {"EMV", req::kEmv, 1024, req::kMakerCd},  // the end of the dictionary follows it
  };
  for (const LongValueCase& c : cases) {
    for (size_t length : {c.capacity - 1, c.capacity, c.capacity + 1, size_t{4000}}) {
      std::string value;
      for (size_t i = 0; i < length; ++i) value += static_cast<char>('a' + i % 26);
      Load(c.name + "=" + value);
      EXPECT_EQ(Value(c.field), value.substr(0, c.capacity - 1)) << c.name << " " << length;
      EXPECT_EQ(Value(c.neighbour), "") << c.name << " " << length;
    }
  }
}

TEST_F(KvText, LookupCopiesNoMoreThanOutHolds) {
  Load("S09=4111111111111111;");
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Fld_GetRequestValue(*dict_, 9, out, 4), 4);
  EXPECT_EQ(std::string(out, sizeof out), "4111####");
  EXPECT_EQ(Fld_GetRequestValue(*dict_, 9, nullptr, 100), 0);
  EXPECT_EQ(Fld_GetRequestValue(*dict_, 9, out, 0), 0);
}

// A text is read up to 4,095 characters; what follows is not read.
TEST_F(KvText, TextIsReadUpToItsWorkAreaAndCutThere) {
  const std::string tail = "S12=1004";
  const std::string pad = "X=" + std::string(kRequestTextCapacity - 1 - tail.size() - 3, 'p') + ";";
  const std::string text = pad + tail;
  ASSERT_EQ(text.size(), kRequestTextCapacity - 1);
  Load(text);
  EXPECT_EQ(Value(req::kAmount), "1004");
  Load(text + "5;S13=77");
  EXPECT_EQ(Value(req::kAmount), "1004");
  EXPECT_EQ(Value(req::kCashAmt), "");
  Load(pad + "S13=77");  // shorter: the next pair is read
  EXPECT_EQ(Value(req::kCashAmt), "77");

  // A text of 100,000 characters: its first pairs are filed, the rest is not read.
  Load("S05=1234567;" + std::string(100000, ';') + "S12=1;");
  EXPECT_EQ(Filled(), std::vector<std::string>{"5=1234567"});
}

TEST_F(KvText, TextWithoutNulIsReadNoFurtherThanTheWorkArea) {
  // Exactly 4,095 bytes on the heap and no NUL: the reader stays inside them.
  std::string body = "S12=1004;S09=";
  body += std::string(kRequestTextCapacity - 1 - body.size(), '4');
  auto text = std::make_unique<char[]>(body.size());
  std::memcpy(text.get(), body.data(), body.size());
  dict_ = std::make_unique<RequestDictionary>();
  Fld_InitRequestTable(*dict_);
  Fld_ParseRequestText(*dict_, text.get());
  EXPECT_EQ(Value(req::kAmount), "1004");
  EXPECT_EQ(Value(req::kCardData), std::string(255, '4'));
}

}  // namespace
}  // namespace vork
