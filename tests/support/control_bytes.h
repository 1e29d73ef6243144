#pragma once
// The telegrams' control bytes as the tests write them into texts: the library's own (vork::ctl)
// as char.

#include "state/state.h"

namespace vork::test {

inline constexpr char kStx = static_cast<char>(ctl::kStx);
inline constexpr char kEtx = static_cast<char>(ctl::kEtx);
inline constexpr char kSi = static_cast<char>(ctl::kSi);
inline constexpr char kDc1 = static_cast<char>(ctl::kDc1);
inline constexpr char kEm = static_cast<char>(ctl::kEm);
inline constexpr char kFs = static_cast<char>(ctl::kFs);
inline constexpr char kGs = static_cast<char>(ctl::kGs);

}  // namespace vork::test
