#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AmfMember;

// AMF0 values as RTMP commands and data messages carry them.
struct AmfValue {
    enum class Type {
        Number,
        Boolean,
        String,
        Object,
        Null,
        Undefined,
        EcmaArray,
        StrictArray,
        Date
    };
    Type type = Type::Null;
    double number = 0;  // Number, Date
    bool boolean = false;
    std::string string;              // String (short and long)
    std::vector<AmfMember> members;  // Object, EcmaArray
    std::vector<AmfValue> items;     // StrictArray

    bool IsString() const { return type == Type::String; }
    bool IsNumber() const { return type == Type::Number; }
    bool IsObject() const { return type == Type::Object || type == Type::EcmaArray; }
    // Member by name of an object, null when absent or not an object.
    const AmfValue* Member(std::string_view name) const;
    // The member's string, empty when absent or not a string.
    std::string MemberString(std::string_view name) const;
};

struct AmfMember {
    std::string first;  // name
    AmfValue second;
};

// Limits that keep hostile input bounded: nesting depth and total number of values.
constexpr int kAmfMaxDepth = 16;
constexpr size_t kAmfMaxValues = 4096;

// Decodes values one after the other until the data ends. Returns false on a malformed or
// unsupported value (what was decoded before it stays in out) or when a limit is passed.
bool AmfDecode(const uint8_t* data, size_t size, std::vector<AmfValue>& out);

// Appends encoded values to a message body.
class AmfWriter {
public:
    explicit AmfWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Number(double value);
    void Boolean(bool value);
    void String(std::string_view value);
    void Null();
    void BeginObject();
    void Key(std::string_view name);  // then one value
    void EndObject();

private:
    void Raw16(uint16_t v);
    std::vector<uint8_t>& out_;
};
