#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Result and error codes of the request engine. They keep the platform's numbers so callers,
// traces and message rows read the same on every build.
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_WRITE_FAULT = 29;  // the streamed body could not be written or renamed
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_OPEN_FAILED = 110;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_MR_MID_NOT_FOUND = 317;
constexpr uint32_t ERROR_WINHTTP_TIMEOUT = 12002;
constexpr uint32_t ERROR_WINHTTP_INTERNAL_ERROR = 12004;
constexpr uint32_t ERROR_WINHTTP_INVALID_URL = 12005;
constexpr uint32_t ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
constexpr uint32_t ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_WINHTTP_OPERATION_CANCELLED = 12017;
constexpr uint32_t ERROR_WINHTTP_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_WINHTTP_CONNECTION_ERROR = 12030;
constexpr uint32_t ERROR_WINHTTP_REDIRECT_FAILED = 12156;
constexpr uint32_t ERROR_WINHTTP_SECURE_FAILURE = 12175;

// A URL taken apart. objectName is the request target: path followed by the query.
struct CrackedUrl {
    bool secure = false;
    QString hostName;
    uint16_t port = 0;
    QString objectName;
    QString extraInfo;  // the query, "?" included
};

// Splits an http or https URL. Returns 0 or ERROR_WINHTTP_INVALID_URL,
// ERROR_WINHTTP_UNRECOGNIZED_SCHEME, ERROR_INSUFFICIENT_BUFFER (host over 259 characters, path or
// query over nameCapacity - 1).
uint32_t CrackUrl(const QString& url, int nameCapacity, CrackedUrl& out);

// The request target as sent: UTF-8, with spaces, controls and non-ASCII bytes percent-encoded.
QByteArray EncodeRequestTarget(const QString& objectName);

// One splitting step of record mode over reply[0..length), which is followed by a 0 byte.
// pendingSize is the record size read earlier (0 = none). Returns true and fills record when a
// record was split off the front; the reply is shifted down and stays 0-terminated.
bool SplitRecordStep(char* reply, int32_t& length, int64_t& pendingSize, QByteArray& record);

// Copy of a URL, query or form body with the values of secret keys (tokens, passwords) masked.
QByteArray MaskSecrets(const QByteArray& text);
QString MaskSecrets(const QString& text);

// Text of an error code, empty when there is none. system selects the system's table, else the
// request library's.
QString ErrorText(bool system, uint32_t code);

// One trace line under "LogError": "<where>: <text>".
void LogError(bool system, uint32_t code, const char* where);
