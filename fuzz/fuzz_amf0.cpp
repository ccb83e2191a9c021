// AMF0 values of the relay's commands and data messages (outside input). Whatever decodes must
// encode again (for the kinds we write) to bytes that decode to the same values.
#include "FuzzCommon.h"
#include "player/rtmp/Amf0.h"

namespace {

// False when the value holds a kind we never write.
bool Encode(const AmfValue& v, AmfWriter& w) {
    switch (v.type) {
        case AmfValue::Type::Number:
            w.Number(v.number);
            return true;
        case AmfValue::Type::Boolean:
            w.Boolean(v.boolean);
            return true;
        case AmfValue::Type::String:
            w.String(v.string);
            return true;
        case AmfValue::Type::Null:
            w.Null();
            return true;
        case AmfValue::Type::Object:
            w.BeginObject();
            for (const auto& [key, member] : v.members) {
                w.Key(key);
                if (!Encode(member, w))
                    return false;
            }
            w.EndObject();
            return true;
        default:
            return false;
    }
}

bool Same(const AmfValue& a, const AmfValue& b) {
    if (a.type != b.type || a.boolean != b.boolean || a.string != b.string ||
        a.members.size() != b.members.size())
        return false;
    if (a.type == AmfValue::Type::Number && !(a.number == b.number) &&
        !(a.number != a.number && b.number != b.number))
        return false;
    for (size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].first != b.members[i].first ||
            !Same(a.members[i].second, b.members[i].second))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<AmfValue> values;
    AmfDecode(data, size, values);
    if (values.size() > kAmfMaxValues)
        __builtin_trap();
    for (const AmfValue& v : values) {
        (void)v.MemberString("code");
        std::vector<uint8_t> bytes;
        AmfWriter w(bytes);
        if (!Encode(v, w))
            continue;
        std::vector<AmfValue> again;
        if (!AmfDecode(bytes.data(), bytes.size(), again) || again.size() != 1 ||
            !Same(v, again[0]))
            __builtin_trap();
    }
    return 0;
}
