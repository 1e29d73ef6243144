// The security program as a second process: the stand-in writes the card values on real time
// into the real registry store while the library polls them with real sleeps.
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/security_fixture.h"

namespace vork::test {
namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

enum class Form { k99, k98 };

class SecurityProgramProcess : public SecTest {
 protected:
  void SetUp() override {
    SecTest::SetUp();
    standin_.Stop();  // real sleeps from here on
  }
  static bool CardNumberPresent(const std::string& sub_key) {
    uint8_t buf[64];
    uint32_t type = 0;
    size_t size = 0;
    return platform::Registry_QueryValue(StandinCardKey(sub_key), "CARD_NO", buf, sizeof buf,
                                         &type, &size) == platform::RegStatus::kOk;
  }
  // The merged message ("" on a refusal), with real sleeps.
  static std::string Merge(Form form, const std::string& message) {
    ByteString in = B(message);
    ByteString out = Area();
    int n = form == Form::k99
                ? Sec_MergeCardData(in.data(), static_cast<int>(in.size()), out.data(),
                                    out.size(), "127.0.0.1", 2)
                : Sec_MergeCryptoData(in.data(), static_cast<int>(in.size()), out.data(),
                                      out.size(), 2, 0, nullptr, nullptr);
    return n > 0 ? std::string(out.begin(), out.begin() + n) : std::string();
  }
  struct Run {
    std::string merged;
    long waited_ms;
  };
  // Starts the program as a second process, merges while it runs, and waits for it to end.
  static Run MergeWhileRunning(SecurityStandin& program, Form form, const std::string& message) {
    Clock::time_point start = Clock::now();
    pid_t pid = program.StartProcess();
    EXPECT_GT(pid, 0);
    Run r{Merge(form, message), MsSince(start)};
    EXPECT_EQ(SecurityStandin::WaitProcess(pid), 0);
    return r;
  }
};

TEST_F(SecurityProgramProcess, CardWrittenWhileTheLibraryWaitsIsMerged) {
  Card99 card;
  card.card_no = "9410123456789012";
  card.crypt_key = Pattern(128, 1);
  card.crypt_data = Pattern(16, 2);
  SecurityStandin program;
  program.Card(300, card);
  std::string message = TelegramText("D1", RequestFields(kExpandedField1, "I=9901")) + kEtx + 'L';
  Run r = MergeWhileRunning(program, Form::k99, message);

  ASSERT_EQ(r.merged.size(), message.size() - 2 + 279);
  std::string block = r.merged.substr(message.size() - 2);
  EXPECT_EQ(block.substr(4, 4), "0271");
  EXPECT_EQ(block.substr(104, 23), "Y01" + *card.card_no + Blanks(4));
  EXPECT_EQ(block.substr(block.size() - 16), S(*card.crypt_data));
  EXPECT_GE(r.waited_ms, 250);  // it did wait for the card
}

TEST_F(SecurityProgramProcess, CryptoDataAfterAWorkingReaderStatusIsMerged) {
  Card98 card;
  ByteString data = Pattern(45, 3);
  data[8] = '2';
  data[9] = '0';
  card.crypto_data = data;
  SecurityStandin program;
  program.ReaderStatus(0, "01", 0x01).ReaderStatus(200, "01", 0x02).Card(700, card);
  std::string message =
      TelegramText("D1", RequestFields(kExpandedField1, "A=9801234567")) + kEtx + 'L';
  Run r = MergeWhileRunning(program, Form::k98, message);

  size_t head = message.size() - 2 - 7;
  ASSERT_EQ(r.merged.size(), head + 128);
  std::string block = r.merged.substr(head);
  EXPECT_EQ(block.substr(0, 8), "\x11\x11HP0120");
  EXPECT_EQ(block.substr(30, 1), "Y");
  EXPECT_EQ(block.substr(79), "0045" + S(data));
  EXPECT_GE(r.waited_ms, 500);
}

TEST_F(SecurityProgramProcess, CardsFollowEachOtherWithTheirValuesClearedBetween) {
  Card99 first;
  first.card_no = "1111222233334444";
  first.crypt_key = Pattern(128, 1);
  first.crypt_data = Pattern(16, 2);
  Card99 second = first;
  second.card_no = "5555666677778888";
  second.crypt_data = Pattern(16, 3);
  std::string message = TelegramText("D1", RequestFields(kExpandedField1, "I=9901")) + kEtx + 'L';
  const size_t card_item = message.size() - 2 + 107;

  SecurityStandin reads_first;
  reads_first.Card(0, first);
  ASSERT_EQ(SecurityStandin::WaitProcess(reads_first.StartProcess()), 0);
  EXPECT_EQ(Merge(Form::k99, message).substr(card_item, 20), *first.card_no + Blanks(4));

  // The program clears the first card, then reads the second one a little later. The POS asks
  // for the next card once the old one is gone.
  SecurityStandin reads_second;
  reads_second.ClearCard(0, "01").Card(300, second);
  pid_t pid = reads_second.StartProcess();
  ASSERT_GT(pid, 0);
  Clock::time_point start = Clock::now();
  while (CardNumberPresent("01") && MsSince(start) < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string merged = Merge(Form::k99, message);
  ASSERT_EQ(SecurityStandin::WaitProcess(pid), 0);
  EXPECT_EQ(merged.substr(card_item, 20), *second.card_no + Blanks(4));
}

}  // namespace
}  // namespace vork::test
