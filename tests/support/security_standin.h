#pragma once
// A stand-in for the POS security program: a scripted writer of the registry values that the
// program shares with the library (HKEY_CURRENT_USER\SOFTWARE\DOV_ODU_VEZOZARU\...). It writes
// the static values first (COMPANY\, 1400\ with a terminal id), then, per card under
// 1400\DATA\<xx>\, the card's values with the "ready" value last (CARD_NO for a "99" card,
// CRYPTO_DATA for a "98" card), a reader status in RCD, and clears a card's values between
// cards (the library never deletes them). Texts are stored with their NUL, as the program does.
//
// A script is a list of steps at times (milliseconds from its start). It runs
//  - on the virtual clock: Start() installs a virtual sleep whose observer runs every step due
//    at the elapsed virtual time, so the library's 50 ms and 250 ms polls take no real time and
//    a value arrives at a chosen poll: a step at k x 50 ms runs in the k-th 50 ms wait, so the
//    read after that wait sees it. Steps due at Start() run then; a step added while running
//    whose time has come runs at once;
//  - or in a second process: StartProcess() forks a child that runs the steps on real time
//    against the real registry store and exits.
// No test framework is used here, so tools can use it as well.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vork::test {

using ByteString = std::vector<uint8_t>;

// The keys, spelled as the security program spells them.
constexpr char kStandinCompanyKey[] = "SOFTWARE\\DOV_ODU_VEZOZARU\\COMPANY";
constexpr char kStandinTerminalKey[] = "SOFTWARE\\DOV_ODU_VEZOZARU\\1400";
// The key of a card's values: 1400\DATA\<sub_key>.
std::string StandinCardKey(const std::string& sub_key);

// The static values; an empty optional leaves the value out.
struct StandinStatics {
  std::optional<std::string> company_code = "KX";
  std::optional<std::string> version = "4.10.002";
  std::optional<std::string> serial_no = "SN2026000001";
  std::optional<std::string> protocol = "03";
  std::optional<std::string> install_date = "260301";
  std::optional<std::string> hwcd = "H01";
  std::optional<std::string> oscd = "LX";
  std::optional<std::string> datadel = "Y";
  std::optional<std::string> datadel_date = "20260301";
  std::optional<std::string> poscd = "P7";
  std::optional<ByteString> key_version = ByteString{0x05};
  std::optional<std::string> tid = "7012345678";
};

// A card of the "99" form: CRYPT_KEY and CRYPT_DATA, then CARD_NO.
struct Card99 {
  std::string sub_key = "01";
  std::optional<std::string> card_no;
  std::optional<ByteString> crypt_key;
  std::optional<ByteString> crypt_data;
};

// A card of the "98" form: RF_FLAG and EMV_DATA, then CRYPTO_DATA.
struct Card98 {
  std::string sub_key = "01";
  std::optional<ByteString> crypto_data;
  std::optional<std::string> rf_flag;
  std::optional<ByteString> emv_data;
};

// Writes at once (false when the store refuses).
bool StandinWriteText(const std::string& key, const std::string& name, const std::string& text);
bool StandinWriteBytes(const std::string& key, const std::string& name, const ByteString& bytes);
bool StandinDelete(const std::string& key, const std::string& name);
bool StandinWriteStatics(const StandinStatics& statics);

class SecurityStandin {
 public:
  SecurityStandin() = default;
  ~SecurityStandin();  // ends a virtual run
  SecurityStandin(const SecurityStandin&) = delete;
  SecurityStandin& operator=(const SecurityStandin&) = delete;

  // ---- the script (steps of equal time run in the order added)
  SecurityStandin& Statics(uint64_t at_ms, const StandinStatics& statics);
  SecurityStandin& Text(uint64_t at_ms, const std::string& key, const std::string& name,
                        const std::string& text);
  SecurityStandin& Bytes(uint64_t at_ms, const std::string& key, const std::string& name,
                         const ByteString& bytes);
  SecurityStandin& Delete(uint64_t at_ms, const std::string& key, const std::string& name);
  SecurityStandin& Card(uint64_t at_ms, const Card99& card);
  SecurityStandin& Card(uint64_t at_ms, const Card98& card);
  // RCD: the code byte followed by three zero bytes.
  SecurityStandin& ReaderStatus(uint64_t at_ms, const std::string& sub_key, uint8_t code);
  // Deletes every value of the card (the ready values first).
  SecurityStandin& ClearCard(uint64_t at_ms, const std::string& sub_key);

  // ---- running at once: every step not run yet, in time order, without waiting
  void RunAll();

  // ---- running on the virtual clock
  // Runs the steps due at 0 and makes sleeps virtual; every later sleep runs the steps due.
  void Start();
  // Restores real sleeps.
  void Stop();
  // The virtual sleeps seen since Start(), in milliseconds each.
  const std::vector<uint32_t>& Sleeps() const { return sleeps_; }
  // Steps not run yet, and steps whose write the store refused.
  size_t Pending() const { return steps_.size() - next_; }
  int Failures() const { return failures_; }

  // ---- running in a second process (Windows: on a thread of its own)
  // Forks a child that runs the whole script on real time and exits with the number of refused
  // writes (at most 100). The child's pid, or -1.
  pid_t StartProcess();
  // Waits for the child: its exit code, or -1 when it did not exit normally.
  static int WaitProcess(pid_t pid);

 private:
  struct Step {
    uint64_t at_ms;
    enum class Op { kWrite, kDelete } op;
    std::string key, name;
    uint32_t type;
    ByteString data;
  };
  void Add(uint64_t at_ms, Step::Op op, const std::string& key, const std::string& name,
           uint32_t type, ByteString data);
  void SortSteps();
  void RunDue(uint64_t now_ms);
  static bool Run(const Step& s);

  std::vector<Step> steps_;
  size_t next_ = 0;
  int failures_ = 0;
  bool running_ = false;
  uint64_t last_elapsed_ = 0;
  std::vector<uint32_t> sleeps_;
};

}  // namespace vork::test
