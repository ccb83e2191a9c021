#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "mp4/Mp4File.h"

// What the box walk finds in a recording. Only box heads and small records are kept; sample
// tables and media data are located by BoxRef and never loaded here.

// A box that was found: its size and the file offset just after its 8-byte header.
// Both 0: not found or failed to parse.
struct BoxRef {
    uint32_t size = 0;
    uint32_t position = 0;
    bool found() const { return size != 0 || position != 0; }
    void clear() { size = position = 0; }
};

struct FullBoxHead {
    uint8_t version = 0;
    uint8_t flags[3] = {};
};

struct ELSTEntry {
    uint64_t segmentDuration = 0;
    int64_t mediaTime = 0;
    uint16_t mediaRateInteger = 0;
    uint16_t mediaRateFraction = 0;
};

struct ElstBox {
    BoxRef box;
    FullBoxHead head;
    uint32_t entryCount = 0;
    std::vector<ELSTEntry> entries;
};

struct ParamSet {
    std::vector<uint8_t> bytes;
};

struct AvcCBox {
    BoxRef box;
    uint8_t configurationVersion = 0;
    uint8_t profile = 0;
    uint8_t profileCompatibility = 0;
    uint8_t level = 0;
    uint8_t nalLengthSizeMinusOne = 0;
    std::vector<ParamSet> pSeqParamSet;
    std::vector<ParamSet> pPicParamSet;
};

struct BtrtBox {
    BoxRef box;
    uint32_t bufferSize = 0;
    uint32_t maxBitrate = 0;
    uint32_t avgBitrate = 0;
};

struct EsdsBox {
    BoxRef box;
    FullBoxHead head;
    uint8_t esTag = 0;
    uint16_t esId = 0;
    uint8_t streamDependenceFlag = 0;
    uint8_t urlFlag = 0;
    uint8_t ocrStreamFlag = 0;
    uint8_t streamPriority = 0;
    uint16_t dependsOnEsId = 0;
    uint16_t ocrEsId = 0;
    uint8_t decoderConfigTag = 0;
    uint8_t objectTypeIndication = 0;
    uint8_t streamType = 0;
    uint8_t upStream = 0;
    uint32_t bufferSizeDb = 0;
    uint32_t maxBitrate = 0;
    uint32_t avgBitrate = 0;
    uint8_t decSpecificInfoTag = 0;
    uint32_t decSpecificInfoLength = 0;
    std::vector<uint8_t> pDecSpecificInfo;
};

struct DamrBox {
    BoxRef box;
    uint32_t vendor = 0;
    uint8_t decoderVersion = 0;
    uint16_t modeSet = 0;
    uint8_t modeChangePeriod = 0;
    uint8_t framesPerSample = 0;
};

// "devc" and "dqcp" share this form.
struct DecoderSpecificBox {
    BoxRef box;
    uint32_t vendor = 0;
    uint8_t decoderVersion = 0;
    uint8_t framesPerSample = 0;
};

struct PSampleEntry {
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t type = 0;
    uint16_t dataReferenceIndex = 0;
    // video
    uint16_t width = 0;
    uint16_t height = 0;
    AvcCBox avcC;
    BtrtBox btrt;
    // audio
    uint16_t channelCount = 0;
    uint16_t sampleSize = 0;
    uint16_t sampleRate = 0;
    // "mp4a" and "mp4v"
    EsdsBox esds;
    DamrBox damr;
    DecoderSpecificBox devc;
    DecoderSpecificBox dqcp;
};

struct TableBoxHead {
    BoxRef box;
    FullBoxHead head;
    uint32_t entryCount = 0;
};

struct StszBoxHead {
    BoxRef box;
    FullBoxHead head;
    uint32_t sampleSize = 0;
    uint32_t sampleCount = 0;
};

struct StsdBox {
    BoxRef box;
    FullBoxHead head;
    uint32_t entryCount = 0;
    std::vector<PSampleEntry> entries;
};

struct StblBox {
    BoxRef box;
    StsdBox stsd;
    TableBoxHead stts;
    TableBoxHead stsc;
    StszBoxHead stsz;
    TableBoxHead stco;
    TableBoxHead stss;
};

struct MinfBox {
    BoxRef box;
    uint32_t mediaHeaderType = 0;  // vmhd, smhd, hmhd or nmhd
    BoxRef dinf;
    StblBox stbl;
};

struct MdhdBox {
    BoxRef box;
    FullBoxHead head;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    uint16_t language = 0;
};

struct HdlrBox {
    BoxRef box;
    FullBoxHead head;
    uint32_t handlerType = 0;
};

struct MdiaBox {
    BoxRef box;
    MdhdBox mdhd;
    HdlrBox hdlr;
    MinfBox minf;
};

struct TkhdBox {
    BoxRef box;
    FullBoxHead head;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t trackId = 0;
    uint64_t duration = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

struct TRAKBOX {
    BoxRef box;
    TkhdBox tkhd;
    BoxRef tref;
    BoxRef edts;
    ElstBox elst;
    MdiaBox mdia;
};

struct MvhdBox {
    BoxRef box;
    FullBoxHead head;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    uint32_t nextTrackId = 0;
};

struct ConfigParam {
    std::vector<uint8_t> szConfigStr;
};

// Video stream description of the camera's recovery boxes.
struct VkviRecord {
    BoxRef box;
    uint16_t streamId = 0;
    uint32_t codecFourCC = 0;
    int codec = 0;  // 3 avc1, 1 mp4v, 2 s263, 0 other
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t configCount = 0;         // as declared
    std::vector<ConfigParam> config;  // at most two kept
};

// Sound stream description.
struct VksoRecord {
    BoxRef box;
    uint16_t streamId = 0;
    uint32_t codecFourCC = 0;
    int codec = 0;  // 101 mp4a, 102 samr, 104 sevc, 105 sqcp, 118 ulaw, 0 other
    uint16_t channelCount = 0;
    uint16_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    uint16_t configCount = 0;
    std::vector<ConfigParam> config;
};

inline constexpr int kMaxTracks = 16;
inline constexpr int kVideoCodecAvc1 = 3;
inline constexpr int kAudioCodecMp4a = 101;

struct Mp4Info {
    BoxRef ftyp;
    uint32_t majorBrand = 0;
    uint32_t minorVersion = 0;

    BoxRef moov;
    MvhdBox mvhd;
    std::array<std::unique_ptr<TRAKBOX>, kMaxTracks> tracks;

    BoxRef mdat;

    BoxRef sttm;
    uint64_t startTime = 0;

    BoxRef vkrc;
    VkviRecord vkrcVkvi;
    VksoRecord vkrcVkso;
    BoxRef vkme;

    BoxRef vkrh;
    VkviRecord vkrhVkvi;
    VksoRecord vkrhVkso;

    BoxRef cprt;
    char cprtText[256] = {};

    BoxRef vknm;
    uint8_t vknmVersion = 0;
    char vknmName[64] = {};
};

// Releases every track with its tables and sample entries and the configuration strings; the
// record is as new afterwards.
void FreeMp4Info(Mp4Info& info);

// Walks the file into info and judges it; when it is not playable, hands it to the recovery.
// Nonzero: playable or recovered.
int ValidMP4(Mp4Info& info, const std::filesystem::path& path);

// The walk alone, on an open file of the given length (no recovery, no verdict).
void WalkMP4(Mp4File& file, uint64_t length, Mp4Info& info);

// The playability rule on a walked record.
bool IsPlayable(const Mp4Info& info);
