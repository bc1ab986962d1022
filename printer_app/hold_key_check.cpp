/*
 * Turns the hold key sent with a new job into the text handed back as its password, or refuses the
 * job. KeyText only brings the accepted IPP value types into one string; CheckHoldKey then applies
 * the key rule and the size limit.
 */
#include <cstring>
#include <string>

#include "printer_app/app.h"
#include "spool_common/hold_key.h"

namespace qvapp {
namespace {

// The key as the request gives it: digits of a number, else the text; nothing for other types.
bool KeyText(ipp_attribute_t* attr, std::string& key) {
    if (ippGetCount(attr) != 1) {
        return false;
    }
    switch (ippGetValueTag(attr)) {
        case IPP_TAG_INTEGER:
            if (const auto digits = qvspool::HoldKeyFromNumber(ippGetInteger(attr, 0)); digits) {
                key = *digits;
                return true;
            }
            return false;
        case IPP_TAG_STRING: {
            int length = 0;
            const void* data = ippGetOctetString(attr, 0, &length);
            if (data == nullptr || length < 0) {
                return false;
            }
            // An octet string carries its own length and need not end in a null, so the length
            // bounds the copy.
            key.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
            return true;
        }
        case IPP_TAG_TEXT:
        case IPP_TAG_NAME:
        case IPP_TAG_KEYWORD: {
            const char* text = ippGetString(attr, 0, nullptr);
            key = text != nullptr ? text : "";
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool CheckHoldKey(pappl_client_t* /*client*/, ipp_attribute_t* attr, char* password,
                  size_t passsize, char* message, size_t msgsize, void* /*data*/) {
    std::string key;
    // The key needs room for its terminating null: with a passsize of 5, four characters fit and
    // five are refused.
    if (!KeyText(attr, key) || !qvspool::IsHoldKey(key) || key.size() >= passsize) {
        std::snprintf(message, msgsize, "%s", qvspool::HoldKeyRule().c_str());
        return false;
    }
    std::memcpy(password, key.c_str(), key.size() + 1);
    return true;
}

}  // namespace qvapp
