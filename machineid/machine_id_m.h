// Machine identifier m: the m digest of the CPU text, a disk serial and a network card's permanent
// address, cached in "mid" with the digest of itself as check half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machineid/machine_env.h"

namespace machineid {

constexpr char kMidFailedText[] = "Mid2Failed";

// Writes m into out (nothing when out is missing or len is below 32).
void ComputeMachineIdM(MachineIdEnv& env, char* out, std::size_t len);
// m for a 260-character buffer.
std::string ComputeMachineIdM(MachineIdEnv& env);
// m for an out buffer of len characters (a cached m is taken only when it fits with its terminator).
void ComputeMachineIdMInto(MachineIdEnv& env, std::size_t len, std::string* m);

// A "mid" as read (size bytes): m when it is 64 characters whose second half is the m digest of the
// first half in either case. The text ends at the first NUL within size.
bool ValidateMidCache(const std::uint8_t* data, std::size_t size, std::string* m);
void StoreMachineIdM(MachineSeam& seam, const std::string& m);

// The composition text (CPU text, disk serial, MAC text) holds at most this many characters, a
// 4096-character buffer; an append is cut where the text would go past it.
constexpr std::size_t kCompositionTextChars = 4095;
void AppendToCompositionText(std::string* text, const std::string& part);

// The composition text's parts; each false when its probe found nothing.
bool GetCpuTextM(MachineSeam& seam, std::string* out);
bool GetNetworkCardMac(MachineSeam& seam, std::string* out);
bool QueryPermanentMac(MachineSeam& seam, const std::wstring& serviceName, std::string* out);
bool GetNetbiosMac(MachineSeam& seam, std::string* out);

// The MAC text of an NDIS address answer; false for an answer shorter than 6 bytes.
bool MacTextFromNdisAnswer(const std::uint8_t* answer, std::size_t returned, std::string* out);

// Disk probes, each into a 100-character buffer: false unless a serial fitted completely.
bool ProbeDiskSerialIdentify(MachineSeam& seam, std::string* out);
bool ProbeDiskSerialScsi(MachineSeam& seam, std::string* out);
bool ProbeDiskSerialProperty(MachineSeam& seam, std::string* out);
bool ProbeDiskSerialSmart(MachineSeam& seam, std::string* out);

// IDENTIFY words first..last of an answer of size bytes (bytes past it read as 0), each word's high
// byte first; the text ends at a NUL and loses trailing blanks, never its first character.
std::string IdentifyWordsToText(const std::uint8_t* identify, std::size_t size, int first, int last);
// The string at offset of a storage descriptor answer of size bytes, hex-decoded when it reads as
// hex, optionally pair-swapped; at most 999 characters. Empty for an offset outside the answer.
std::string DecodeDescriptorString(const std::uint8_t* answer, std::size_t size, std::int64_t offset,
                                   bool swap);

}  // namespace machineid
