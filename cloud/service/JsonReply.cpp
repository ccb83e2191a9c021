#include "JsonReply.h"

#include <exception>
#include <memory>

namespace jsonreply {

// jsoncpp throws when an array or object is read as a scalar, and operator[] with a name
// throws on anything but an object or null: every lookup goes through these.
const Json::Value& member(const Json::Value& object, const char* name) {
    static const Json::Value kMissing;
    if (!object.isObject()) {
        return kMissing;
    }
    const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
    return found ? *found : kMissing;
}

std::string memberText(const Json::Value& object, const char* name) {
    const Json::Value& value = member(object, name);
    if (value.isArray() || value.isObject()) {
        return {};
    }
    return value.asString();
}

bool parseJson(const char* body, size_t length, Json::Value& root) {
    if (!body) {
        return false;
    }
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(body, body + length, &root, &errors);
    } catch (const std::exception&) {
        return false;  // nesting beyond the reader's stack limit
    }
}

}  // namespace jsonreply
