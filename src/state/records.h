#pragma once
// Record files: declarations shared by records.cpp and the exports. Other areas include
// state/state.h, which includes this header.

#include <cstdint>

namespace vork {

// The pending reversal of a section, trlog.dat and the keyed container encdata.dat.
int Rdat_Write(const char* section, const uint8_t* data, int length);
int Rdat_Read(const char* section, uint8_t* out, int capacity);
// True when the section has no pending reversal file afterwards (deleted, or there was none);
// false when the file is still there or the name is refused.
bool Rdat_Delete(const char* section);
int Trlog_Read(uint8_t* out, int capacity);
int EncData_Write(const uint8_t* data, int length, const char* key);
int EncData_Read(uint8_t* out, int capacity, const char* key);

// A caller text that becomes part of a file or registry key name: at most 100 characters,
// no path separator, ':', "..", control byte or any of * ? " < > |.
bool Name_IsSafe(const char* name);

constexpr int kTrlogCapacity = 2048;
constexpr int kContainerMaxFrame = 6144;                      // STX through ETX
constexpr int kContainerCapacity = kContainerMaxFrame + 2;    // with the CRC-16

int GetRdataImpl(const char* section, uint8_t* out, int capacity);
int Vork_DecTRLOGImpl(char* out);
int Vork_TRollBackImpl(const char* hex_text, char* out);
int Vork_SaveEncDataImpl(const uint8_t* data, int length, const char* key, int append);
int Vork_LoadEncDataImpl(const char* key, int index, uint8_t* out);

}  // namespace vork
