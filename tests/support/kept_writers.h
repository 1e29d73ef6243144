#pragma once
// Writers of the kept files that run at once (threads of several processes) and the checks of
// what they leave: every profile key of every writer there, every log line whole.

#include <string>
#include <vector>

namespace vork::test {

// Writer number `writer` with `threads` threads: each thread writes `keys` keys into a section
// of its own ("R<writer>-<thread>") and as many keys of its own into the shared section "VORK",
// each write a read, a change and a rename of the whole file. True when every write said true.
bool WriteProfileKeys(const std::string& ini, int writer, int threads, int keys);
// How many of the keys that writers 0..writers-1 wrote as above are missing from the file.
int LostProfileKeys(const std::string& ini, int writers, int threads, int keys);

// The log holds writers * lines lines, each "[TEST]w:i:" + filler + ":end" (as
// Log_Write("[TEST]%d:%d:%s:end", w, i, filler) writes it) and no two alike.
void ExpectWholeLogLines(const std::vector<std::string>& log_lines, int writers, int lines,
                         const std::string& filler);

}  // namespace vork::test
