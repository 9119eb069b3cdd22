// The key-script parser. Key names are those of the shared key table
// (platform/common/keytable.h), whose codes are the queue items as they are.
#include "platform/host/keyscript.h"

#include "platform/common/keytable.h"
#include "platform/host/pcstate.h"

namespace hostpc {

// Scans the script once, left to right, turning plain bytes straight into items and passing each
// {...} name to nameditem, which maps the key table's verdict to an item. Line number and line
// start are tracked along the way for error messages. Items gather in a local vector that is
// appended to the caller's only once the whole script has parsed.
static_assert((uint32_t)keytable::EXT == (uint32_t)KEY_EXT,
              "the key table and the key queue agree on extended keys");

namespace {

// The item of one {...} name, or false when it names nothing.
bool nameditem(const char *name, size_t len, uint32_t &item) {
    uint16_t v = 0;
    switch (keytable::parsename(name, len, &v)) {
    case keytable::KEY:
        // Passed on unchanged, extended bit included, hence the assertion above.
        item = v;
        return true;
    case keytable::ALTHELD:
        item = KEY_ALTHELD;
        return true;
    case keytable::SWAP:
        item = KEY_SWAP | v;
        return true;
    default:
        return false;
    }
}

} // namespace

bool parsekeyscript(const std::string &script, std::vector<uint32_t> &out, std::string &error) {
    std::vector<uint32_t> items;
    int line = 1;
    size_t linestart = 0;
    for (size_t i = 0; i < script.size(); i++) {
        char c = script[i];
        if (c == '\n') {
            line++;
            linestart = i + 1;
            continue;
        }
        if (c == '\r')
            continue;
        if (c != '{') {
            // Without the cast a signed char would sign-extend: 0x82 would become 0xFFFFFF82.
            items.push_back((uint8_t)c);
            continue;
        }
        std::string where =
            "line " + std::to_string(line) + ", column " + std::to_string(i - linestart + 1) + ": ";
        // Stopping at a line end too keeps a stray { from pairing with a } on a later line.
        size_t close = script.find_first_of("}\n", i + 1);
        if (close == std::string::npos || script[close] != '}') {
            error = where + "{ without a closing }";
            return false;
        }
        const char *name = script.data() + i + 1;
        size_t len = close - i - 1;
        uint32_t item;
        if (!nameditem(name, len, item)) {
            error = where + "unknown key name {" + std::string(name, len) + "}";
            return false;
        }
        items.push_back(item);
        // The loop's i++ then steps past the }.
        i = close;
    }
    out.insert(out.end(), items.begin(), items.end());
    return true;
}

} // namespace hostpc
