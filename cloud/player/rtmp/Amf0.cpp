/*
 * Converts between AMF0 bytes and AmfValue trees. AmfDecode runs one Decoder over the whole input;
 * its Value reads a marker byte and calls itself for the contents of objects and arrays, so the
 * position and the value count are shared by the whole tree. Reads check the bytes left before
 * they move the position, and one failure ends the decode. Encoding builds no tree: AmfWriter
 * appends to the caller's vector as its methods are called, so the order of calls makes the
 * structure.
 */
#include "Amf0.h"

#include <cstring>

namespace {

// The byte in front of a value that gives its type. kObjectEnd is different: it stands where a
// member's value would be and closes the object.
enum Marker : uint8_t {
    kNumber = 0x00,
    kBoolean = 0x01,
    kString = 0x02,
    kObject = 0x03,
    kMovieClip = 0x04,
    kNull = 0x05,
    kUndefined = 0x06,
    kReference = 0x07,
    kEcmaArray = 0x08,
    kObjectEnd = 0x09,
    kStrictArray = 0x0A,
    kDate = 0x0B,
    kLongString = 0x0C,
    kUnsupported = 0x0D,
};

// Borrows the bytes, so they must outlive it. After a failure p_ may stand in the middle of a
// value, so decoding cannot be resumed from there.
class Decoder {
public:
    Decoder(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool AtEnd() const { return p_ == end_; }

    bool Value(AmfValue& v, int depth) {
        // Top-level values have depth 0, so a value may sit 16 levels inside its outermost one and
        // the 17th level is refused. The count includes nested values and so also bounds data that
        // is wide but shallow.
        if (depth > kAmfMaxDepth || ++count_ > kAmfMaxValues || p_ == end_)
            return false;
        const uint8_t marker = *p_++;
        switch (marker) {
            case kNumber:
                v.type = AmfValue::Type::Number;
                return Double(v.number);
            case kBoolean:
                if (p_ == end_)
                    return false;
                v.type = AmfValue::Type::Boolean;
                v.boolean = *p_++ != 0;
                return true;
            case kString:
                v.type = AmfValue::Type::String;
                return Str(v.string, false);
            case kLongString:
                v.type = AmfValue::Type::String;
                return Str(v.string, true);
            case kNull:
                v.type = AmfValue::Type::Null;
                return true;
            case kUndefined:
            case kUnsupported:
                v.type = AmfValue::Type::Undefined;
                return true;
            case kObject:
                v.type = AmfValue::Type::Object;
                return Members(v, depth);
            case kEcmaArray:
                if (end_ - p_ < 4)
                    return false;
                p_ += 4;  // the count is a hint only; the end marker closes the array
                v.type = AmfValue::Type::EcmaArray;
                return Members(v, depth);
            case kStrictArray: {
                uint32_t n;
                if (!U32(n))
                    return false;
                v.type = AmfValue::Type::StrictArray;
                // The count is the sender's claim and can be as high as 4294967295, so no memory
                // is reserved for it; a count beyond the data fails as soon as Value meets the
                // end.
                for (uint32_t i = 0; i < n; ++i) {
                    AmfValue item;
                    if (!Value(item, depth + 1))
                        return false;
                    v.items.push_back(std::move(item));
                }
                return true;
            }
            case kDate:
                v.type = AmfValue::Type::Date;
                if (!Double(v.number) || end_ - p_ < 2)
                    return false;
                p_ += 2;  // time zone, unused
                return true;
            default:  // movie clip, reference, AMF3 switch and unknown markers
                return false;
        }
    }

private:
    // Reads name and value pairs until an empty name is followed by the end marker (bytes 00 00
    // 09). Data that ends earlier fails. Duplicate names are kept in order, and AmfValue::Member
    // returns the first.
    bool Members(AmfValue& v, int depth) {
        for (;;) {
            std::string name;
            if (!Str(name, false))
                return false;
            // An empty name alone does not close the object: with another marker behind it, it is
            // an ordinary member whose name is empty.
            if (name.empty() && p_ != end_ && *p_ == kObjectEnd) {
                ++p_;
                return true;
            }
            AmfValue member;
            if (!Value(member, depth + 1))
                return false;
            v.members.push_back(AmfMember{std::move(name), std::move(member)});
        }
    }
    bool Str(std::string& s, bool longForm) {
        uint32_t n;
        if (longForm) {
            if (!U32(n))
                return false;
        } else {
            if (end_ - p_ < 2)
                return false;
            n = (uint32_t(p_[0]) << 8) | p_[1];
            p_ += 2;
        }
        // Compares lengths instead of forming p_ + n, which could point past the buffer.
        if (static_cast<size_t>(end_ - p_) < n)
            return false;
        s.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }
    bool U32(uint32_t& n) {
        if (end_ - p_ < 4)
            return false;
        n = (uint32_t(p_[0]) << 24) | (uint32_t(p_[1]) << 16) | (uint32_t(p_[2]) << 8) | p_[3];
        p_ += 4;
        return true;
    }
    bool Double(double& d) {
        if (end_ - p_ < 8)
            return false;
        // Shifting the bytes in makes the result independent of the host's byte order; 3F F0
        // followed by six zero bytes gives 1.0.
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | p_[i];
        p_ += 8;
        std::memcpy(&d, &bits, sizeof d);
        return true;
    }

    const uint8_t* p_;
    const uint8_t* end_;
    size_t count_ = 0;
};

}  // namespace

const AmfValue* AmfValue::Member(std::string_view name) const {
    if (!IsObject())
        return nullptr;
    for (const auto& [key, value] : members)
        if (key == name)
            return &value;
    return nullptr;
}

std::string AmfValue::MemberString(std::string_view name) const {
    const AmfValue* m = Member(name);
    return m && m->IsString() ? m->string : std::string();
}

// Appends to out without clearing it. Empty input succeeds and adds nothing.
bool AmfDecode(const uint8_t* data, size_t size, std::vector<AmfValue>& out) {
    Decoder d(data, size);
    while (!d.AtEnd()) {
        AmfValue v;
        if (!d.Value(v, 0))
            return false;
        out.push_back(std::move(v));
    }
    return true;
}

void AmfWriter::Raw16(uint16_t v) {
    out_.push_back(uint8_t(v >> 8));
    out_.push_back(uint8_t(v));
}

void AmfWriter::Number(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out_.push_back(kNumber);
    for (int i = 7; i >= 0; --i)
        out_.push_back(uint8_t(bits >> (8 * i)));
}

void AmfWriter::Boolean(bool value) {
    out_.push_back(kBoolean);
    out_.push_back(value ? 1 : 0);
}

void AmfWriter::String(std::string_view value) {
    // 65535 bytes still fit the two-byte length; 65536 need the long form with four.
    if (value.size() > 0xFFFF) {
        out_.push_back(kLongString);
        const uint32_t n = static_cast<uint32_t>(value.size());
        for (int i = 3; i >= 0; --i)
            out_.push_back(uint8_t(n >> (8 * i)));
    } else {
        out_.push_back(kString);
        Raw16(static_cast<uint16_t>(value.size()));
    }
    out_.insert(out_.end(), value.begin(), value.end());
}

void AmfWriter::Null() {
    out_.push_back(kNull);
}

void AmfWriter::BeginObject() {
    out_.push_back(kObject);
}

void AmfWriter::Key(std::string_view name) {
    // Keys have no long form, so a longer name is cut to keep the length field and the bytes in
    // agreement.
    const size_t n = name.size() > 0xFFFF ? 0xFFFF : name.size();
    Raw16(static_cast<uint16_t>(n));
    out_.insert(out_.end(), name.begin(), name.begin() + n);
}

void AmfWriter::EndObject() {
    Raw16(0);
    out_.push_back(kObjectEnd);
}
