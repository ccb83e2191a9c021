#pragma once

#include <json/json.h>

#include <cstddef>
#include <string>

// Reading service replies with jsoncpp without ever letting it throw: a member of a non-object,
// or an array or object read as text, reads as missing.
namespace jsonreply {

// False when the body is not JSON (or nests deeper than the reader allows).
bool parseJson(const char* body, size_t length, Json::Value& root);
// The named member of an object; a null value when missing or when object is not an object.
const Json::Value& member(const Json::Value& object, const char* name);
// A member as text: strings as they are, numbers and booleans as their JSON text, anything
// else as empty.
std::string memberText(const Json::Value& object, const char* name);

}  // namespace jsonreply
