// Random terminal input in random pieces through the key decoder: it never
// fails, gives only codes a PC keyboard can give, reports every unknown
// piece with its bytes, and once the Esc pause has passed holds nothing back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/pcstate.h"
#include "tools/dospc/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    dospc::KeyDecoder d;
    std::vector<dospc::KeyEvent> out;
    int64_t now = 0;
    size_t i = 0;
    while (i < size) {
        // Each piece: a length byte, a pause byte, then that many bytes.
        size_t len = data[i] % 8 + 1;
        int pause = i + 1 < size ? data[i + 1] % 64 : 0;
        i += 2;
        if (i >= size)
            break;
        if (len > size - i)
            len = size - i;
        d.feed(reinterpret_cast<const char *>(data + i), len, now, out);
        i += len;
        now += pause;
        d.tick(now, out);
    }
    d.tick(now + dospc::ESCWAIT_MS, out);
    if (d.wait(now + dospc::ESCWAIT_MS) != -1)
        std::abort();
    for (const dospc::KeyEvent &e : out) {
        if (e.kind == dospc::KeyEvent::KEY) {
            uint32_t c = e.code;
            if (c > 0xFF && ((c & ~0xFFu) != hostpc::KEY_EXT || (c & 0xFF) == 0))
                std::abort();
        } else if (e.bytes.empty()) {
            std::abort();
        }
    }
    return 0;
}
