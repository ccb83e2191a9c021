/*
 * Turns JSON replies about cameras into CameraRecord values. Both entry points parse the body
 * first and then read members through small helpers that give a default instead of failing, so one
 * bad member does not cost the whole reply. The list reader builds its records aside and swaps
 * them in when all are read.
 */
#include "DevListReader.h"

#include <json/json.h>

#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "JsonReply.h"
#include "settings/Settings.h"

namespace {

using jsonreply::member;
using jsonreply::memberText;
using jsonreply::parseJson;

constexpr size_t kDevNameMaxBytes = 31;
constexpr int kMaxPort = 65535;

bool memberIsOn(const Json::Value& object, const char* name) {
    return memberText(object, name) == "on";
}

int memberPort(const Json::Value& object, const char* name) {
    const std::string text = memberText(object, name);
    if (text.empty()) {
        return 0;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        // The limit is checked after each digit, so value is at most 65535 before the
        // multiplication and int can't overflow, however long the text is. "00080" gives 80,
        // "65536" gives 0.
        value = value * 10 + (c - '0');
        if (value > kMaxPort) {
            return 0;
        }
    }
    return value;
}

int numberValue(const Json::Value& value) {
    if (value.isInt()) {
        return value.asInt();
    }
    if (!value.isNumeric()) {
        return 0;
    }
    // Large integers and fractions come this way. The bounds are tested before the cast because
    // converting a double outside the range of int is undefined: 5000000000 gives INT_MAX, 3.7
    // gives 3.
    const double number = value.asDouble();
    if (number >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (number <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

// At most maxBytes of UTF-8, never ending inside a multi-byte character.
QString utf8Prefix(const std::string& text, size_t maxBytes) {
    // Eleven three-byte characters make 33 bytes. The cut at 31 falls inside the last one, which
    // starts at byte 30; byte 31 is a continuation byte, so length drops to 30 and ten whole
    // characters remain.
    size_t length = std::min(text.size(), maxBytes);
    if (length < text.size()) {
        // The byte after the cut is a continuation byte: the character it belongs to is cut,
        // so drop its leading bytes too (at most three: stray continuation bytes in a broken
        // name must not empty it).
        for (int step = 0;
             step < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80;
             ++step) {
            --length;
        }
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(length));
}

CameraRecord readRecord(const Json::Value& item) {
    CameraRecord record;
    record.active = memberIsOn(item, "active");
    record.share_video = memberIsOn(item, "share_video");
    record.share_audio = memberIsOn(item, "share_audio");
    record.share_dev_name = memberIsOn(item, "share_dev_name");
    record.share_gps = memberIsOn(item, "share_gps");
    record.lb_http_port = memberPort(item, "lb_http_port");
    record.lb_rtmp_port = memberPort(item, "lb_rtmp_port");
    record.model = QString::fromStdString(memberText(item, "model"));
    record.psn = QString::fromStdString(memberText(item, "psn"));
    record.dev_name = utf8Prefix(memberText(item, "dev_name"), kDevNameMaxBytes);
    record.lb_server_name = QString::fromStdString(memberText(item, "lb_server_name"));
    record.fw_ver = QString::fromStdString(memberText(item, "fw_ver"));
    return record;
}

}  // namespace

bool GetDevListInfo(const char* body, size_t length, CameraList& list) {
    Json::Value root;
    if (!parseJson(body, length, root)) {
        return false;
    }
    const Json::Value& devices = member(root, "device list");
    // Set before the cameras are looked at, so the limit is right for an account that has none.
    list.limit = numberValue(member(devices, "limit"));
    const Json::Value& info = member(devices, "info");
    const Json::ArrayIndex count = info.isArray() ? info.size() : 0;

    // The swap also frees the old storage, which clear() would keep. From here on the old cameras
    // are gone, even if reading the new ones fails.
    std::vector<CameraRecord>().swap(list.records);
    if (count == 0) {
        Trace("GetDevListInfo", __LINE__, "Device List count zero failed.\n");
        return true;
    }
    try {
        std::vector<CameraRecord> records;
        records.reserve(count);
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            records.push_back(readRecord(info[i]));
        }
        // Reached when every record was read; an exception before this leaves the list empty
        // rather than half filled.
        list.records.swap(records);
    } catch (const std::bad_alloc&) {
        // Must stand before the handler for std::exception, its base class. Either way the
        // function still returns true, with the limit set and no cameras.
        Trace("GetDevListInfo", __LINE__, "Device List new failed.\n");
    } catch (const std::exception& e) {
        // Every read above is guarded; reaching this is a fault of ours, not of the reply.
        Trace("GetDevListInfo", __LINE__, "Device List read failed: %s\n", e.what());
    }
    return true;
}

bool GetDevListInfo(const QByteArray& body, CameraList& list) {
    return GetDevListInfo(body.constData(), static_cast<size_t>(body.size()), list);
}

std::optional<CameraRecord> GetDevInfo(const QByteArray& body) {
    Json::Value root;
    if (!parseJson(body.constData(), static_cast<size_t>(body.size()), root))
        return std::nullopt;
    // A JSON reply without this member still yields a record, with its texts empty and numbers 0,
    // so a caller can't take a returned record as proof that a camera was described.
    const Json::Value& info = member(root, "device info");
    CameraRecord record;
    record.model = QString::fromStdString(memberText(info, "model"));
    record.psn = QString::fromStdString(memberText(info, "psn"));
    record.active = memberIsOn(info, "active");
    record.dev_name = utf8Prefix(memberText(info, "dev_name"), kDevNameMaxBytes);
    record.lb_server_name = QString::fromStdString(memberText(info, "lb_server_name"));
    if (!record.lb_server_name.isEmpty()) {
        record.lb_http_port = memberPort(info, "lb_http_port");
        record.lb_rtmp_port = memberPort(info, "lb_rtmp_port");
    }
    record.share_video = memberIsOn(info, "share_video");
    record.share_audio = memberIsOn(info, "share_audio");
    record.share_dev_name = memberIsOn(info, "share_dev_name");
    return record;
}
