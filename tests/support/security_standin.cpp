#include "support/security_standin.h"

#if defined(_WIN32)
#include <future>
#include <map>
#include <memory>
#include <mutex>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/hooks.h"
#include "platform/platform.h"

namespace vork::test {
namespace {

// The stored size counts the terminator: "KX" becomes three bytes, 4B 58 00.
ByteString TextWithNul(const std::string& text) {
  ByteString b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

bool Write(const std::string& key, const std::string& name, uint32_t type, const ByteString& data) {
  if (platform::Registry_CreateKey(key) != platform::RegStatus::kOk) return false;
  return platform::Registry_SetValue(key, name, type, data.data(), data.size()) ==
         platform::RegStatus::kOk;
}

// The values of one card, its ready values first so that a reader never sees them as ready
// while the rest of the card is being cleared.
constexpr const char* kCardValues[] = {"CARD_NO", "CRYPTO_DATA", "CRYPT_KEY", "CRYPT_DATA",
                                       "RCD",     "RF_FLAG",     "EMV_DATA"};

}  // namespace

std::string StandinCardKey(const std::string& sub_key) {
  return std::string(kStandinTerminalKey) + "\\DATA\\" + sub_key;
}

bool StandinWriteText(const std::string& key, const std::string& name, const std::string& text) {
  return Write(key, name, platform::kRegSz, TextWithNul(text));
}

bool StandinWriteBytes(const std::string& key, const std::string& name, const ByteString& bytes) {
  return Write(key, name, platform::kRegBinary, bytes);
}

// A value or key that is already absent counts as deleted, so clearing a card that has only some
// of its values adds no failures.
bool StandinDelete(const std::string& key, const std::string& name) {
  platform::RegStatus s = platform::Registry_DeleteValue(key, name);
  return s == platform::RegStatus::kOk || s == platform::RegStatus::kNoValue ||
         s == platform::RegStatus::kNoKey;
}

// A refused write does not stop the rest; the result is false if at least one was refused.
bool StandinWriteStatics(const StandinStatics& statics) {
  SecurityStandin script;
  script.Statics(0, statics);
  script.RunAll();
  return script.Failures() == 0;
}

SecurityStandin::~SecurityStandin() { Stop(); }

// During a virtual run a step whose time has passed runs before Add returns: at 150 ms elapsed, a
// step for 100 ms runs now and one for 200 ms waits for a later sleep. A card added late is
// therefore written value by value, in the order of the calls.
void SecurityStandin::Add(uint64_t at_ms, Step::Op op, const std::string& key,
                          const std::string& name, uint32_t type, ByteString data) {
  steps_.push_back(Step{at_ms, op, key, name, type, std::move(data)});
  if (running_) {
    SortSteps();
    RunDue(last_elapsed_);
  }
}

SecurityStandin& SecurityStandin::Statics(uint64_t at_ms, const StandinStatics& s) {
  const struct {
    const char* key;
    const char* name;
    const std::optional<std::string>& value;
  } texts[] = {
      {kStandinCompanyKey, "COMPANY CODE", s.company_code},
      {kStandinCompanyKey, "VERSION", s.version},
      {kStandinCompanyKey, "SERIALNO", s.serial_no},
      {kStandinCompanyKey, "PROTOCOL", s.protocol},
      {kStandinCompanyKey, "INSTALLDATE", s.install_date},
      {kStandinTerminalKey, "HWCD", s.hwcd},
      {kStandinTerminalKey, "OSCD", s.oscd},
      {kStandinTerminalKey, "DATADEL", s.datadel},
      {kStandinTerminalKey, "DATADEL_DATE", s.datadel_date},
      {kStandinTerminalKey, "POSCD", s.poscd},
  };
  for (const auto& t : texts) {
    if (t.value) Text(at_ms, t.key, t.name, *t.value);
  }
  if (s.key_version) Bytes(at_ms, kStandinTerminalKey, "KEY_VERSION", *s.key_version);
  // Added last, so TID appears only after the other static values of the same time.
  if (s.tid) Text(at_ms, kStandinTerminalKey, "TID", *s.tid);
  return *this;
}

SecurityStandin& SecurityStandin::Text(uint64_t at_ms, const std::string& key,
                                       const std::string& name, const std::string& text) {
  Add(at_ms, Step::Op::kWrite, key, name, platform::kRegSz, TextWithNul(text));
  return *this;
}

SecurityStandin& SecurityStandin::Bytes(uint64_t at_ms, const std::string& key,
                                        const std::string& name, const ByteString& bytes) {
  Add(at_ms, Step::Op::kWrite, key, name, platform::kRegBinary, bytes);
  return *this;
}

SecurityStandin& SecurityStandin::Delete(uint64_t at_ms, const std::string& key,
                                         const std::string& name) {
  Add(at_ms, Step::Op::kDelete, key, name, 0, {});
  return *this;
}

// The order of these calls is the order of the writes, because all the steps share one time and
// the sort is stable. CARD_NO has to stay last, or a reader could take the card as ready before
// its key and data are there.
SecurityStandin& SecurityStandin::Card(uint64_t at_ms, const Card99& card) {
  std::string key = StandinCardKey(card.sub_key);
  if (card.crypt_key) Bytes(at_ms, key, "CRYPT_KEY", *card.crypt_key);
  if (card.crypt_data) Bytes(at_ms, key, "CRYPT_DATA", *card.crypt_data);
  if (card.card_no) Text(at_ms, key, "CARD_NO", *card.card_no);
  return *this;
}

SecurityStandin& SecurityStandin::Card(uint64_t at_ms, const Card98& card) {
  std::string key = StandinCardKey(card.sub_key);
  if (card.rf_flag) Text(at_ms, key, "RF_FLAG", *card.rf_flag);
  if (card.emv_data) Bytes(at_ms, key, "EMV_DATA", *card.emv_data);
  if (card.crypto_data) Bytes(at_ms, key, "CRYPTO_DATA", *card.crypto_data);
  return *this;
}

SecurityStandin& SecurityStandin::ReaderStatus(uint64_t at_ms, const std::string& sub_key,
                                               uint8_t code) {
  return Bytes(at_ms, StandinCardKey(sub_key), "RCD", ByteString{code, 0, 0, 0});
}

// Covers the values of both card forms, whichever was written.
SecurityStandin& SecurityStandin::ClearCard(uint64_t at_ms, const std::string& sub_key) {
  for (const char* name : kCardValues) Delete(at_ms, StandinCardKey(sub_key), name);
  return *this;
}

// Sorts from next_ onwards only: moving a step across that boundary would run it twice or lose it.
// Stability keeps steps of equal time in the order added.
void SecurityStandin::SortSteps() {
  std::stable_sort(steps_.begin() + static_cast<std::ptrdiff_t>(next_), steps_.end(),
                   [](const Step& a, const Step& b) { return a.at_ms < b.at_ms; });
}

bool SecurityStandin::Run(const Step& s) {
  if (s.op == Step::Op::kDelete) return StandinDelete(s.key, s.name);
  return Write(s.key, s.name, s.type, s.data);
}

// With steps at 0, 50, 50 and 100, a call with 50 runs the first three and leaves next_ at 3. A
// refused step is counted and passed over, not tried again.
void SecurityStandin::RunDue(uint64_t now_ms) {
  while (next_ < steps_.size() && steps_[next_].at_ms <= now_ms) {
    if (!Run(steps_[next_])) ++failures_;
    ++next_;
  }
}

void SecurityStandin::RunAll() {
  SortSteps();
  RunDue(UINT64_MAX);
}

// Steps due at 0 are written before sleeps become virtual, so they are in place before the first
// wait. The hook holds this object's address, which is why the destructor calls Stop.
void SecurityStandin::Start() {
  SortSteps();
  RunDue(0);
  sleeps_.clear();
  last_elapsed_ = 0;
  running_ = true;
  platform::hooks::SetVirtualSleep([this](uint64_t elapsed) {
    // The hook reports total elapsed time, so the difference is the single sleep: totals of 50,
    // 100 and 350 are recorded as 50, 50 and 250.
    sleeps_.push_back(static_cast<uint32_t>(elapsed - last_elapsed_));
    last_elapsed_ = elapsed;
    RunDue(elapsed);
  });
}

void SecurityStandin::Stop() {
  if (!running_) return;
  running_ = false;
  platform::hooks::ClearVirtualSleep();
}

#if defined(_WIN32)
// Windows: the script runs on a thread of its own, on real time, from a copy of the steps (as
// the forked child has one): HKEY_CURRENT_USER's mapping to the test's own key belongs to
// this process, so a second process would not meet the library in the same registry.
namespace {
std::mutex g_runs_mutex;
std::map<pid_t, std::future<int>> g_runs;
pid_t g_next_run = 1;
}  // namespace

pid_t SecurityStandin::StartProcess() {
  SortSteps();
  auto steps = std::make_shared<std::vector<Step>>(steps_.begin() + static_cast<ptrdiff_t>(next_),
                                                   steps_.end());
  std::future<int> done = std::async(std::launch::async, [steps] {
    auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (const Step& step : *steps) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(step.at_ms));
      if (!Run(step)) ++failed;
    }
    return std::min(failed, 100);
  });
  std::lock_guard<std::mutex> lock(g_runs_mutex);
  g_runs[g_next_run] = std::move(done);
  return g_next_run++;
}

int SecurityStandin::WaitProcess(pid_t pid) {
  std::future<int> done;
  {
    std::lock_guard<std::mutex> lock(g_runs_mutex);
    auto it = g_runs.find(pid);
    if (it == g_runs.end()) return -1;
    done = std::move(it->second);
    g_runs.erase(it);
  }
  return done.get();
}
#else
pid_t SecurityStandin::StartProcess() {
  SortSteps();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: real time, real store, no test framework.
  platform::hooks::ClearVirtualSleep();
  auto start = std::chrono::steady_clock::now();
  int failed = 0;
  for (size_t i = next_; i < steps_.size(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(steps_[i].at_ms));
    if (!Run(steps_[i])) ++failed;
  }
  _exit(std::min(failed, 100));
}

int SecurityStandin::WaitProcess(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
#endif

}  // namespace vork::test
