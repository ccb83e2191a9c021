#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "crypto/CameraKeys.h"
#include "mp4/Mp4File.h"

// The tamper check: a recording carries AES-sealed MD5 digests of itself and of its .3gf and
// .gps companions, under its own key and IV, which it carries wrapped in the camera key.

// Verdicts: 0 verified, -1 invalid, -2 failure (no memory, no cipher); never computed stays -2.
inline constexpr int kVerified = 0;
inline constexpr int kInvalid = -1;
inline constexpr int kFailure = -2;

struct Mp4HashResult {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> iv{};
    bool hasVkh3 = false;
    std::array<uint8_t, 16> vkh3{};
    bool hasVkhg = false;
    std::array<uint8_t, 16> vkhg{};
};

// Files are read through one buffer of this size, in pieces no larger: no file or box is ever
// held whole in memory, however large it is.
inline constexpr size_t kHashPieceSize = 1 << 20;

// Checks one open recording against its vkhm seal. pieceSize is for tests.
int GetMP4Hash(Mp4File& file, const CameraKeys& keys, Mp4HashResult& result,
               size_t pieceSize = kHashPieceSize);

// MD5 of a whole companion file, read piece by piece: 0, -1 for an empty or unreadable file,
// -2 when no buffer. Closes the file.
int HashValue(StdioMp4File& file, std::array<uint8_t, 16>& digest,
              size_t pieceSize = kHashPieceSize);

struct RecordingVerdicts {
    int mp4 = kFailure;
    int gsensor = kFailure;  // .3gf
    int gps = kFailure;      // .gps
};

// The check of one recording and its two companions.
RecordingVerdicts VerifyRecording(const std::filesystem::path& mp4,
                                  const std::filesystem::path& g3f,
                                  const std::filesystem::path& gps, const CameraKeys& keys);

// The companions' base name: the recording name without a trailing lens letter F or R.
std::string CompanionBaseName(const std::string& recordingName);

// The check of folder/name.mp4 with folder/<base>.3gf and folder/<base>.gps.
RecordingVerdicts VerifyRecordingInFolder(const std::filesystem::path& folder,
                                          const std::string& name, const CameraKeys& keys);
